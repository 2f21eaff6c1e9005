// The session of the logged-in user: program-wide state that the login fills and every
// screen reads. All of it lives on the user-interface thread.
#pragma once
#include <cstdint>
#include <memory>
#include <pqxx/connection>
#include <string>

// The session's connection to the company database; null while nobody is logged in.
extern pqxx::connection* g_pConnection;
// Host of the session's server (Windows-1251, as typed).
extern std::string g_strServer;
// Name of the session's company database (UTF-8); while the login dialog is open, the one
// chosen there.
extern std::string g_strDatabase;
extern std::int32_t g_nUserCode;      // 0 when nobody is logged in
extern std::int32_t g_nUserPosition;  // 1 marks an administrator
extern std::int32_t g_bIsd;
// Menu rights, one per row of `menus`, in this order.
extern std::int32_t g_MenuRights[5];

enum MenuRight : int {
    kRightCreateProtocol = 0,  // menus id 11
    kRightAcceptProtocol = 1,  // menus id 12
    kRightManageDatabases = 2, // menus id 31
    kRightLoadArchive = 3,     // menus id 32
    kRightAnnualClosing = 4,   // menus id 41
};

// The `menus` id behind each right, in right order.
constexpr int kMenuRightIds[5] = {11, 12, 31, 32, 41};

// Back to the state at start: no connection (the old one is closed), empty names, rights 1.
void ResetSession();

// The whole session as one value: a login builds it apart and installs it at once, so the
// program never shows one company's name over another's connection, nor one user's rights
// with another's login.
struct SessionValue {
    std::unique_ptr<pqxx::connection> connection;
    std::string server;    // Windows-1251, as typed
    std::string database;  // UTF-8: the connection's current_database()
    std::int32_t userCode = 0;
    std::int32_t userPosition = 0;
    std::int32_t isd = 0;
    std::int32_t rights[5] = {0, 0, 0, 0, 0};  // none until read from the user's rows
};

// Replaces the session whole; the previous connection is closed.
void InstallSession(SessionValue&& session);

// The database a connection is in, as the server names it (current_database()).
std::string CurrentDatabaseOf(pqxx::connection& connection);

// The session's company is the one its connection is in: g_strDatabase is set from the live
// connection (renamed meanwhile, here or from another workstation) and returned; "" without a
// session. Connection failures pass on.
std::string SyncSessionCompany();

// After a closing or maintenance reopened the session's connection: the session takes it, and
// its company name follows the connection (the user and rights stay). Null closes the session.
void AdoptSessionConnection(pqxx::connection* connection);
