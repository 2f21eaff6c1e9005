// Purchase invoices with their items and packaging rows (steps 52 to 59).
#include <cstdlib>
#include <string>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

struct TypeRemap {
    long oldCode;
    long newCode;
    const char* subType;
};
// Old invoice-type codes of purchases -> new code and sub-type.
const TypeRemap kPurchaseRemap[] = {{10, 0, "10"}, {12, 2, "10"}, {13, 3, "10"}, {14, 4, "91"},
                                    {15, 4, "92"}, {16, 4, "90"}, {17, 4, "93"}, {18, 4, "94"}};

const char kCurrencyTotal[] =
    "currencytotal_new=round((CASE WHEN gentypeofinvoice=4 AND typeofpurchase in (10,11,12,13,15,16,17,18) THEN "
    "(total - (vat)) ELSE total END/currencycourse),((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) UNION "
    "ALL (SELECT 2) LIMIT 1))";
const char kCurrencyRows[] = "COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.'";

const GoodsTables kPurchaseTables = {"purchase",     "purchasenumber", "purchaseNumber", 7405,
                                     7407,           17425,            15000,            15003,
                                     "purchaseItem", "purchasePrice",  "nettoPurchasePrice", 2};

}  // namespace

void Importer::PurchaseSteps() {
    std::string& sql = m_sql;
    std::string t;
    const auto keyTuple = [](Rec& r) { return DocumentTuple(r, "purchaseNumber"); };

    // The headers of purchase and unpaidpurchases differ only in the table.
    std::string remaps, keys;
    // Extra columns a header takes as it is inserted, as no statement before the pass reads or
    // writes them. The remap sets the sub-type and VAT date of the headers whose old type code
    // it changes, the currency total is computed for headers in a foreign currency, the
    // additional data (purchases only) sets the event date unless it went into the INSERT, and
    // the packaging sums (purchases only) add to sumambout and sumambin.
    const unsigned purchaseFree =
        ListColumns("purchase", {"ppaydays", "col8type", "paymentdate", "paymentnumber", "isakcizindo", "purchnumvat"});
    const unsigned unpaidFree = ListColumns("unpaidpurchases", {"dealplace", "mol", "dateofevent", "sumambout",
                                                                "sumambin", "ppaydays", "col8type", "isakcizindo",
                                                                "purchnumvat"});
    const auto extraColumns = [&](Rec& r, const char* table) {
        const bool purchase = std::string(table) == "purchase";
        unsigned columns = purchase ? purchaseFree : unpaidFree;
        bool remapped = false;
        for (const TypeRemap& m : kPurchaseRemap) remapped = remapped || m.oldCode == r.L("genTypeOfInvoice");
        if (!remapped) columns |= ListColumns(table, {"subgentype", "vatdate"});
        // As the currency rows' condition reads the values inserted: the course as "%f" gives it.
        std::string course;
        FormatString(course, "%f", r.Dbl("currencyCourse"));
        if (std::strtod(course.c_str(), nullptr) == 0.0 || std::string(r.U("currencyCode")) == "ЛВ.")
            columns |= ListColumns(table, {"currencytotal_new"});
        if (purchase && m_additionalRead) columns |= ListColumns(table, {"dateofevent"});
        return columns;
    };
    auto insertHeader = [&](Rec& r, const char* head, const char* table, long user) {
        // Type 1 of the old program is 0 here.
        const long genType = r.L("genTypeOfInvoice") == 1 ? 0 : r.L("genTypeOfInvoice");
        const auto* additional = std::string(table) == "purchase" ? AdditionalData(r, "purchaseNumber") : nullptr;
        // The first 34 columns, then deal place, person and event date.
        WriteHeaderRow(head, table, FormatString(sql,
                                    "('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',%f,%s,%f,%ld,"
                                    "%ld,'%s',%s,%f,%ld,%f,%ld,%f,%ld,%s,%s,%f",
                                    r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode"), r.Q("vendorCode"),
                                    r.Dbl("discount"), r.Dbl("tax"), r.Q("transaction"), r.L("payMethod"),
                                    r.L("typeOfPurchase"), r.Q("text"), r.Dbl("sum"), r.Dbl("totalOtherExpenses"),
                                    r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.L("unlockFields"), genType,
                                    r.D("dateOfPurchase"), r.Dbl("currencyCourse"), r.Q("currencyCode"),
                                    r.Dbl("currencyTotal"), r.L("statusPurch"), user, r.D("toDate"),
                                    r.Q("toPurchaseNumber"), r.Dbl("shipping"), r.L("distributeShipping"),
                                    r.Dbl("expenses"), r.L("distributeExpenses"), r.Dbl("duty"), r.L("distributeDuty"),
                                    r.Q("shippingCurrencyCode"), r.Q("expensesCurrencyCode"),
                                    r.Dbl("impNatCurrencyDiff")),
                       34,
                       {{"dealplace", additional ? additional->first : "''"},
                        {"mol", additional ? additional->second : "''"},
                        {"dateofevent", "'" + std::string(r.D("dateOfPurchase")) + "'"}},
                       {r.D("date"), r.U("purchaseNumber"), r.U("stockCode")}, extraColumns(r, table));
        UseUser(user);
        for (const TypeRemap& m : kPurchaseRemap) {
            if (m.oldCode != r.L("genTypeOfInvoice")) continue;
            std::string remap;
            remaps += (remaps.empty() ? "(" : ",(") + keyTuple(r) + FormatString(remap, ",%ld,'%s')", m.newCode, m.subType);
        }
        keys += (keys.empty() ? "(" : ",(") + keyTuple(r) + ")";
    };
    const auto followUps = [&](const char* table) {
        TradeFollowUps(TradeUpdates{table, "purchasenumber", "dateofpurchase", kCurrencyTotal, kCurrencyRows}, remaps,
                       keys);
        remaps.clear();
        keys.clear();
    };

    ReadAdditionalData(7420, kPurchaseTables);
    Step(52, 7400);
    Keyed(7400, 3, "purchase", "date = v.c1 AND purchasenumber = v.c2 AND stockcode = v.c3", keyTuple,
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("purchaseNumber"), r.DShown("date"), "Ф-ра покупка",
                                       r.Dbl("total"), r.L("userCode"));
              insertHeader(r, "INSERT INTO purchase VALUES ", "purchase", user);
          });
    followUps("purchase");

    // An unpaid copy that is there already stays as it is.
    Step(53, 7415);
    Keyed(7415, 3, "unpaidpurchases", "date = v.c1 AND purchasenumber = v.c2 AND stockcode = v.c3", keyTuple,
          [&](Rec& r, bool exists) {
              if (!exists)
                  insertHeader(r, "INSERT INTO unpaidpurchases VALUES ", "unpaidpurchases", MapUser(r.L("userCode")));
          });
    followUps("unpaidpurchases");

    AdditionalDataStep(54, 7420, kPurchaseTables, "dateofpurchase");

    std::string services;
    GoodsItemSteps(55, kPurchaseTables, [&](Rec& r) {
        WriteRow("INSERT INTO purchaseServiceItem VALUES ",
                 FormatString(sql, "('%s',%s,%s,%ld,%s,%s,%f,%f,%f)", r.D("date"), r.Q("purchaseNumber"),
                              r.Q("articleCode"), r.L("rowNumber"), r.Q("name"), r.Q("measure"), r.Dbl("quantity"),
                              r.Dbl("purchasePrice"), r.Dbl("vat")));
        services += (services.empty() ? "(" : ",(") +
                    FormatString(t, "'%s'::timestamp,%s::text", r.D("date"), r.Q("purchaseNumber")) + ")";
    });
    // The service rows' net prices from their purchase's discount, once the rows are in.
    if (!services.empty())
        Write("UPDATE purchaseserviceitem SET nettopurchaseprice=CASE WHEN nodiscount=FALSE THEN "
              "(purchaseprice*(1+(-purchase.discount)/100)) ELSE (purchaseprice*(1+(-COALESCE(discountrow,0.00))/100)) "
              "END FROM purchase WHERE purchaseserviceitem.date=purchase.date AND "
              "purchaseserviceitem.purchasenumber=purchase.purchasenumber AND (purchaseserviceitem.date, "
              "purchaseserviceitem.purchasenumber) IN (VALUES " + services + ")" + Ours("purchaseserviceitem") +
              Ours("purchase") + ";");
}

}  // namespace protocol_accept
