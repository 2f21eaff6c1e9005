/*
 * Holds the logged-in user's session in globals and replaces it as a whole. The session owns its
 * connection: installing, adopting or resetting deletes the previous one, so pointers to it must
 * not be kept across these calls.
 */
#include "server/session.h"

#include <pqxx/nontransaction>
#include <utility>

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

// Takes the connection out of session, which is left without one.
void InstallSession(SessionValue&& session) {
    pqxx::connection* next = session.connection.release();
    delete g_pConnection;
    g_pConnection = next;
    g_strServer = std::move(session.server);
    g_strDatabase = std::move(session.database);
    g_nUserCode = session.userCode;
    g_nUserPosition = session.userPosition;
    g_bIsd = session.isd;
    for (int i = 0; i < 5; ++i) g_MenuRights[i] = session.rights[i];
}

std::string CurrentDatabaseOf(pqxx::connection& connection) {
    // Runs without BEGIN; libpqxx allows one transaction object per connection, so none may be
    // open here.
    pqxx::nontransaction t(connection);
    return t.exec("SELECT current_database()")[0][0].as<std::string>();
}

std::string SyncSessionCompany() {
    if (!g_pConnection) return std::string();
    // When the query throws, the old name stays.
    g_strDatabase = CurrentDatabaseOf(*g_pConnection);
    return g_strDatabase;
}

void AdoptSessionConnection(pqxx::connection* connection) {
    // The caller may pass the session's own connection back, which must then survive.
    if (connection != g_pConnection) delete g_pConnection;
    g_pConnection = connection;
    if (!connection) return;
    try {
        SyncSessionCompany();
    } catch (const std::exception&) {
        // A connection that cannot answer is no session: nothing may act on a guessed name.
        delete g_pConnection;
        g_pConnection = nullptr;
    }
}
