// Writers of the records a document refers to, and of a whole document, into an old-format
// file (a protocol, or the company file of the settings export). Each runs its statements on
// the caller's transaction and passes every failure on; the protocol writer deletes the file.
// Codes arrive raw (UTF-8, unquoted); the writers quote them. An empty code means all rows.
// The extra-column table (3050) and its record may be lent by the caller; a writer given none
// opens its own and closes it when it is done.
#pragma once
#include "protocol_create/export_common.h"
#include "protocol_create/stock_moves.h"

void ExportStocks(pqxx::transaction_base& tx, const std::string& stockcode, CFile* file,
                  CRecordTable* uniTable = nullptr, CRecord* uniRec = nullptr);
// userCode below 0: every user. The first record of each call carries the export password.
void ExportUsers(pqxx::transaction_base& tx, int32_t userCode, CFile* file);
void ExportCustomers(pqxx::transaction_base& tx, const std::string& customercode, CFile* file);
void ExportVendors(pqxx::transaction_base& tx, const std::string& vendorcode, CFile* file);
// With a map, every articlestock row of the articles enters it with quantity 0.
void ExportArticles(pqxx::transaction_base& tx, const std::string& articlecode, CFile* file,
                    ArticleStockMoveMap* moves, CRecordTable* uniTable = nullptr, CRecord* uniRec = nullptr);
void ExportCurrencyAccounts(pqxx::transaction_base& tx, const std::string& banknumber, CFile* file,
                            CRecordTable* uniTable = nullptr, CRecord* uniRec = nullptr);
// Throws ProtocolRefusal, naming the entry, when its number does not fit the record field.
void CheckEntryNumber(const std::string& date, const std::string& number);
// date: "%Y-%m-%d %H:%M:%S" (or the server's timestamp text); number: the entry number as text.
void ExportAccountingEntry(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                           CFile* file, CRecordTable* uniTable = nullptr, CRecord* uniRec = nullptr);
// Whether the database holds the entry (read ahead with the chosen entries when it can be).
bool EntryExists(pqxx::transaction_base& tx, const std::string& date, const std::string& number);
// Reads ahead, in one statement per table, the entries (date and number texts) and the account
// data of their rows (inside a protocol write only).
void PrefetchEntries(pqxx::transaction_base& tx, const std::vector<std::pair<std::string, std::string>>& entries);

// The incoming-control journal rows that belong to a document, as whole INSERT statements
// (valkind 2). A row belongs to the one goods document of its date, number and stock whose kind
// its dockind names, else to the first of purchase, stock receipt, invoice, day report, act,
// request, transfer and order that exists: it travels with that document only. Nothing
// happens without a table or record, or when the database has no journal table.
void ExportDnevvhconRows(pqxx::transaction_base& tx, const ProtocolDocument& doc, size_t place, CFile* file,
                         CRecordTable* uniTable, CRecord* uniRec);
// The statement of the journal rows owned by the documents of a key list (a FROM item), the key
// list of one document ("" for kinds that own no rows), and whether a kind owns any.
std::string JournalStatement(const std::string& keys);
std::string JournalKey(size_t place, const ProtocolDocument& doc);
bool OwnsJournalRows(DocumentKind kind);

// Reads ahead, in one statement per table for all chosen documents, what the document writer
// would otherwise read per document (inside a protocol write only).
void PrefetchDocuments(pqxx::transaction_base& tx, const std::vector<ProtocolDocument>& docs);
void PrefetchJournal(pqxx::transaction_base& tx, const std::string& keys);
// Reads ahead the master records (articles, partners, stocks, users) that the documents read
// ahead name, in one statement per table.
void PrefetchMasters(pqxx::transaction_base& tx);
// Notes a problem for every chosen document whose linked entries also name a document that is
// not chosen (the entries cannot tell which is theirs).
void CheckLinkedEntries(pqxx::transaction_base& tx, const std::vector<ProtocolDocument>& docs);

// One chosen document (at `place` in the chosen list) with everything it refers to. doc.date:
// the server's timestamp text (the statements match it exactly; conditions for the receiving
// side take it in whole seconds). False when the database no longer holds it (kinds without a
// section count as found).
bool ExportDocument(pqxx::transaction_base& tx, const ProtocolDocument& doc, ArticleStockMoveMap& moves, CFile* file,
                    size_t place);

// The company's set-up into an old-format company file.
void ExportSettings(pqxx::transaction_base& tx, ArticleStockMoveMap& moves, CFile* file,
                    CRecordTable* uniTable = nullptr, CRecord* uniRec = nullptr);
