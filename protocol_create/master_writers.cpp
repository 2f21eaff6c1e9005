// Master records that documents refer to: stocks, users, customers, vendors, articles,
// currency accounts, accounting entries, and the incoming-control journal rows.
#include "common/codepage.h"
#include "common/format.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include "protocol_create/entry_maps.h"
#include "protocol_create/writers.h"

namespace {

// "WHERE col=<quoted code>", or empty for the empty code (all rows).
std::string CodeFilter(const char* column, const std::string& code) {
    std::string filter;
    if (!code.empty()) FormatString(filter, "WHERE %s=%s", column, Quoted(code).c_str());
    return filter;
}

// Inside a protocol write, whether the record of this code is still to be written: a code
// already written is skipped. Calls for all rows (empty code) and calls outside a write always
// run.
bool FirstTime(ExportContext::Memo memo, const std::string& code) {
    return !g_pExportContext || code.empty() || g_pExportContext->First(memo, code);
}
// For the rows of a call for all rows: the extra-column records of a code the write already
// carries are not written again.
bool ExtrasDue(ExportContext::Memo memo, const std::string& code) {
    return !g_pExportContext || g_pExportContext->First(memo, code);
}

const FieldSource kStockMap[] = {{"stockCode", "stockcode"}, {"name", "name"}, {"mol", "mol"}};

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

const FieldSource kVendorMap[] = {
    {"vendorCode", "vendorcode"}, {"name", "name"}, {"address", "address"}, {"city", "city"},
    {"posteCode", "postecode"}, {"phone_Fax_telex", "phone_fax_telex"}, {"bank", "bank"},
    {"bankCode", "bankcode"}, {"bankNum", "banknum"}, {"taxCode", "taxcode"}, {"bulstatCode", "bulstatcode"},
    {"tax", "tax"}, {"discount", "discount"}, {"creditLimit", "creditlimit"}, {"groupCode", "groupcode"},
    {"bill", "bill"}, {"payMethod", "paymethod"}};
const FieldSource kVendorMolMap[] = {{"vendorCode", "vendorcode"}, {"StoreManagerName", "storemanagername"}};
const FieldSource kVendorInfoMap[] = {{"vendorCode", "vendorcode"}, {"Банкова сметка ДДС", "vatbill"},
                                      {"Свободно#1", "buf1"},       {"Свободно#2", "buf2"},
                                      {"Свободно#3", "buf3"},       {"Свободно#4", "buflong"},
                                      {"Свободно#5", "bufdate"},    {"Свободно#6", "bufdouble"}};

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
const ExtraColumn kArticleExtraBefore[] = {{"sellprice5", kValNumber}, {"currencycode5", kValText},
                                           {"sellprice6", kValNumber}, {"currencycode6", kValText},
                                           {"sellprice7", kValNumber}, {"currencycode7", kValText},
                                           {"sellprice8", kValNumber}, {"currencycode8", kValText}};
const ExtraColumn kArticleIsd[] = {{"bdnevvhcon", kValNumber}};
const ExtraColumn kArticleExtraAfter[] = {{"brand", kValText},       {"artnotice", kValText},
                                          {"measurenum1", kValNumber}, {"measurenum2", kValNumber},
                                          {"barcode", kValText},     {"name", kValText},
                                          {"additionalname", kValText}};

const FieldSource kValutaMap[] = {{"bankNumber", "banknumber"}, {"bank", "bank"}, {"valBill", "valbill"},
                                  {"codeValuta", "codevaluta"}, {"defaultCurrencyCource", "defaultcurrencycource"}};
const FieldSource kPrimaryValMap[] = {{"bankNumber", "banknumber"}, {"valQty", "valqty"}, {"finalRate", "finalrate"}};
const FieldSource kCurrencyMap[] = {{"Код на валута", "codevaluta"}, {"Име на валута", "name"}};
const FieldSource kFixingMap[] = {{"dateCurRate", "datecurrencyrate"}, {"codeVal", "codevaluta"},
                                  {"currentRate", "currentrate"}};

}  // namespace

// Shared with the settings export.
const FieldSource kEntryItemsMap[] = {
    {"date", "date"}, {"number", "number"}, {"folder", "folder"}, {"archNumber", "archnumber"},
    {"typeOfLinkedDoc", "typeoflinkeddoc"}, {"dateOfLinkedDoc", "dateoflinkeddoc"},
    {"numOfLinkedDoc", "numoflinkeddoc"}, {"text", "text"}, {"itemSum", "itemsum"}, {"UserCode", "usercode"}};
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
const FieldSource kAnalLongMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                    {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                    {"longFieldContent", "longfieldcontent"}, {"typeOfRow", "typeofrow"}};
const FieldSource kAnalDoubleMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                      {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                      {"doubleFieldContent", "doublefieldcontent"}, {"typeOfRow", "typeofrow"}};
const FieldSource kAnalStringMap[] = {{"date", "date"}, {"number", "number"}, {"bill", "bill"},
                                      {"rowNumber", "rownumber"}, {"fieldNumber", "fieldnumber"},
                                      {"stringFieldContent", "stringfieldcontent"}, {"typeOfRow", "typeofrow"}};

// The account name travels whole beside the clipped record field.
void WriteTopBillRow(TableWriter& t, const pqxx::row& row, CRecordTable& uniTable, CRecord& uniRec) {
    t.Fill(row, kTopBillMap);
    t.Write();
    if (!row["name"].is_null())
        WriteUniAdd(uniTable, uniRec, "topbill", "name", "bill=" + Quoted(ColText(row, "bill")), kValText,
                    ColText(row, "name"), 0);
}

void ExportStocks(pqxx::transaction_base& tx, const std::string& stockcode, CFile* file, CRecordTable* uniTable,
                  CRecord* uniRec) {
    if (!FirstTime(ExportContext::kStock, stockcode)) return;
    UniAddScope uni(file, uniTable, uniRec);
    TableWriter t(*file, 7000);
    std::string sql;
    FormatString(sql, "SELECT * FROM stockinfo %s ORDER BY stockcode;", CodeFilter("stockcode", stockcode).c_str());
    pqxx::result res = tx.exec(sql);
    for (const auto& row : res) {
        t.Fill(row, kStockMap);
        t.Write();
        if (stockcode.empty() && !ExtrasDue(ExportContext::kStock, ColText(row, "stockcode"))) continue;
        if (!row["dealplace"].is_null())
            WriteUniAdd(uni.Table(), uni.Rec(), "stockinfo", "dealplace",
                        "stockcode=" + Quoted(ColText(row, "stockcode")), kValText, ColText(row, "dealplace"), 0);
    }
    t.Close();
    uni.Finish();
}

void ExportUsers(pqxx::transaction_base& tx, int32_t userCode, CFile* file) {
    if (userCode >= 0 && !FirstTime(ExportContext::kUser, std::to_string(userCode))) return;
    TableWriter t(*file, 2452);
    std::string filter, sql;
    if (userCode >= 0) FormatString(filter, "WHERE usercode=%ld", static_cast<long>(userCode));
    FormatString(sql, "SELECT * FROM users %s ORDER BY usercode;", filter.c_str());
    pqxx::result res = tx.exec(sql);
    static const FieldSource map[] = {{"userCode", "usercode"}, {"userName", "name"}, {"office", "office"}};
    bool first = true;
    for (const auto& row : res) {
        t.Fill(row, map);
        if (first) t.Rec().SetTextUtf8("password", g_protocolExportOptions.exportPassword);
        first = false;
        // A user the documents already carry keeps the record they wrote.
        if (userCode < 0 && g_pExportContext && g_pExportContext->Seen(ExportContext::kUser, ColText(row, "usercode")))
            continue;
        t.Write();
    }
    t.Close();
}

void ExportCustomers(pqxx::transaction_base& tx, const std::string& customercode, CFile* file) {
    if (!FirstTime(ExportContext::kCustomer, customercode)) return;
    std::string filter = CodeFilter("customercode", customercode), sql;
    WriteRows(tx, file, 7300, FormatString(sql, "SELECT * FROM customer %s ORDER BY customercode;", filter.c_str()),
              kCustomerMap);
    WriteRows(tx, file, 7310, FormatString(sql, "SELECT * FROM customerMOL %s ORDER BY customercode;", filter.c_str()),
              kCustomerMolMap);
    WriteRows(tx, file, 7315,
              FormatString(sql, "SELECT * FROM customerAdditionalInfo %s ORDER BY customercode;", filter.c_str()),
              kCustomerInfoMap);
}

void ExportVendors(pqxx::transaction_base& tx, const std::string& vendorcode, CFile* file) {
    if (!FirstTime(ExportContext::kVendor, vendorcode)) return;
    std::string filter = CodeFilter("vendorcode", vendorcode), sql;
    WriteRows(tx, file, 7200, FormatString(sql, "SELECT * FROM vendor %s ORDER BY vendorcode;", filter.c_str()),
              kVendorMap);
    WriteRows(tx, file, 7210, FormatString(sql, "SELECT * FROM vendorMOL %s ORDER BY vendorcode;", filter.c_str()),
              kVendorMolMap);
    WriteRows(tx, file, 7215,
              FormatString(sql, "SELECT * FROM vendorAdditionalInfo %s ORDER BY vendorcode;", filter.c_str()),
              kVendorInfoMap);
}

void ExportArticles(pqxx::transaction_base& tx, const std::string& articlecode, CFile* file,
                    ArticleStockMoveMap* moves, CRecordTable* uniTable, CRecord* uniRec) {
    // An article already written still seeds the movements once when a row that moves stock
    // names it after a service row did.
    bool write = FirstTime(ExportContext::kArticle, articlecode);
    bool seed = moves && (!g_pExportContext || articlecode.empty() ||
                          g_pExportContext->First(ExportContext::kArticleSeeded, articlecode));
    if (!write && !seed) return;
    UniAddScope uni(file, uniTable, uniRec);
    std::string filter = CodeFilter("articlecode", articlecode), sql;
    if (write) {
        TableWriter t(*file, 7100);
        pqxx::result res = tx.exec(FormatString(sql, "SELECT * FROM article %s ORDER BY articlecode;", filter.c_str()));
        for (const auto& row : res) {
            t.Fill(row, kArticleMap);
            t.Write();
            std::string code = ColText(row, "articlecode");
            if (articlecode.empty() && !ExtrasDue(ExportContext::kArticle, code)) continue;
            std::string where = "articlecode=" + Quoted(code);
            WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleExtraBefore);
            if (!g_protocolExportOptions.isd) WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleIsd);
            WriteExtraColumns(uni.Table(), uni.Rec(), row, "article", where, kArticleExtraAfter);
        }
        t.Close();
        WriteRows(tx, file, 7120,
                  FormatString(sql, "SELECT * FROM articleBills %s ORDER BY articlecode;", filter.c_str()),
                  kArticleBillsMap);
    }
    if (seed) {
        pqxx::result res =
            tx.exec(FormatString(sql, "SELECT * FROM articleStock %s ORDER BY articlecode, stockcode;", filter.c_str()));
        for (const auto& row : res)
            SeedArticleStock(*moves, ColText(row, "articlecode"), ColText(row, "stockcode"), ColText(row, "stockbill"),
                             ColText(row, "stockplace"));
    }
    uni.Finish();
}

void ExportCurrencyAccounts(pqxx::transaction_base& tx, const std::string& banknumber, CFile* file,
                            CRecordTable* uniTable, CRecord* uniRec) {
    if (!FirstTime(ExportContext::kCurrencyAccount, banknumber)) return;
    std::string filter = CodeFilter("banknumber", banknumber), sql;
    {
        UniAddScope uni(file, uniTable, uniRec);
        TableWriter t(*file, 23020);
        pqxx::result res = tx.exec(FormatString(sql, "SELECT * FROM valutatable %s ORDER BY banknumber;", filter.c_str()));
        for (const auto& row : res) {
            t.Fill(row, kValutaMap);
            t.Write();
            if (!row["bic"].is_null())
                WriteUniAdd(uni.Table(), uni.Rec(), "valutatable", "bic",
                            "banknumber=" + Quoted(ColText(row, "banknumber")), kValText, ColText(row, "bic"), 0);
        }
        t.Close();
        uni.Finish();
    }
    WriteRows(tx, file, 23030, FormatString(sql, "SELECT * FROM beginsaldobankval %s ORDER BY banknumber;", filter.c_str()),
              kPrimaryValMap);
    WriteRows(tx, file, 23000,
              FormatString(sql,
                           "SELECT nomenklcurrency.* FROM nomenklcurrency JOIN valutatable USING (codevaluta) %s "
                           "ORDER BY codevaluta LIMIT 1;",
                           filter.c_str()),
              kCurrencyMap);
    // Without an account filter the subquery keeps only its currency condition.
    std::string sub = filter.empty() ? std::string("WHERE TRUE") : filter;
    WriteRows(tx, file, 23101,
              FormatString(sql,
                           "SELECT fixingrate.* FROM fixingrate WHERE EXISTS (SELECT 1 FROM valutatable %s AND "
                           "valutatable.codevaluta=fixingrate.codevaluta LIMIT 1) ORDER BY datecurrencyrate;",
                           sub.c_str()),
              kFixingMap);
}

void CheckEntryNumber(const std::string& date, const std::string& number) {
    // The entry number field holds 0 to 4294967295; a number outside would arrive wrapped.
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(number.c_str(), &end, 10);
    bool whole = !number.empty() && number[0] != '-' && end && *end == '\0' && errno == 0;
    if (!whole || v > 0xFFFFFFFFull)
        throw ProtocolRefusal("Счетоводна статия № " + number + " от " + date +
                              ": номерът не се побира в полето на стария формат (0 до 4294967295).");
}

void ExportAccountingEntry(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                           CFile* file, CRecordTable* uniTable, CRecord* uniRec) {
    CheckEntryNumber(date, number);
    if (g_pExportContext && !g_pExportContext->First(ExportContext::kEntry, date + '\x1f' + number)) return;
    UniAddScope uni(file, uniTable, uniRec);
    // The number is quoted too: a text literal compares with the numeric column all the same.
    std::string d = QuotedInner(date), n = Quoted(number), sql;
    WriteRows(tx, file, 1200, FormatString(sql, "SELECT * FROM items WHERE date = '%s' AND number = %s;", d.c_str(), n.c_str()),
              kEntryItemsMap);
    {
        TableWriter t(*file, 1205);
        pqxx::result res = tx.exec(FormatString(sql, "SELECT * FROM hron WHERE date = '%s' AND number = %s;", d.c_str(), n.c_str()));
        for (const auto& row : res) {
            t.Fill(row, kHronMap);
            t.Write();
            // The account data is looked up under the code as the record holds it.
            CRecord& r = t.Rec();
            int billField = r.Field("bill");
            std::string bill;
            PStrToUtf8(r.FieldData(billField), bill, true, r.Layout().Field(billField).size);
            if (g_pExportContext && !g_pExportContext->First(ExportContext::kAccount, bill)) continue;
            {
                TableWriter tb(*file, 1000);
                pqxx::result acc = tx.exec(FormatString(sql, "SELECT * FROM topbill WHERE bill = %s;", bill.c_str()));
                for (const auto& a : acc) WriteTopBillRow(tb, a, uni.Table(), uni.Rec());
                tb.Close();
            }
            WriteRows(tx, file, 1001,
                      FormatString(sql, "SELECT * FROM topbillanalytic WHERE bill = %s ORDER BY fieldnumber;", bill.c_str()),
                      kTopBillAnalMap);
            WriteRows(tx, file, 1400,
                      FormatString(sql, "SELECT * FROM partida WHERE bill = %s ORDER BY fieldnumber, partida;", bill.c_str()),
                      kPartidaMap);
            WriteRows(tx, file, 1401,
                      FormatString(sql,
                                   "SELECT * FROM addfield WHERE bill = %s ORDER BY fieldnumber, partida, "
                                   "additionfieldnumber;",
                                   bill.c_str()),
                      kAddFieldMap);
        }
        t.Close();
    }
    WriteRows(tx, file, 1210,
              FormatString(sql, "SELECT * FROM analyticlong WHERE date = '%s' AND number = %s;", d.c_str(), n.c_str()),
              kAnalLongMap);
    WriteRows(tx, file, 1211,
              FormatString(sql, "SELECT * FROM analyticdouble WHERE date = '%s' AND number = %s;", d.c_str(), n.c_str()),
              kAnalDoubleMap);
    WriteRows(tx, file, 1212,
              FormatString(sql, "SELECT * FROM analyticstring WHERE date = '%s' AND number = %s;", d.c_str(), n.c_str()),
              kAnalStringMap);
    uni.Finish();
}

namespace {
const char kJournalSection[] = "dnevvhcon";

// Columns of the journal table (0 when the database has none); counted once per protocol.
long JournalColumns(pqxx::transaction_base& tx) {
    if (g_pExportContext && g_pExportContext->journalColumns >= 0) return g_pExportContext->journalColumns;
    pqxx::result cnt = tx.exec(
        "SELECT count(*) AS colscnt FROM information_schema.columns WHERE table_schema='public' AND "
        "table_name='dnevvhcon';");
    long n = cnt.empty() ? 0 : static_cast<long>(ColInt(cnt[0], "colscnt"));
    if (g_pExportContext) g_pExportContext->journalColumns = n;
    return n;
}
}  // namespace

void PrefetchJournal(pqxx::transaction_base& tx, const std::string& keys) {
    if (keys.empty() || JournalColumns(tx) <= 0) return;
    PrefetchSection(tx, kJournalSection,
                    "SELECT t.*,k.i AS zmt_doc FROM (VALUES " + keys +
                        ") AS k(i,d,n,s) JOIN dnevvhcon AS t ON t.date=k.d AND t.purchasenumber=k.n AND "
                        "t.stockcode=k.s ORDER BY k.i,t.rownumber;");
}

void ExportDnevvhconRows(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                         const std::string& stockcode, CFile*, CRecordTable* uniTable, CRecord* uniRec) {
    if (!uniTable || !uniRec) return;
    // One journal row belongs to every document of its date, number and stock: it travels once.
    if (g_pExportContext && !g_pExportContext->First(ExportContext::kJournal,
                                                     date + '\x1f' + number + '\x1f' + stockcode))
        return;
    long n = JournalColumns(tx);
    if (n <= 0) return;
    std::string sql;
    FormatString(sql, "SELECT * FROM dnevvhcon WHERE date = '%s' AND purchasenumber = %s AND stockcode = %s ORDER BY rownumber;",
                 QuotedInner(date).c_str(), Quoted(number).c_str(), Quoted(stockcode).c_str());
    for (const auto& row : SectionRows(tx, kJournalSection, sql)) {
        std::string stmt = "INSERT INTO dnevvhcon VALUES (";
        for (long i = 0; i < n && i < static_cast<long>(row.size()); ++i) {
            bool last = i == n - 1 || i == static_cast<long>(row.size()) - 1;
            pqxx::field f = row[static_cast<pqxx::row::size_type>(i)];
            if (f.is_null()) {
                stmt += last ? "NULL);" : "NULL,";
            } else {
                stmt += Quoted(f.c_str());
                stmt += last ? ");" : ",";
            }
        }
        // The two fields hold 510 characters; a cut statement would only fail where the
        // protocol is accepted, so such a row stops the write here with a clear reason.
        if (Utf8ToAnsiString(stmt).size() > 510)
            throw std::runtime_error("ред от дневника на входящия контрол е по-дълъг от 510 знака: " + stmt.substr(0, 80) +
                                     "...");
        WriteUniAdd(*uniTable, *uniRec, "", "", stmt, kValStatement, "", 0);
    }
}
