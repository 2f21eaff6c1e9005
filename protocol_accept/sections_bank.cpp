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
        const char* check;
        const char* insert;
        const char* label;
    };
    static const CurrencyDoc kCurrencyDocs[] = {
        {83, 23115,
         "SELECT 1 FROM incomedocval WHERE customercode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = %ld;",
         "INSERT INTO incomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);", "Пост. във вал."},
        {84, 23120,
         "SELECT 1 FROM outcomedocval WHERE vendorcode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = %ld;",
         "INSERT INTO outcomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);", "Плащане във вал."},
    };
    for (const CurrencyDoc& d : kCurrencyDocs) {
        Step(d.step, d.table);
        ForEach(d.table, [&](Rec& r) {
            std::string check;
            FormatString(check, d.check, r.Q(1), r.D(2), r.Q(5), r.L(6));
            long user = DocumentStep(check, r.A(5), r.Secs(2), r.DShown(2), d.label, r.Dbl(7) * r.Dbl(8), r.L(10));
            Write(FormatString(sql, d.insert, r.Q(1), r.D(2), r.Q(3), r.Q(4), r.Q(5), r.L(6), r.Dbl(7), r.Dbl(8),
                              r.L(9), user, r.Q(11), r.Q(12)));
            UseUser(user);
        });
    }

    // Allocations of currency receipts and payments: partner, bank document date and number,
    // invoice or purchase date and number, sums, user.
    struct CurrencyAlloc {
        int step;
        int16_t table;
        const char* check;
        const char* insert;
        const char* label;
    };
    static const CurrencyAlloc kCurrencyAllocs[] = {
        {85, 23170,
         "SELECT 1 FROM paidInvVal WHERE customercode = %s AND datebankbord = '%s' AND numbankbord = %s AND date = '%s' "
         "AND invoicenumber = %s;",
         "INSERT INTO paidInvVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);", "Вал. постъпление"},
        {86, 23230,
         "SELECT 1 FROM paidPurchVal WHERE vendorcode = %s AND datebankbord = '%s' AND numbankbord = %s AND date = '%s' "
         "AND purchasenumber = %s;",
         "INSERT INTO paidPurchVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);", "Вал. плащане"},
    };
    for (const CurrencyAlloc& d : kCurrencyAllocs) {
        Step(d.step, d.table);
        ForEach(d.table, [&](Rec& r) {
            std::string check;
            FormatString(check, d.check, r.Q(1), r.D(2), r.Q(3), r.D(4), r.Q(5));
            long user = DocumentStep(check, r.A(3), r.Secs(2), r.DShown(2), d.label, r.Dbl(7), r.L(8));
            Write(FormatString(sql, d.insert, r.Q(1), r.D(2), r.Q(3), r.D(4), r.Q(5), r.Dbl(6), r.Dbl(7), user));
            UseUser(user);
        });
    }

    // Allocations in leva (one sum) and bank documents in leva, in their order.
    auto levaAlloc = [&](int step, int16_t table, const char* check, const char* insert, const char* label) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            std::string key;
            FormatString(key, check, r.Q(1), r.D(2), r.Q(3), r.D(4), r.Q(5));
            long user = DocumentStep(key, r.A(3), r.Secs(2), r.DShown(2), label, r.Dbl(6), r.L(7));
            Write(FormatString(sql, insert, r.Q(1), r.D(2), r.Q(3), r.D(4), r.Q(5), r.Dbl(6), user));
            UseUser(user);
        });
    };
    auto levaDoc = [&](int step, int16_t table, const char* check, const char* insert, const char* label) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            std::string key;
            FormatString(key, check, r.Q(1), r.D(2), r.Q(4), r.L(5));
            long user = DocumentStep(key, r.A(4), r.Secs(2), r.DShown(2), label, r.Dbl(6), r.L(8));
            Write(FormatString(sql, insert, r.Q(1), r.D(2), r.Q(3), r.Q(4), r.L(5), r.Dbl(6), r.L(7), user));
            UseUser(user);
        });
    };

    levaAlloc(87, 24060,
              "SELECT 1 FROM paidInvLeva WHERE customercode = %s AND datebankbord = '%s' AND numbankbord = %s AND date "
              "= '%s' AND invoicenumber = %s;",
              "INSERT INTO paidInvLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);", "Постъпл. в лева");
    levaDoc(88, 24030,
            "SELECT 1 FROM incomeDocLeva WHERE customercode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
            "%ld;",
            "INSERT INTO incomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);", "Пост. в лева");
    levaAlloc(89, 24260,
              "SELECT 1 FROM paidPurchLeva WHERE vendorcode = %s AND datepaidorder = '%s' AND numpaidorder = %s AND date "
              "= '%s' AND purchasenumber = %s;",
              "INSERT INTO paidPurchLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);", "Плащане в лева");
    levaDoc(90, 24230,
            "SELECT 1 FROM outcomeDocLeva WHERE vendorcode = %s AND dateofdoc = '%s' AND numofdoc = %s AND typeofdoc = "
            "%ld;",
            "INSERT INTO outcomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);", "Плащане в лева");
}

}  // namespace protocol_accept
