/*
 * Connects to PostgreSQL with a service account shared by the workstations, prepares servers,
 * creates company databases and runs the login queries. CreateCompanyDatabase joins most of it: it
 * checks the name, prepares the server, creates the database, connects to it and fills it, and
 * drops it again if a step after the creation fails. PrepareServer comes before any service
 * connection to a new server, because it creates the role and may generate its password, which it
 * puts into the caller's ServerSettings for the later steps. Functions that receive a transaction
 * leave the commit to their caller.
 */
#include "server/server_backend.h"

#include "common/codepage.h"
#include "common/format.h"
#include "common/hex.h"
#include "common/md5.h"
#include "common/resbuf.h"
#include "common/scrambler.h"
#include "server/server_settings.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// SqlQuote changes its argument in place, hence the copy. Callers put the result into SQL without
// adding quotes.
std::string Literal(const std::string& raw) {
    std::string text = raw;
    SqlQuote(text, true);
    return text;
}

// Whether a name matches the list's pattern '%Q%z_Hub%' ('_' is one character, not one byte).
bool LikeQzHub(const std::string& name) {
    // The name is cut into UTF-8 characters by lead byte, so that a two-byte Cyrillic letter
    // between "z" and "Hub" counts as the one character '_' stands for. In "MyQ1z_Hub" the Q is at
    // index 2, z at 4 and "Hub" at 6 to 8, which matches; "z_HubQ" does not, as its Q comes too
    // late.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        chars.push_back(name.substr(i, n));
        i += n;
    }
    bool seenQ = false;
    for (std::size_t j = 0; j < chars.size(); ++j) {
        if (seenQ && chars[j] == "z" && j + 4 < chars.size() && chars[j + 2] == "H" && chars[j + 3] == "u" &&
            chars[j + 4] == "b")
            return true;
        if (chars[j] == "Q") seenQ = true;
    }
    return false;
}

// Runs check; when it returns no row, runs statement.
void EnsureExists(pqxx::transaction_base& t, const std::string& check, const std::string& statement) {
    // Asking first matters inside a transaction: a failed CREATE for something that exists would
    // abort all the work done in it so far.
    if (t.exec(check).empty()) t.exec(statement);
}

}  // namespace

const char kLoginListShowItem[] = "Покажи с бутона \"Влез\"";
const char kLoginListCreateItem[] = "Създай нова";
const char kRestoreNamePrefix[] = "zmt_restore_";

// The digest becomes 32 hex digits. Their case carries no meaning: InsertDefaultAdmin stores them
// in lower case and QueryUserLogin compares both sides in upper case.
std::string PasswordDigest(const std::string& password) {
    Md5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, password.data(), password.size());
    MD5Final(&ctx);
    return HexString(ctx.digest, sizeof ctx.digest);
}

std::unique_ptr<pqxx::connection> ConnectAsService(const ServerSettings& s, const std::string& host,
                                                   const std::string& dbname) {
    // An empty name means the server's own maintenance database from the settings, which is there
    // before any company database exists.
    const std::string db = dbname.empty() ? s.serverDatabase : dbname;
    return std::make_unique<pqxx::connection>(MakeConnString(s, host, s.serviceUser, s.servicePassword, db));
}

void OpenDatabaseConnection(pqxx::connection** ppConnection, const char* host, const char* dbname,
                            CTextScrambler* pFirst, unsigned char bClosing) {
    if (!ppConnection || !host) throw -1;
    // The closing connects to the server with the same account; it keeps its flag so that a
    // site could give it an account of its own later.
    (void)bClosing;
    *ppConnection = ConnectAsService(LoadServerSettings(pFirst), host, dbname ? dbname : "").release();
}

void CheckServiceAccount(const char* host, CTextScrambler* pFirst, CTextScrambler* pSecond, std::string* pUser,
                         std::string* pPassword) {
    if (!host) throw -1;
    CheckServiceAccount(LoadServerSettings(pFirst), host, pUser, pPassword);
}

void CheckServiceAccount(const ServerSettings& s, const std::string& host, std::string* pUser,
                         std::string* pPassword) {
    // Both values are handed out before the connection is tried, so the caller has them even when
    // the attempt throws.
    if (pUser) *pUser = s.serviceUser;
    if (pPassword) *pPassword = s.servicePassword;
    // Connecting is the check itself: a refused login or missing database arrives as an exception.
    // The transaction changes nothing and is dropped.
    pqxx::connection c(MakeConnString(s, host, s.serviceUser, s.servicePassword, s.serverDatabase));
    pqxx::work t(c);
    t.abort();
}

void PrepareServerAndCreateDatabase(const char* host, const char* user, const char* password, const char* newDb,
                                    CTextScrambler* pFirst, CTextScrambler* pSecond) {
    if (!host) throw -1;
    if (user && !password) throw -1;
    ServerSettings s = LoadServerSettings(pFirst);
    // s is passed by reference so that a password generated here is the one CreateDatabase then
    // logs in with.
    PrepareServer(s, host, user, password);
    if (newDb && *newDb) CreateDatabase(s, host, newDb);
}

// Without a user the preparing account from the settings does the work. Groups, role, membership
// and language are made in one transaction, so a failure leaves none of them half done on the
// server. Each step looks first, so running this again on a prepared server is harmless.
void PrepareServer(ServerSettings& s, const std::string& host, const char* user, const char* password) {
    if (user && !password) throw -1;
    const std::string svcIdent = SqlQuoteIdent(s.serviceUser);
    const std::string svcLiteral = Literal(s.serviceUser);
    const std::string preparer = user ? user : s.prepareUser;
    bool created = false;
    {
        pqxx::connection c(user ? MakeConnString(s, host, user, password, s.serverDatabase)
                                : MakeConnString(s, host, s.prepareUser, s.preparePassword, s.serverDatabase));
        pqxx::work t(c);
        LimitStatementTime(t, s);
        EnsureExists(t, "SELECT 1 FROM pg_group WHERE groname='Select'", "CREATE Group \"Select\";");
        EnsureExists(t, "SELECT 1 FROM pg_group WHERE groname='Clients'", "CREATE Group \"Clients\";");
        // The service role creates and so owns the company databases. Its password is set here,
        // when it is created, and never again: other workstations may log in with it.
        if (t.exec("SELECT 1 FROM pg_roles WHERE rolname=" + svcLiteral).empty()) {
            if (s.servicePassword.empty()) {
                // Kept before the role has it: a role whose password nobody knows locks every
                // workstation out.
                const std::string made = GenerateSecret();
                const long rc = StoreServerSecret(setting::kServicePassword, made);
                if (rc != 0)
                    throw std::runtime_error("паролата на служебния потребител не може да бъде записана в "
                                             "настройките (грешка " +
                                             std::to_string(rc) + ")");
                // Set only after the store succeeded, so the struct and the stored settings agree.
                s.servicePassword = made;
            }
            // CREATE ROLE accepts no bound parameters, so the password is quoted into the text.
            t.exec("CREATE ROLE " + svcIdent + " LOGIN CREATEDB PASSWORD " + Literal(s.servicePassword) + ";");
            created = true;
        }
        EnsureExists(t,
                     "SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid=m.roleid "
                     "JOIN pg_roles u ON u.oid=m.member WHERE g.rolname='Clients' AND u.rolname=" +
                         svcLiteral,
                     "GRANT \"Clients\" TO " + svcIdent + ";");
        // An administrator prepares a server when the service account cannot enter it: the role
        // gets back the rights it needs (unless it is the one preparing), its password stays.
        if (user)
            EnsureExists(t,
                         "SELECT 1 FROM pg_roles WHERE rolname=" + svcLiteral +
                             " AND ((rolcanlogin AND rolcreatedb) OR current_user=" + svcLiteral + ")",
                         "ALTER ROLE " + svcIdent + " LOGIN CREATEDB;");
        EnsureExists(t, "SELECT 1 FROM pg_language WHERE lanname='plpgsql'",
                     "CREATE EXTENSION IF NOT EXISTS plpgsql;");
        // A rollback does not reach the settings: a password stored above stays there, and another
        // call with the same s uses it instead of generating a new one.
        t.commit();
    }
    if (created || preparer == s.serviceUser) return;
    // The role was there already: it may carry another workstation's password.
    try {
        // A trial login whose connection is closed at once. Only a refused password is turned into
        // advice; any other failure is passed on unchanged.
        ConnectAsService(s, host, std::string()).reset();
    } catch (const pqxx::broken_connection& e) {
        if (PasswordRefused(e.what())) throw ServicePasswordMismatch(ServicePasswordAdvice(s, host));
        throw;
    }
}

// user and password belong to an account allowed to alter the service role, not to the role
// itself. Other workstations keep their old password and are refused until they receive the new
// one.
void ReplaceServicePassword(ServerSettings& s, const std::string& host, const std::string& user,
                            const std::string& password) {
    if (s.servicePassword.empty()) {
        const std::string made = GenerateSecret();
        // Stored before the role is changed, for the same reason as in PrepareServer. If ALTER
        // ROLE then fails, the server still has the old password and the new one waits in the
        // settings.
        const long rc = StoreServerSecret(setting::kServicePassword, made);
        if (rc != 0)
            throw std::runtime_error("паролата на служебния потребител не може да бъде записана в настройките "
                                     "(грешка " +
                                     std::to_string(rc) + ")");
        s.servicePassword = made;
    }
    pqxx::connection c(MakeConnString(s, host, user, password, s.serverDatabase));
    pqxx::work t(c);
    LimitStatementTime(t, s);
    t.exec("ALTER ROLE " + SqlQuoteIdent(s.serviceUser) + " PASSWORD " + Literal(s.servicePassword) + ";");
    t.commit();
}

// A failed connection is told apart by its message text. The first phrase is the server's refusal;
// the second comes from libpq when the server asks for a password and none was given.
bool PasswordRefused(const std::string& failure) {
    return failure.find("password authentication failed") != std::string::npos ||
           failure.find("no password supplied") != std::string::npos;
}

std::string ServicePasswordAdvice(const ServerSettings& s, const std::string& host) {
    const std::string who = "\"" + s.serviceUser + "\"";
    // Only the first sentence depends on the case: no password in the settings, or one that the
    // server refuses. The steps that follow are the same for both.
    std::string text = s.servicePassword.empty()
                           ? "Настройките на тази работна станция нямат парола на служебния потребител " + who + "."
                           : "Сървърът " + host + " не приема паролата на служебния потребител " + who +
                                 " от настройките на тази работна станция.";
    text +=
        "\nВсички работни станции на един сървър влизат с една и съща парола: тази, с която служебният "
        "потребител е създаден.\n"
        "Вземете я от работна станция, която влиза в сървъра: там\n"
        "    zmt-settings get-secret ServicePassword\n"
        "показва паролата; тук\n"
        "    zmt-settings set-secret ServicePassword\n"
        "я записва (въведете я на първия ред).\n"
        "Администратор на сървъра може вместо това да смени паролата на служебния потребител с паролата на "
        "тази работна станция; тогава всички други работни станции на сървъра ще трябва да получат новата "
        "парола по същия начин.";
    return text;
}

std::string ConnectionFailureText(const std::exception& e, const std::string& host) {
    const char kLost[] =
        "Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото оборудване и сървъра.";
    // The cast on a pointer yields null for other exception types instead of throwing, so anything
    // but a refused password gets the general text.
    if (!dynamic_cast<const pqxx::broken_connection*>(&e) || !PasswordRefused(e.what())) return kLost;
    // libpq messages end in a line break, which would add a blank line to the text built below.
    std::string reason = e.what();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return "Пропадна опитът за връзка със сървъра.\n" + reason + "\n\n" +
           ServicePasswordAdvice(LoadServerSettings(nullptr), host);
}

void CreateDatabase(const ServerSettings& s, const std::string& host, const std::string& name) {
    pqxx::connection c(MakeConnString(s, host, s.serviceUser, s.servicePassword, s.serverDatabase));
    // PostgreSQL refuses CREATE DATABASE inside a transaction block, so the statement runs on its
    // own and takes effect at once. No rollback can undo it; CreateCompanyDatabase calls
    // DropDatabase for that.
    pqxx::nontransaction t(c);
    t.exec("CREATE DATABASE " + SqlQuoteIdent(name) + " ENCODING = 'UNICODE';");
}

void DropDatabase(const ServerSettings& s, const std::string& host, const std::string& name) {
    pqxx::connection c(MakeConnString(s, host, s.serviceUser, s.servicePassword, s.serverDatabase));
    pqxx::nontransaction t(c);
    // IF EXISTS makes a missing database no error. The command does fail while another session is
    // connected to the database.
    t.exec("DROP DATABASE IF EXISTS " + SqlQuoteIdent(name) + ";");
}

std::unique_ptr<pqxx::connection> CreateCompanyDatabase(ServerSettings& s, const std::string& host, const char* user,
                                                        const char* password, const std::string& name,
                                                        const std::string& adminPassword,
                                                        const std::function<void(pqxx::connection&)>& fill) {
    if (user && !password) throw -1;
    // Checked before the server is touched, so a bad name leaves no role or group behind.
    const std::string problem = NewDatabaseNameProblem(name);
    if (!problem.empty()) throw std::invalid_argument(problem);
    PrepareServer(s, host, user, password);
    // Stays outside the try block: when the name is already taken this throws, and the cleanup
    // below would otherwise drop the existing database.
    CreateDatabase(s, host, name);
    std::unique_ptr<pqxx::connection> conn;
    try {
        conn = ConnectAsService(s, host, name);
        // A given fill replaces the standard filling completely, including the administrator, and
        // adminPassword is then not used.
        if (fill)
            fill(*conn);
        else
            FillNewCompanyDatabase(conn.get(), adminPassword);
        return conn;
    } catch (...) {
        // A half-built company database must not stay behind: nobody could log in to it, and
        // creating it again would fail on the name.
        conn.reset();
        // The connection had to be closed first, because PostgreSQL does not drop a database with
        // a session in it.
        try {
            DropDatabase(s, host, name);
        } catch (const std::exception& e) {
            throw std::runtime_error("базата данни \"" + name +
                                     "\" не беше изградена докрай и не можа да бъде изтрита: " + e.what());
        }
        // The inner handler is finished by now, so this rethrows the error that stopped the
        // building, not one from the drop.
        throw;
    }
}

// Returns the message for the first rule broken, or an empty string for an acceptable name.
std::string NewDatabaseNameProblem(const std::string& name) {
    if (name.empty()) return "Името на базата данни не може да е празно.";
    // The limit counts bytes, not letters: thirty Cyrillic letters are sixty bytes in UTF-8.
    // PostgreSQL shortens an overlong identifier instead of refusing it, so the database would get
    // a different name from the one asked for.
    if (name.size() > kMaxDatabaseNameBytes)
        return "Името на базата данни е твърде дълго: " + std::to_string(name.size()) + " байта при най-много " +
               std::to_string(kMaxDatabaseNameBytes) + ".";
    // The login list shows names in Windows-1251 and takes the chosen one back from there: a
    // character outside it, or one that cannot be shown, would lead to another name.
    std::u32string chars;
    DecodeText(kCodePageUtf8, name.data(), name.size(), chars);
    for (char32_t c : chars)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || To1251(c) < 0)
            return "Името на базата данни съдържа знак, който списъкът с бази данни не може да покаже. Изберете "
                   "друго име.";
    // These words and the LikeQzHub test below repeat the filters of GetCompanyDatabaseList and
    // must change together with them. Case counts, as it does in LIKE: "Mypostgres1" is refused,
    // "Postgres1" is not.
    for (const char* word : {"postgres", "Rendavio", "Mercavo"})
        if (name.find(word) != std::string::npos)
            return std::string("Име, което съдържа \"") + word +
                   "\", не се показва в списъка с бази данни. Изберете друго име.";
    if (LikeQzHub(name))
        return "Име от вида \"Q...z?Hub\" не се показва в списъка с бази данни. Изберете друго име.";
    // The login list's own items: choosing a database of that name would do something else.
    for (const char* item : {kLoginListShowItem, kLoginListCreateItem})
        if (name == item)
            return "Името \"" + name + "\" е запазено за списъка с бази данни. Изберете друго име.";
    // sizeof includes the terminating zero, so 12 characters are compared. A shorter name such as
    // "zmt" does not match.
    if (name.compare(0, sizeof kRestoreNamePrefix - 1, kRestoreNamePrefix) == 0)
        return std::string("Имената, които започват с \"") + kRestoreNamePrefix +
               "\", са запазени за зареждането от архив. Изберете друго име.";
    return std::string();
}

std::string DatabaseNameForDisplay(const std::string& name) { return SpellFor1251(name); }

void LimitStatementTime(pqxx::transaction_base& t, const ServerSettings& s) {
    // The setting is in seconds and PostgreSQL takes milliseconds: 30 becomes 30000, and 0
    // switches the limit off. SET LOCAL ends with the transaction, so each new one needs its own
    // call.
    t.exec("SET LOCAL statement_timeout = " + std::to_string(static_cast<unsigned long>(s.statementTimeout) * 1000));
}

void InsertDefaultAdmin(pqxx::transaction_base* pTrans) {
    if (!pTrans) throw -1;
    ServerSettings s = LoadServerSettings(nullptr);
    InsertDefaultAdmin(pTrans, EnsureAdminPassword(s));
}

void InsertDefaultAdmin(pqxx::transaction_base* pTrans, const std::string& password) {
    if (!pTrans) throw -1;
    // An administrator anybody could enter without a password is no default.
    if (password.empty()) throw std::invalid_argument("паролата на администратора на новата фирма е празна");
    std::string digest = PasswordDigest(password);
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // userposition 1 is the value for which QueryUserMenus switches on every menu it returns, so
    // this user needs no rows in user_menus.
    pTrans->exec("INSERT INTO users (usercode,username, spassword, name, userposition) VALUES (200,'admin', " +
                 Literal(digest) + ", 'Администратор', 1);");
}

// An empty result means that no user has this name and password; which of the two was wrong is not
// told. The name must match exactly. Both values travel as parameters and need no quoting.
void QueryUserLogin(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* user, const char* password,
                    CTextScrambler* pLogin) {
    if (!pResult || !pTrans || !user || !password) throw -1;
    // users has no isd column in this schema: the flag stays 0.
    *pResult = pTrans->exec_params(
        "SELECT usercode, username, userposition, 0 AS isd FROM users "
        "WHERE username = $1 AND upper(spassword) = upper($2)",
        std::string(user), PasswordDigest(password));
}

// The left join keeps menus without a grant, with a null menu_id. For a user of position 2 granted
// only menu 11, 11 comes back as 1 and the other listed menus as 0; for position 1 they are all 1.
// An unknown userCode leaves t2 empty, and the cross join then returns no rows.
void QueryUserMenus(pqxx::result* pResult, pqxx::transaction_base* pTrans, int32_t userCode) {
    if (!pResult || !pTrans) throw -1;
    std::string sql;
    FormatString(sql,
                 "SELECT id,CASE WHEN userposition<>1 AND menu_id IS NULL THEN 0 ELSE 1 END AS menu_on FROM "
                 "(SELECT menus.id,menu_id FROM menus LEFT JOIN (user_menus JOIN users ON "
                 "(users.usercode=user_id AND users.usercode=%ld)) ON (menu_id=menus.id)) AS t1, "
                 "(SELECT userposition FROM users WHERE users.usercode=%ld) AS t2 WHERE id in "
                 "(11,12,31,32,41) ORDER BY id;",
                 static_cast<long>(userCode), static_cast<long>(userCode));
    *pResult = pTrans->exec(sql);
}

// Template databases and those closed to connections are left out as well. In the last name
// pattern '_' stands for any one character, not for an underscore, which is why LikeQzHub compares
// by characters.
void GetCompanyDatabaseList(pqxx::result* pResult, pqxx::transaction_base* pTrans) {
    if (!pResult || !pTrans) throw -1;
    *pResult = pTrans->exec(
        "SELECT datname FROM pg_database WHERE datname not like '%postgres%' AND datname not like '%Rendavio%' "
        "AND datname not like '%Mercavo%' AND datname not like '%Q%z_Hub%' AND encoding = 6 AND datistemplate = "
        "FALSE AND datallowconn = TRUE ORDER BY datname;");
}

void FillNewCompanyDatabase(pqxx::connection* pConnection) {
    if (!pConnection) throw -1;
    ServerSettings s = LoadServerSettings(nullptr);
    FillNewCompanyDatabase(pConnection, EnsureAdminPassword(s));
}

void FillNewCompanyDatabase(pqxx::connection* pConnection, const std::string& adminPassword) {
    if (!pConnection) throw -1;
    // Schema, administrator and initial data share one transaction: if a statement throws, t is
    // destroyed without a commit and the database stays as empty as it was created.
    pqxx::work t(*pConnection);
    CResourceBuffer schema;
    if (schema.Open(nullptr, 1023, "TEXT")) {
        t.exec(schema.GetText());
        // Must follow the schema, which creates the users table this inserts into.
        InsertDefaultAdmin(&t, adminPassword);
    }
    CResourceBuffer initialData;
    if (initialData.Open(nullptr, 1024, "TEXT")) t.exec(initialData.GetText());
    t.commit();
}
