// Sales invoices with their items and packaging rows (steps 60 to 68).
#include <set>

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

// Foreign-currency invoices keep their sums in the currency too.
const char kCurrencySums[] =
    "currencysum=round((sum/currencycourse),((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) UNION ALL "
    "(SELECT 2) LIMIT 1)),currencyshiping=shiping,shiping=(shiping*currencycourse)";
const char kCurrencyRows[] =
    "COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.' and typeofinvoice in (2,6,10,13)";

const GoodsTables kInvoiceTables = {"invoice",     "invoicenumber", "invoiceNumber",  7705, 7707, 17725, 15100,
                                    15103,         "invoiceItem",   "salePrice",      "nettoSalePrice",
                                    // A packaging-in row's bare accounts row gets stock type 0, unlike every other.
                                    0};

}  // namespace

void Importer::InvoiceSteps() {
    std::string& sql = m_sql;
    const auto keyTuple = [](Rec& r) { return DocumentTuple(r, "invoiceNumber"); };
    // The columns a sales invoice and its unpaid copy share, up to the other invoice's number
    // (25; deal place, person and event date follow); text: quoted.
    const auto header = [&](Rec& r, const char* text, long user) {
        // Type 1 of the old program is 0 here.
        const long genType = r.L("genTypeOfInvoice") == 1 ? 0 : r.L("genTypeOfInvoice");
        return FormatString(sql, "('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',%f,%s,%f,%ld,%ld,'%s',%s",
                            r.D("date"), r.Q("invoiceNumber"), r.Q("stockCode"), r.Q("customerCode"), r.Dbl("discount"),
                            r.Dbl("tax"), r.Q("transaction"), r.L("payMethod"), r.L("typeOfInvoice"), text, r.Dbl("sum"),
                            r.Dbl("shiping"), r.Dbl("akciz"), r.Dbl("vat"), r.Dbl("total"), r.L("unlockFields"), genType,
                            r.D("dateOfInvoice"), r.Dbl("currencyCourse"), r.Q("currencyCode"), r.Dbl("currencyTotal"),
                            r.L("statusInv"), user, r.D("toDate"), r.Q("toInvoiceNumber"));
    };
    // Extra columns a header takes as it is inserted. No statement before the pass reads or
    // writes these: the currency sums are computed only for headers without the file's
    // currency sums or addition type (levaShipping below), so a header with either keeps them.
    const unsigned invoiceFree = ListColumns("invoice", {"osnovanie", "ipaydays", "addtype", "col8type", "paymentdate",
                                                         "paymentnumber", "currencysum", "currencyshiping"});
    const unsigned unpaidFree = ListColumns("unpaidinvoices", {"ipaydays", "addtype", "col8type", "paymentdate",
                                                               "paymentnumber", "currencysum", "currencyshiping"});
    // A header whose old type code is remapped gets its sub-type and VAT date from the remap
    // after the INSERT: only the others take them. Deal place, person and event date only when
    // the additional data went into the INSERT as well, so that no UPDATE of it follows.
    const auto remapped = [](Rec& r) {
        for (const TypeRemap& m : kInvoiceRemap)
            if (m.oldCode == r.L("genTypeOfInvoice")) return true;
        return false;
    };
    const auto extraColumns = [&](Rec& r, const char* table, unsigned free) {
        unsigned columns = free;
        if (!remapped(r)) columns |= ListColumns(table, {"subgentype", "vatdate"});
        if (m_additionalRead) columns |= ListColumns(table, {"dealplace", "mol", "dateofevent"});
        return columns;
    };
    const auto headerKey = [](Rec& r) {
        return std::vector<std::string>{r.D("date"), r.U("invoiceNumber"), r.U("stockCode")};
    };
    // Invoices of this system's writer carry their shipping in leva, as the database held it:
    // it is not turned into leva a second time, and the currency sums stay as the file sets
    // them (NULL when it sets none). The writer always sends their addition type; files of the
    // old generation, which carry the shipping in currency, have no extra columns.
    std::set<std::vector<std::string>> levaShipping;
    for (const ExtraValue& v : m_extraValues) {
        const std::string column = v.column->name;
        if (column == "addtype" || column == "currencysum" || column == "currencyshiping")
            levaShipping.insert({v.table->name, v.key[0], v.key[1], v.key[2]});
    }
    std::string remaps, keys;
    const auto remember = [&](Rec& r, const char* table) {
        for (const TypeRemap& m : kInvoiceRemap) {
            if (m.oldCode != r.L("genTypeOfInvoice")) continue;
            std::string remap;
            remaps += (remaps.empty() ? "(" : ",(") + keyTuple(r) + FormatString(remap, ",%ld,'%s')", m.newCode, m.subType);
        }
        if (!levaShipping.count({table, r.D("date"), r.U("invoiceNumber"), r.U("stockCode")}))
            keys += (keys.empty() ? "(" : ",(") + keyTuple(r) + ")";
    };
    const auto followUps = [&](const char* table) {
        TradeFollowUps(TradeUpdates{table, "invoicenumber", "dateofinvoice", kCurrencySums, kCurrencyRows}, remaps, keys);
        remaps.clear();
        keys.clear();
    };

    // The items' invoices, and the invoices the entries name, were checked against the file
    // before anything was written.
    ReadAdditionalData(7720, kInvoiceTables);
    Step(60, 7700);
    Keyed(7700, 3, "invoice", "date = v.c1 AND invoicenumber = v.c2 AND stockcode = v.c3", keyTuple,
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("invoiceNumber"), r.DShown("date"), kInvoiceLabel,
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
              const auto* additional = AdditionalData(r, "invoiceNumber");
              WriteHeaderRow("INSERT INTO invoice VALUES ", "invoice", header(r, text.c_str(), user), 25,
                             {{"dealplace", additional ? additional->first : "''"},
                              {"mol", additional ? additional->second : "''"},
                              {"dateofevent", "'" + std::string(r.D("dateOfInvoice")) + "'"},
                              {"osnovanie", "''"},
                              {"sumambout", "0"},
                              {"sumambin", "0"},
                              {"ipaydays", "NULL"},
                              {"addtype", std::to_string(addType)}},
                             headerKey(r), extraColumns(r, "invoice", invoiceFree));
              UseUser(user);
              remember(r, "invoice");
          });
    followUps("invoice");

    // An unpaid copy that is there already stays as it is.
    Step(61, 7715);
    Keyed(7715, 3, "unpaidinvoices", "date = v.c1 AND invoicenumber = v.c2 AND stockcode = v.c3", keyTuple,
          [&](Rec& r, bool exists) {
              if (exists) return;
              const long user = MapUser(r.L("userCode"));
              WriteHeaderRow("INSERT INTO unpaidinvoices VALUES ", "unpaidinvoices", header(r, r.Q("text"), user), 25,
                             {{"dealplace", "''"},
                              {"mol", "''"},
                              {"dateofevent", "'" + std::string(r.D("dateOfInvoice")) + "'"}},
                             headerKey(r), extraColumns(r, "unpaidinvoices", unpaidFree));
              UseUser(user);
              remember(r, "unpaidinvoices");
          });
    followUps("unpaidinvoices");

    AdditionalDataStep(62, 7720, kInvoiceTables, "dateofinvoice");

    Step(63, 17720);
    ForEach(17720, [&](Rec& r) {
        WriteRow("INSERT INTO invoiceFP VALUES ",
                 FormatString(sql, "('%s',%s,%f)", r.D("date"), r.Q("invoiceNumber"), r.Dbl("fixedPriceSum")));
    });

    GoodsItemSteps(64, kInvoiceTables, [&](Rec& r) {
        WriteRow("INSERT INTO invoiceServiceItem VALUES ",
                 FormatString(sql, "('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f)", r.D("date"), r.Q("invoiceNumber"),
                              r.Q("articleCode"), r.L("rowNumber"), r.Q("name"), r.Q("measure"), r.Dbl("quantity"),
                              r.Dbl("salePrice"), r.Dbl("vat"), r.Dbl("nettoSalePrice")));
    });
}

}  // namespace protocol_accept
