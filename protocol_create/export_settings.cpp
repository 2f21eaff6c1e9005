// The company's set-up into an old-format company file, for the old company conversion.
#include "common/codepage.h"
#include "common/format.h"
#include "protocol_create/entry_maps.h"
#include "protocol_create/writers.h"

namespace {

// In each pair of these maps the first name is the field in the old file's record and the second
// is the column of the query result. PostgreSQL folds unquoted names to lower case, so the second
// name is written in lower case while the first keeps the old file's own spelling. A rename on one
// side must change only its own half of the pair.
const FieldSource kEnableCmd[] = {{"userCode", "usercode"}, {"enableCmd", "enablecmd"}};
// The reserved column has no pair here because its text runs over several fields of the record, so
// ExportSettings places it by hand after Fill.
const FieldSource kOptions[] = {{"key", "ikey"}, {"noRound", "noround"}, {"roundSigns", "roundsigns"},
                                {"defaultVat", "defaultvat"}};
// These columns of options have no pair in kOptions. They leave through the uni table instead,
// each tagged as number or text, under a key built from the row's ikey.
const ExtraColumn kOptionsExtra[] = {{"limitmin", kValNumber}, {"reserved2", kValText}, {"invnotice", kValText},
                                     {"measure1", kValText}, {"measure2", kValText}};
const FieldSource kCashiers[] = {{"userCode", "usercode"}, {"accountBill", "accountbill"}};
// The columns come from two tables, beginnumbers and begintransnumber, joined on ikey. USING
// merges the two key columns into one, so the plain name ikey is unambiguous here.
const FieldSource kBeginNumbers[] = {
    {"key", "ikey"}, {"beginTransactNum", "begintransactnum"}, {"autoNumTransactions", "autonumtransactions"},
    {"beginInvoiceNum", "begininvoicenum"}, {"autoNumInvoices", "autonuminvoices"},
    {"beginStockRcptNum", "beginstockrcptnum"}, {"autoNumStockRcpts", "autonumstockrcpts"},
    {"beginRequestNum", "beginrequestnum"}, {"autoNumRequests", "autonumrequests"},
    {"beginProtocolNum", "beginprotocolnum"}, {"autoNumProtocols", "autonumprotocols"},
    {"beginQueryNum", "beginquerynum"}, {"autoNumQueries", "autonumqueries"},
    {"beginDayReportNum", "begindayreportnum"}, {"autoNumDayReports", "autonumdayreports"},
    {"beginPKOLeva", "beginpkoleva"}, {"autoNumbPKOLeva", "autonumpkoleva"}, {"beginPKOValuta", "beginpkovaluta"},
    {"autoNumbPKOValuta", "autonumpkovaluta"}, {"beginRKOLeva", "beginrkovleva"},
    {"autoNumbRKOLeva", "autonumrkoleva"}, {"beginRKOValuta", "beginrkovaluta"},
    {"autoNumbRKOValuta", "autonumrkovaluta"}, {"methodValuta", "methodvaluta"}, {"beginActNum", "beginactnum"},
    {"autoNumActs", "autonumacts"}, {"buffer1", "buffer1"}, {"buffer2", "buffer2"}, {"buffer3", "buffer3"},
    {"buffer4", "buffer4"}};
// One target field has a Cyrillic name, so this source file must keep an encoding in which that
// literal still matches the field name in the old table.
const FieldSource kCompany[] = {
    {"key", "ikey"}, {"companyName", "companyname"}, {"address", "address"}, {"phone_Fax_Telex", "phone_fax_telex"},
    {"city", "city"}, {"posteCode", "postecode"}, {"bank", "bank"}, {"bankCode", "bankcode"},
    {"bankNumber", "banknumber"}, {"bulstatCode", "bulstatcode"}, {"taxNumber", "taxnumber"},
    {"accntName", "accntname"}, {"managerName", "managername"}, {"managerTitle", "managertitle"},
    {"Сметка ДДС", "vatbill"}, {"buffer1", "buffer1"}, {"buffer2", "buffer2"}, {"buffer3", "buffer3"},
    {"buffer4", "buffer4"}, {"buffer5", "buffer5"}};
const FieldSource kGroupTransact[] = {{"TransactName", "transactname"}, {"TransactNum", "transactnum"},
                                      {"Folder", "folder"}, {"Text", "text"}};
const FieldSource kTransact[] = {{"TransactName", "transactname"}, {"TransactNum", "transactnum"},
                                 {"RowNum", "rownum"}, {"Bill", "bill"}, {"BillCmd", "billcmd"},
                                 {"DebitCmd", "debitcmd"}, {"KreditCmd", "kreditcmd"}};
const FieldSource kMacros[] = {{"macros", "macros"}, {"bill", "bill"}, {"rowNumber", "rownumber"},
                               {"typeOfRow", "typeofrow"}, {"sum", "sum"}, {"partName", "partname"}};
// This map and the next two differ only in the content field, which is long, double or string. The
// macros, bill, rowNumber and fieldNumber fields are common to all three, so a change to those
// pairs belongs in each map.
const FieldSource kMacrosLong[] = {{"macros", "macros"}, {"bill", "bill"}, {"rowNumber", "rownumber"},
                                   {"fieldNumber", "fieldnumber"}, {"longFieldContent", "longfieldcontent"},
                                   {"typeOfRow", "typeofrow"}};
const FieldSource kMacrosDouble[] = {{"macros", "macros"}, {"bill", "bill"}, {"rowNumber", "rownumber"},
                                     {"fieldNumber", "fieldnumber"}, {"doubleFieldContent", "doublefieldcontent"},
                                     {"typeOfRow", "typeofrow"}};
const FieldSource kMacrosString[] = {{"macros", "macros"}, {"bill", "bill"}, {"rowNumber", "rownumber"},
                                     {"fieldNumber", "fieldnumber"}, {"stringFieldContent", "stringfieldcontent"},
                                     {"typeOfRow", "typeofrow"}};
const FieldSource kSection[] = {{"Column", "icolumn"}, {"Section", "isection"}, {"Group", "igroup"},
                                {"Subgroup", "subgroup"}, {"Name", "name"}, {"Share", "ishare"}};
// Column, Section, Group and Subgroup repeat the fields of kSection and tie a bill to its section
// row, so both maps have to carry them the same way.
const FieldSource kGroupOfBills[] = {{"Column", "icolumn"}, {"Section", "isection"}, {"Group", "igroup"},
                                     {"Subgroup", "subgroup"}, {"RowNum", "rownum"}, {"Bill", "bill"},
                                     {"Signe", "sign"}, {"Share", "ishare"}, {"RelationBill", "relationbill"},
                                     {"Condition", "condition"}};
const FieldSource kBalanceName[] = {{"typeOfCode", "typeofcode"}, {"code", "code"}, {"name", "name"}};
const FieldSource kBalanceBills[] = {{"typeOfCode", "typeofcode"}, {"code", "code"}, {"typeOfBill", "typeofbill"},
                                     {"bill", "bill"}};

}  // namespace

// Writes the tables one after another into the open file, reading through the caller's
// transaction, which is neither committed nor rolled back here. Most tables are a plain query plus
// a field map given to WriteRows; options and topbill are written row by row because they also
// need the uni table. A failed query throws from pqxx, and the remaining tables and uni.Finish are
// then skipped.
void ExportSettings(pqxx::transaction_base& tx, ArticleStockMoveMap& moves, CFile* file, CRecordTable* uniTable,
                    CRecord* uniRec) {
    // One uni table and record serve options, stocks, articles and topbill, so this scope has to
    // be opened before the first of them and outlive the last.
    UniAddScope uni(file, uniTable, uniRec);
    ExportUsers(tx, -1, file);
    WriteRows(tx, file, 2456, "SELECT * FROM enableusercmd ORDER BY usercode,enablecmd;", kEnableCmd);
    {
        TableWriter t(*file, 2300);
        // LIMIT 1 keeps the row with the lowest ikey. If options is empty, the loop body does not
        // run and the table is closed with no row written.
        pqxx::result res = tx.exec("SELECT * FROM options ORDER BY ikey LIMIT 1;");
        for (const auto& row : res) {
            CRecord& r = t.Fill(row, kOptions);
            // The reserved text is one counted string of 256 bytes from the field c on.
            const std::string reserved = ColText(row, "reserved");
            // This writes past the field c into the fields that follow it, up to 256 bytes: one
            // length byte and at most 255 bytes of text. It must come before Write, and the layout
            // after c must keep that room.
            Utf8ToPStr(reserved.c_str(), r.FieldData(r.Field("c")), 256);
            // The limit is 255 rather than 256 because the length byte takes the first place in
            // the buffer.
            CheckText("options", "reserved", reserved, 255, false);
            t.Write();
            std::string where;
            // The key is narrowed to 32 bits and then widened to long to match %ld. A row with
            // ikey 1 gives the text ikey=1, which identifies the row its extra values belong to.
            FormatString(where, "ikey=%ld", static_cast<long>(static_cast<int32_t>(ColInt(row, "ikey"))));
            WriteExtraColumns(uni.Table(), uni.Rec(), row, "options", where, kOptionsExtra);
        }
        // The block closes table 2300 before the next table is started in the same file.
        t.Close();
    }
    WriteRows(tx, file, 23500, "SELECT * FROM cashiers ORDER BY usercode;", kCashiers);
    // The LEFT JOIN keeps the beginnumbers row even when begintransnumber has no row with its
    // ikey; the columns from the second table are then null.
    WriteRows(tx, file, 2350,
         "SELECT * FROM beginnumbers LEFT JOIN begintransnumber USING (ikey) ORDER BY ikey LIMIT 1;", kBeginNumbers);
    WriteRows(tx, file, 2400, "SELECT * FROM company ORDER BY ikey LIMIT 1;", kCompany);
    ExportStocks(tx, "", file, &uni.Table(), &uni.Rec());
    ExportArticles(tx, "", file, &moves, &uni.Table(), &uni.Rec());
    ExportCustomers(tx, "", file);
    ExportVendors(tx, "", file);
    {
        TableWriter t(*file, 1000);
        pqxx::result res = tx.exec("SELECT * FROM topbill ORDER BY bill;");
        // Each topbill row also receives the uni table and record, which WriteRows has no
        // parameter for, hence the explicit loop.
        for (const auto& row : res) WriteTopBillRow(t, row, uni.Table(), uni.Rec());
        t.Close();
    }
    WriteRows(tx, file, 1001, "SELECT * FROM topbillanalytic ORDER BY bill,fieldnumber;", kTopBillAnalMap);
    WriteRows(tx, file, 2701, "SELECT * FROM grouptransact ORDER BY transactname, transactnum;", kGroupTransact);
    WriteRows(tx, file, 2702, "SELECT * FROM transact ORDER BY transactname, transactnum, bill, billcmd;", kTransact);
    WriteRows(tx, file, 1400, "SELECT * FROM partida ORDER BY bill, fieldnumber, partida;", kPartidaMap);
    WriteRows(tx, file, 1401, "SELECT * FROM addfield ORDER BY bill, fieldnumber, partida, additionfieldnumber;", kAddFieldMap);
    WriteRows(tx, file, 2100, "SELECT * FROM macros ORDER BY macros, bill, rownumber;", kMacros);
    WriteRows(tx, file, 2101, "SELECT * FROM macrosanalyticlong ORDER BY macros, bill, rownumber, fieldnumber;", kMacrosLong);
    WriteRows(tx, file, 2102, "SELECT * FROM macrosanalyticdouble ORDER BY macros, bill, rownumber, fieldnumber;", kMacrosDouble);
    WriteRows(tx, file, 2103, "SELECT * FROM macrosanalyticstring ORDER BY macros, bill, rownumber, fieldnumber;", kMacrosString);
    WriteRows(tx, file, 2801, "SELECT * FROM section ORDER BY icolumn,isection,igroup,subgroup;", kSection);
    WriteRows(tx, file, 2802, "SELECT * FROM groupofbills ORDER BY icolumn,isection,igroup,subgroup;", kGroupOfBills);
    WriteRows(tx, file, 2500, "SELECT * FROM balancename ORDER BY typeofcode,code,\"name\";", kBalanceName);
    WriteRows(tx, file, 2501, "SELECT * FROM balancebills ORDER BY typeofcode,code,typeofbill,bill;", kBalanceBills);
    // Only the hron rows dated 1904-01-01 with number 0 are written. The three analytic queries
    // below use the same date and number, so the four conditions must change together or the
    // analytic rows would no longer belong to the hron rows written here.
    WriteRows(tx, file, 1205, "SELECT * FROM hron WHERE date='1904-01-01 00:00:00' AND number=0 ORDER BY rownumber;", kHronMap);
    WriteRows(tx, file, 1210, "SELECT * FROM analyticlong WHERE date='1904-01-01 00:00:00' AND number=0 ORDER BY rownumber;",
         kAnalLongMap);
    WriteRows(tx, file, 1211, "SELECT * FROM analyticdouble WHERE date='1904-01-01 00:00:00' AND number=0 ORDER BY rownumber;",
         kAnalDoubleMap);
    WriteRows(tx, file, 1212, "SELECT * FROM analyticstring WHERE date='1904-01-01 00:00:00' AND number=0 ORDER BY rownumber;",
         kAnalStringMap);
    // Finish comes last because the uni table is shared by several of the exports above, and
    // nothing may be added to it afterwards.
    uni.Finish();
}
