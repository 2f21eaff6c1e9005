// Currency set-up and cash documents (steps 32 to 48).
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::CurrencyCashSteps() {
    std::string& sql = m_sql;

    Step(32, 23000);
    ForEach(23000, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM nomenklCurrency WHERE codevaluta = %s;", r.Q("Код на валута"))))
            return;
        Write(FormatString(sql, "INSERT INTO nomenklCurrency VALUES (%s,%s);", r.Q("Код на валута"),
                           r.Q("Име на валута")));
    });

    Step(33, 23020);
    ForEach(23020, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM valutaTable WHERE banknumber = %s;", r.Q("bankNumber")))) return;
        Write(FormatString(sql, "INSERT INTO valutaTable VALUES (%s,%s,%s,%s,%f);", r.Q("bankNumber"), r.Q("bank"),
                           r.Q("valBill"), r.Q("codeValuta"), r.Dbl("defaultCurrencyCource")));
    });

    Step(34, 23030);
    ForEach(23030, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM beginSaldoBankVal WHERE banknumber = %s;", r.Q("bankNumber"))))
            return;
        Write(FormatString(sql, "INSERT INTO beginSaldoBankVal VALUES (%s,%.6f,%.6f);", r.Q("bankNumber"),
                           r.Dbl("valQty"), r.Dbl("finalRate")));
    });

    Step(35, 23040);
    ForEach(23040, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM beginSaldoCashVal WHERE codevaluta = %s;", r.Q("Код на валута"))))
            return;
        Write(FormatString(sql, "INSERT INTO beginSaldoCashVal VALUES (%s,%.6f,%.6f);", r.Q("Код на валута"),
                           r.Dbl("Размер на валута"), r.Dbl("Курс на валута")));
    });

    Step(36, 23100);
    ForEach(23100, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM comercialbankrate WHERE currencydate = '%s' AND banknumber = %s AND "
                                "codevaluta = %s;",
                                r.D("curencyDate"), r.Q("bankNumber"), r.Q("codeVal"))))
            return;
        Write(FormatString(sql, "INSERT INTO comercialBankRate VALUES ('%s',%s,%s,%f,%f);", r.D("curencyDate"),
                           r.Q("bankNumber"), r.Q("codeVal"), r.Dbl("buyingRate"), r.Dbl("sellingRate")));
    });

    Step(37, 23125);
    ForEach(23125, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM PKOValuta WHERE date = '%s' AND \"number\" = %s;",
                                              r.D("Дата"), r.Q("Номер")),
                                 r.A("Номер"), r.Secs("Дата"), r.DShown("Дата"), "ПКО във валута", r.Dbl("Сума в лева"),
                                 r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO PKOValuta VALUES ('%s',%s,%s,%s,%f,%ld,%s,%s,%f,%f);", r.D("Дата"),
                           r.Q("Номер"), r.Q("Получих от"), r.Q("за (срещу)"), r.Dbl("Сума в лева"), user,
                           r.Q("Счетоводна операция"), r.Q("Код на валута"), r.Dbl("Размер"), r.Dbl("Курс")));
        UseUser(user);
    });

    Step(38, 23101);
    ForEach(23101, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM fixingRate WHERE datecurrencyrate = '%s' AND codevaluta = %s;",
                                r.D("dateCurRate"), r.Q("codeVal"))))
            return;
        Write(FormatString(sql, "INSERT INTO fixingRate VALUES ('%s',%s,%f);", r.D("dateCurRate"), r.Q("codeVal"),
                           r.Dbl("currentRate")));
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
            FormatString(check, o.check, r.D("dateOfDoc"), r.Q("numbOfdoc"));
            long user = DocumentStep(check, r.A("numbOfdoc"), r.Secs("dateOfDoc"), r.DShown("dateOfDoc"), o.label,
                                     r.Dbl("valQty") * r.Dbl("rate"), r.L("userCode"));
            Write(FormatString(sql, o.insert, r.D("dateOfDoc"), r.Q("numbOfdoc"), r.Q("bankNumber"), r.Q("codeVal"),
                               r.L("typeOfdoc"), r.Dbl("valQty"), r.Dbl("rate"), r.Q("incomeTransaction"),
                               r.Q("outcomeTransaction"), user));
            UseUser(user);
        });
    }

    Step(41, 23260);
    ForEach(23260, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM RKOValuta WHERE date = '%s' AND \"number\" = %s;",
                                              r.D("Дата"), r.Q("Номер")),
                                 r.A("Номер"), r.Secs("Дата"), r.DShown("Дата"), "РКО във валута", r.Dbl("Сума в лева"),
                                 r.L("userCode"));
        Write(FormatString(sql,
                           "INSERT INTO RKOValuta VALUES ('%s',%s,%s,%s,%s,%s,'%s',%s,'%s',%s,%f,%ld,%s,%s,%f,%f);",
                           r.D("Дата"), r.Q("Номер"), r.Q("Да се брои на"), r.Q("Паспорт серия"), r.Q("Паспорт номер"),
                           r.Q("Издаден от"), r.D("Дата на издаване"), r.Q("Пълномощно номер"),
                           r.D("Дата на пълномощното"), r.Q("Заповед номер"), r.Dbl("Сума в лева"), user,
                           r.Q("Счетоводна операция"), r.Q("Код на валута"), r.Dbl("Размер"), r.Dbl("Курс")));
        UseUser(user);
    });

    Step(42, 23400);
    ForEach(23400, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM finishCurrency WHERE date = '%s' AND \"number\" = %s;", r.D("Дата"),
                                r.Q("Номер"))))
            return;
        Write(FormatString(sql, "INSERT INTO finishCurrency VALUES ('%s',%s,%s,%s,%s,%s,%s);", r.D("Дата"),
                           r.Q("Номер"), r.Q("Операция при увеличаване на КО"), r.Q("Операция при намаляване на КО"),
                           r.Q("Операция"), r.Q(r.F("Операция", 2)), r.Q(r.F("Операция", 3))));
    });

    Step(43, 23405);
    ForEach(23405, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM finishBankCurrency WHERE date = '%s' AND \"number\" = %s;",
                                r.D("Дата"), r.Q("Номер"))))
            return;
        Write(FormatString(sql, "INSERT INTO finishBankCurrency VALUES ('%s',%s,%s,%.6f,%.6f,%.6f);", r.D("Дата"),
                           r.Q("Номер"), r.Q("Банкова сметка"), r.Dbl("Сума"), r.Dbl(r.F("Сума", 2)),
                           r.Dbl(r.F("Сума", 3))));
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
                                              r.Q("pkoNumber"), r.D("pkoDate")),
                                 r.A("pkoNumber"), r.Secs("pkoDate"), r.DShown("pkoDate"), "ПКО", r.Dbl("theSum"),
                                 r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO PKOLeva VALUES (%s,'%s',%s,%s,%f,%ld,%s);", r.Q("pkoNumber"),
                           r.D("pkoDate"), r.Q("toRecieve"), r.Q("whatFor"), r.Dbl("theSum"), user,
                           r.Q("transaction")));
        UseUser(user);
    });

    // The two banknote tables name their document's number and date each in its own way.
    auto banknotes = [&](int step, int16_t table, const char* number, const char* date, const char* insert) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            const long user = MapUser(r.L("userCode"));
            Write(FormatString(sql, insert, r.Q(number), r.D(date), r.Dbl("Копюр"), r.Dbl("Количество"), user));
            UseUser(user);
        });
    };
    banknotes(46, 23560, "ПКО номер", "ПКО дата", "INSERT INTO PKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");

    Step(47, 23600);
    ForEach(23600, [&](Rec& r) {
        long user = DocumentStep(FormatString(sql, "SELECT 1 FROM RKOLeva WHERE rkonumber = %s AND date = '%s';",
                                              r.Q("rkoNumber"), r.D("rkoDate")),
                                 r.A("rkoNumber"), r.Secs("rkoDate"), r.DShown("rkoDate"), "РКО", r.Dbl("theSum"),
                                 r.L("userCode"));
        Write(FormatString(sql, "INSERT INTO RKOLeva VALUES (%s,'%s',%s,%s,%f,%s,%ld,'%s',%s,'%s',%ld,%s,%ld,%s);",
                           r.Q("rkoNumber"), r.D("rkoDate"), r.Q("toBePaidTo"), r.Q("whatFor"), r.Dbl("theSum"),
                           r.Q("address"), r.L("attitNumb"), r.D("attitDate"), r.Q("passSeria"), r.D("passDate"),
                           r.L("passNumb"), r.Q("fromWhere"), user, r.Q("transaction")));
        UseUser(user);
    });

    banknotes(48, 23610, "РКО номер", "РКО дата", "INSERT INTO RKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");
}

}  // namespace protocol_accept
