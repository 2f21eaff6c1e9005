// The session of the logged-in user: program-wide state that the login fills and every
// screen reads. All of it lives on the user-interface thread.
#pragma once
#include <cstdint>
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
