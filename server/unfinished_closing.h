// A closing that died midway (the program killed, the machine off) leaves the company database
// refusing connections and its new database under a temporary name. The closing marks both
// while it runs; whoever next looks at the server's databases (the login, the database list,
// the closing) repairs what such a run left behind. No window code here.
#pragma once
#include <pqxx/pqxx>

#include <string>

// The marks a running closing puts on the databases it works on, as database comments.
std::string CompanyClosingMark();
std::string TemporaryClosingMark(const std::string& company);

// The arguments "key1,key2" of the shared advisory lock that a running closing of the company
// holds on a connection of its own for the whole run: while some other session holds it, the
// closing is alive and nothing of it is repaired.
std::string ClosingLockArguments(const std::string& company);

// Lets a company database left refusing connections by an unfinished closing accept them
// again, and drops the temporary databases such a closing left. Also repairs the unmarked pair
// (company and its ".tmp" database, both refusing connections) that older versions left. Runs
// on any connection of the service account; closings whose lock only this connection holds
// count as finished. Returns what it did, one UTF-8 line per database ("" when there was
// nothing to repair); a database that cannot be repaired gets a line saying why. Throws only
// when the server's database list cannot be read.
std::string RepairUnfinishedClosings(pqxx::connection& connection);
