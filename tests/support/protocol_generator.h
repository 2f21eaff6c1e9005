// A company database full of documents for protocol tests, and the comparison of a receiving
// database with the source rows of the documents a protocol carried.
//
// GenerateCompany seeds, with plain SQL on an empty company database (template_db.h), master
// data and documents of every kind the protocol writer exports: every column of every row holds
// a random non-NULL value (apostrophes, backslashes and Cyrillic in the texts), and on top of the
// plain documents come the hard cases: documents whose old-format keys collide (same date and
// number across stocks, partners, accounts and document types, fractions of one second), linked
// entries meeting in one second, a bank statement of two partners sharing its entries, journal
// rows shared by two documents of one key, dates at and beyond the old format's range, key texts
// outside Windows-1251 or their field, texts outside keys that the format changes, packaging
// rows both ways, and article and stock codes that meet in the text "article~stock".
//
// Each generated document says what it needs: alone it travels, or it cannot (a field outside
// the format), or not together with certain others (a shared old-format key), or only together
// with certain others (entries they share). Tests choose documents, write and accept the
// protocol, and compare the receiver with CompareWithSource.
//
// The seed is fixed; ZMT_GEN_SEED overrides it (GeneratorSeed prints the one in use).
#pragma once
#include <pqxx/pqxx>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// ZMT_GEN_SEED when set, else `fallback`; printed to stdout so a failure can be replayed.
uint64_t GeneratorSeed(uint64_t fallback = 20240315);

struct GeneratorOptions {
    uint64_t seed = 20240315;
    int perKind = 2;           // plain documents of every kind
    bool hardCases = true;     // the collisions, shared entries and journal rows, bad fields
    bool packaging = true;     // invoices, purchases and orders with returnable packaging lines
    // Values, not only kinds: NULL in every nullable column, numbers negative, zero and with up
    // to 6 decimals, texts over all of Windows-1251 up to their field's width, timestamps from
    // 1904 with fractions of a second, set-up codes beyond a byte, documents without a user or
    // with NULL key parts; and, with hardCases, dates and numbers the format cannot hold
    // (years 24, 99, 1903, 2041, BC; NaN, infinities, 1e400).
    bool values = true;
    // The set-up the settings export carries besides the master data: command rights, options,
    // cashiers, numbering, company, operation templates, accounting operations, account
    // grouping, balance names and the opening entry (with rows the export leaves out: a second
    // options, company and numbering row, an entry of 1904 that is not the opening one).
    bool settings = true;
};

// One listed document: the key fields as the create-protocol list gives them (kind codes of the
// list, dates as the server's text), and what it needs to travel.
struct GeneratedDocument {
    int kind = 0;
    std::string date, number, stockcode, tostockcode, strcode, bankaccount, doctype;
    // Why it can never travel (a field outside the old format: "date", "todate", "number" ...);
    // empty when it can.
    std::string problem;
    // Documents (indices) that cannot travel in one protocol with this one: their old-format
    // records would share a key.
    std::vector<size_t> clashes;
    // Documents that must travel with this one: they share linked entries (all of the group or
    // none). Includes the document itself when not empty.
    std::vector<size_t> group;
    // A readable name for messages ("kind 2 F1 2024-03-15 10:00:00 stock 1").
    std::string Name() const;
};

struct GeneratedCompany {
    uint64_t seed = 0;
    std::vector<GeneratedDocument> documents;
    // Texts outside keys that the old format cannot hold as they are: "table.column" with the
    // source value (UTF-8). The writer must name each one it carries.
    std::vector<std::pair<std::string, std::string>> changedTexts;
};

GeneratedCompany GenerateCompany(pqxx::transaction_base& tx, const GeneratorOptions& options);

// Whether the chosen documents (indices) can travel in one protocol, by what each document
// says; when not, `why` (if given) names the documents concerned.
bool ChoiceTravels(const GeneratedCompany& company, const std::vector<size_t>& chosen,
                   std::set<size_t>* concerned = nullptr);

// Columns of the company tables the protocol does not carry, or that the receiving side sets by
// design ("table.column"): left out of every comparison.
const std::set<std::string>& ColumnsNotCarried();

// A text change the writer reported: table.column, the source value and the value that arrives.
struct TextChange {
    std::string column;  // "table.column"
    std::string from, to;
};

struct CompareOptions {
    // Packaging lines (typeofstockitem 1 or more) of invoices and purchases compared without
    // their row number and the extra columns that name a row by it, and by the size of their
    // quantity, not its sign.
    bool returnedPackagingAsMagnitude = false;
};

// Compares, table by table and column by column, the receiving database with the rows of the
// source that belong to the chosen documents (the documents, their items, linked entries with
// their rows and analytic values, payments, journal rows, and the master records they name),
// computed by SQL over the source. Timestamps compare to the second (the old format's unit);
// numbers to six decimals; a text the writer reported as changed must arrive as reported and be
// a prefix of its Windows-1251 form. Document and entry tables must hold exactly those rows;
// master tables (merged at the receiver, which may derive rows of its own) must hold at least
// them. The article stock of the receiver must have moved by what the documents move. Returns
// one line per difference; empty when the receiver is exact.
std::vector<std::string> CompareWithSource(pqxx::connection_base& source, pqxx::connection_base& receiver,
                                           const std::vector<GeneratedDocument>& chosen,
                                           const std::vector<TextChange>& reported = {},
                                           const CompareOptions& options = CompareOptions());

// The settings export of the source, converted back into an empty company (receiver) and its
// extra-column records applied there, compared table by table and column by column, in the same
// terms as CompareWithSource: every set-up and master row, the lowest options, numbering and
// company rows, and the opening entry's rows. Texts the export reported as changed must arrive
// as reported; a NULL of a column that only an extra-column record carries arrives as the
// receiver's column default or what the conversion derives (no record is sent). One line per
// difference.
std::vector<std::string> CompareSettingsWithSource(pqxx::connection_base& source, pqxx::connection_base& receiver,
                                                   const std::vector<TextChange>& reported);

}  // namespace testsupport
