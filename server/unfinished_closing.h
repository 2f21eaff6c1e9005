// A closing that died midway (the program killed, the machine off) leaves the company database
// refusing connections and its new database under a temporary name. The closing marks the
// company while it runs, naming the temporary database before it creates it; whoever next looks
// at the server's databases (the login, the database list, the closing) repairs what such a run
// left behind. No window code here.
//
// The mark is the service account's own default application name in the company database
// ("ALTER ROLE ... IN DATABASE ... SET"): a setting of our role, so nothing the users or the
// administrator keep on the database (its comment, its settings) is touched.
#pragma once
#include <pqxx/pqxx>

#include <string>

// The n-th temporary name of a closing of the company: "x.tmp", then "x1.tmp", "x2.tmp", ...
std::string TemporaryClosingName(const std::string& company, long n);

// Statements (for the service account) that mark the company database as being closed, with
// the number of its temporary name when one is chosen (n >= 0) and the OID the new database is
// created with (0 when not known), and that remove the mark. Only a database of that name and
// that OID is ever taken for the run's own.
std::string MarkClosingStatement(const std::string& company, long n = -1, unsigned long oid = 0);
std::string UnmarkClosingStatement(const std::string& database);

// The arguments "key1,key2" of the shared advisory lock that a running closing of the company
// holds on a connection of its own for the whole run: while some other session holds it, the
// closing is alive and nothing of it is repaired.
std::string ClosingLockArguments(const std::string& company);

// Lets a company database left refusing connections by an unfinished closing accept them
// again, and drops the temporary database such a closing created (known by the name and the
// OID its mark names; a database of that name that the mark does not name by its OID is left
// where it is, with a line saying so when the mark names no OID). Also repairs what older
// versions left: databases marked by their comments, and the unmarked pair (company and its
// ".tmp" database, both refusing connections). Runs on any connection of the service account;
// closings whose lock only this connection holds count as finished. Returns what it did, one
// UTF-8 line per database ("" when there was nothing to repair); a database that cannot be
// repaired gets a line saying why. Throws only when the server's database list cannot be read.
std::string RepairUnfinishedClosings(pqxx::connection& connection);
