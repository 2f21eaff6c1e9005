// Purchase invoices with their items and packaging rows (steps 52 to 59).
#include <algorithm>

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

}  // namespace

void Importer::PurchaseSteps() {
    std::string& sql = m_sql;

    // The header statements of purchase and unpaidpurchases differ only in the table.
    auto insertHeader = [&](Rec& r, const char* table, long user) {
        // Type 1 of the old program is 0 here.
        const long genType = r.L("genTypeOfInvoice") == 1 ? 0 : r.L("genTypeOfInvoice");
        std::string text;
        FormatString(
            text,
            "INSERT INTO %s VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',%f,%s,%f,%ld,"
            "%ld,'%s',%s,%f,%ld,%f,%ld,%f,%ld,%s,%s,%f,'','','%s');",
            table, r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode"), r.Q("vendorCode"), r.Dbl("discount"),
            r.Dbl("tax"), r.Q("transaction"), r.L("payMethod"), r.L("typeOfPurchase"), r.Q("text"), r.Dbl("sum"),
            r.Dbl("totalOtherExpenses"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.L("unlockFields"), genType,
            r.D("dateOfPurchase"), r.Dbl("currencyCourse"), r.Q("currencyCode"), r.Dbl("currencyTotal"),
            r.L("statusPurch"), user, r.D("toDate"), r.Q("toPurchaseNumber"), r.Dbl("shipping"),
            r.L("distributeShipping"), r.Dbl("expenses"), r.L("distributeExpenses"), r.Dbl("duty"),
            r.L("distributeDuty"), r.Q("shippingCurrencyCode"), r.Q("expensesCurrencyCode"),
            r.Dbl("impNatCurrencyDiff"), r.D("dateOfPurchase"));
        Write(text);
        UseUser(user);
        for (const TypeRemap& m : kPurchaseRemap) {
            if (m.oldCode != r.L("genTypeOfInvoice")) continue;
            Write(FormatString(sql,
                               "UPDATE %s SET gentypeofinvoice=%ld,subgentype='%s',vatdate=dateofpurchase WHERE "
                               "date='%s' AND purchasenumber=%s AND stockcode=%s;",
                               table, m.newCode, m.subType, r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode")));
        }
        Write(FormatString(sql,
                           "UPDATE %s SET currencytotal_new=round((CASE WHEN gentypeofinvoice=4 AND typeofpurchase in "
                           "(10,11,12,13,15,16,17,18) THEN (%s.total - (%s.vat)) ELSE %s.total END/currencycourse),"
                           "((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) UNION ALL (SELECT 2) LIMIT 1)) "
                           "WHERE COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.' AND date='%s' AND "
                           "purchasenumber=%s AND stockcode=%s;",
                           table, table, table, table, r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode")));
    };

    Step(52, 7400);
    ForEach(7400, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM purchase WHERE date = '%s' AND purchasenumber = %s AND "
                                              "stockcode = %s;",
                                              r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode")),
                                 r.A("purchaseNumber"), r.Secs("date"), r.DShown("date"), "Ф-ра покупка",
                                 r.Dbl("total"), r.L("userCode"));
        insertHeader(r, "purchase", user);
    });

    Step(53, 7415);
    ForEach(7415, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM unpaidpurchases WHERE date = '%s' AND purchasenumber = %s AND stockcode "
                                "= %s;",
                                r.D("date"), r.Q("purchaseNumber"), r.Q("stockCode"))))
            return;
        insertHeader(r, "unpaidpurchases", MapUser(r.L("userCode")));
    });

    Step(54, 7420);
    ForEach(7420, [&](Rec& r) {
        Write(FormatString(sql,
                          "UPDATE purchase SET dealplace=%s, mol=%s, dateofevent=dateofpurchase WHERE date='%s' AND "
                          "purchasenumber=%s;",
                          r.Q("dealPlace"), r.Q("MOL"), r.D("date"), r.Q("purchaseNumber")));
    });

    m_rowN = 0;
    m_rowM = 0;
    Step(55, 7405);
    ForEach(7405, [&](Rec& r) {
        Write(
            FormatString(sql,
                         "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',0 FROM (SELECT "
                         "%s EXCEPT SELECT articlecode FROM articlebills) AS t1; INSERT INTO purchaseItem VALUES "
                         "('%s',%s,%s,%s,%ld,%f,%f,%f,%f,FALSE,(SELECT CASE WHEN article.typeofitem = -1 THEN -1 WHEN "
                         "articlebills.typeofstockitem IS NULL THEN 0 WHEN vat<>0.00 THEN 0 ELSE "
                         "articlebills.typeofstockitem END FROM article JOIN articlebills USING (articlecode) WHERE "
                         "articlecode=%s));",
                         r.Q("articleCode"), r.D("date"), r.Q("purchaseNumber"), r.Q("articleCode"), r.Q("stockCode"),
                         r.L("rowNumber"), r.Dbl("quantity"), r.Dbl("purchasePrice"), r.Dbl("vat"),
                         r.Dbl("nettoPurchasePrice"), r.Q("articleCode")));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
    });

    Step(56, 7407);
    ForEach(7407, [&](Rec& r) {
        Write(FormatString(sql,
                           "INSERT INTO purchaseServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f); UPDATE "
                           "purchaseserviceitem SET nettopurchaseprice=CASE WHEN nodiscount=FALSE THEN "
                           "(purchaseprice*(1+(-purchase.discount)/100)) ELSE "
                           "(purchaseprice*(1+(-COALESCE(discountrow,0.00))/100)) END FROM purchase WHERE "
                           "purchaseserviceitem.date=purchase.date AND "
                           "purchaseserviceitem.purchasenumber=purchase.purchasenumber AND "
                           "purchaseserviceitem.date='%s' AND purchaseserviceitem.purchasenumber=%s;",
                           r.D("date"), r.Q("purchaseNumber"), r.Q("articleCode"), r.L("rowNumber"), r.Q("name"),
                           r.Q("measure"), r.Dbl("quantity"), r.Dbl("purchasePrice"), r.Dbl("vat"), r.D("date"),
                           r.Q("purchaseNumber")));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
    });

    Step(57, 17425);
    ForEach(17425, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO purchaseItemFP VALUES ('%s',%s,%s,%s,%ld,%f);", r.D("date"),
                           r.Q("purchaseNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                           r.Dbl("fixedPrice")));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
    });

    // Packaging rows were stored with their numbers reduced; N and M give them back.
    auto packaging = [&](Rec& r, long rowNumber, const char* sumColumn) {
        Write(FormatString(
            sql,
            "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',2 FROM (SELECT "
            "%s EXCEPT SELECT articlecode FROM articlebills) AS t1; INSERT INTO purchaseItem VALUES "
            "('%s',%s,%s,%s,%ld,%f,%f,%f,%f,TRUE,(SELECT CASE WHEN articlebills.typeofstockitem=1 THEN 1 "
            "ELSE 2 END FROM articlebills WHERE articlecode=%s)); UPDATE purchase SET %s = %s + %f WHERE "
            "purchase.date='%s' AND purchase.purchasenumber=%s AND purchase.stockcode=%s;",
            r.Q("articleCode"), r.D("date"), r.Q("purchaseNumber"), r.Q("articleCode"), r.Q("stockCode"), rowNumber,
            r.Dbl("quantity"), r.Dbl("purchasePrice"), r.Dbl("vat"), r.Dbl("nettoPurchasePrice"), r.Q("articleCode"),
            sumColumn, sumColumn, r.Dbl("quantity") * r.Dbl("nettoPurchasePrice"), r.D("date"), r.Q("purchaseNumber"),
            r.Q("stockCode")));
    };
    Step(58, 15000);
    ForEach(15000, [&](Rec& r) {
        packaging(r, r.L("rowNumber") + m_rowN, "sumambout");
        m_rowM = std::max<int32_t>(m_rowM, static_cast<int32_t>(r.L("rowNumber")));
    });
    Step(59, 15003);
    ForEach(15003, [&](Rec& r) { packaging(r, r.L("rowNumber") + m_rowM + m_rowN, "sumambin"); });
}

}  // namespace protocol_accept
