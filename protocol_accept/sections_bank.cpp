// Currency and bank documents and their payment allocations (steps 83 to 90). Every record is
// a document of its own: listed, and refused as "duplicate" when it exists.
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::BankDocSteps() {
    std::string& sql = m_sql;

    // Bank documents in currency: partner, date, transaction, currency, number, type, ...
    struct CurrencyDoc {
        int step;
        int16_t table;
        const char* partner;  // the partner code's field
        const char* check;
        const char* insert;
        const char* label;
    };
    static const CurrencyDoc kCurrencyDocs[] = {
        {83, 23115, "customerCode",
         "SELECT 1 FROM incomedocval WHERE customercode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
         "%ld;",
         "INSERT INTO incomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);", "Пост. във вал."},
        {84, 23120, "vendorCode",
         "SELECT 1 FROM outcomedocval WHERE vendorcode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
         "%ld;",
         "INSERT INTO outcomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);", "Плащане във вал."},
    };
    for (const CurrencyDoc& d : kCurrencyDocs) {
        Step(d.step, d.table);
        ForEach(d.table, [&](Rec& r) {
            std::string check;
            FormatString(check, d.check, r.Q(d.partner), r.D("dateOfDoc"), r.Q("numbOfdoc"), r.L("typeOfdoc"));
            long user = DocumentStep(check, r.A("numbOfdoc"), r.Secs("dateOfDoc"), r.DShown("dateOfDoc"), d.label,
                                     r.Dbl("valQty") * r.Dbl("rate"), r.L("userCode"));
            Write(FormatString(sql, d.insert, r.Q(d.partner), r.D("dateOfDoc"), r.Q("incomeTransaction"),
                               r.Q("codeVal"), r.Q("numbOfdoc"), r.L("typeOfdoc"), r.Dbl("valQty"), r.Dbl("rate"),
                               r.L("statusBord"), user, r.Q("bankNumber"), r.Q("outcomeTransaction")));
            UseUser(user);
        });
    }

    // Allocations of currency receipts and payments: partner, bank document date and number,
    // invoice or purchase date and number, sums, user.
    struct CurrencyAlloc {
        int step;
        int16_t table;
        const char* partner;  // the partner code's field
        const char* number;   // the invoice or purchase number's field
        const char* check;
        const char* insert;
        const char* label;
    };
    static const CurrencyAlloc kCurrencyAllocs[] = {
        {85, 23170, "customerCode", "invoiceNumber",
         "SELECT 1 FROM paidInvVal WHERE customercode = %s AND datebankbord = '%s' AND numbankbord = %s AND "
         "date = '%s' AND invoicenumber = %s;",
         "INSERT INTO paidInvVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);", "Вал. постъпление"},
        {86, 23230, "vendorCode", "purchaseNumber",
         "SELECT 1 FROM paidPurchVal WHERE vendorcode = %s AND datebankbord = '%s' AND numbankbord = %s AND "
         "date = '%s' AND purchasenumber = %s;",
         "INSERT INTO paidPurchVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);", "Вал. плащане"},
    };
    for (const CurrencyAlloc& d : kCurrencyAllocs) {
        Step(d.step, d.table);
        ForEach(d.table, [&](Rec& r) {
            std::string check;
            FormatString(check, d.check, r.Q(d.partner), r.D("dateBankBord"), r.Q("numbBankBord"), r.D("date"),
                         r.Q(d.number));
            long user = DocumentStep(check, r.A("numbBankBord"), r.Secs("dateBankBord"), r.DShown("dateBankBord"),
                                     d.label, r.Dbl("sumAllocLv"), r.L("userCode"));
            Write(FormatString(sql, d.insert, r.Q(d.partner), r.D("dateBankBord"), r.Q("numbBankBord"), r.D("date"),
                               r.Q(d.number), r.Dbl("sumAllocVal"), r.Dbl("sumAllocLv"), user));
            UseUser(user);
        });
    }

    // Allocations in leva (one sum) and bank documents in leva, in their order. An allocation's
    // bank document date and number fields are named after the kind of document.
    auto levaAlloc = [&](int step, int16_t table, const char* docDate, const char* docNumber, const char* check,
                         const char* insert, const char* label) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            std::string key;
            FormatString(key, check, r.Q("customerCode"), r.D(docDate), r.Q(docNumber), r.D("date"),
                         r.Q("invoiceNumber"));
            long user = DocumentStep(key, r.A(docNumber), r.Secs(docDate), r.DShown(docDate), label,
                                     r.Dbl("sumAllocLv"), r.L("userCode"));
            Write(FormatString(sql, insert, r.Q("customerCode"), r.D(docDate), r.Q(docNumber), r.D("date"),
                               r.Q("invoiceNumber"), r.Dbl("sumAllocLv"), user));
            UseUser(user);
        });
    };
    auto levaDoc = [&](int step, int16_t table, const char* check, const char* insert, const char* label) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            std::string key;
            FormatString(key, check, r.Q("customerCode"), r.D("dateOfDoc"), r.Q("numbOfdoc"), r.L("typeOfdoc"));
            long user = DocumentStep(key, r.A("numbOfdoc"), r.Secs("dateOfDoc"), r.DShown("dateOfDoc"), label,
                                     r.Dbl("Allleva"), r.L("userCode"));
            Write(FormatString(sql, insert, r.Q("customerCode"), r.D("dateOfDoc"), r.Q("accountBill"), r.Q("numbOfdoc"),
                               r.L("typeOfdoc"), r.Dbl("Allleva"), r.L("statusBord"), user));
            UseUser(user);
        });
    };

    levaAlloc(87, 24060, "dateBankBord", "numbBankBord",
              "SELECT 1 FROM paidInvLeva WHERE customercode = %s AND datebankbord = '%s' AND numbankbord = %s AND date "
              "= '%s' AND invoicenumber = %s;",
              "INSERT INTO paidInvLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);", "Постъпл. в лева");
    levaDoc(88, 24030,
            "SELECT 1 FROM incomeDocLeva WHERE customercode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
            "%ld;",
            "INSERT INTO incomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);", "Пост. в лева");
    levaAlloc(89, 24260, "datePaidOrder", "numbPaidOrder",
              "SELECT 1 FROM paidPurchLeva WHERE vendorcode = %s AND datepaidorder = '%s' AND numpaidorder = %s AND "
              "date = '%s' AND purchasenumber = %s;",
              "INSERT INTO paidPurchLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);", "Плащане в лева");
    levaDoc(90, 24230,
            "SELECT 1 FROM outcomeDocLeva WHERE vendorcode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
            "%ld;",
            "INSERT INTO outcomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);", "Плащане в лева");
}

}  // namespace protocol_accept
