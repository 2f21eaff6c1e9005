// Accounting-entry headers, vendors and customers (steps 49 to 51).

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

// Each step pairs a key callback, whose tuple Keyed matches as v.c1, v.c2 against the table, with
// a row callback told whether that key is already stored. Keys are formatted in t and rows in
// m_sql, so building one never overwrites the other.
void Importer::EntryPartnerSteps() {
    std::string& sql = m_sql;
    std::string t;

    // The invoices the entries name were checked against the file before anything was written.
    Step(49, 1200);
    // The timestamp cast is needed because PostgreSQL types a bare quoted literal in a VALUES list
    // as text, which does not compare with a timestamp.
    Keyed(1200, 2, "items", "date = v.c1 AND number = v.c2",
          [&](Rec& r) { return FormatString(t, "'%s'::timestamp,%lu", r.D("date"), r.UL("number")); },
          [&](Rec& r, bool exists) {
              // DocumentStep wants the number as text and returns the user that fills the row's
              // last column, so it has to run before the row is formatted. The exists flag goes to
              // it alone: the INSERT below is written either way.
              std::string number;
              FormatString(number, "%lu", r.UL("number"));
              long user = DocumentStep(exists, number.c_str(), r.DShown("date"), "Счетоводна статия",
                                       r.Dbl("itemSum"), r.L("UserCode"));
              WriteRow("INSERT INTO items VALUES ",
                       FormatString(sql, "('%s',%lu,%s,%lu,%ld,'%s',%s,%s,%f,%ld)", r.D("date"), r.UL("number"),
                                    r.Q("folder"), r.UL("archNumber"), r.L("typeOfLinkedDoc"), r.D("dateOfLinkedDoc"),
                                    r.Q("numOfLinkedDoc"), r.Q("text"), r.Dbl("itemSum"), user));
              UseUser(user);
          });

    Step(50, 7200);
    Keyed(7200, 1, "vendor", "vendorcode = v.c1", [&](Rec& r) { return FormatString(t, "%s::text", r.Q("vendorCode")); },
          [&](Rec& r, bool exists) {
              // A vendor already stored keeps all its data; the file's differing name or credit
              // limit is ignored.
              if (exists) return;
              WriteRow("INSERT INTO vendor VALUES ",
                       FormatString(sql, "(%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld)", r.Q("vendorCode"),
                                    r.Q("name"), r.Q("address"), r.Q("city"), r.Q("posteCode"), r.Q("phone_Fax_telex"),
                                    r.Q("bank"), r.Q("bankCode"), r.Q("bankNum"), r.Q("taxCode"), r.Q("bulstatCode"),
                                    r.Dbl("tax"), r.Dbl("discount"), r.Dbl("creditLimit"), r.Q("groupCode"), r.Q("bill"),
                                    r.L("payMethod")));
          });

    Step(51, 7300);
    Keyed(7300, 1, "customer", "customercode = v.c1",
          [&](Rec& r) { return FormatString(t, "%s::text", r.Q("customerCode")); },
          [&](Rec& r, bool exists) {
              if (exists) return;
              // The INSERT names no columns, so the values must follow the table's own order: the
              // vendor's 17 values, then priceLevel as the 18th.
              WriteRow("INSERT INTO customer VALUES ",
                       FormatString(sql, "(%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld,%ld)",
                                    r.Q("customerCode"), r.Q("name"), r.Q("address"), r.Q("city"), r.Q("posteCode"),
                                    r.Q("phone_Fax_telex"), r.Q("bank"), r.Q("bankCode"), r.Q("bankNum"),
                                    r.Q("taxCode"), r.Q("bulstatCode"), r.Dbl("tax"), r.Dbl("discount"),
                                    r.Dbl("creditLimit"), r.Q("groupCode"), r.Q("bill"), r.L("payMethod"),
                                    r.L("priceLevel")));
          });
}

}  // namespace protocol_accept
