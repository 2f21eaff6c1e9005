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
        const long genType = r.L(17) == 1 ? 0 : r.L(17);
        std::string text;
        FormatString(text,
                     "INSERT INTO %s VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',%f,%s,%f,%ld,"
                     "%ld,'%s',%s,%f,%ld,%f,%ld,%f,%ld,%s,%s,%f,'','','%s');",
                     table, r.D(1), r.Q(2), r.Q(3), r.Q(4), r.Dbl(5), r.Dbl(6), r.Q(7), r.L(8), r.L(9), r.Q(10),
                     r.Dbl(11), r.Dbl(12), r.Dbl(13), r.Dbl(14), r.Dbl(15), r.L(16), genType, r.D(18), r.Dbl(19),
                     r.Q(20), r.Dbl(21), r.L(22), user, r.D(24), r.Q(25), r.Dbl(26), r.L(27), r.Dbl(28), r.L(29),
                     r.Dbl(30), r.L(31), r.Q(32), r.Q(33), r.Dbl(34), r.D(18));
        Write(text);
        UseUser(user);
        for (const TypeRemap& m : kPurchaseRemap) {
            if (m.oldCode != r.L(17)) continue;
            Write(FormatString(sql,
                              "UPDATE %s SET gentypeofinvoice=%ld,subgentype='%s',vatdate=dateofpurchase WHERE "
                              "date='%s' AND purchasenumber=%s AND stockcode=%s;",
                              table, m.newCode, m.subType, r.D(1), r.Q(2), r.Q(3)));
        }
        Write(FormatString(sql,
                          "UPDATE %s SET currencytotal_new=round((CASE WHEN gentypeofinvoice=4 AND typeofpurchase in "
                          "(10,11,12,13,15,16,17,18) THEN (%s.total - (%s.vat)) ELSE %s.total END/currencycourse),"
                          "((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) UNION ALL (SELECT 2) LIMIT 1)) "
                          "WHERE COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.' AND date='%s' AND "
                          "purchasenumber=%s AND stockcode=%s;",
                          table, table, table, table, r.D(1), r.Q(2), r.Q(3)));
    };

    Step(52, 7400);
    ForEach(7400, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql,
                                              "SELECT 1 FROM purchase WHERE date = '%s' AND purchasenumber = %s AND "
                                              "stockcode = %s;",
                                              r.D(1), r.Q(2), r.Q(3)),
                                 r.A(2), r.Secs(1), r.DShown(1), "Ф-ра покупка", r.Dbl(15), r.L(23));
        insertHeader(r, "purchase", user);
    });

    Step(53, 7415);
    ForEach(7415, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM unpaidpurchases WHERE date = '%s' AND purchasenumber = %s AND stockcode "
                                "= %s;",
                                r.D(1), r.Q(2), r.Q(3))))
            return;
        insertHeader(r, "unpaidpurchases", MapUser(r.L(23)));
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
        Write(FormatString(sql,
                          "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',0 FROM (SELECT "
                          "%s EXCEPT SELECT articlecode FROM articlebills) AS t1; INSERT INTO purchaseItem VALUES "
                          "('%s',%s,%s,%s,%ld,%f,%f,%f,%f,FALSE,(SELECT CASE WHEN article.typeofitem = -1 THEN -1 WHEN "
                          "articlebills.typeofstockitem IS NULL THEN 0 WHEN vat<>0.00 THEN 0 ELSE "
                          "articlebills.typeofstockitem END FROM article JOIN articlebills USING (articlecode) WHERE "
                          "articlecode=%s));",
                          r.Q(3), r.D(1), r.Q(2), r.Q(3), r.Q(4), r.L(5), r.Dbl(6), r.Dbl(7), r.Dbl(8), r.Dbl(9),
                          r.Q(3)));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L(5)));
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
                          r.D(1), r.Q(2), r.Q(3), r.L(4), r.Q(5), r.Q(6), r.Dbl(7), r.Dbl(8), r.Dbl(9), r.D(1),
                          r.Q(2)));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L(4)));
    });

    Step(57, 17425);
    ForEach(17425, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO purchaseItemFP VALUES ('%s',%s,%s,%s,%ld,%f);", r.D(1), r.Q(2), r.Q(3),
                          r.Q(4), r.L(5), r.Dbl(6)));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L(5)));
    });

    // Packaging rows were stored with their numbers reduced; N and M give them back.
    auto packaging = [&](Rec& r, long rowNumber, const char* sumColumn) {
        Write(FormatString(sql,
                          "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',2 FROM (SELECT "
                          "%s EXCEPT SELECT articlecode FROM articlebills) AS t1; INSERT INTO purchaseItem VALUES "
                          "('%s',%s,%s,%s,%ld,%f,%f,%f,%f,TRUE,(SELECT CASE WHEN articlebills.typeofstockitem=1 THEN 1 "
                          "ELSE 2 END FROM articlebills WHERE articlecode=%s)); UPDATE purchase SET %s = %s + %f WHERE "
                          "purchase.date='%s' AND purchase.purchasenumber=%s AND purchase.stockcode=%s;",
                          r.Q(3), r.D(1), r.Q(2), r.Q(3), r.Q(4), rowNumber, r.Dbl(6), r.Dbl(7), r.Dbl(8), r.Dbl(9),
                          r.Q(3), sumColumn, sumColumn, r.Dbl(6) * r.Dbl(9), r.D(1), r.Q(2), r.Q(4)));
    };
    Step(58, 15000);
    ForEach(15000, [&](Rec& r) {
        packaging(r, r.L(5) + m_rowN, "sumambout");
        m_rowM = std::max<int32_t>(m_rowM, static_cast<int32_t>(r.L(5)));
    });
    Step(59, 15003);
    ForEach(15003, [&](Rec& r) { packaging(r, r.L(5) + m_rowM + m_rowN, "sumambin"); });
}

}  // namespace protocol_accept
