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
                           r.Q("vendorCode"), r.Q("name"), r.Q("address"), r.Q("city"), r.Q("posteCode"),
                           r.Q("phone_Fax_telex"), r.Q("bank"), r.Q("bankCode"), r.Q("bankNum"), r.Q("taxCode"),
                           r.Q("bulstatCode"), r.Dbl("tax"), r.Dbl("discount"), r.Dbl("creditLimit"), r.Q("groupCode"),
                           r.Q("bill"), r.L("payMethod")));
    });

    Step(51, 7300);
    ForEach(7300, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM customer WHERE customercode = %s;", r.Q("customerCode")))) return;
        Write(FormatString(sql,
                           "INSERT INTO customer VALUES (%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld,%ld);",
                           r.Q("customerCode"), r.Q("name"), r.Q("address"), r.Q("city"), r.Q("posteCode"),
                           r.Q("phone_Fax_telex"), r.Q("bank"), r.Q("bankCode"), r.Q("bankNum"), r.Q("taxCode"),
                           r.Q("bulstatCode"), r.Dbl("tax"), r.Dbl("discount"), r.Dbl("creditLimit"), r.Q("groupCode"),
                           r.Q("bill"), r.L("payMethod"), r.L("priceLevel")));
    });
}

}  // namespace protocol_accept
