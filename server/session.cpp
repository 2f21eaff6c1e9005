#include "server/session.h"

pqxx::connection* g_pConnection = nullptr;
std::string g_strServer;
std::string g_strDatabase;
std::int32_t g_nUserCode = 0;
std::int32_t g_nUserPosition = 0;
std::int32_t g_bIsd = 0;
std::int32_t g_MenuRights[5] = {1, 1, 1, 1, 1};

void ResetSession() {
    delete g_pConnection;
    g_pConnection = nullptr;
    g_strServer.clear();
    g_strDatabase.clear();
    g_nUserCode = 0;
    g_nUserPosition = 0;
    g_bIsd = 0;
    for (auto& right : g_MenuRights) right = 1;
}
