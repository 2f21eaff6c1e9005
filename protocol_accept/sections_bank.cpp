// Currency and bank documents and their payment allocations (steps 83 to 90). Every record is
// a document of its own: listed, and refused as "duplicate" when it exists.
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

// Loads bank documents and payment allocations in step order, 83 to 90, writing one row per
// accepted record. Keyed ties the work together: one lambda builds a record's key as a SQL tuple,
// the condition compares it with the target table, and a second lambda gets the record and whether
// it was found. That second lambda passes the flag to DocumentStep, writes the row under the user
// DocumentStep returns, then calls UseUser. The lambdas share two buffers, t for keys and m_sql
// for rows, so formatting a key never overwrites a row.
void Importer::BankDocSteps() {
    std::string& sql = m_sql;
    std::string t;

    // Bank documents in currency: partner, date, transaction, currency, number, type, ...
    struct CurrencyDoc {
        int step;
        int16_t table;
        const char* partner;  // the partner code's field
        const char* target;
        // v.c1 to v.c5 are positional: they stand for the values of the key lambda below in the
        // order it prints them. Reordering one side alone would compare the wrong columns.
        const char* condition;
        // Names no columns, so the values printed for a row must follow the column order of the
        // database table.
        const char* head;
        const char* label;
    };
    static const CurrencyDoc kCurrencyDocs[] = {
        {83, 23115, "customerCode", "incomedocval",
         "customercode = v.c1 AND dateofdoc = v.c2 AND numofdoc = v.c3 AND typeofdoc = v.c4 AND banknumber = v.c5",
         "INSERT INTO incomeDocVal VALUES ", "Пост. във вал."},
        {84, 23120, "vendorCode", "outcomedocval",
         "vendorcode = v.c1 AND dateofdoc = v.c2 AND numofdoc = v.c3 AND typeofdoc = v.c4 AND banknumber = v.c5",
         "INSERT INTO outcomeDocVal VALUES ", "Плащане във вал."},
    };
    for (const CurrencyDoc& d : kCurrencyDocs) {
        Step(d.step, d.table);
        // Two documents that differ only in their account are two.
        Keyed(d.table, 5, d.target, d.condition,
              [&](Rec& r) {
                  // The casts give the key's columns a type to compare with. D yields bare text
                  // and needs the quotes around it, while Q already yields a complete SQL literal
                  // and must not be quoted again.
                  return FormatString(t, "%s::text,'%s'::timestamp,%s::text,%ld,%s::text", r.Q(d.partner),
                                      r.D("dateOfDoc"), r.Q("numbOfdoc"), r.L("typeOfdoc"), r.Q("bankNumber"));
              },
              [&](Rec& r, bool exists) {
                  // The amount handed over is the currency quantity times the rate: 200 at a rate
                  // of 1.5 gives 300. The product is not stored, as the row keeps the two factors.
                  long user = DocumentStep(exists, r.A("numbOfdoc"), r.DShown("dateOfDoc"), d.label,
                                           r.Dbl("valQty") * r.Dbl("rate"), r.L("userCode"));
                  // The account number, though part of the key, comes next to last in the row,
                  // between the user and outcomeTransaction. %f prints six decimals, so finer
                  // digits of a quantity or rate are rounded away.
                  WriteRow(d.head, FormatString(sql, "(%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s)", r.Q(d.partner),
                                                r.D("dateOfDoc"), r.Q("incomeTransaction"), r.Q("codeVal"),
                                                r.Q("numbOfdoc"), r.L("typeOfdoc"), r.Dbl("valQty"), r.Dbl("rate"),
                                                r.L("statusBord"), user, r.Q("bankNumber"), r.Q("outcomeTransaction")));
                  // Takes the code that went into the row, not the userCode read from the record.
                  UseUser(user);
              });
    }

    // Allocations: partner, bank document date and number, invoice or purchase date and
    // number, sums (the currency ones two), user. The fields of the bank document's date and
    // number are named after the kind of document.
    struct Allocation {
        int step;
        int16_t table;
        const char* partner;  // the partner code's field
        // This name and docNumber serve three places, the key, DocumentStep and the row, so one
        // entry here keeps them in agreement.
        const char* docDate;
        const char* docNumber;
        const char* number;   // the invoice or purchase number's field
        // Decides the row's length: eight values when true, with sumAllocVal before sumAllocLv,
        // and seven when false.
        bool currency;        // with the sum in currency
        const char* target;
        const char* condition;
        const char* head;
        const char* label;
    };
    static const Allocation kAllocations[] = {
        {85, 23170, "customerCode", "dateBankBord", "numbBankBord", "invoiceNumber", true, "paidInvVal",
         "customercode = v.c1 AND datebankbord = v.c2 AND numbankbord = v.c3 AND date = v.c4 AND invoicenumber = v.c5",
         "INSERT INTO paidInvVal VALUES ", "Вал. постъпление"},
        {86, 23230, "vendorCode", "dateBankBord", "numbBankBord", "purchaseNumber", true, "paidPurchVal",
         "vendorcode = v.c1 AND datebankbord = v.c2 AND numbankbord = v.c3 AND date = v.c4 AND purchasenumber = v.c5",
         "INSERT INTO paidPurchVal VALUES ", "Вал. плащане"},
        {87, 24060, "customerCode", "dateBankBord", "numbBankBord", "invoiceNumber", false, "paidInvLeva",
         "customercode = v.c1 AND datebankbord = v.c2 AND numbankbord = v.c3 AND date = v.c4 AND invoicenumber = v.c5",
         "INSERT INTO paidInvLeva VALUES ", "Постъпл. в лева"},
        {89, 24260, "customerCode", "datePaidOrder", "numbPaidOrder", "invoiceNumber", false, "paidPurchLeva",
         "vendorcode = v.c1 AND datepaidorder = v.c2 AND numpaidorder = v.c3 AND date = v.c4 AND purchasenumber = v.c5",
         "INSERT INTO paidPurchLeva VALUES ", "Плащане в лева"},
    };
    // A lambda rather than a loop over the table, because step 88, of another shape, has to run
    // between the third and fourth entries.
    const auto allocation = [&](const Allocation& d) {
        Step(d.step, d.table);
        Keyed(d.table, 5, d.target, d.condition,
              [&](Rec& r) {
                  // Two dates take part: the bank document's and, as the fourth value, that of the
                  // invoice or purchase. One bank document can thus pay several invoices, and one
                  // invoice can be paid by several documents, without the keys colliding.
                  return FormatString(t, "%s::text,'%s'::timestamp,%s::text,'%s'::timestamp,%s::text", r.Q(d.partner),
                                      r.D(d.docDate), r.Q(d.docNumber), r.D("date"), r.Q(d.number));
              },
              [&](Rec& r, bool exists) {
                  long user = DocumentStep(exists, r.A(d.docNumber), r.DShown(d.docDate), d.label,
                                           r.Dbl("sumAllocLv"), r.L("userCode"));
                  // Has a buffer of its own because it is an argument when sql is formatted below.
                  // It goes in through an unquoted %s, as one or two finished numbers such as
                  // 10.000000,19.500000.
                  std::string sums;
                  if (d.currency) FormatString(sums, "%f,%f", r.Dbl("sumAllocVal"), r.Dbl("sumAllocLv"));
                  else FormatString(sums, "%f", r.Dbl("sumAllocLv"));
                  WriteRow(d.head, FormatString(sql, "(%s,'%s',%s,'%s',%s,%s,%ld)", r.Q(d.partner), r.D(d.docDate),
                                                r.Q(d.docNumber), r.D("date"), r.Q(d.number), sums.c_str(), user));
                  UseUser(user);
              });
    };
    // Bank documents in leva: partner, date, account, number, type, sum, status, user.
    const auto levaDoc = [&](int step, int16_t table, const char* target, const char* partnerColumn, const char* head,
                             const char* label) {
        Step(step, table);
        // Only the partner column differs between the two targets. The string is a local that
        // outlives the Keyed call, which keeps the pointer from c_str() valid throughout it.
        const std::string condition = std::string(partnerColumn) +
                                      " = v.c1 AND dateofdoc = v.c2 AND numofdoc = v.c3 AND typeofdoc = v.c4";
        Keyed(table, 4, target, condition.c_str(),
              [&](Rec& r) {
                  return FormatString(t, "%s::text,'%s'::timestamp,%s::text,%ld", r.Q("customerCode"), r.D("dateOfDoc"),
                                      r.Q("numbOfdoc"), r.L("typeOfdoc"));
              },
              [&](Rec& r, bool exists) {
                  // Allleva is passed as it stands, with no rate to apply, and the same value goes
                  // into the row.
                  long user = DocumentStep(exists, r.A("numbOfdoc"), r.DShown("dateOfDoc"), label,
                                           r.Dbl("Allleva"), r.L("userCode"));
                  WriteRow(head, FormatString(sql, "(%s,'%s',%s,%s,%ld,%f,%ld,%ld)", r.Q("customerCode"),
                                              r.D("dateOfDoc"), r.Q("accountBill"), r.Q("numbOfdoc"), r.L("typeOfdoc"),
                                              r.Dbl("Allleva"), r.L("statusBord"), user));
                  UseUser(user);
              });
    };

    allocation(kAllocations[0]);
    allocation(kAllocations[1]);
    allocation(kAllocations[2]);
    levaDoc(88, 24030, "incomeDocLeva", "customercode", "INSERT INTO incomeDocLeva VALUES ", "Пост. в лева");
    // For this entry the record's customerCode is compared with vendorcode, and its invoiceNumber
    // with purchasenumber: the field names of the record differ from the columns they fill.
    allocation(kAllocations[3]);
    // Also reads the partner from customerCode, as levaDoc does for both tables, and matches it
    // with vendorcode.
    levaDoc(90, 24230, "outcomeDocLeva", "vendorcode", "INSERT INTO outcomeDocLeva VALUES ", "Плащане в лева");
}

}  // namespace protocol_accept
