// Master records that documents refer to: stocks, users, customers, vendors, articles,
// currency accounts, accounting entries, and the incoming-control journal rows.
#include "common/codepage.h"
#include "common/format.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include "protocol_create/entry_maps.h"
#include "protocol_create/writers.h"

namespace {

// "WHERE col=<quoted code>", or empty for the empty code (all rows).
std::string CodeFilter(const char* column, const std::string& code) {
    // Quoted supplies the quotation marks, so the format has none of its own. With an empty code
    // the text stays empty, and the statements that embed it before their ORDER BY remain valid
    // SQL.
    std::string filter;
    if (!code.empty()) FormatString(filter, "WHERE %s=%s", column, Quoted(code).c_str());
    return filter;
}

// The rows of a master table for a code: read ahead with the documents' codes, or by sql.
std::vector<pqxx::row> MasterRows(pqxx::transaction_base& tx, const char* section, const std::string& code,
                                  const std::string& sql) {
    // An all-rows call passes an empty section and key, because the rows PrefetchMasters reads
    // ahead cover just the codes the documents name and would be an incomplete answer here.
    return code.empty() ? RowsBy(tx, "", "", sql) : RowsBy(tx, section, code, sql);
}

// Inside a protocol write, whether the record of this code is still to be written: a code
// already written is skipped. Calls for all rows (empty code) and calls outside a write always
// run.
bool FirstTime(ExportContext::Memo memo, const std::string& code) {
    // The order of the tests matters: First is reached only inside a protocol write and with a
    // real code, so an all-rows call never enters the empty code in the memo.
    return !g_pExportContext || code.empty() || g_pExportContext->First(memo, code);
}
// For the rows of a call for all rows: the extra-column records of a code the write already
// carries are not written again.
bool ExtrasDue(ExportContext::Memo memo, const std::string& code) {
    return !g_pExportContext || g_pExportContext->First(memo, code);
}

// In these maps the first name of a pair is the record field and the second the database column.
// The stock's dealplace has no pair here; ExportStocks sends it as an extra column.
const FieldSource kStockMap[] = {{"stockCode", "stockcode"}, {"name", "name"}, {"mol", "mol"}};

// Column names are in lower case because PostgreSQL folds unquoted identifiers, whatever case the
// record field uses.
const FieldSource kCustomerMap[] = {
    {"customerCode", "customercode"}, {"name", "name"}, {"address", "address"}, {"city", "city"},
    {"posteCode", "postecode"}, {"phone_Fax_telex", "phone_fax_telex"}, {"bank", "bank"},
    {"bankCode", "bankcode"}, {"bankNum", "banknum"}, {"taxCode", "taxcode"}, {"bulstatCode", "bulstatcode"},
    {"tax", "tax"}, {"discount", "discount"}, {"creditLimit", "creditlimit"}, {"groupCode", "groupcode"},
    {"bill", "bill"}, {"payMethod", "paymethod"}, {"priceLevel", "pricelevel"}};
const FieldSource kCustomerMolMap[] = {{"customerCode", "customercode"}, {"StoreManagerName", "storemanagername"}};
// The additional data's spare fields all have one name.
const FieldSource kCustomerInfoMap[] = {{"customerCode", "customercode"}, {"Банкова сметка ДДС", "vatbill"},
                                        {"Свободно#1", "buf1"},           {"Свободно#2", "buf2"},
                                        {"Свободно#3", "buf3"},           {"Свободно#4", "buflong"},
                                        {"Свободно#5", "bufdate"},        {"Свободно#6", "bufdouble"}};

// The pairs match kCustomerMap apart from the code column and priceLevel, which only customers
// have. A field added to one partner usually needs a look at the other.
const FieldSource kVendorMap[] = {
    {"vendorCode", "vendorcode"}, {"name", "name"}, {"address", "address"}, {"city", "city"},
    {"posteCode", "postecode"}, {"phone_Fax_telex", "phone_fax_telex"}, {"bank", "bank"},
    {"bankCode", "bankcode"}, {"bankNum", "banknum"}, {"taxCode", "taxcode"}, {"bulstatCode", "bulstatcode"},
    {"tax", "tax"}, {"discount", "discount"}, {"creditLimit", "creditlimit"}, {"groupCode", "groupcode"},
    {"bill", "bill"}, {"payMethod", "paymethod"}};
const FieldSource kVendorMolMap[] = {{"vendorCode", "vendorcode"}, {"StoreManagerName", "storemanagername"}};
// Same fields as kCustomerInfoMap under the vendor's code. The field names are Cyrillic text and
// must match the record layout exactly.
const FieldSource kVendorInfoMap[] = {{"vendorCode", "vendorcode"}, {"Банкова сметка ДДС", "vatbill"},
                                      {"Свободно#1", "buf1"},       {"Свободно#2", "buf2"},
                                      {"Свободно#3", "buf3"},       {"Свободно#4", "buflong"},
                                      {"Свободно#5", "bufdate"},    {"Свободно#6", "bufdouble"}};

// The record has room for sale prices 1 to 4 with their currencies. Prices 5 to 8 travel as extra
// columns through kArticleExtraBefore.
const FieldSource kArticleMap[] = {
    {"articleCode", "articlecode"}, {"name", "name"}, {"measure", "measure"}, {"sellPrice1", "sellprice1"},
    {"currencyCode1", "currencycode1"}, {"sellPrice2", "sellprice2"}, {"currencyCode2", "currencycode2"},
    {"sellPrice3", "sellprice3"}, {"currencyCode3", "currencycode3"}, {"sellPrice4", "sellprice4"},
    {"currencyCode4", "currencycode4"}, {"purchasePrice", "purchaseprice"},
    {"currencyCodePurch", "currencycodepurch"}, {"minQuantity", "minquantity"}, {"groupCode", "groupcode"},
    {"articleBill", "articlebill"}, {"typeOfItem", "typeofitem"}, {"vat", "vat"},
    {"additionalName", "additionalname"}, {"additionalMeasure", "additionalmeasure"}};
const FieldSource kArticleBillsMap[] = {{"articleCode", "articlecode"}, {"salesBill", "salesbill"},
                                        {"Bill2", "bill2"}, {"Bill3", "bill3"}, {"Bill4", "bill4"},
                                        {"Buff", "buff"}, {"typeOfStockItem", "typeofstockitem"}};
// The article's extra columns are split into three lists so that ExportArticles can leave out the
// middle one and still write the others in a fixed order.
const ExtraColumn kArticleExtraBefore[] = {{"sellprice5", kValNumber}, {"currencycode5", kValText},
                                           {"sellprice6", kValNumber}, {"currencycode6", kValText},
                                           {"sellprice7", kValNumber}, {"currencycode7", kValText},
                                           {"sellprice8", kValNumber}, {"currencycode8", kValText}};
// Written only while the isd export option is off.
const ExtraColumn kArticleIsd[] = {{"bdnevvhcon", kValNumber}};
// The columns name and additionalname are in kArticleMap as well, so an article can carry them
// twice: in its record and as extra columns.
const ExtraColumn kArticleExtraAfter[] = {{"brand", kValText},       {"artnotice", kValText},
                                          {"measurenum1", kValNumber}, {"measurenum2", kValNumber},
                                          {"barcode", kValText},     {"name", kValText},
                                          {"additionalname", kValText}};

// The account's bic column is not mapped here; ExportCurrencyAccounts sends it as an extra column
// when it is not null.
const FieldSource kValutaMap[] = {{"bankNumber", "banknumber"}, {"bank", "bank"}, {"valBill", "valbill"},
                                  {"codeValuta", "codevaluta"}, {"defaultCurrencyCource", "defaultcurrencycource"}};
const FieldSource kPrimaryValMap[] = {{"bankNumber", "banknumber"}, {"valQty", "valqty"}, {"finalRate", "finalrate"}};
const FieldSource kCurrencyMap[] = {{"Код на валута", "codevaluta"}, {"Име на валута", "name"}};
// Field and column names differ by more than case here, for example dateCurRate is filled from
// datecurrencyrate, so neither can be derived from the other.
const FieldSource kFixingMap[] = {{"dateCurRate", "datecurrencyrate"}, {"codeVal", "codevaluta"},
                                  {"currentRate", "currentrate"}};

}  // namespace

// Shared with the settings export.
const FieldSource kEntryItemsMap[] = {
    {"date", "date"}, {"number", "number"}, {"folder", "folder"}, {"archNumber", "archnumber"},
    {"typeOfLinkedDoc", "typeoflinkeddoc"}, {"dateOfLinkedDoc", "dateoflinkeddoc"},
    {"numOfLinkedDoc", "numoflinkeddoc"}, {"text", "text"}, {"itemSum", "itemsum"}, {"UserCode", "usercode"}};
// The bill field filled through this map is read back by ExportAccountingEntry to look up the
// account, so the text it holds after filling decides which account data is written.
const FieldSource kHronMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                {"rowNumber", "rownumber"}, {"typeOfRow", "typeofrow"}, {"sum", "sum"},
                                {"partName", "partname"}};
const FieldSource kTopBillMap[] = {{"bill", "bill"}, {"name", "name"}, {"isAnal", "isanalytic"},
                                   {"placeInBalance", "placeinbalance"}};
const FieldSource kTopBillAnalMap[] = {{"bill", "bill"}, {"fieldNumber", "fieldnumber"},
                                       {"fieldName", "fieldname"}, {"fieldDisplayNumber", "fielddisplaynumber"},
                                       {"additionFieldTo", "additionfieldto"}, {"typeOfField", "typeoffield"},
                                       {"genTypeOfField", "gentypeoffield"}, {"fieldLen", "fieldlen"}};
const FieldSource kPartidaMap[] = {{"bill", "bill"}, {"fieldNumber", "fieldnumber"}, {"partida", "partida"}};
const FieldSource kAddFieldMap[] = {{"bill", "bill"}, {"fieldNumber", "fieldnumber"}, {"partida", "partida"},
                                    {"additionFieldNumber", "additionfieldnumber"},
                                    {"additionalField", "additionalfield"}};
// The three analytic maps share the columns that identify a value (date, number, bill, rowNumber,
// fieldNumber) and typeOfRow. They differ only in the column that holds the value.
const FieldSource kAnalLongMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                    {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                    {"longFieldContent", "longfieldcontent"}, {"typeOfRow", "typeofrow"}};
const FieldSource kAnalDoubleMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                      {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                      {"doubleFieldContent", "doublefieldcontent"}, {"typeOfRow", "typeofrow"}};
const FieldSource kAnalStringMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                      {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                      {"stringFieldContent", "stringfieldcontent"}, {"typeOfRow", "typeofrow"}};

namespace {
// The analytic values of an entry's rows: the table (its id names its section) and mapping.
struct AnalyticTable {
    // Used as a number for the written table and, through std::to_string, as the section name.
    // PrefetchEntries and ExportAccountingEntry both derive the name this way, so what one stores
    // the other finds.
    int16_t tableId;
    const char* table;
    // The map is held as a bare pointer, which loses the array's length. The count beside it must
    // therefore come from std::size of the same array.
    const FieldSource* map;
    size_t count;
};
// PrefetchEntries and ExportAccountingEntry both loop over this list, so a table added here is
// both read ahead and written. Its table must have date, number, rownumber, bill and fieldnumber,
// which the shared statements join or sort by.
const AnalyticTable kAnalyticTables[] = {{1210, "analyticlong", kAnalLongMap, std::size(kAnalLongMap)},
                                         {1211, "analyticdouble", kAnalDoubleMap, std::size(kAnalDoubleMap)},
                                         {1212, "analyticstring", kAnalStringMap, std::size(kAnalStringMap)}};
}  // namespace

// The account name travels whole beside the clipped record field.
void WriteTopBillRow(TableWriter& t, const pqxx::row& row, CRecordTable& uniTable, CRecord& uniRec) {
    // The caller opens and closes the writer; this adds one row to it. The extra record follows
    // its account's record, and an account with a null name gets none.
    t.Fill(row, kTopBillMap);
    t.Write();
    if (!Col(row, "name").is_null())
        WriteUniAdd(uniTable, uniRec, "topbill", "name", "bill=" + Quoted(ColText(row, "bill")), kValText,
                    ColText(row, "name"), 0);
}

// Writes one stock, or all of them for an empty code, to table 7000. A dealplace that is not null
// follows its stock as an extra record.
void ExportStocks(pqxx::transaction_base& tx, const std::string& stockcode, CFile* file, CRecordTable* uniTable,
                  CRecord* uniRec) {
    if (!FirstTime(ExportContext::kStock, stockcode)) return;
    // Extra records go through the scope's Table() and Rec() and not through the pointers passed
    // in. Finish is called once the stock table has been closed.
    UniAddScope uni(file, uniTable, uniRec);
    TableWriter t(*file, 7000);
    std::string sql;
    FormatString(sql, "SELECT * FROM stockinfo %s ORDER BY stockcode;", CodeFilter("stockcode", stockcode).c_str());
    for (const auto& row : MasterRows(tx, "7000", stockcode, sql)) {
        t.Fill(row, kStockMap);
        t.Write();
        // Asked for all-rows calls only, since FirstTime has already put a single code to the same
        // memo. The stock's own record is written before this test, so a repeated code loses just
        // its extra record.
        if (stockcode.empty() && !ExtrasDue(ExportContext::kStock, ColText(row, "stockcode"))) continue;
        if (!Col(row, "dealplace").is_null())
            WriteUniAdd(uni.Table(), uni.Rec(), "stockinfo", "dealplace",
                        "stockcode=" + Quoted(ColText(row, "stockcode")), kValText, ColText(row, "dealplace"), 0);
    }
    t.Close();
    uni.Finish();
}

// A negative userCode asks for all users; zero and above name a single user.
void ExportUsers(pqxx::transaction_base& tx, int32_t userCode, CFile* file) {
    // The memo key is the decimal text of the code, the same form the loop below gets from the
    // usercode column when it calls Seen.
    if (userCode >= 0 && !FirstTime(ExportContext::kUser, std::to_string(userCode))) return;
    TableWriter t(*file, 2452);
    std::string filter, sql;
    // The cast makes the argument match %ld on platforms where int32_t is not long.
    if (userCode >= 0) FormatString(filter, "WHERE usercode=%ld", static_cast<long>(userCode));
    FormatString(sql, "SELECT * FROM users %s ORDER BY usercode;", filter.c_str());
    static const FieldSource map[] = {{"userCode", "usercode"}, {"userName", "name"}, {"office", "office"}};
    bool first = true;
    for (const auto& row : MasterRows(tx, "2452", userCode < 0 ? std::string() : std::to_string(userCode), sql)) {
        t.Fill(row, map);
        // The export password goes into the first row of a call, after Fill has set the mapped
        // fields. For a single user that is the user's own record.
        if (first) t.Rec().SetTextUtf8("password", g_protocolExportOptions.exportPassword);
        first = false;
        // A user the documents already carry keeps the record they wrote.
        if (userCode < 0 && g_pExportContext && g_pExportContext->Seen(ExportContext::kUser, ColText(row, "usercode")))
            continue;
        t.Write();
    }
    t.Close();
}

namespace {
// A partner's three tables (the partner, its store manager, its additional data), each written
// from the rows of the code, all rows for the empty code.
struct PartnerTable {
    // As in AnalyticTable, the id also serves as the section name, here the one PrefetchMasters
    // reads the partner's rows into.
    int16_t tableId;
    const char* table;
    const FieldSource* map;
    size_t count;
};
// The array is taken by reference with its size, so the compiler rejects a partner that does not
// list exactly three tables.
void ExportPartner(pqxx::transaction_base& tx, const char* column, const std::string& code, CFile* file,
                   const PartnerTable (&tables)[3]) {
    // One filter serves the three tables, so each must have the code under the same column name.
    // The sql buffer is refilled for each table in turn.
    std::string filter = CodeFilter(column, code), sql;
    for (const PartnerTable& t : tables)
        WriteRowsOf(MasterRows(tx, std::to_string(t.tableId).c_str(), code,
                               FormatString(sql, "SELECT * FROM %s %s ORDER BY %s;", t.table, filter.c_str(), column)),
                    file, t.tableId, t.map, t.count);
}
}  // namespace

void ExportCustomers(pqxx::transaction_base& tx, const std::string& customercode, CFile* file) {
    // One memo covers the customer, its store manager and its additional data, so the three are
    // written or skipped together.
    if (!FirstTime(ExportContext::kCustomer, customercode)) return;
    // The ids must stay equal to the sections 7300, 7310 and 7315 in PrefetchMasters. The
    // mixed-case table names there appear in lower case; unquoted, PostgreSQL takes both as the
    // same table.
    static const PartnerTable kTables[3] = {{7300, "customer", kCustomerMap, std::size(kCustomerMap)},
                                            {7310, "customerMOL", kCustomerMolMap, std::size(kCustomerMolMap)},
                                            {7315, "customerAdditionalInfo", kCustomerInfoMap, std::size(kCustomerInfoMap)}};
    ExportPartner(tx, "customercode", customercode, file, kTables);
}

void ExportVendors(pqxx::transaction_base& tx, const std::string& vendorcode, CFile* file) {
    // Vendors have a memo of their own, so a vendor and a customer with the same code do not
    // suppress each other.
    if (!FirstTime(ExportContext::kVendor, vendorcode)) return;
    static const PartnerTable kTables[3] = {{7200, "vendor", kVendorMap, std::size(kVendorMap)},
                                            {7210, "vendorMOL", kVendorMolMap, std::size(kVendorMolMap)},
                                            {7215, "vendorAdditionalInfo", kVendorInfoMap, std::size(kVendorInfoMap)}};
    ExportPartner(tx, "vendorcode", vendorcode, file, kTables);
}

// Does two jobs that are remembered separately: writing the article's records, and seeding the
// stock movements from articleStock when the caller passes a movements map.
void ExportArticles(pqxx::transaction_base& tx, const std::string& articlecode, CFile* file,
                    ArticleStockMoveMap* moves, CRecordTable* uniTable, CRecord* uniRec) {
    // An article already written still seeds the movements once when a row that moves stock
    // names it after a service row did.
    bool write = FirstTime(ExportContext::kArticle, articlecode);
    // With no map the test stops before First, so the article is not marked as seeded. For
    // example, a first call without moves gives write true and seed false; a later one with moves
    // gives write false and seed true; a third gives false for both and returns.
    bool seed = moves && (!g_pExportContext || articlecode.empty() ||
                          g_pExportContext->First(ExportContext::kArticleSeeded, articlecode));
    if (!write && !seed) return;
    UniAddScope uni(file, uniTable, uniRec);
    std::string filter = CodeFilter("articlecode", articlecode), sql;
    if (write) {
        // The block for the article's own records closes table 7100 before the rows of table 7120
        // are written.
        TableWriter t(*file, 7100);
        for (const auto& row : MasterRows(tx, "7100", articlecode,
                                          FormatString(sql, "SELECT * FROM article %s ORDER BY articlecode;",
                                                       filter.c_str()))) {
            t.Fill(row, kArticleMap);
            t.Write();
            std::string code = ColText(row, "articlecode");
            // In an all-rows call an article already carried by the documents gets its main record
            // again but not its extra columns. The empty-code test comes first because FirstTime
            // has already asked about a single code.
            if (articlecode.empty() && !ExtrasDue(ExportContext::kArticle, code)) continue;
            std::string where = "articlecode=" + Quoted(code);
            WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleExtraBefore);
            if (!g_protocolExportOptions.isd) WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleIsd);
            WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleExtraAfter);
        }
        t.Close();
        // The article's bills are fetched once per call and not once per article, so an all-rows
        // call reads the table in a single statement.
        WriteRowsOf(MasterRows(tx, "7120", articlecode,
                               FormatString(sql, "SELECT * FROM articleBills %s ORDER BY articlecode;", filter.c_str())),
                    file, 7120, kArticleBillsMap);
    }
    if (seed) {
        // Each row gives the movements map an article and stock pair with its account and place.
        // In the all-rows case the rows come sorted by article, then stock.
        for (const auto& row :
             MasterRows(tx, "articlestock", articlecode,
                        FormatString(sql, "SELECT * FROM articleStock %s ORDER BY articlecode, stockcode;", filter.c_str())))
            SeedArticleStock(*moves, ColText(row, "articlecode"), ColText(row, "stockcode"), ColText(row, "stockbill"),
                             ColText(row, "stockplace"));
    }
    // Reached also when the call only seeded movements and wrote no article.
    uni.Finish();
}

// Writes the accounts, their opening balances, the currency and its fixing rates, in that order.
// PrefetchMasters does not read these tables, so the statements run directly.
void ExportCurrencyAccounts(pqxx::transaction_base& tx, const std::string& banknumber, CFile* file,
                            CRecordTable* uniTable, CRecord* uniRec) {
    if (!FirstTime(ExportContext::kCurrencyAccount, banknumber)) return;
    std::string filter = CodeFilter("banknumber", banknumber), sql;
    {
        // The inner block ends the extra records and the account table before the next tables are
        // written to the same file.
        UniAddScope uni(file, uniTable, uniRec);
        TableWriter t(*file, 23020);
        pqxx::result res = tx.exec(FormatString(sql, "SELECT * FROM valutatable %s ORDER BY banknumber;", filter.c_str()));
        for (const auto& row : res) {
            t.Fill(row, kValutaMap);
            t.Write();
            // A null bic produces no extra record, so an absent value is not sent as empty text.
            if (!Col(row, "bic").is_null())
                WriteUniAdd(uni.Table(), uni.Rec(), "valutatable", "bic",
                            "banknumber=" + Quoted(ColText(row, "banknumber")), kValText, ColText(row, "bic"), 0);
        }
        t.Close();
        uni.Finish();
    }
    WriteRows(tx, file, 23030, FormatString(sql, "SELECT * FROM beginsaldobankval %s ORDER BY banknumber;", filter.c_str()),
              kPrimaryValMap);
    // USING merges the two codevaluta columns, so the ORDER BY can name it without a table. For
    // one account, LIMIT 1 keeps a single currency row even if several account rows match the
    // number.
    WriteRows(tx, file, 23000,
              FormatString(sql,
                           "SELECT nomenklcurrency.* FROM nomenklcurrency JOIN valutatable USING (codevaluta) %s "
                           "ORDER BY codevaluta LIMIT 1;",
                           filter.c_str()),
              kCurrencyMap);
    // Without an account filter the subquery keeps only its currency condition.
    std::string sub = filter.empty() ? std::string("WHERE TRUE") : filter;
    // EXISTS returns a rate once even when several accounts share its currency, where a join would
    // repeat it. The filter text ends in a condition, so the AND after it is valid both with an
    // account and with WHERE TRUE.
    WriteRows(tx, file, 23101,
              FormatString(sql,
                           "SELECT fixingrate.* FROM fixingrate WHERE EXISTS (SELECT 1 FROM valutatable %s AND "
                           "valutatable.codevaluta=fixingrate.codevaluta LIMIT 1) ORDER BY datecurrencyrate;",
                           sub.c_str()),
              kFixingMap);
}

// Throws ProtocolRefusal with the number and date when the number is not a whole number in range,
// and returns quietly otherwise.
void CheckEntryNumber(const std::string& date, const std::string& number) {
    // The entry number field holds 0 to 4294967295; a number outside would arrive wrapped.
    char* end = nullptr;
    // strtoull does not clear errno on success, so a value left by an earlier call would look like
    // an overflow.
    errno = 0;
    unsigned long long v = std::strtoull(number.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the result, so a leading one is tested separately.
    // The end test rejects trailing text such as "12a". After that 4294967295 passes and
    // 4294967296 is refused by the range test.
    bool whole = !number.empty() && number[0] != '-' && end && *end == '\0' && errno == 0;
    if (!whole || v > 0xFFFFFFFFull)
        throw ProtocolRefusal("Счетоводна статия № " + number + " от " + date +
                              ": номерът не се побира в полето на стария формат (0 до 4294967295).");
}

namespace {
// The separator keeps different pairs apart: without it a date ending in 1 with number 23 and the
// same date ending in 12 with number 3 would give one key. Prefetch and export must pass the date
// in the same text form, or the keys differ.
std::string EntryKey(const std::string& date, const std::string& number) { return date + '\x1f' + number; }

// The codes as a FROM item of one text column, k(key).
std::string CodesFrom(const std::set<std::string>& codes) {
    // The set holds each code once, so a join with this list does not return a table's row twice
    // for one code.
    KeyList keys({"text"}, "k(key)");
    for (const std::string& code : codes) keys.Add({code});
    return keys.From();
}
}  // namespace

// Asks the same section and key as ExportAccountingEntry, so the rows PrefetchEntries read ahead
// serve here too. The number is not checked for range.
bool EntryExists(pqxx::transaction_base& tx, const std::string& date, const std::string& number) {
    return !RowsBy(tx, "1200", EntryKey(date, number),
                   "SELECT * FROM items WHERE date = '" + QuotedInner(date) + "' AND number = " + Quoted(number) + ";")
                .empty();
}

// Reads ahead in two stages: first the entries with their rows and analytic values, then the
// accounts that those rows name. The second stage depends on the result of the first. Outside a
// protocol write there is nowhere to keep the rows, so it does nothing.
void PrefetchEntries(pqxx::transaction_base& tx, const std::vector<std::pair<std::string, std::string>>& entries) {
    if (!g_pExportContext) return;
    // Date and number are typed to compare with the table columns as values, while key carries the
    // EntryKey text unchanged. It comes back as zmt_key and ties each row to its entry.
    KeyList keys({"text", "timestamp", "numeric"}, "k(key,d,n)");
    std::set<std::string> seen;  // the entries read ahead
    for (const auto& [date, number] : entries) {
        const std::string key = EntryKey(date, number);
        // An entry number the field cannot hold is refused before it is read.
        char* end = nullptr;
        // The converted value is not used; only the place where reading stopped matters. One
        // number that is not numeric would make the whole statement fail on its numeric column,
        // and with it the reading of the other entries.
        std::strtoull(number.c_str(), &end, 10);
        // The insert comes last, so seen holds just the keys that were put in the list. A repeated
        // entry is dropped here, since a second copy in the list would double its rows in every
        // join.
        if (number.empty() || *end || !seen.insert(key).second) continue;
        keys.Add({key, date, number});
    }
    // Every table of the entries is read, also when none is named, so no entry runs its own.
    if (keys.Empty()) return;
    const std::string from = " FROM " + keys.From() + " JOIN ";
    PrefetchBy(tx, "1200", "SELECT t.*,k.key AS zmt_key" + from + "items AS t ON t.date=k.d AND t.number=k.n;", seen);
    // After k.key the order is the same as in ExportAccountingEntry's own statement, row number
    // and then account, so an entry is written in the same order whether or not it was read ahead.
    PrefetchBy(tx, "1205", "SELECT t.*,k.key AS zmt_key" + from + "hron AS t ON t.date=k.d AND t.number=k.n ORDER BY "
                           "k.key,t.rownumber,t.bill;", seen);
    for (const AnalyticTable& a : kAnalyticTables)
        PrefetchBy(tx, std::to_string(a.tableId),
                   "SELECT t.*,k.key AS zmt_key" + from + a.table +
                       " AS t ON t.date=k.d AND t.number=k.n ORDER BY k.key,t.rownumber,t.bill,t.fieldnumber;",
                   seen);
    // The accounts of their rows, under the code as the record holds it.
    std::set<std::string> billSeen;
    // Must run after section 1205 has been read. The limit of 7 has to give the same text that
    // ExportAccountingEntry reads back from the bill field, because that text is the key it looks
    // the account up by.
    for (const auto& [key, rows] : g_pExportContext->prefetchedBy["1205"])
        for (const auto& row : rows) billSeen.insert(ArrivingText(ColText(row, "bill"), 7));
    // With no rows there are no accounts to name, and the four account tables are not queried.
    if (billSeen.empty()) return;
    const std::string byBill = " FROM " + CodesFrom(billSeen) + " JOIN ";
    PrefetchBy(tx, "1000", "SELECT t.*,k.key AS zmt_key" + byBill + "topbill AS t ON t.bill=k.key;", billSeen);
    PrefetchBy(tx, "1001", "SELECT t.*,k.key AS zmt_key" + byBill + "topbillanalytic AS t ON t.bill=k.key ORDER BY "
                           "k.key,t.fieldnumber;", billSeen);
    PrefetchBy(tx, "1400", "SELECT t.*,k.key AS zmt_key" + byBill + "partida AS t ON t.bill=k.key ORDER BY "
                           "k.key,t.fieldnumber,t.partida;", billSeen);
    PrefetchBy(tx, "1401", "SELECT t.*,k.key AS zmt_key" + byBill + "addfield AS t ON t.bill=k.key ORDER BY "
                           "k.key,t.fieldnumber,t.partida,t.additionfieldnumber;", billSeen);
}


// Writes the entry, then its rows, each followed by the data of its account if that is still due,
// and finally the analytic values. A repeated entry returns early.
void ExportAccountingEntry(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                           CFile* file, CRecordTable* uniTable, CRecord* uniRec) {
    // Checked before First, so a refused number is not remembered as a written entry.
    CheckEntryNumber(date, number);
    const std::string key = EntryKey(date, number);
    if (g_pExportContext && !g_pExportContext->First(ExportContext::kEntry, key)) return;
    UniAddScope uni(file, uniTable, uniRec);
    // The number is quoted too: a text literal compares with the numeric column all the same.
    std::string d = QuotedInner(date), n = Quoted(number), sql;
    WriteRowsOf(RowsBy(tx, "1200", key,
                       [&] {
                           return FormatString(sql, "SELECT * FROM items WHERE date = '%s' AND number = %s;", d.c_str(),
                                               n.c_str());
                       }),
                file, 1200, kEntryItemsMap);
    {
        TableWriter t(*file, 1205);
        // The loop evaluates its range once, so the rows are already in hand when its body reuses
        // sql for the account statements.
        auto rows = [&] {
            return FormatString(sql, "SELECT * FROM hron WHERE date = '%s' AND number = %s ORDER BY rownumber, bill;",
                                d.c_str(), n.c_str());
        };
        for (const auto& row : RowsBy(tx, "1205", key, rows)) {
            t.Fill(row, kHronMap);
            t.Write();
            // The account data is looked up under the code as the record holds it.
            CRecord& r = t.Rec();
            // The code is decoded from the filled record and not taken from the row, with the
            // field's size from the layout as the limit. An account longer than the field is thus
            // looked up by its stored form.
            int billField = r.Field("bill");
            std::string code;
            PStrToUtf8(r.FieldData(billField), code, false, r.Layout().Field(billField).size);
            // An account shared by several rows or entries is written once per protocol. Without a
            // context there is no memo, and the account data is written again for each row that
            // names it.
            if (g_pExportContext && !g_pExportContext->First(ExportContext::kAccount, code)) continue;
            const std::string bill = Quoted(code);
            {
                // The account tables are written while the writer of table 1205 is still open, and
                // tb is closed before the next of them starts.
                TableWriter tb(*file, 1000);
                for (const auto& a : RowsBy(tx, "1000", code,
                                            FormatString(sql, "SELECT * FROM topbill WHERE bill = %s;", bill.c_str())))
                    WriteTopBillRow(tb, a, uni.Table(), uni.Rec());
                tb.Close();
            }
            WriteRowsOf(RowsBy(tx, "1001", code,
                               FormatString(sql, "SELECT * FROM topbillanalytic WHERE bill = %s ORDER BY fieldnumber;",
                                            bill.c_str())),
                        file, 1001, kTopBillAnalMap);
            WriteRowsOf(RowsBy(tx, "1400", code,
                               FormatString(sql, "SELECT * FROM partida WHERE bill = %s ORDER BY fieldnumber, partida;",
                                            bill.c_str())),
                        file, 1400, kPartidaMap);
            WriteRowsOf(RowsBy(tx, "1401", code,
                               FormatString(sql,
                                            "SELECT * FROM addfield WHERE bill = %s ORDER BY fieldnumber, partida, "
                                            "additionfieldnumber;",
                                            bill.c_str())),
                        file, 1401, kAddFieldMap);
        }
        t.Close();
    }
    // The analytic values come after the writer of the entry's rows has closed, in the order of
    // kAnalyticTables.
    for (const AnalyticTable& a : kAnalyticTables)
        WriteRowsOf(RowsBy(tx, std::to_string(a.tableId), key,
                           [&] {
                               return FormatString(sql,
                                                   "SELECT * FROM %s WHERE date = '%s' AND number = %s ORDER BY "
                                                   "rownumber, bill, fieldnumber;",
                                                   a.table, d.c_str(), n.c_str());
                           }),
                    file, a.tableId, a.map, a.count);
    uni.Finish();
}

namespace {
// PrefetchJournal stores under this name and ExportDnevvhconRows reads by it.
const char kJournalSection[] = "dnevvhcon";

// Columns of the journal table (0 when the database has none); counted once per protocol.
long JournalColumns(pqxx::transaction_base& tx) {
    // A negative count means it has not been asked yet. Zero is a valid remembered answer, so a
    // database without the journal is also asked just once.
    if (g_pExportContext && g_pExportContext->journalColumns >= 0) return g_pExportContext->journalColumns;
    // The catalogue holds unquoted names in lower case, so the table name is compared in that
    // form.
    pqxx::result cnt = tx.exec(
        "SELECT count(*) AS colscnt FROM information_schema.columns WHERE table_schema='public' AND "
        "table_name='dnevvhcon';");
    long n = cnt.empty() ? 0 : static_cast<long>(ColInt(cnt[0], "colscnt"));
    if (g_pExportContext) g_pExportContext->journalColumns = n;
    return n;
}
}  // namespace

// The column count is checked first because a query on a missing table would fail and, in
// PostgreSQL, abort the surrounding transaction.
void PrefetchJournal(pqxx::transaction_base& tx, const std::string& keys) {
    if (keys.empty() || JournalColumns(tx) <= 0) return;
    PrefetchSection(tx, kJournalSection, JournalStatement(keys));
}

// Sends each journal row as a complete INSERT statement in an extra record. The file parameter is
// not used, so without a table and record to write to there is nothing to do.
void ExportDnevvhconRows(pqxx::transaction_base& tx, const ProtocolDocument& doc, size_t place, CFile*,
                         CRecordTable* uniTable, CRecord* uniRec) {
    if (!uniTable || !uniRec || !OwnsJournalRows(doc.kind)) return;
    long n = JournalColumns(tx);
    if (n <= 0) return;
    // The document's own statement, keyed by its place and data, is handed over as a callable
    // beside the section that PrefetchJournal fills.
    const std::vector<pqxx::row> rows =
        SectionRows(tx, kJournalSection, [&] { return JournalStatement(JournalKey(place, doc)); });
    for (const auto& row : rows) {
        // The INSERT names no columns, so the values must come in the table's own column order.
        std::string stmt = "INSERT INTO dnevvhcon VALUES (";
        // Both limits apply: columns after the first n stay out of the statement, and a shorter
        // row does not run past its end. With n of 3 and a row of 4 columns, i goes 0, 1, 2 and
        // the value at 2 closes the statement.
        for (long i = 0; i < n && i < static_cast<long>(row.size()); ++i) {
            bool last = i == n - 1 || i == static_cast<long>(row.size()) - 1;
            pqxx::field f = row[static_cast<pqxx::row::size_type>(i)];
            if (f.is_null()) {
                // The keyword goes in without quotes; quoted, it would arrive as the text NULL.
                stmt += last ? "NULL);" : "NULL,";
            } else {
                // The statement travels in Windows-1251: a value outside it arrives changed.
                const std::string text = f.c_str();
                if (g_pExportContext && g_pExportContext->checkKeys && ArrivingText(text, std::string::npos) != text)
                    g_pExportContext->Changed(std::string("dnevvhcon.") + row[static_cast<pqxx::row::size_type>(i)].name(),
                                              text, ArrivingText(text, std::string::npos));
                // Numbers and dates are quoted as well, since PostgreSQL converts a literal to the
                // type of the column it is inserted into.
                stmt += Quoted(text);
                stmt += last ? ");" : ",";
            }
        }
        // The two fields hold 510 characters; a cut statement would only fail where the
        // protocol is accepted, so such a row stops the write with a clear reason.
        if (Utf8ToAnsiString(stmt).size() > 510) {
            // The length was measured in Windows-1251, where a Cyrillic letter takes one byte
            // against two in UTF-8. A statement of 510 still passes and one of 511 stops here.
            // When keys are being checked the row is noted and the next one is examined, so one
            // run can report several; otherwise the write ends.
            if (g_pExportContext && g_pExportContext->checkKeys) {
                g_pExportContext->Problem("ред от дневника на входящия контрол е по-дълъг от 510 знака: " +
                                          stmt.substr(0, 80) + "...");
                continue;
            }
            throw std::runtime_error("ред от дневника на входящия контрол е по-дълъг от 510 знака: " + stmt.substr(0, 80) +
                                     "...");
        }
        // The table, column and condition are empty because the value is itself the statement, as
        // kValStatement marks it.
        WriteUniAdd(*uniTable, *uniRec, "", "", stmt, kValStatement, "", 0);
    }
}

// Collects codes from the document sections already held in the context, so those must be read
// before this runs. It then reads each master table with one statement for all its codes instead
// of one per code.
void PrefetchMasters(pqxx::transaction_base& tx) {
    ExportContext* ctx = g_pExportContext;
    if (!ctx) return;
    // The codes the documents read ahead name, by the column that names them.
    auto codes = [&](std::initializer_list<const char*> sections, std::initializer_list<const char*> columns) {
        std::set<std::string> out;
        for (const char* section : sections) {
            auto it = ctx->prefetched.find(section);
            if (it == ctx->prefetched.end()) continue;
            for (const auto& [doc, rows] : it->second)
                for (const auto& row : rows)
                    for (const char* column : columns) {
                        pqxx::row::size_type n;
                        // A section without the column is passed over, which lets one list of
                        // columns serve different tables. Empty codes are left out because the
                        // export methods take an empty code to mean all rows.
                        if (FindCol(row, column, n) && !row[n].is_null() && *row[n].c_str()) out.insert(row[n].c_str());
                    }
        }
        return out;
    };
    // One list serves customers, vendors, stocks and users; a section absent from the context or
    // lacking the column simply adds no codes.
    const auto headers = {"7700", "7715", "7400", "7415", "8300", "8400", "8700", "9000", "10000", "11700",
                          "24030", "24230", "23550", "23600", "23115", "23120", "23168", "23228"};
    struct Master {
        const char* section;
        const char* table;
        const char* column;
        // Appended directly after k.key, so it is either empty or starts with a comma:
        // ",t.stockcode" gives ORDER BY k.key,t.stockcode.
        const char* orderBy;
    };
    // The keys go to PrefetchBy along with the statement, and the same list of codes is joined to
    // every table of the group.
    auto fetch = [&](const std::set<std::string>& keys, std::initializer_list<Master> masters) {
        if (keys.empty()) return;
        const std::string from = CodesFrom(keys);
        for (const Master& m : masters)
            PrefetchBy(tx, m.section,
                       "SELECT t.*,k.key AS zmt_key FROM " + from + " JOIN " + m.table + " AS t ON t." + m.column +
                           "=k.key ORDER BY k.key" + m.orderBy + ";",
                       keys);
    };
    // Articles are named by the documents' row sections, not by the headers. The section names
    // here must match those ExportArticles asks for, including articlestock, whose stock order is
    // also the same.
    fetch(codes({"7705", "7707", "7405", "7407", "8305", "8405", "8705", "9005", "9007", "10005", "10007", "11705"},
                {"articlecode"}),
          {{"7100", "article", "articlecode", ""},
           {"7120", "articlebills", "articlecode", ""},
           {"articlestock", "articlestock", "articlecode", ",t.stockcode"}});
    fetch(codes(headers, {"customercode"}), {{"7300", "customer", "customercode", ""},
                                            {"7310", "customermol", "customercode", ""},
                                            {"7315", "customeradditionalinfo", "customercode", ""}});
    fetch(codes(headers, {"vendorcode"}), {{"7200", "vendor", "vendorcode", ""},
                                          {"7210", "vendormol", "vendorcode", ""},
                                          {"7215", "vendoradditionalinfo", "vendorcode", ""}});
    // A header can name a stock in any of three columns; the set merges them, so a stock named
    // twice is read once.
    fetch(codes(headers, {"stockcode", "fromstockcode", "tostockcode"}), {{"7000", "stockinfo", "stockcode", ""}});
    std::set<std::string> users;
    // Converting to a number and back gives the form ExportUsers uses as its key: a code read as
    // "007" becomes "7". The cast of usercode to text in the join below compares in that form.
    for (const std::string& u : codes(headers, {"usercode"})) users.insert(std::to_string(std::atol(u.c_str())));
    if (!users.empty())
        PrefetchBy(tx, "2452",
                   "SELECT t.*,k.key AS zmt_key FROM " + CodesFrom(users) +
                       " JOIN users AS t ON t.usercode::text=k.key ORDER BY k.key;",
                   users);
}
