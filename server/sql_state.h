// The server's error codes the program acts on. A server answers in the language it is set to;
// its codes are the same in every one, so errors are told apart by their code, never by their
// text.
#pragma once
#include <pqxx/except>

#include <string>

namespace sqlstate {
constexpr char kUniqueViolation[] = "23505";
constexpr char kInsufficientPrivilege[] = "42501";
constexpr char kUndefinedColumn[] = "42703";
constexpr char kUndefinedTable[] = "42P01";
constexpr char kDuplicateDatabase[] = "42P04";
constexpr char kLockNotAvailable[] = "55P03";
}  // namespace sqlstate

// Whether a server error carries that code.
inline bool HasSqlState(const pqxx::sql_error& e, const char* code) { return e.sqlstate() == code; }
