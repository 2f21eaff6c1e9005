// Stock documents, customer orders, day reports and write-off acts (steps 69 to 82).
#include <cmath>
#include <set>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

const char kTransferLabel[] = "Пред. сведение";

// Small magnitudes of stock-receipt items keep their digits in exponent form.
std::string SmallOrFixed(double value) {
    std::string out;
    // %f keeps six decimals, so 0.0000004 would be written as 0.000000; the exponent form gives
    // 4.00000000000000e-07. The test is on the absolute value: -0.25 and 0 take the exponent form
    // as well, while 1.5 becomes 1.500000.
    if (std::fabs(value) < 1.0) return FormatString(out, "%1.14e", value);
    return FormatString(out, "%f", value);
}

// An item row's key as the extra-column records name it.
std::vector<std::string> ItemKey(Rec& r, const char* number) {
    // number is the name of the field that holds the document number, as it differs between the
    // sections. The parts are plain text from U, not the quoted form that goes into SQL.
    return {r.D("date"), r.U(number), r.U("stockCode"), r.U("articleCode"), std::to_string(r.L("rowNumber"))};
}

}  // namespace

// Each of the three document kinds writes its headers first and its item rows in the following
// step.
void Importer::StockDocSteps() {
    std::string& sql = m_sql;
    std::string t;
    // Returns a key function for the given field name. Only the pointer is captured, so the name
    // has to outlive the function; the string literals passed here do.
    const auto keyTuple = [](const char* number) { return [number](Rec& r) { return DocumentTuple(r, number); }; };

    Step(69, 8300);
    Keyed(8300, 3, "stockReceipt", "date = v.c1 AND stocknumber = v.c2 AND stockcode = v.c3", keyTuple("stockNumber"),
          [&](Rec& r, bool exists) {
              // exists is handed to DocumentStep and not tested in this callback, unlike in the
              // settings steps; the row is written after that call with the user code it returned.
              // The receipt's tuple is left without its closing bracket because WriteHeaderRow may
              // add columns to it, and the 8 passed there is the number of values already in it.
              long user = DocumentStep(exists, r.A("stockNumber"), r.DShown("date"), "Складова р-ка",
                                       r.Dbl("sum"), r.L("userCode"));
              // Nothing before the pass reads or writes a receipt's discount: it takes it here.
              WriteHeaderRow("INSERT INTO stockReceipt VALUES ", "stockreceipt",
                             FormatString(sql, "('%s',%s,%s,%s,%s,%s,%f,%ld", r.D("date"), r.Q("stockNumber"),
                                          r.Q("stockCode"), r.Q("vendorCode"), r.Q("transaction"), r.Q("text"),
                                          r.Dbl("sum"), user),
                             8, {}, {r.D("date"), r.U("stockNumber"), r.U("stockCode")},
                             ListColumns("stockreceipt", {"discount"}));
              UseUser(user);
          });

    Step(70, 8305);
    {
        // The 7 is the number of values in each tuple built below, so a new column means changing
        // both. The same holds for the other ItemRows in this file.
        ItemRows rows(*this, "stockItem", 7, "", 0, false);
        ForEach(8305, [&](Rec& r) {
            // The article code is passed on its own as well as inside the tuple; the two must be
            // the same field.
            rows.Add(r.Q("articleCode"),
                     FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%s,%s)", r.D("date"), r.Q("stockNumber"),
                                  r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                                  SmallOrFixed(r.Dbl("quantity")).c_str(), SmallOrFixed(r.Dbl("price")).c_str()),
                     ItemKey(r, "stockNumber"));
        });
        rows.Send();
    }

    Step(71, 8400);
    Keyed(8400, 3, "request", "date = v.c1 AND requestnumber = v.c2 AND stockcode = v.c3", keyTuple("requestNumber"),
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("requestNumber"), r.DShown("date"), "Складово искане",
                                       r.Dbl("sum"), r.L("userCode"));
              // A plain row: the tuple is complete with its closing bracket, and the user code
              // goes last.
              WriteRow("INSERT INTO request VALUES ",
                       FormatString(sql, "('%s',%s,%s,%s,%s,%s,%f,%s,%ld)", r.D("date"), r.Q("requestNumber"),
                                    r.Q("stockCode"), r.Q("orderNumber"), r.Q("transaction"), r.Q("text"), r.Dbl("sum"),
                                    r.Q("reciever"), user));
              UseUser(user);
          });

    Step(72, 8405);
    {
        ItemRows rows(*this, "requestItem", 7, "", 0, false);
        ForEach(8405, [&](Rec& r) {
            rows.Add(r.Q("articleCode"), FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f)", r.D("date"),
                                                      r.Q("requestNumber"), r.Q("articleCode"), r.Q("stockCode"),
                                                      r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price")),
                     ItemKey(r, "requestNumber"));
        });
        rows.Send();
    }

    // The transfer items' notes were checked against the file before anything was written.
    Step(73, 8700);
    // A transfer is identified by both of its stocks as well as date and number, so the same
    // number on one day between two other stocks is another document. DocumentTuple covers a
    // single stock, hence the key spelled out here.
    Keyed(8700, 4, "protocol", "date = v.c1 AND protocolnumber = v.c2 AND fromstockcode = v.c3 AND tostockcode = v.c4",
          [&](Rec& r) {
              return FormatString(t, "'%s'::timestamp,%s::text,%s::text,%s::text", r.D("date"), r.Q("protocolNumber"),
                                  r.Q("fromStockCode"), r.Q("toStockCode"));
          },
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("protocolNumber"), r.DShown("date"), kTransferLabel,
                                       r.Dbl("sum"), r.L("userCode"));
              WriteRow("INSERT INTO protocol VALUES ",
                       FormatString(sql, "('%s',%s,%s,%s,%s,%s,%f,%ld)", r.D("date"), r.Q("protocolNumber"),
                                    r.Q("fromStockCode"), r.Q("toStockCode"), r.Q("transaction"), r.Q("text"),
                                    r.Dbl("sum"), user));
              UseUser(user);
          });

    Step(74, 8705);
    {
        ItemRows rows(*this, "protocolItem", 8, "", 0, false);
        ForEach(8705, [&](Rec& r) {
            // The key has six parts, with both stock codes in the order of the tuple. ItemKey does
            // not fit, as it reads a single field stockCode.
            rows.Add(r.Q("articleCode"),
                     FormatString(sql, "('%s',%s::text,%s::text,%s::text,%s::text,%ld,%f,%f)", r.D("date"),
                                  r.Q("protocolNumber"), r.Q("articleCode"), r.Q("fromStockCode"), r.Q("toStockCode"),
                                  r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price")),
                     std::vector<std::string>{r.D("date"), r.U("protocolNumber"), r.U("fromStockCode"),
                                              r.U("toStockCode"), r.U("articleCode"), std::to_string(r.L("rowNumber"))});
        });
        rows.Send();
    }
}

// Orders and day reports put their item rows in before the headers, because the packaging sums are
// computed in the database from those rows once the headers exist. Within the method the order is
// therefore items, headers, sums.
void Importer::OrderDayReportSteps() {
    std::string& sql = m_sql;
    const auto keyTuple = [](const char* number) { return [number](Rec& r) { return DocumentTuple(r, number); }; };
    // stock is a finished SQL literal and is inserted as it stands: the caller passes a value from
    // Q or the text '0' with its quotes. Step 76 relies on this to give a row no real stock yet.
    const auto orderItem = [&](Rec& r, const char* stock) {
        return FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f,%f,%f,%f)", r.D("date"), r.Q("queryNumber"),
                            r.Q("articleCode"), stock, r.L("rowNumber"), r.Dbl("orderQuantity"), r.Dbl("salePrice"),
                            r.Dbl("vat"), r.Dbl("quantity"), r.Dbl("nettoSalePrice"));
    };

    // Items come before their orders. An order this database had is not the file's to change
    // (such items were refused before anything was written), so nothing here looks for one.
    Step(75, 9005);
    {
        ItemRows rows(*this, "queryItem", 10, ",FALSE", 0, false);
        ForEach(9005, [&](Rec& r) { rows.Add(r.Q("articleCode"), orderItem(r, r.Q("stockCode"))); });
        rows.Send();
    }

    // A service row of an article that is no service article here becomes an ordinary row
    // whose stock its order fills in.
    Step(76, 9007);
    {
        // The section is read twice. The first pass gathers the article codes so that one query
        // can tell which are service articles here; the second sends each row to queryServiceItem
        // or to queryItem by that answer.
        std::set<std::string> services;
        std::string codes;
        // A code that occurs in several rows is listed several times, which does not matter inside
        // IN.
        ForEach(9007, [&](Rec& r) { codes += (codes.empty() ? "" : ",") + std::string(r.Q("articleCode")); });
        // Without this test a section with no rows would produce IN (), which is a syntax error.
        // In the query a null typeofitem counts as 0, so such an article is not a service.
        if (!codes.empty())
            for (const auto& row : Exec("SELECT articlecode FROM article WHERE COALESCE(typeofitem,0) = 1 AND articlecode IN (" +
                                        codes + ");"))
                services.insert(row[0].c_str());
        ItemRows rows(*this, "queryItem", 10, ",FALSE", 0, false);
        ForEach(9007, [&](Rec& r) {
            // The set holds codes as the database returned them, so the lookup takes the plain
            // text from U; the quoted form from Q would never match.
            if (services.count(r.U("articleCode"))) {
                WriteRow("INSERT INTO queryServiceItem VALUES ",
                         FormatString(sql, "('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f,%f)", r.D("date"), r.Q("queryNumber"),
                                      r.Q("articleCode"), r.L("rowNumber"), r.Q("name"), r.Q("measure"),
                                      r.Dbl("orderQuantity"), r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("quantity"),
                                      r.Dbl("nettoSalePrice")));
                return;
            }
            // The row loses its name and measure here, as an ordinary item row has no place for
            // them. The stock '0' marks it for the last UPDATE of step 77.
            rows.Add(r.Q("articleCode"), orderItem(r, "'0'"));
        });
        rows.Send();
    }

    // The headers; then, for all of them, their packaging sums taken from their items and the
    // stock of their service rows that became ordinary ones (after the sums, so never in them).
    std::string keys, firsts;
    // Holds date and number of the orders seen so far. If order 15 of one day exists for stocks A
    // and B, in that order, only A's tuple goes into firsts. Each '0' row then matches one tuple;
    // with two, PostgreSQL would not say which stock it takes.
    std::set<std::string> numbers;
    const auto sums = [&](const char* header, const char* item, const char* number, const char* price,
                          const char* sign, const char* column) {
        // The statement moves the packaging value out of sum into its own column, for the
        // documents listed in keys at the time of the call. Take sum = 120 with packaging rows of
        // 2 and -1 at price 5: the ">=" call makes sum 110 and sumambout 10, the "<" call makes
        // sum 115 and sumambin -5. A document with no matching rows is missing from t1 and stays
        // unchanged.
        const std::string h = header, i = item, n = number;
        return "UPDATE " + h + " SET sum = sum - t1.s, " + column + " = t1.s FROM (SELECT date," + n +
               ",stockcode,SUM(" + price + "*quantity) AS s FROM " + i + " WHERE typeofstockitem>=1 AND quantity" + sign +
               "0 AND (date," + n + ",stockcode) IN (VALUES " + keys + ")" + Ours(item) + " GROUP BY date," + n +
               ",stockcode) AS t1 WHERE " + h + ".date=t1.date AND " + h + "." + n + "=t1." + n + " AND " + h +
               ".stockcode=t1.stockcode" + Ours(header) + ";";
    };
    Step(77, 9000);
    Keyed(9000, 3, "query", "date = v.c1 AND querynumber = v.c2 AND stockcode = v.c3", keyTuple("queryNumber"),
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("queryNumber"), r.DShown("date"), "Заявка",
                                       r.Dbl("total"), r.L("userCode"));
              WriteRow("INSERT INTO query VALUES ",
                       FormatString(sql, "('%s',%s,%s,%s,%f,%f,%s,%f,%f,%f,%f,%f,%s,%ld)", r.D("date"), r.Q("queryNumber"),
                                    r.Q("stockCode"), r.Q("customerCode"), r.Dbl("discount"), r.Dbl("tax"), r.Q("text"),
                                    r.Dbl("sum"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.Dbl("currencyCourse"),
                                    r.Q("currencyCode"), user));
              UseUser(user);
              // Collects the header's tuple for the UPDATEs after the pass: the first one opens
              // with a bracket, the later ones bring their comma.
              keys += (keys.empty() ? "(" : ",(") + keyTuple("queryNumber")(r) + ")";
              // The '0' rows of an order take the stock of the first order of that date and number.
              if (numbers.insert(std::string(r.D("date")) + "~" + r.Q("queryNumber")).second)
                  firsts += (firsts.empty() ? "(" : ",(") + keyTuple("queryNumber")(r) + ")";
          });
    // An empty VALUES list would be a syntax error. The first header always enters firsts too, so
    // one test covers all three statements.
    if (!keys.empty()) {
        Write(sums("query", "queryitem", "querynumber", "nettosaleprice", ">=", "sumambout"));
        // Each call subtracts only its own part, and no row satisfies both signs, so nothing is
        // taken off twice.
        Write(sums("query", "queryitem", "querynumber", "nettosaleprice", "<", "sumambin"));
        // v carries date, number and stock in the order DocumentTuple gives them. Only rows still
        // at '0' are touched, so items that came with a stock keep it.
        Write("UPDATE queryItem SET stockcode = v.st FROM (VALUES " + firsts +
              ") AS v(d,n,st) WHERE queryitem.date = v.d AND queryitem.querynumber = v.n AND queryitem.stockcode = '0'" +
              Ours("queryitem") + ";");
    }

    Step(78, 10005);
    {
        // These rows have to be in before step 79 ends, as its sums read them from dayreportitem.
        ItemRows rows(*this, "dayReportItem", 8, "", 0, false);
        ForEach(10005, [&](Rec& r) {
            rows.Add(r.Q("articleCode"),
                     FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f,%f)", r.D("date"), r.Q("dayReportNumber"),
                                  r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Dbl("quantity"),
                                  r.Dbl("salePrice"), r.Dbl("vat")),
                     ItemKey(r, "dayReportNumber"));
        });
        rows.Send();
    }

    // sums sees keys by reference, so order tuples left in it would end up in the list of day
    // reports.
    keys.clear();
    Step(79, 10000);
    Keyed(10000, 3, "dayreport", "date = v.c1 AND dayreportnumber = v.c2 AND stockcode = v.c3",
          keyTuple("dayReportNumber"), [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("dayReportNumber"), r.DShown("date"), "Дневен отчет",
                                       r.Dbl("total"), r.L("userCode"));
              WriteRow("INSERT INTO dayReport VALUES ",
                       FormatString(sql, "('%s',%s,%s,%ld,%s,%f,%f,%f,%f,%ld)", r.D("date"), r.Q("dayReportNumber"),
                                    r.Q("stockCode"), r.L("typeOfDayReport"), r.Q("transaction"), r.Dbl("sum"),
                                    r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), user));
              UseUser(user);
              keys += (keys.empty() ? "(" : ",(") + keyTuple("dayReportNumber")(r) + ")";
          });
    if (!keys.empty()) {
        // Day report items carry no net price, so their sums use the sale price, where orders use
        // nettosaleprice.
        Write(sums("dayreport", "dayreportitem", "dayreportnumber", "saleprice", ">=", "sumambout"));
        Write(sums("dayreport", "dayreportitem", "dayreportnumber", "saleprice", "<", "sumambin"));
    }

    Step(80, 10007);
    // Service rows go to their own table without the article check that order services get in step
    // 76. They have no part in the sums above, which read dayreportitem only.
    ForEach(10007, [&](Rec& r) {
        WriteRow("INSERT INTO dayReportServiceItem VALUES ",
                 FormatString(sql, "('%s',%s,%s,%s,%ld,%s,%s,%f,%f,%f)", r.D("date"), r.Q("dayReportNumber"),
                              r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"), r.Q("name"), r.Q("measure"),
                              r.Dbl("quantity"), r.Dbl("salePrice"), r.Dbl("vat")));
    });
}

// Acts follow the pattern of the stock documents: headers first, then items, with no packaging
// sums afterwards.
void Importer::ActSteps() {
    std::string& sql = m_sql;

    Step(81, 11700);
    Keyed(11700, 3, "act", "date = v.c1 AND actnumber = v.c2 AND stockcode = v.c3",
          [](Rec& r) { return DocumentTuple(r, "actNumber"); },
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("actNumber"), r.DShown("date"), "Акт за брак",
                                       r.Dbl("total"), r.L("userCode"));
              WriteRow("INSERT INTO act VALUES ",
                       FormatString(sql, "('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%ld)", r.D("date"), r.Q("actNumber"),
                                    r.Q("stockCode"), r.L("guiltyMOL"), r.Q("transaction"), r.Q("text"), r.Dbl("sum"),
                                    r.Dbl("vatSum"), r.Dbl("total"), user));
              UseUser(user);
          });

    Step(82, 11705);
    // No block is needed around this one, as it is the last step and rows ends with the method.
    ItemRows rows(*this, "actItem", 8, "", 0, false);
    ForEach(11705, [&](Rec& r) {
        rows.Add(r.Q("articleCode"), FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f,%f)", r.D("date"),
                                                  r.Q("actNumber"), r.Q("articleCode"), r.Q("stockCode"),
                                                  r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("price"), r.Dbl("vat")),
                 ItemKey(r, "actNumber"));
    });
    // Comes after the loop, when the last item has been added, as in the other item steps.
    rows.Send();
}

}  // namespace protocol_accept
