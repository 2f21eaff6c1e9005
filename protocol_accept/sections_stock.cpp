// Stock documents, customer orders, day reports and write-off acts (steps 69 to 82).
#include <cmath>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

const char kBillsGuard[] =
    "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',0 FROM (SELECT %s EXCEPT SELECT "
    "articlecode FROM articlebills) AS t1;";
const char kStockTypeSubquery[] =
    "(SELECT CASE WHEN article.typeofitem = -1 THEN -1 WHEN articlebills.typeofstockitem IS NULL THEN 0 WHEN "
    "vat<>0.00 THEN 0 ELSE articlebills.typeofstockitem END FROM article JOIN articlebills USING (articlecode) WHERE "
    "articlecode=%s)";
const char kTransferLabel[] = "Пред. сведение";

// The article-bills guard, a blank, the row's opening (already formatted), the stock-type
// subquery and ");", then what follows.
std::string ItemStatement(const char* articleCode, const std::string& rowOpening, const std::string& after = "") {
    std::string guard, sub;
    FormatString(guard, kBillsGuard, articleCode);
    FormatString(sub, kStockTypeSubquery, articleCode);
    return guard + " " + rowOpening + sub + ");" + after;
}

// Small magnitudes of stock-receipt items keep their digits in exponent form.
std::string SmallOrFixed(double value) {
    std::string out;
    if (std::fabs(value) < 1.0) return FormatString(out, "%1.14e", value);
    return FormatString(out, "%f", value);
}

}  // namespace

void Importer::StockDocSteps() {
    std::string& sql = m_sql;
    std::string row;

    Step(69, 8300);
    ForEach(8300, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM stockReceipt WHERE date = '%s' AND stocknumber = %s AND "
                                              "stockcode = %s;",
                                              r.D("date"), r.Q("stockNumber"), r.Q("stockCode")),
                                 r.A("stockNumber"), r.Secs("date"), r.DShown("date"), "Складова р-ка", r.Dbl("sum"),
                                 r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO stockReceipt VALUES ('%s',%s,%s,%s,%s,%s,%f,%ld);", r.D("date"),
                           r.Q("stockNumber"), r.Q("stockCode"), r.Q("vendorCode"), r.Q("transaction"), r.Q("text"),
                           r.Dbl("sum"), user));
        UseUser(user);
    });

    Step(70, 8305);
    ForEach(8305, [&](Rec& r) {
        FormatString(row, "INSERT INTO stockItem VALUES ('%s',%s,%s,%s,%ld,%s,%s,", r.D("date"), r.Q("stockNumber"),
                     r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), SmallOrFixed(r.Dbl("quantity")).c_str(),
                     SmallOrFixed(r.Dbl("price")).c_str());
        Write(ItemStatement(r.Q("articleCode"), row));
    });

    Step(71, 8400);
    ForEach(8400, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM request WHERE date = '%s' AND requestnumber = %s AND "
                                              "stockcode = %s;",
                                              r.D("date"), r.Q("requestNumber"), r.Q("stockCode")),
                                 r.A("requestNumber"), r.Secs("date"), r.DShown("date"), "Складово искане",
                                 r.Dbl("sum"), r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO request VALUES ('%s',%s,%s,%s,%s,%s,%f,%s,%ld);", r.D("date"),
                           r.Q("requestNumber"), r.Q("stockCode"), r.Q("orderNumber"), r.Q("transaction"), r.Q("text"),
                           r.Dbl("sum"), r.Q("reciever"), user));
        UseUser(user);
    });

    Step(72, 8405);
    ForEach(8405, [&](Rec& r) {
        FormatString(row, "INSERT INTO requestItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,", r.D("date"), r.Q("requestNumber"),
                     r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price"));
        Write(ItemStatement(r.Q("articleCode"), row));
    });

    // Transfer headers and their items name the key fields alike.
    auto transferKey = [](Rec& r) {
        std::string key;
        return FormatString(key, "%s~%s~%s~%s", r.D("date"), r.Q("protocolNumber"), r.Q("fromStockCode"),
                            r.Q("toStockCode"));
    };

    m_importedHeaders.clear();
    Step(73, 8700);
    ForEach(8700, [&](Rec& r) {
        long user = DocumentStep(
            FormatString(sql,
                         "SELECT 1 FROM protocol WHERE date = '%s' AND protocolnumber = %s AND "
                         "fromstockcode = %s AND tostockcode = %s;",
                         r.D("date"), r.Q("protocolNumber"), r.Q("fromStockCode"), r.Q("toStockCode")),
            r.A("protocolNumber"), r.Secs("date"), r.DShown("date"), kTransferLabel, r.Dbl("sum"), r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO protocol VALUES ('%s',%s,%s,%s,%s,%s,%f,%ld);", r.D("date"),
                           r.Q("protocolNumber"), r.Q("fromStockCode"), r.Q("toStockCode"), r.Q("transaction"),
                           r.Q("text"), r.Dbl("sum"), user));
        UseUser(user);
        const std::string key = transferKey(r);
        if (!m_importedHeaders.count(key)) {
            auto ref = std::make_unique<PendingDocRef>();
            ref->date = r.D("date");
            ref->number = r.Q("protocolNumber");
            ref->third = r.Q("fromStockCode");
            ref->fourth = r.Q("toStockCode");
            m_importedHeaders.emplace(key, std::move(ref));
        }
    });

    Step(74, 8705);
    ForEach(8705, [&](Rec& r) {
        FormatString(row, "INSERT INTO protocolItem VALUES ('%s',%s,%s,%s,%s,%ld,%f,%f,", r.D("date"),
                     r.Q("protocolNumber"), r.Q("articleCode"), r.Q("fromStockCode"), r.Q("toStockCode"),
                     r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price"));
        Write(ItemStatement(r.Q("articleCode"), row));
        if (m_importedHeaders.count(transferKey(r))) return;
        AddRow(r.A("protocolNumber"), r.DShown("date"), kTransferLabel, "");
        RefuseWithLastRow(RefusalKind::kMissing);
    });
}

void Importer::OrderDayReportSteps() {
    std::string& sql = m_sql;
    std::string row, after;

    const char kStockFix[] =
        " UPDATE queryitem SET stockcode = query.stockcode FROM query WHERE queryitem.date = query.date AND "
        "queryitem.querynumber = query.querynumber AND queryitem.date = '%s' AND queryitem.querynumber = %s;";

    Step(75, 9005);
    ForEach(9005, [&](Rec& r) {
        FormatString(row, "INSERT INTO queryItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,%f,%f,FALSE,", r.D("date"),
                     r.Q("queryNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Dbl("orderQuantity"),
                     r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("quantity"), r.Dbl("nettoSalePrice"));
        FormatString(after, kStockFix, r.D("date"), r.Q("queryNumber"));
        Write(ItemStatement(r.Q("articleCode"), row, after));
    });

    Step(76, 9007);
    ForEach(9007, [&](Rec& r) {
        pqxx::result type =
            Exec(FormatString(sql, "SELECT typeofitem FROM article WHERE articlecode=%s;", r.Q("articleCode")));
        if (!type.empty() && (type[0][0].is_null() ? 0 : type[0][0].as<long>(0)) == 1) {
            Write(FormatString(sql, "INSERT INTO queryServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f,%f);",
                               r.D("date"), r.Q("queryNumber"), r.Q("articleCode"), r.L("rowNumber"), r.Q("name"),
                               r.Q("measure"), r.Dbl("orderQuantity"), r.Dbl("salePrice"), r.Dbl("vat"),
                               r.Dbl("quantity"), r.Dbl("nettoSalePrice")));
            return;
        }
        // Not a service article: an ordinary order row whose stock the header fills in later.
        FormatString(row, "INSERT INTO queryItem VALUES ('%s',%s,%s,'0',%ld,%f,%f,%f,%f,%f,FALSE,", r.D("date"),
                     r.Q("queryNumber"), r.Q("articleCode"), r.L("rowNumber"), r.Dbl("orderQuantity"),
                     r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("quantity"), r.Dbl("nettoSalePrice"));
        FormatString(after, kStockFix, r.D("date"), r.Q("queryNumber"));
        Write(ItemStatement(r.Q("articleCode"), row, after));
    });

    Step(77, 9000);
    ForEach(9000, [&](Rec& r) {
        long user = DocumentStep(
            FormatString(sql,
                         "SELECT 1 FROM query WHERE date = '%s' AND querynumber = %s AND stockcode "
                         "= %s;",
                         r.D("date"), r.Q("queryNumber"), r.Q("stockCode")),
            r.A("queryNumber"), r.Secs("date"), r.DShown("date"), "Заявка", r.Dbl("total"), r.L("userCode"));
        Write(FormatString(
            sql,
            "INSERT INTO query VALUES ('%s',%s,%s,%s,%f,%f,%s,%f,%f,%f,%f,%f,%s,%ld); UPDATE query SET sum = sum - "
            "t1.sambout, sumambout = t1.sambout FROM (SELECT date,querynumber,stockcode,SUM(nettosaleprice*quantity) "
            "AS sambout FROM queryitem WHERE typeofstockitem>=1 AND quantity>=0 AND queryitem.date='%s' AND "
            "queryitem.querynumber=%s AND queryitem.stockcode=%s GROUP BY date,querynumber,stockcode) AS t1 WHERE "
            "query.date=t1.date AND query.querynumber=t1.querynumber AND query.stockcode=t1.stockcode; UPDATE query "
            "SET sum = sum - t1.sambin, sumambin = t1.sambin FROM (SELECT "
            "date,querynumber,stockcode,SUM(nettosaleprice*quantity) AS sambin FROM queryitem WHERE "
            "typeofstockitem>=1 AND quantity<0 AND queryitem.date='%s' AND queryitem.querynumber=%s AND "
            "queryitem.stockcode=%s GROUP BY date,querynumber,stockcode) AS t1 WHERE query.date=t1.date AND "
            "query.querynumber=t1.querynumber AND query.stockcode=t1.stockcode; UPDATE queryItem SET stockcode = %s "
            "WHERE date='%s' AND querynumber=%s AND stockcode='0';",
            r.D("date"), r.Q("queryNumber"), r.Q("stockCode"), r.Q("customerCode"), r.Dbl("discount"), r.Dbl("tax"),
            r.Q("text"), r.Dbl("sum"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.Dbl("currencyCourse"),
            r.Q("currencyCode"), user, r.D("date"), r.Q("queryNumber"), r.Q("stockCode"), r.D("date"),
            r.Q("queryNumber"), r.Q("stockCode"), r.Q("stockCode"), r.D("date"), r.Q("queryNumber")));
        UseUser(user);
    });

    Step(78, 10005);
    ForEach(10005, [&](Rec& r) {
        FormatString(row, "INSERT INTO dayReportItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,", r.D("date"),
                     r.Q("dayReportNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Dbl("quantity"),
                     r.Dbl("salePrice"), r.Dbl("vat"));
        Write(ItemStatement(r.Q("articleCode"), row));
    });

    Step(79, 10000);
    ForEach(10000, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM dayreport WHERE date = '%s' AND dayreportnumber = %s AND "
                                              "stockcode = %s;",
                                              r.D("date"), r.Q("dayReportNumber"), r.Q("stockCode")),
                                 r.A("dayReportNumber"), r.Secs("date"), r.DShown("date"), "Дневен отчет",
                                 r.Dbl("total"), r.L("userCode"));
        Write(FormatString(
            sql,
            "INSERT INTO dayReport VALUES ('%s',%s,%s,%ld,%s,%f,%f,%f,%f,%ld); UPDATE dayreport SET sum = sum - "
            "t1.sambout, sumambout = t1.sambout FROM (SELECT date,dayreportnumber,stockcode,SUM(saleprice*quantity) AS "
            "sambout FROM dayreportitem WHERE typeofstockitem>=1 AND quantity>=0 AND dayreportitem.date='%s' AND "
            "dayreportitem.dayreportnumber=%s AND dayreportitem.stockcode=%s GROUP BY date,dayreportnumber,stockcode) "
            "AS t1 WHERE dayreport.date=t1.date AND dayreport.dayreportnumber=t1.dayreportnumber AND "
            "dayreport.stockcode=t1.stockcode; UPDATE dayreport SET sum = sum - t1.sambin, sumambin = t1.sambin FROM "
            "(SELECT date,dayreportnumber,stockcode,SUM(saleprice*quantity) AS sambin FROM dayreportitem WHERE "
            "typeofstockitem>=1 AND quantity<0 AND dayreportitem.date='%s' AND dayreportitem.dayreportnumber=%s AND "
            "dayreportitem.stockcode=%s GROUP BY date,dayreportnumber,stockcode) AS t1 WHERE "
            "dayreport.date=t1.date AND dayreport.dayreportnumber=t1.dayreportnumber AND "
            "dayreport.stockcode=t1.stockcode;",
            r.D("date"), r.Q("dayReportNumber"), r.Q("stockCode"), r.L("typeOfDayReport"), r.Q("transaction"),
            r.Dbl("sum"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), user, r.D("date"), r.Q("dayReportNumber"),
            r.Q("stockCode"), r.D("date"), r.Q("dayReportNumber"), r.Q("stockCode")));
        UseUser(user);
    });

    Step(80, 10007);
    ForEach(10007, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO dayReportServiceItem VALUES ('%s',%s,%s,%s,%ld,%s,%s,%f,%f,%f);",
                           r.D("date"), r.Q("dayReportNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                           r.Q("name"), r.Q("measure"), r.Dbl("quantity"), r.Dbl("salePrice"), r.Dbl("vat")));
    });
}

void Importer::ActSteps() {
    std::string& sql = m_sql;
    std::string row;

    Step(81, 11700);
    ForEach(11700, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM act WHERE date = '%s' AND actnumber = %s AND stockcode = "
                                              "%s;",
                                              r.D("date"), r.Q("actNumber"), r.Q("stockCode")),
                                 r.A("actNumber"), r.Secs("date"), r.DShown("date"), "Акт за брак", r.Dbl("total"),
                                 r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO act VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%ld);", r.D("date"),
                           r.Q("actNumber"), r.Q("stockCode"), r.L("guiltyMOL"), r.Q("transaction"), r.Q("text"),
                           r.Dbl("sum"), r.Dbl("vatSum"), r.Dbl("total"), user));
        UseUser(user);
    });

    Step(82, 11705);
    ForEach(11705, [&](Rec& r) {
        FormatString(row, "INSERT INTO actItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,", r.D("date"), r.Q("actNumber"),
                     r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price"),
                     r.Dbl("vat"));
        Write(ItemStatement(r.Q("articleCode"), row));
    });
}

}  // namespace protocol_accept
