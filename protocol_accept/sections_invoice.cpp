// Sales invoices with their items and packaging rows (steps 60 to 68).
#include <algorithm>
#include <map>
#include <set>

#include "common/codepage.h"
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

struct TypeRemap {
    long oldCode;
    long newCode;
    const char* subType;
};
// Old invoice-type codes of sales invoices -> new code and sub-type (15 differs from purchases).
const TypeRemap kInvoiceRemap[] = {{10, 0, "10"}, {12, 2, "10"}, {13, 3, "10"},
                                   {14, 4, "91"}, {15, 4, "93"}, {16, 4, "94"}};

const char kInvoiceLabel[] = "Ф-ра продажба";
// Cut out of an invoice's text; its presence is the invoice's addition type.
const char kAddTypeMarker[] = "~eF|";

const char kStockTypeSubquery[] =
    "(SELECT CASE WHEN article.typeofitem = -1 THEN -1 WHEN articlebills.typeofstockitem IS NULL THEN 0 WHEN "
    "vat<>0.00 THEN 0 ELSE articlebills.typeofstockitem END FROM article JOIN articlebills USING (articlecode) WHERE "
    "articlecode=%s)";

}  // namespace

void Importer::InvoiceSteps() {
    std::string& sql = m_sql;

    auto remapType = [&](Rec& r, const char* table) {
        for (const TypeRemap& m : kInvoiceRemap) {
            if (m.oldCode != r.L("genTypeOfInvoice")) continue;
            Write(FormatString(sql,
                               "UPDATE %s SET gentypeofinvoice=%ld,subgentype='%s',vatdate=dateofinvoice WHERE "
                               "date='%s' AND invoicenumber=%s AND stockcode=%s;",
                               table, m.newCode, m.subType, r.D("date"), r.Q("invoiceNumber"), r.Q("stockCode")));
        }
    };
    // Foreign-currency invoices keep their sums in the currency too. `keys`: "(date,number,stock)"
    // tuples of the rows inserted, already quoted.
    auto currencySums = [&](const char* table, const std::string& keys) {
        if (keys.empty()) return;
        Write(std::string("UPDATE ") + table +
              " SET currencysum=round((sum/currencycourse),((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) "
              "UNION ALL (SELECT 2) LIMIT 1)),currencyshiping=shiping,shiping=(shiping*currencycourse) WHERE "
              "COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.' and typeofinvoice in (2,6,10,13) AND "
              "(date,invoicenumber,stockcode) IN (VALUES " + keys + ");");
    };
    auto keyTuple = [&](Rec& r) {
        std::string tuple;
        return FormatString(tuple, "('%s'::timestamp,%s::text,%s::text)", r.D("date"), r.Q("invoiceNumber"),
                            r.Q("stockCode"));
    };
    auto afterInsert = [&](Rec& r, const char* table) {
        remapType(r, table);
        currencySums(table, keyTuple(r));
    };
    auto genType = [](Rec& r) { return r.L("genTypeOfInvoice") == 1 ? 0L : r.L("genTypeOfInvoice"); };
    auto invoiceKey = [](Rec& r) {
        std::string key;
        return FormatString(key, "%s~%s", r.D("date"), r.Q("invoiceNumber"));
    };

    m_importedHeaders.clear();
    Step(60, 7700);
    const std::set<size_t> found = ExistingKeys(
        7700, 3, "invoice", "date = v.c1 AND invoicenumber = v.c2 AND stockcode = v.c3", [&](Rec& r) {
            const std::string tuple = keyTuple(r);
            return tuple.substr(1, tuple.size() - 2);
        });
    std::set<std::string> seen;
    std::string inserted;  // key tuples of the invoices inserted
    size_t ordinal = 0;
    ForEach(7700, [&](Rec& r) {
        const bool exists = found.count(ordinal++) || !seen.insert(invoiceKey(r) + "~" + r.Q("stockCode")).second;
        long user = DocumentStep(exists, r.A("invoiceNumber"), r.Secs("date"), r.DShown("date"), kInvoiceLabel,
                                 r.Dbl("total"), r.L("userCode"));
        if (r.L("payMethod") == 1) {
            m_cashRows.push_back(
                CashDocRow{r.DShown("date"), r.U("invoiceNumber"), r.U("stockCode"), r.U("customerCode")});
            if (m_cashCount > 0) m_cashFilter += ", ";
            m_cashFilter += r.Q("customerCode");
            ++m_cashCount;
        }
        std::string text = r.Q("text");
        long addType = 0;
        const auto marker = text.find(kAddTypeMarker);
        if (marker != std::string::npos) {
            text.erase(marker, sizeof kAddTypeMarker - 1);
            addType = 1;
        }
        WriteRow(
            "INSERT INTO invoice VALUES ",
            FormatString(
                sql,
                "('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',%f,%s,%f,%ld,%ld,'%s',%s,'','',"
                "'%s','',0,0,NULL,%ld)",
                r.D("date"), r.Q("invoiceNumber"), r.Q("stockCode"), r.Q("customerCode"), r.Dbl("discount"),
                r.Dbl("tax"), r.Q("transaction"), r.L("payMethod"), r.L("typeOfInvoice"), text.c_str(), r.Dbl("sum"),
                r.Dbl("shiping"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.L("unlockFields"), genType(r),
                r.D("dateOfInvoice"), r.Dbl("currencyCourse"), r.Q("currencyCode"), r.Dbl("currencyTotal"),
                r.L("statusInv"), user, r.D("toDate"), r.Q("toInvoiceNumber"), r.D("dateOfInvoice"), addType));
        UseUser(user);
        remapType(r, "invoice");
        inserted += (inserted.empty() ? "" : ",") + keyTuple(r);
        const std::string key = invoiceKey(r);
        if (!m_importedHeaders.count(key)) {
            auto ref = std::make_unique<PendingDocRef>();
            ref->date = r.D("date");
            ref->number = r.Q("invoiceNumber");
            ref->third = r.Q("stockCode");
            m_importedHeaders.emplace(key, std::move(ref));
        }
        m_awaitedInvoices.erase(key);
    });
    // One statement for the invoices of the step: each row's own columns decide.
    currencySums("invoice", inserted);

    // Invoices named by the protocol's accounting entries but absent from it.
    if (!m_awaitedInvoices.empty()) {
        for (int n = m_list.GetItemCount(); n > 0; --n) m_list.DeleteItem(n - 1);
        for (const auto& entry : m_awaitedInvoices)
            AddRow(Utf8ToAnsiString(entry.second->number), entry.second->date, kInvoiceLabel, "");
        throw Refusal(RefusalKind::kMissing);
    }

    Step(61, 7715);
    ForEach(7715, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM unpaidinvoices WHERE date = '%s' AND invoicenumber = %s AND stockcode = "
                                "%s;",
                                r.D("date"), r.Q("invoiceNumber"), r.Q("stockCode"))))
            return;
        const long user = MapUser(r.L("userCode"));
        Write(FormatString(
            sql,
            "INSERT INTO unpaidinvoices VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,"
            "'%s',%f,%s,%f,%ld,%ld,'%s',%s,'','','%s');",
            r.D("date"), r.Q("invoiceNumber"), r.Q("stockCode"), r.Q("customerCode"), r.Dbl("discount"), r.Dbl("tax"),
            r.Q("transaction"), r.L("payMethod"), r.L("typeOfInvoice"), r.Q("text"), r.Dbl("sum"), r.Dbl("shiping"),
            r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.L("unlockFields"), genType(r), r.D("dateOfInvoice"),
            r.Dbl("currencyCourse"), r.Q("currencyCode"), r.Dbl("currencyTotal"), r.L("statusInv"), user, r.D("toDate"),
            r.Q("toInvoiceNumber"), r.D("dateOfInvoice")));
        UseUser(user);
        afterInsert(r, "unpaidinvoices");
    });

    // The invoices' deal place and accountable person: one UPDATE for the step, the last record
    // of an invoice winning as when they ran one by one.
    Step(62, 7720);
    std::map<std::string, std::string> additional;  // "date~'number'" -> "(date,number,place,person)"
    ForEach(7720, [&](Rec& r) {
        std::string key;
        FormatString(key, "%s~%s", r.D("date"), r.Q("invoiceNumber"));
        additional[key] = FormatString(sql, "('%s'::timestamp,%s::text,%s::text,%s::text)", r.D("date"),
                                       r.Q("invoiceNumber"), r.Q("dealPlace"), r.Q("MOL"));
    });
    if (!additional.empty()) {
        std::string values;
        for (const auto& a : additional) values += (values.empty() ? "" : ",") + a.second;
        Write("UPDATE invoice SET dealplace=v.c3, mol=v.c4, dateofevent=dateofinvoice FROM (VALUES " + values +
              ") AS v(c1,c2,c3,c4) WHERE invoice.date=v.c1 AND invoice.invoicenumber=v.c2;");
    }

    Step(63, 17720);
    ForEach(17720, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO invoiceFP VALUES ('%s',%s,%f);", r.D("date"), r.Q("invoiceNumber"),
                           r.Dbl("fixedPriceSum")));
    });

    // Items need their header among this protocol's invoices.
    auto headerCheck = [&](Rec& r) {
        if (m_importedHeaders.count(invoiceKey(r))) return;
        AddRow(r.A("invoiceNumber"), r.DShown("date"), kInvoiceLabel, "");
        RefuseWithLastRow(RefusalKind::kMissing);
    };

    m_rowN = 0;
    m_rowM = 0;
    Step(64, 7705);
    // The items' articles that have no accounts get empty ones first: the items' stock types
    // read them, and nothing else of the step changes them.
    std::string articles;
    ForEach(7705, [&](Rec& r) { articles += (articles.empty() ? "(" : ",(") + std::string(r.Q("articleCode")) + ")"; });
    if (!articles.empty())
        Write("INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT DISTINCT a.c,'',0 FROM (VALUES " +
              articles + ") AS a(c) WHERE NOT EXISTS (SELECT 1 FROM articlebills b WHERE b.articlecode = a.c);");
    // The stock type as kStockTypeSubquery gives it (NULL unless the article has both rows),
    // joined once for all rows of a statement instead of a subquery per row.
    const std::string itemHead =
        "INSERT INTO invoiceItem SELECT v.c1::timestamp,v.c2,v.c3,v.c4,v.c5,v.c6,v.c7,v.c8,v.c9,FALSE,CASE WHEN "
        "a.articlecode IS NULL OR ab.articlecode IS NULL THEN NULL WHEN a.typeofitem = -1 THEN -1 WHEN "
        "ab.typeofstockitem IS NULL THEN 0 WHEN a.vat<>0.00 THEN 0 ELSE ab.typeofstockitem END FROM (VALUES ";
    const std::string itemTail =
        ") AS v(c1,c2,c3,c4,c5,c6,c7,c8,c9) LEFT JOIN article a ON a.articlecode = v.c3 LEFT JOIN articlebills ab ON "
        "ab.articlecode = v.c3";
    std::string items;
    int itemCount = 0;
    auto writeItems = [&] {
        if (itemCount == 0) return;
        Write(itemHead + items + itemTail + ";");
        items.clear();
        itemCount = 0;
    };
    ForEach(7705, [&](Rec& r) {
        items += items.empty() ? "" : ",";
        items += FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f,%f,%f)", r.D("date"),
                              r.Q("invoiceNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                              r.Dbl("quantity"), r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("nettoSalePrice"));
        if (++itemCount >= 1000) writeItems();
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
        headerCheck(r);
    });
    writeItems();

    Step(65, 7707);
    ForEach(7707, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO invoiceServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f);",
                           r.D("date"), r.Q("invoiceNumber"), r.Q("articleCode"), r.L("rowNumber"), r.Q("name"),
                           r.Q("measure"), r.Dbl("quantity"), r.Dbl("salePrice"), r.Dbl("vat"),
                           r.Dbl("nettoSalePrice")));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
        headerCheck(r);
    });

    Step(66, 17725);
    ForEach(17725, [&](Rec& r) {
        Write(FormatString(sql, "INSERT INTO invoiceItemFP VALUES ('%s',%s,%s,%s,%ld,%f);", r.D("date"),
                           r.Q("invoiceNumber"), r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                           r.Dbl("fixedPrice")));
        m_rowN = std::max<int32_t>(m_rowN, static_cast<int32_t>(r.L("rowNumber")));
    });

    auto packaging = [&](Rec& r, long rowNumber, long placeholderType, const char* sumColumn) {
        Write(FormatString(
            sql,
            "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',%ld FROM "
            "(SELECT %s EXCEPT SELECT articlecode FROM articlebills) AS t1; INSERT INTO invoiceItem "
            "VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,%f,TRUE,(SELECT CASE WHEN articlebills.typeofstockitem=1 "
            "THEN 1 ELSE 2 END FROM articlebills WHERE articlecode=%s)); UPDATE invoice SET %s = %s + %f "
            "WHERE invoice.date='%s' AND invoice.invoicenumber=%s AND invoice.stockcode=%s;",
            placeholderType, r.Q("articleCode"), r.D("date"), r.Q("invoiceNumber"), r.Q("articleCode"),
            r.Q("stockCode"), rowNumber, r.Dbl("quantity"), r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("nettoSalePrice"),
            r.Q("articleCode"), sumColumn, sumColumn, r.Dbl("quantity") * r.Dbl("nettoSalePrice"), r.D("date"),
            r.Q("invoiceNumber"), r.Q("stockCode")));
    };
    Step(67, 15100);
    ForEach(15100, [&](Rec& r) {
        packaging(r, r.L("rowNumber") + m_rowN, 2, "sumambout");
        m_rowM = std::max<int32_t>(m_rowM, static_cast<int32_t>(r.L("rowNumber")));
        headerCheck(r);
    });
    Step(68, 15103);
    ForEach(15103, [&](Rec& r) {
        // A packaging-in row's placeholder account row gets stock type 0, unlike every other.
        packaging(r, r.L("rowNumber") + m_rowM + m_rowN, 0, "sumambin");
        headerCheck(r);
    });
}

}  // namespace protocol_accept
