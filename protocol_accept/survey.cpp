// The file read whole before anything is written: numbers that no column can take, the
// documents and entries the file carries, the rows that belong to them, and their dates. Then
// the checks that refuse a file before its first row lands: extra-column records that name
// rows the file does not carry, dependent rows of documents the file lacks, and dated rows in
// a closed period.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "common/codepage.h"
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

// A kind of document that rows belong to: how the file keys it and how the database holds it.
struct Owner {
    const char* kind;       // key of Survey::carried
    const char* label;      // the list's kind label
    const char* target;     // the database table of the document
    const char* condition;  // its key columns against v.c1, v.c2, ...
    int keys;
};

const Owner kEntry = {"entry", "Счетоводна статия", "items", "date = v.c1 AND number = v.c2", 2};
const Owner kPurchase = {"purchase", "Ф-ра покупка", "purchase",
                         "date = v.c1 AND purchasenumber = v.c2 AND stockcode = v.c3", 3};
const Owner kPurchaseByNumber = {"purchase2", "Ф-ра покупка", "purchase", "date = v.c1 AND purchasenumber = v.c2", 2};
const Owner kInvoice = {"invoice", "Ф-ра продажба", "invoice",
                        "date = v.c1 AND invoicenumber = v.c2 AND stockcode = v.c3", 3};
const Owner kInvoiceByNumber = {"invoice2", "Ф-ра продажба", "invoice", "date = v.c1 AND invoicenumber = v.c2", 2};
const Owner kReceipt = {"receipt", "Складова р-ка", "stockreceipt",
                        "date = v.c1 AND stocknumber = v.c2 AND stockcode = v.c3", 3};
const Owner kRequest = {"request", "Складово искане", "request",
                        "date = v.c1 AND requestnumber = v.c2 AND stockcode = v.c3", 3};
const Owner kTransfer = {"transfer", "Пред. сведение", "protocol",
                         "date = v.c1 AND protocolnumber = v.c2 AND fromstockcode = v.c3 AND tostockcode = v.c4", 4};
const Owner kQuery = {"query", "Заявка", "query", "date = v.c1 AND querynumber = v.c2 AND stockcode = v.c3", 3};
const Owner kQueryByNumber = {"query2", "Заявка", "query", "date = v.c1 AND querynumber = v.c2", 2};
const Owner kDayReport = {"dayreport", "Дневен отчет", "dayreport",
                          "date = v.c1 AND dayreportnumber = v.c2 AND stockcode = v.c3", 3};
const Owner kAct = {"act", "Акт за брак", "act", "date = v.c1 AND actnumber = v.c2 AND stockcode = v.c3", 3};
const Owner kPko = {"pko", "ПКО", "pkoleva", "date = v.c1 AND pkonumber = v.c2", 2};
const Owner kRko = {"rko", "РКО", "rkoleva", "date = v.c1 AND rkonumber = v.c2", 2};
// Documents by date, number and stock (empty when the kind has none): what a carried row of
// the incoming-control journal names.
const char kJournalOwners[] = "journal";

// The list's row of a text cut short by a NUL, as the conversion reports clipped texts.
const char kClippedCaption[] = "Съкратен текст: ";

const char kUnpaidPurchaseLabel[] = "Неплатена ф-ра покупка";
const char kUnpaidInvoiceLabel[] = "Неплатена ф-ра продажба";

// The tables whose rows an extra-column record may only set when this file carries them; the
// others of the list are master data, merged as their steps merge them.
const char* const kDocumentTables[] = {
    "invoice",   "unpaidinvoices", "invoiceitem", "invoiceserviceitem", "purchase",          "unpaidpurchases",
    "purchaseitem", "purchaseserviceitem", "stockreceipt", "stockitem", "requestitem",      "protocolitem",
    "query",     "queryitem",      "queryserviceitem", "dayreport",     "dayreportitem",     "dayreportserviceitem",
    "actitem"};

// A row that belongs to a document: the document's key, whether the file must carry the
// document (or else only the database must lack it), and what the list shows for it.
struct Dependent {
    const Owner* owner;
    std::string key;    // as Survey::carried keys it
    std::string tuple;  // the key for the database, quoted and cast
    bool strict;
    ListRow row;
};

// A dated row: its date and what the list shows when it lies in a closed period (the row of
// its document when the file carries that).
struct Dated {
    uint32_t date;
    ListRow row;
    const Owner* owner;  // null: the row is a document of its own
    std::string key;
};

std::string Sep(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\x1f" : "") + parts[i];
    return out;
}

class Surveyor {
public:
    explicit Surveyor(Importer& im) : m_im(im), m_s(im.m_survey) {}

    void Run();
    void Check();

private:
    ListRow Row(Rec& r, const char* number, const char* date, const char* label, double amount, bool withAmount = true) {
        return ListRow{r.A(number), r.DShown(date), label, withAmount ? m_im.Amount(amount) : std::string()};
    }
    ListRow RowOf(Rec& r, const Owner& o, const char* number, const char* date = "date") {
        return ListRow{r.A(number), r.DShown(date), o.label, std::string()};
    }
    // A document of the file: carried under its key, dated, and a possible owner of journal rows.
    void Carry(const Owner* o, const std::string& key, const ListRow& row, uint32_t date) {
        if (o) m_s.carried[o->kind].emplace(key, row);
        Date(date, [&] { return row; }, nullptr, std::string());
    }
    // Only the earliest dated row is ever shown (of equal dates the first read): the others
    // are not kept, and their list rows not made.
    template <typename RowOfDate>
    void Date(uint32_t date, RowOfDate row, const Owner* owner, const std::string& key) {
        if (m_dated && date >= m_earliest.date) return;
        m_earliest = Dated{date, row(), owner, key};
        m_dated = true;
    }
    // A row of a document as the one before it (the rows of a document follow each other):
    // it adds nothing to what Check finds, and would show the same list row.
    bool SameAsLast(const Owner& o, const std::string& key, bool strict) const {
        if (m_dependents.empty()) return false;
        const Dependent& last = m_dependents.back();
        return last.owner == &o && last.strict == strict && last.key == key;
    }
    void Journal(Rec& r, const char* date, const char* number, const char* stock) {
        m_s.carried[kJournalOwners].emplace(Sep({r.D(date), r.U(number), stock ? r.U(stock) : ""}), ListRow{});
    }
    // tuple: makes the key for the database, only for a row unlike the one before.
    template <typename TupleOf>
    void Depend(Rec& r, const Owner& o, const std::string& key, TupleOf tuple, bool strict, const char* number,
                const char* date = "date", bool dated = true) {
        if (!SameAsLast(o, key, strict))
            m_dependents.push_back(Dependent{&o, key, tuple(), strict, RowOf(r, o, number, date)});
        if (dated) Date(r.Secs(date), [&] { return RowOf(r, o, number, date); }, &o, key);
    }
    void Carries(const char* table, std::vector<std::string> key) { m_s.rows[table].insert(std::move(key)); }
    static std::string Tuple2(Rec& r, const char* number, const char* date = "date") {
        std::string t;
        return FormatString(t, "'%s'::timestamp,%s::text", r.D(date), r.Q(number));
    }
    static std::string Key2(Rec& r, const char* number, const char* date = "date") {
        return std::string(r.D(date)) + "~" + r.Q(number);
    }
    static std::string Row3(Rec& r, const char* number) {
        return std::string(r.D("date")) + "~" + r.Q(number) + "~" + r.Q("stockCode");
    }
    // N of a goods document: its highest ordinary, service or fixed-price row. A purchase and
    // an invoice may share date, number and stock: the maps are keyed by the number's field too.
    long PackN(Rec& r, const char* number) {
        long n = 0;
        auto a = m_n3.find(number + Row3(r, number));
        if (a != m_n3.end()) n = a->second;
        auto b = m_n2.find(number + Key2(r, number));
        if (b != m_n2.end()) n = std::max(n, b->second);
        return n;
    }
    void Goods(int16_t table, Rec& r);
    void Handle(int16_t table, Rec& r);

    Importer& m_im;
    Survey& m_s;
    std::vector<Dependent> m_dependents;
    bool m_dated = false;  // m_earliest holds a row
    Dated m_earliest;
    std::map<std::string, ListRow> m_awaited;  // invoices named by entries: "date~'number'"
    std::map<std::string, long> m_n3, m_n2;    // highest item rows by document and by date+number
};

// Items of purchases and sales invoices.
void Surveyor::Goods(int16_t table, Rec& r) {
    const bool purchase = table == 7405 || table == 7407 || table == 17425 || table == 15000 || table == 15003;
    const char* number = purchase ? "purchaseNumber" : "invoiceNumber";
    const char* items = purchase ? "purchaseitem" : "invoiceitem";
    const Owner& byStock = purchase ? kPurchase : kInvoice;
    const Owner& byNumber = purchase ? kPurchaseByNumber : kInvoiceByNumber;
    // The sales-invoice items need their invoice in the file; the purchase rows, like the
    // fixed-price rows of invoices, only a document the database lacks when the file does.
    const bool strict = !purchase && table != 17725;
    const long row = r.L("rowNumber");
    switch (table) {
        case 7405:
        case 7705:
        case 17425:
        case 17725: {
            long& n = m_n3[number + Row3(r, number)];
            n = std::max(n, row);
            if (table == 7405 || table == 7705) Carries(items, {r.D("date"), r.U(number), r.U("stockCode"), r.U("articleCode"), std::to_string(row)});
            if (strict) Depend(r, byNumber, Key2(r, number), [&] { return Tuple2(r, number); }, true, number);
            else Depend(r, byStock, Row3(r, number), [&] { return DocumentTuple(r, number); }, false, number);
            return;
        }
        case 7407:
        case 7707: {
            long& n = m_n2[number + Key2(r, number)];
            n = std::max(n, row);
            Carries(purchase ? "purchaseserviceitem" : "invoiceserviceitem",
                  {r.D("date"), r.U(number), r.U("articleCode"), std::to_string(row)});
            Depend(r, byNumber, Key2(r, number), [&] { return Tuple2(r, number); }, strict, number);
            return;
        }
        default: {
            // Packaging rows: stored less N (out) or less M and N (in), per document.
            const std::string doc = GoodsKey(r, number);
            const long n = PackN(r, number);
            long stored = row + n;
            if (table == 15000 || table == 15100) {
                long& m = m_s.packM[doc];
                m = std::max(m, row);
            } else {
                stored += m_s.packM[doc];
            }
            m_s.packN[doc] = n;
            Carries(items, {r.D("date"), r.U(number), r.U("stockCode"), r.U("articleCode"), std::to_string(stored)});
            if (strict) Depend(r, byNumber, Key2(r, number), [&] { return Tuple2(r, number); }, true, number);
            else Depend(r, byStock, Row3(r, number), [&] { return DocumentTuple(r, number); }, false, number);
        }
    }
}

void Surveyor::Handle(int16_t table, Rec& r) {
    switch (table) {
        case 1205:
        case 1210:
        case 1211:
        case 1212: {
            // Journal and analytic rows: only with their entry. The opening entry (1904, number
            // 0) is the accounts' opening balances, which a settings export carries without it:
            // set-up, kept where the database has it and where a closing fixed it.
            if (r.Secs("date") == 0 && r.UL("number") == 0) return;
            std::string key, tuple, number;
            FormatString(key, "%s~%lu", r.D("date"), r.UL("number"));
            FormatString(number, "%lu", r.UL("number"));
            if (!SameAsLast(kEntry, key, true)) {
                FormatString(tuple, "'%s'::timestamp,%lu::bigint", r.D("date"), r.UL("number"));
                m_dependents.push_back(Dependent{&kEntry, key, tuple, true,
                                                 ListRow{number, r.DShown("date"), kEntry.label, ""}});
            }
            Date(r.Secs("date"), [&] { return ListRow{number, r.DShown("date"), kEntry.label, ""}; }, &kEntry, key);
            return;
        }
        case 1200: {
            std::string key, number;
            FormatString(key, "%s~%lu", r.D("date"), r.UL("number"));
            FormatString(number, "%lu", r.UL("number"));
            Carry(&kEntry, key, ListRow{number, r.DShown("date"), kEntry.label, m_im.Amount(r.Dbl("itemSum"))},
                  r.Secs("date"));
            m_s.carried[kJournalOwners].emplace(Sep({r.D("date"), number, ""}), ListRow{});
            if (r.L("typeOfLinkedDoc") == 1)
                m_awaited.emplace(Key2(r, "numOfLinkedDoc", "dateOfLinkedDoc"),
                                  ListRow{r.A("numOfLinkedDoc"), r.DShown("dateOfLinkedDoc"), kInvoice.label, ""});
            return;
        }
        case 23125:
        case 23260:
            Carry(nullptr, "", Row(r, "Номер", "Дата", table == 23125 ? "ПКО във валута" : "РКО във валута",
                                   r.Dbl("Сума в лева")),
                  r.Secs("Дата"));
            Journal(r, "Дата", "Номер", nullptr);
            return;
        case 23168:
        case 23228:
            Carry(nullptr, "", Row(r, "numbOfdoc", "dateOfDoc", table == 23168 ? "Др. пост. във валута" : "Др. плащ. във валута",
                                   r.Dbl("valQty") * r.Dbl("rate")),
                  r.Secs("dateOfDoc"));
            Journal(r, "dateOfDoc", "numbOfdoc", nullptr);
            return;
        case 23550:
            Carry(&kPko, Key2(r, "pkoNumber", "pkoDate"), Row(r, "pkoNumber", "pkoDate", kPko.label, r.Dbl("theSum")),
                  r.Secs("pkoDate"));
            Journal(r, "pkoDate", "pkoNumber", nullptr);
            return;
        case 23600:
            Carry(&kRko, Key2(r, "rkoNumber", "rkoDate"), Row(r, "rkoNumber", "rkoDate", kRko.label, r.Dbl("theSum")),
                  r.Secs("rkoDate"));
            Journal(r, "rkoDate", "rkoNumber", nullptr);
            return;
        case 23560:
        case 23610: {
            const bool pko = table == 23560;
            const char* number = pko ? "ПКО номер" : "РКО номер";
            const char* date = pko ? "ПКО дата" : "РКО дата";
            Depend(r, pko ? kPko : kRko, Key2(r, number, date), [&] { return Tuple2(r, number, date); }, false, number, date);
            return;
        }
        case 7400:
        case 7700:
        case 7415:
        case 7715: {
            const bool purchase = table == 7400 || table == 7415;
            const bool unpaid = table == 7415 || table == 7715;
            const char* number = purchase ? "purchaseNumber" : "invoiceNumber";
            const char* label = unpaid ? (purchase ? kUnpaidPurchaseLabel : kUnpaidInvoiceLabel)
                                       : (purchase ? kPurchase.label : kInvoice.label);
            const ListRow row = Row(r, number, "date", label, r.Dbl("total"));
            if (unpaid) {
                Carry(nullptr, "", row, r.Secs("date"));
            } else {
                Carry(purchase ? &kPurchase : &kInvoice, Row3(r, number), row, r.Secs("date"));
                m_s.carried[purchase ? kPurchaseByNumber.kind : kInvoiceByNumber.kind].emplace(Key2(r, number), row);
            }
            Journal(r, "date", number, "stockCode");
            Carries(purchase ? (unpaid ? "unpaidpurchases" : "purchase") : (unpaid ? "unpaidinvoices" : "invoice"),
                  {r.D("date"), r.U(number), r.U("stockCode")});
            if (table == 7700) {
                // An entry names its invoice by the invoice's date or by its own invoice date.
                m_awaited.erase(Key2(r, number));
                m_awaited.erase(Key2(r, number, "dateOfInvoice"));
            }
            return;
        }
        case 7420:
        case 7720:
        case 17720: {
            const bool purchase = table == 7420;
            const char* number = purchase ? "purchaseNumber" : "invoiceNumber";
            const Owner& o = purchase ? kPurchaseByNumber : kInvoiceByNumber;
            Depend(r, o, Key2(r, number), [&] { return Tuple2(r, number); }, false, number, "date", table == 17720);
            return;
        }
        case 7405:
        case 7407:
        case 17425:
        case 15000:
        case 15003:
        case 7705:
        case 7707:
        case 17725:
        case 15100:
        case 15103:
            Goods(table, r);
            return;
        default:
            break;
    }

    // Stock documents, orders and day reports: header and item tables.
    struct GoodsDoc {
        int16_t header, item, service;
        const Owner* owner;
        const Owner* byNumber;  // of the service items, which have no stock code
        const char* number;
        const char* amount;
        const char* headerTable;
        const char* itemTable;
        const char* serviceTable;
    };
    static const GoodsDoc kDocs[] = {
        {8300, 8305, 0, &kReceipt, nullptr, "stockNumber", "sum", "stockreceipt", "stockitem", nullptr},
        {8400, 8405, 0, &kRequest, nullptr, "requestNumber", "sum", nullptr, "requestitem", nullptr},
        {9000, 9005, 9007, &kQuery, &kQueryByNumber, "queryNumber", "total", "query", "queryitem", "queryserviceitem"},
        {10000, 10005, 10007, &kDayReport, nullptr, "dayReportNumber", "total", "dayreport", "dayreportitem",
         "dayreportserviceitem"},
        {11700, 11705, 0, &kAct, nullptr, "actNumber", "total", nullptr, "actitem", nullptr},
    };
    for (const GoodsDoc& d : kDocs) {
        if (table == d.header) {
            Carry(d.owner, Row3(r, d.number), Row(r, d.number, "date", d.owner->label, r.Dbl(d.amount)), r.Secs("date"));
            if (d.byNumber) m_s.carried[d.byNumber->kind].emplace(Key2(r, d.number), ListRow{});
            Journal(r, "date", d.number, "stockCode");
            if (d.headerTable) Carries(d.headerTable, {r.D("date"), r.U(d.number), r.U("stockCode")});
            return;
        }
        if (table == d.item) {
            Carries(d.itemTable, {r.D("date"), r.U(d.number), r.U("stockCode"), r.U("articleCode"), std::to_string(r.L("rowNumber"))});
            Depend(r, *d.owner, Row3(r, d.number), [&] { return DocumentTuple(r, d.number); }, false, d.number);
            return;
        }
        if (table == d.service && d.service) {
            Carries(d.serviceTable, {r.D("date"), r.U(d.number), r.U("articleCode"), std::to_string(r.L("rowNumber"))});
            if (d.byNumber)
                Depend(r, *d.byNumber, Key2(r, d.number), [&] { return Tuple2(r, d.number); }, false, d.number);
            else
                Depend(r, *d.owner, Row3(r, d.number), [&] { return DocumentTuple(r, d.number); }, false, d.number);
            return;
        }
    }

    switch (table) {
        case 8700: {
            std::string key;
            FormatString(key, "%s~%s~%s~%s", r.D("date"), r.Q("protocolNumber"), r.Q("fromStockCode"), r.Q("toStockCode"));
            Carry(&kTransfer, key, Row(r, "protocolNumber", "date", kTransfer.label, r.Dbl("sum")), r.Secs("date"));
            Journal(r, "date", "protocolNumber", "fromStockCode");
            return;
        }
        case 8705: {
            std::string key;
            FormatString(key, "%s~%s~%s~%s", r.D("date"), r.Q("protocolNumber"), r.Q("fromStockCode"), r.Q("toStockCode"));
            Carries("protocolitem", {r.D("date"), r.U("protocolNumber"), r.U("fromStockCode"), r.U("toStockCode"),
                                   r.U("articleCode"), std::to_string(r.L("rowNumber"))});
            Depend(
                r, kTransfer, key,
                [&] {
                    std::string tuple;
                    return FormatString(tuple, "'%s'::timestamp,%s::text,%s::text,%s::text", r.D("date"),
                                        r.Q("protocolNumber"), r.Q("fromStockCode"), r.Q("toStockCode"));
                },
                true, "protocolNumber");
            return;
        }
        default:
            break;
    }

    // Bank documents and payment allocations: documents of their own, dated by the bank
    // document's date.
    struct BankDoc {
        int16_t table;
        const char* number;
        const char* date;
        const char* label;
        const char* amount;
    };
    static const BankDoc kBank[] = {
        {23115, "numbOfdoc", "dateOfDoc", "Пост. във вал.", nullptr},
        {23120, "numbOfdoc", "dateOfDoc", "Плащане във вал.", nullptr},
        {23170, "numbBankBord", "dateBankBord", "Вал. постъпление", "sumAllocLv"},
        {23230, "numbBankBord", "dateBankBord", "Вал. плащане", "sumAllocLv"},
        {24060, "numbBankBord", "dateBankBord", "Постъпл. в лева", "sumAllocLv"},
        {24030, "numbOfdoc", "dateOfDoc", "Пост. в лева", "Allleva"},
        {24260, "numbPaidOrder", "datePaidOrder", "Плащане в лева", "sumAllocLv"},
        {24230, "numbOfdoc", "dateOfDoc", "Плащане в лева", "Allleva"},
    };
    for (const BankDoc& b : kBank) {
        if (table != b.table) continue;
        const double amount = b.amount ? r.Dbl(b.amount) : r.Dbl("valQty") * r.Dbl("rate");
        Carry(nullptr, "", Row(r, b.number, b.date, b.label, amount), r.Secs(b.date));
        Journal(r, b.date, b.number, nullptr);
    }
}

void Surveyor::Run() {
    for (int16_t table : kProtocolTables) {
        // The extra-column records were read, and their values looked at, before the survey:
        // a large table not read twice.
        if (table == 3050) {
            for (const ListRow& row : m_im.m_extraSurvey.rows) m_im.AddRow(row);
            if (m_im.m_extraSurvey.refusal) std::rethrow_exception(m_im.m_extraSurvey.refusal);
            continue;
        }
        m_im.ForEach(
            table,
            [&](Rec& r) {
                m_im.SurveyValues(table, r, nullptr);
                Handle(table, r);
            },
            TableAccess::kReadOnly);
    }
}

void Surveyor::Check() {
    // Entries of sales invoices the file lacks.
    if (!m_awaited.empty()) {
        for (int n = m_im.m_list.GetItemCount(); n > 0; --n) m_im.m_list.DeleteItem(n - 1);
        for (const auto& a : m_awaited) m_im.AddRow(a.second);
        throw Refusal(RefusalKind::kMissing);
    }
    // Rows of documents the file lacks: refused when the file must carry the document, or
    // when this database holds it (they would be added to it).
    std::map<const Owner*, std::vector<const Dependent*>> orphans;
    for (const Dependent& d : m_dependents) {
        if (m_s.carried[d.owner->kind].count(d.key)) continue;
        if (d.strict) m_im.RefuseWith(d.row, RefusalKind::kMissing);
        orphans[d.owner].push_back(&d);
    }
    for (const auto& o : orphans) {
        std::vector<std::string> tuples;
        for (const Dependent* d : o.second) tuples.push_back(d->tuple);
        const std::set<size_t> found = m_im.ExistingTuples(tuples, o.first->keys, o.first->target, o.first->condition);
        if (!found.empty()) m_im.RefuseWith(o.second[*found.begin()]->row, RefusalKind::kMissing);
    }
    // The earliest dated row; of equal dates the first read. Its document is shown.
    if (!m_dated) return;
    const Dated* earliest = &m_earliest;
    if (!m_im.Closed(earliest->date)) return;
    ListRow row = earliest->row;
    if (earliest->owner) {
        auto it = m_s.carried[earliest->owner->kind].find(earliest->key);
        if (it != m_s.carried[earliest->owner->kind].end() && it->second.label[0]) row = it->second;
    }
    m_im.RefuseWith(row, RefusalKind::kInClosedPeriod);
}

}  // namespace

void Importer::SurveyValues(int16_t table, Rec& r, std::vector<ListRow>* cut) {
    // No column takes these; in a statement they were read as names of columns.
    const RecordLayout& layout = r.Layout();
    for (int f = 1; f <= layout.FieldCount(); ++f) {
        if (layout.Field(f).type != kFieldDouble || std::isfinite(r.Dbl(f))) continue;
        throw BadValue(table, AnsiToUtf8String(LoadFileDescriptor(table).name), m_context.record, RecordName(table, r),
                       layout.Field(f).nameUtf8, std::isnan(r.Dbl(f)) ? "NaN" : "безкрайност");
    }
    // A length byte past its field: what follows the text would be stored as its end.
    for (const ClippedField& c : *m_clipped) {
        // The options' reserved text is one counted string from the field before it on.
        if (table == 2300 && c.name == "reserved") continue;
        throw BadValue(table, AnsiToUtf8String(LoadFileDescriptor(table).name), m_context.record, RecordName(table, r),
                       c.name,
                       "дължина " + std::to_string(c.storedLength) + " в поле от " + std::to_string(c.capacity) +
                           " байта: повреден текст");
    }
    // A NUL inside a text ends it: the rest is not stored, and the list says so.
    for (int f = 1; f <= layout.FieldCount(); ++f) {
        const FieldDescriptor& d = layout.Field(f);
        if (d.type != kFieldPString || (table == 2300 && d.nameUtf8 == "reserved")) continue;
        const unsigned char* p = r.Raw(f);
        const void* nul = std::memchr(p + 1, 0, p[0]);
        if (!nul) continue;
        const long kept = static_cast<long>(static_cast<const unsigned char*>(nul) - (p + 1));
        const ListRow row{"", "",
                          Keep(kClippedCaption + TableText(table) + ", " + RecordName(table, r) + ", поле " + d.nameUtf8 +
                               ": дължина " + std::to_string(p[0]) + ", запазени " + std::to_string(kept) + " знака"),
                          ""};
        if (cut)
            cut->push_back(row);
        else
            AddRow(row);
    }
}

bool IsDocumentTable(const std::string& table) {
    return std::find_if(std::begin(kDocumentTables), std::end(kDocumentTables),
                        [&](const char* t) { return table == t; }) != std::end(kDocumentTables);
}

void Importer::SurveyFile() {
    Surveyor surveyor(*this);
    surveyor.Run();
    // Extra-column records set only rows the file carries, in the document tables; carried
    // journal rows belong to a document of the file.
    const protocol_columns::Table* lastTable = nullptr;
    const std::unordered_set<std::vector<std::string>, Survey::KeyHash>* carried = nullptr;
    for (const ExtraValue& v : m_extraValues) {
        if (v.table != lastTable) {
            lastTable = v.table;
            carried = IsDocumentTable(v.table->name) ? &m_survey.rows[v.table->name] : nullptr;
        }
        if (!carried || carried->count(v.key)) continue;
        const std::string table = v.table->name;
        std::string keyText;
        for (size_t k = 0; k < v.key.size(); ++k) keyText += (k ? ", " : "") + std::string(v.table->key[k]) + " = " + v.key[k];
        throw UnsafeRecord(v.recordKey, "посочва ред от " + table + " (" + keyText + "), който протоколът не носи");
    }
    for (const CarriedRow& row : m_carriedRows) {
        std::string date, number, stock;
        for (size_t i = 0; i < row.columns.size(); ++i) {
            // To the second, the unit the document's own date travels in.
            if (row.columns[i] == "date" && !row.nulls[i] && NormaliseLiteral("timestamp", row.values[i], date))
                date = date.substr(0, 19);
            if (row.columns[i] == "purchasenumber") number = row.nulls[i] ? "" : row.values[i];
            if (row.columns[i] == "stockcode") stock = row.nulls[i] ? "" : row.values[i];
        }
        if (!m_survey.carried[kJournalOwners].count(Sep({date, number, stock})))
            throw UnsafeRecord(row.recordKey, "редът от дневника на входящия контрол посочва документ " + number + " от " +
                                                  date + ", който протоколът не носи");
    }
    surveyor.Check();
}

}  // namespace protocol_accept
