// Work on a PostgreSQL server at the level of the server: connect, check the service account,
// prepare a server and create a company database, the default administrator, the login check,
// the menu rights and the list of company databases. No window code here.
//
// A required pointer argument that is null makes a function throw the integer -1 before it
// does anything. Server failures arrive as libpqxx exceptions; each function releases what it
// opened itself before passing one on.
#pragma once
#include <pqxx/pqxx>

#include <cstdint>
#include <string>

class CTextScrambler;

// Opens a connection under the service account and stores it through ppConnection, whose old
// value is overwritten, not deleted, and left unchanged on failure. A null or empty dbname
// means the server (its maintenance database); bClosing picks the closing's server connection.
// host and dbname are raw texts (quoted here).
void OpenDatabaseConnection(pqxx::connection** ppConnection, const char* host, const char* dbname,
                            CTextScrambler* pFirst, unsigned char bClosing);

// Writes the service account's name and password to the outputs that are given, then proves
// that the account can connect to the server (pqxx::broken_connection when not).
void CheckServiceAccount(const char* host, CTextScrambler* pFirst, CTextScrambler* pSecond,
                         std::string* pUser = nullptr, std::string* pPassword = nullptr);

// Makes sure the groups "Select" and "Clients", the service role and plpgsql exist, connected
// as the given account (or the preparation account when user is null), then, when newDb is
// given, creates that database as the service account, so that the service account owns it.
// Throws -1 for a null host or an account name without a password. Texts are raw.
void PrepareServerAndCreateDatabase(const char* host, const char* user, const char* password,
                                    const char* newDb, CTextScrambler* pFirst, CTextScrambler* pSecond);

// Inserts user 200 "admin" with the digest of the configured default administrator's password
// (the long-standing digest when none is configured).
void InsertDefaultAdmin(pqxx::transaction_base* pTrans);

// The login row(s) (usercode, username, userposition, isd) of a user name and password. Both
// are raw UTF-8 texts and go to the server as parameters.
void QueryUserLogin(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* user,
                    const char* password, CTextScrambler* pLogin);

// Rows (id, menu_on) for the menus 11, 12, 31, 32 and 41, by ascending id.
void QueryUserMenus(pqxx::result* pResult, pqxx::transaction_base* pTrans, int32_t userCode);

// One row (datname) per company database of the transaction's server, by name.
void GetCompanyDatabaseList(pqxx::result* pResult, pqxx::transaction_base* pTrans);

// The digest that InsertDefaultAdmin stores when no password is configured.
extern const char kDefaultAdminDigest[];

// Upper-case hex MD5 of a text's bytes, as the login sends it.
std::string PasswordDigest(const std::string& password);

// Builds a new company database on its connection: the schema script, the default
// administrator and the initial data, in one read-committed transaction. A script that is not
// compiled in is skipped (the schema together with the administrator).
void FillNewCompanyDatabase(pqxx::connection* pConnection);
