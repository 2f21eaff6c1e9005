// Accounting-entry headers, vendors and customers (steps 49 to 51).
#include <set>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::EntryPartnerSteps() {
    std::string& sql = m_sql;

    m_awaitedInvoices.clear();
    Step(49, 1200);
    const std::set<size_t> found =
        ExistingKeys(1200, 2, "items", "date = v.c1 AND number = v.c2", [&](Rec& r) {
            return FormatString(sql, "'%s'::timestamp,%ld", r.D("date"), r.L("number"));
        });
    std::set<std::string> seen;
    size_t ordinal = 0;
    ForEach(1200, [&](Rec& r) {
        std::string number, entryKey;
        FormatString(number, "%ld", r.L("number"));
        FormatString(entryKey, "%s~%ld", r.D("date"), r.L("number"));
        const bool exists = found.count(ordinal++) || !seen.insert(entryKey).second;
        long user = DocumentStep(exists, number.c_str(), r.Secs("date"), r.DShown("date"), "Счетоводна статия",
                                 r.Dbl("itemSum"), r.L("UserCode"));
        WriteRow("INSERT INTO items VALUES ",
                 FormatString(sql, "('%s',%lu,%s,%lu,%ld,'%s',%s,%s,%f,%ld)", r.D("date"), r.UL("number"),
                              r.Q("folder"), r.UL("archNumber"), r.L("typeOfLinkedDoc"), r.D("dateOfLinkedDoc"),
                              r.Q("numOfLinkedDoc"), r.Q("text"), r.Dbl("itemSum"), user));
        UseUser(user);
        // The entry of a sales invoice: the protocol must carry that invoice.
        if (r.L("typeOfLinkedDoc") != 1) return;
        std::string key;
        FormatString(key, "%s~%s", r.D("dateOfLinkedDoc"), r.Q("numOfLinkedDoc"));
        if (m_awaitedInvoices.count(key)) return;
        auto ref = std::make_unique<PendingDocRef>();
        ref->date = r.DShown("dateOfLinkedDoc");
        ref->number = r.U("numOfLinkedDoc");
        m_awaitedInvoices.emplace(key, std::move(ref));
    });

    Step(50, 7200);
    ForEach(7200, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM vendor WHERE vendorcode = %s;", r.Q("vendorCode")))) return;
        Write(FormatString(sql, "INSERT INTO vendor VALUES (%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld);",
                          r.Q(1), r.Q(2), r.Q(3), r.Q(4), r.Q(5), r.Q(6), r.Q(7), r.Q(8), r.Q(9), r.Q(10), r.Q(11),
                          r.Dbl(12), r.Dbl(13), r.Dbl(14), r.Q(15), r.Q(16), r.L(17)));
    });

    Step(51, 7300);
    ForEach(7300, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM customer WHERE customercode = %s;", r.Q("customerCode")))) return;
        Write(FormatString(sql, "INSERT INTO customer VALUES (%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld,%ld);",
                          r.Q(1), r.Q(2), r.Q(3), r.Q(4), r.Q(5), r.Q(6), r.Q(7), r.Q(8), r.Q(9), r.Q(10), r.Q(11),
                          r.Dbl(12), r.Dbl(13), r.Dbl(14), r.Q(15), r.Q(16), r.L(17), r.L(18)));
    });
}

}  // namespace protocol_accept
