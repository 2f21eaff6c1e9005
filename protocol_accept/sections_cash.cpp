// Currency set-up and cash documents (steps 32 to 48).
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::CurrencyCashSteps() {
    std::string& sql = m_sql;

    Step(32, 23000);
    ForEach(23000, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM nomenklCurrency WHERE codevaluta = %s;", r.Q(1)))) return;
        Write(FormatString(sql, "INSERT INTO nomenklCurrency VALUES (%s,%s);", r.Q(1), r.Q(2)));
    });

    Step(33, 23020);
    ForEach(23020, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM valutaTable WHERE banknumber = %s;", r.Q(1)))) return;
        Write(FormatString(sql, "INSERT INTO valutaTable VALUES (%s,%s,%s,%s,%f);", r.Q(1), r.Q(2), r.Q(3), r.Q(4),
                          r.Dbl(5)));
    });

    Step(34, 23030);
    ForEach(23030, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM beginSaldoBankVal WHERE banknumber = %s;", r.Q(1)))) return;
        Write(FormatString(sql, "INSERT INTO beginSaldoBankVal VALUES (%s,%.6f,%.6f);", r.Q(1), r.Dbl(2), r.Dbl(3)));
    });

    Step(35, 23040);
    ForEach(23040, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM beginSaldoCashVal WHERE codevaluta = %s;", r.Q(1)))) return;
        Write(FormatString(sql, "INSERT INTO beginSaldoCashVal VALUES (%s,%.6f,%.6f);", r.Q(1), r.Dbl(2), r.Dbl(3)));
    });

    Step(36, 23100);
    ForEach(23100, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM comercialbankrate WHERE currencydate = '%s' AND banknumber = %s AND "
                                "codevaluta = %s;",
                                r.D(1), r.Q(2), r.Q(3))))
            return;
        Write(FormatString(sql, "INSERT INTO comercialBankRate VALUES ('%s',%s,%s,%f,%f);", r.D(1), r.Q(2), r.Q(3),
                          r.Dbl(4), r.Dbl(5)));
    });

    Step(37, 23125);
    ForEach(23125, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM PKOValuta WHERE date = '%s' AND \"number\" = %s;",
                                              r.D(1), r.Q(2)),
                                 r.A(2), r.Secs(1), r.DShown(1), "ПКО във валута", r.Dbl(5), r.L(6));
        Write(FormatString(sql, "INSERT INTO PKOValuta VALUES ('%s',%s,%s,%s,%f,%ld,%s,%s,%f,%f);", r.D(1), r.Q(2),
                          r.Q(3), r.Q(4), r.Dbl(5), user, r.Q(7), r.Q(8), r.Dbl(9), r.Dbl(10)));
        UseUser(user);
    });

    Step(38, 23101);
    ForEach(23101, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM fixingRate WHERE datecurrencyrate = '%s' AND codevaluta = %s;",
                                r.D(1), r.Q(2))))
            return;
        Write(FormatString(sql, "INSERT INTO fixingRate VALUES ('%s',%s,%f);", r.D(1), r.Q(2), r.Dbl(3)));
    });

    struct Other {
        int step;
        int16_t table;
        const char* check;
        const char* insert;
        const char* label;
    };
    static const Other kOthers[] = {
        {39, 23168, "SELECT 1 FROM otherIncomesVal WHERE dateofdoc = '%s' AND numofdoc = %s;",
         "INSERT INTO otherIncomesVal VALUES ('%s',%s,%s,%s,%ld,%f,%f,%s,%s,%ld);", "Др. пост. във валута"},
        {40, 23228, "SELECT 1 FROM otheroutcomesval WHERE dateofdoc = '%s' AND numofdoc = %s;",
         "INSERT INTO otherOutcomesVal VALUES ('%s',%s,%s,%s,%ld,%f,%f,%s,%s,%ld);", "Др. плащ. във валута"},
    };
    for (const Other& o : kOthers) {
        Step(o.step, o.table);
        ForEach(o.table, [&](Rec& r) {
            std::string check;
            FormatString(check, o.check, r.D(1), r.Q(2));
            long user = DocumentStep(check, r.A(2), r.Secs(1), r.DShown(1), o.label, r.Dbl(6) * r.Dbl(7), r.L(10));
            Write(FormatString(sql, o.insert, r.D(1), r.Q(2), r.Q(3), r.Q(4), r.L(5), r.Dbl(6), r.Dbl(7), r.Q(8),
                              r.Q(9), user));
            UseUser(user);
        });
    }

    Step(41, 23260);
    ForEach(23260, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM RKOValuta WHERE date = '%s' AND \"number\" = %s;",
                                              r.D(1), r.Q(2)),
                                 r.A(2), r.Secs(1), r.DShown(1), "РКО във валута", r.Dbl(11), r.L(12));
        Write(FormatString(sql, "INSERT INTO RKOValuta VALUES ('%s',%s,%s,%s,%s,%s,'%s',%s,'%s',%s,%f,%ld,%s,%s,%f,%f);",
                          r.D(1), r.Q(2), r.Q(3), r.Q(4), r.Q(5), r.Q(6), r.D(7), r.Q(8), r.D(9), r.Q(10), r.Dbl(11),
                          user, r.Q(13), r.Q(14), r.Dbl(15), r.Dbl(16)));
        UseUser(user);
    });

    Step(42, 23400);
    ForEach(23400, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM finishCurrency WHERE date = '%s' AND \"number\" = %s;", r.D(1),
                                r.Q(2))))
            return;
        Write(FormatString(sql, "INSERT INTO finishCurrency VALUES ('%s',%s,%s,%s,%s,%s,%s);", r.D(1), r.Q(2), r.Q(3),
                          r.Q(4), r.Q(5), r.Q(6), r.Q(7)));
    });

    Step(43, 23405);
    ForEach(23405, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM finishBankCurrency WHERE date = '%s' AND \"number\" = %s;", r.D(1),
                                r.Q(2))))
            return;
        Write(FormatString(sql, "INSERT INTO finishBankCurrency VALUES ('%s',%s,%s,%.6f,%.6f,%.6f);", r.D(1), r.Q(2),
                          r.Q(3), r.Dbl(4), r.Dbl(5), r.Dbl(6)));
    });

    Step(44, 23500);
    ForEach(23500, [&](Rec& r) {
        const long user = MapUser(r.L("userCode"));
        if (Exists(FormatString(sql, "SELECT 1 FROM cashiers WHERE usercode = %ld;", user))) return;
        Write(FormatString(sql, "INSERT INTO cashiers VALUES (%ld,%s);", user, r.Q("accountBill")));
        UseUser(user);
    });

    Step(45, 23550);
    ForEach(23550, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM PKOLeva WHERE pkonumber = %s AND date = '%s';",
                                              r.Q(1), r.D(2)),
                                 r.A(1), r.Secs(2), r.DShown(2), "ПКО", r.Dbl(5), r.L(6));
        Write(FormatString(sql, "INSERT INTO PKOLeva VALUES (%s,'%s',%s,%s,%f,%ld,%s);", r.Q(1), r.D(2), r.Q(3), r.Q(4),
                          r.Dbl(5), user, r.Q(7)));
        UseUser(user);
    });

    auto banknotes = [&](int step, int16_t table, const char* insert) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            const long user = MapUser(r.L(5));
            Write(FormatString(sql, insert, r.Q(1), r.D(2), r.Dbl(3), r.Dbl(4), user));
            UseUser(user);
        });
    };
    banknotes(46, 23560, "INSERT INTO PKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");

    Step(47, 23600);
    ForEach(23600, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM RKOLeva WHERE rkonumber = %s AND date = '%s';",
                                              r.Q(1), r.D(2)),
                                 r.A(1), r.Secs(2), r.DShown(2), "РКО", r.Dbl(5), r.L(13));
        Write(FormatString(sql, "INSERT INTO RKOLeva VALUES (%s,'%s',%s,%s,%f,%s,%ld,'%s',%s,'%s',%ld,%s,%ld,%s);",
                          r.Q(1), r.D(2), r.Q(3), r.Q(4), r.Dbl(5), r.Q(6), r.L(7), r.D(8), r.Q(9), r.D(10), r.L(11),
                          r.Q(12), user, r.Q(14)));
        UseUser(user);
    });

    banknotes(48, 23610, "INSERT INTO RKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");
}

}  // namespace protocol_accept
