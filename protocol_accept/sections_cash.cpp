// Currency set-up and cash documents (steps 32 to 48).
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::CurrencyCashSteps() {
    std::string& sql = m_sql;
    std::string t;
    // Makes a key lambda for tables identified by one text field. It holds t by reference, so it
    // may be used only while this method runs; the field name is a literal and is held by pointer.
    const auto code = [&](const char* field) {
        return [&t, field](Rec& r) { return FormatString(t, "%s::text", r.Q(field)); };
    };
    // Dated set-up rows (rates, currency closings) of a closed period stay as the database has
    // them, as existing ones do: they would change what the closing fixed.
    const auto keep = [&](Rec& r, bool exists, const char* date) { return exists || Closed(r.Secs(date)); };
    // A document of its own: listed, refused as "duplicate" when it exists.
    const auto numberDate = [&](const char* number, const char* date) {
        // The parameters come number first, but the key is printed date first, so conditions used
        // with it must have the date as v.c1 and the number as v.c2. Both names are captured by
        // value because the lambda is called after numberDate has returned.
        return [&t, number, date](Rec& r) { return FormatString(t, "'%s'::timestamp,%s::text", r.D(date), r.Q(number)); };
    };

    Step(32, 23000);
    Keyed(23000, 1, "nomenklCurrency", "codevaluta = v.c1", code("Код на валута"), [&](Rec& r, bool exists) {
        // A code already in the database keeps its name there, even if the file has another. The
        // record is passed over without being refused.
        if (exists) return;
        WriteRow("INSERT INTO nomenklCurrency VALUES ", FormatString(sql, "(%s,%s)", r.Q("Код на валута"), r.Q("Име на валута")));
    });

    Step(33, 23020);
    Keyed(23020, 1, "valutaTable", "banknumber = v.c1", code("bankNumber"), [&](Rec& r, bool exists) {
        if (exists) return;
        // The account number is the whole key, so a record with a known account changes neither
        // its bank nor its default rate.
        WriteRow("INSERT INTO valutaTable VALUES ", FormatString(sql, "(%s,%s,%s,%s,%f)", r.Q("bankNumber"), r.Q("bank"),
                                                                 r.Q("valBill"), r.Q("codeValuta"),
                                                                 r.Dbl("defaultCurrencyCource")));
    });

    Step(34, 23030);
    Keyed(23030, 1, "beginSaldoBankVal", "banknumber = v.c1", code("bankNumber"), [&](Rec& r, bool exists) {
        if (exists) return;
        WriteRow("INSERT INTO beginSaldoBankVal VALUES ",
                 FormatString(sql, "(%s,%.6f,%.6f)", r.Q("bankNumber"), r.Dbl("valQty"), r.Dbl("finalRate")));
    });

    Step(35, 23040);
    Keyed(23040, 1, "beginSaldoCashVal", "codevaluta = v.c1", code("Код на валута"), [&](Rec& r, bool exists) {
        if (exists) return;
        WriteRow("INSERT INTO beginSaldoCashVal VALUES ", FormatString(sql, "(%s,%.6f,%.6f)", r.Q("Код на валута"),
                                                                       r.Dbl("Размер на валута"), r.Dbl("Курс на валута")));
    });

    Step(36, 23100);
    // The rate is identified by day, account and currency together: the same currency may have
    // different rates on one day at two accounts.
    Keyed(23100, 3, "comercialbankrate", "currencydate = v.c1 AND banknumber = v.c2 AND codevaluta = v.c3",
          [&](Rec& r) {
              return FormatString(t, "'%s'::timestamp,%s::text,%s::text", r.D("curencyDate"), r.Q("bankNumber"),
                                  r.Q("codeVal"));
          },
          [&](Rec& r, bool exists) {
              if (keep(r, exists, "curencyDate")) return;
              // The table name is unquoted, so PostgreSQL folds it to lower case and it names the
              // same table as the comercialbankrate given to Keyed.
              WriteRow("INSERT INTO comercialBankRate VALUES ",
                       FormatString(sql, "('%s',%s,%s,%f,%f)", r.D("curencyDate"), r.Q("bankNumber"), r.Q("codeVal"),
                                    r.Dbl("buyingRate"), r.Dbl("sellingRate")));
          });

    Step(37, 23125);
    // The column name number is put in quotes inside the SQL, which makes it match exactly in
    // lower case.
    Keyed(23125, 2, "PKOValuta", "date = v.c1 AND \"number\" = v.c2", numberDate("Номер", "Дата"), [&](Rec& r, bool exists) {
        // The amount is the record's own sum in leva. It is not recomputed from the quantity and
        // rate, which are stored beside it at the end of the row.
        long user = DocumentStep(exists, r.A("Номер"), r.DShown("Дата"), "ПКО във валута",
                                 r.Dbl("Сума в лева"), r.L("userCode"));
        WriteRow("INSERT INTO PKOValuta VALUES ",
                 FormatString(sql, "('%s',%s,%s,%s,%f,%ld,%s,%s,%f,%f)", r.D("Дата"), r.Q("Номер"), r.Q("Получих от"),
                              r.Q("за (срещу)"), r.Dbl("Сума в лева"), user, r.Q("Счетоводна операция"),
                              r.Q("Код на валута"), r.Dbl("Размер"), r.Dbl("Курс")));
        UseUser(user);
    });

    Step(38, 23101);
    // No account in this key, unlike step 36: one rate per date and currency.
    Keyed(23101, 2, "fixingRate", "datecurrencyrate = v.c1 AND codevaluta = v.c2",
          [&](Rec& r) { return FormatString(t, "'%s'::timestamp,%s::text", r.D("dateCurRate"), r.Q("codeVal")); },
          [&](Rec& r, bool exists) {
              if (keep(r, exists, "dateCurRate")) return;
              WriteRow("INSERT INTO fixingRate VALUES ",
                       FormatString(sql, "('%s',%s,%f)", r.D("dateCurRate"), r.Q("codeVal"), r.Dbl("currentRate")));
          });

    // What differs between the two tables of steps 39 and 40. Their key, record fields and row
    // layout are the same, so one loop body serves both.
    struct Other {
        int step;
        int16_t table;
        const char* target;
        const char* head;
        const char* label;
    };
    static const Other kOthers[] = {
        {39, 23168, "otherIncomesVal", "INSERT INTO otherIncomesVal VALUES ", "Др. пост. във валута"},
        {40, 23228, "otheroutcomesval", "INSERT INTO otherOutcomesVal VALUES ", "Др. плащ. във валута"},
    };
    for (const Other& o : kOthers) {
        Step(o.step, o.table);
        // Two documents of one date and number on other accounts or of other types are two.
        Keyed(o.table, 4, o.target, "dateofdoc = v.c1 AND numofdoc = v.c2 AND banknumber = v.c3 AND typeofdoc = v.c4",
              [&](Rec& r) {
                  // typeOfdoc is printed as a bare integer and needs no cast, while the text and
                  // date values carry theirs.
                  return FormatString(t, "'%s'::timestamp,%s::text,%s::text,%ld", r.D("dateOfDoc"), r.Q("numbOfdoc"),
                                      r.Q("bankNumber"), r.L("typeOfdoc"));
              },
              [&](Rec& r, bool exists) {
                  // These records are valued as quantity times rate: 50 at 1.2 is passed on as 60.
                  // The row below stores the 50 and the 1.2, not the product.
                  long user = DocumentStep(exists, r.A("numbOfdoc"), r.DShown("dateOfDoc"), o.label,
                                           r.Dbl("valQty") * r.Dbl("rate"), r.L("userCode"));
                  // The two transactions stand together before the user here, an order that
                  // differs from the currency bank documents of steps 83 and 84.
                  WriteRow(o.head, FormatString(sql, "('%s',%s,%s,%s,%ld,%f,%f,%s,%s,%ld)", r.D("dateOfDoc"),
                                                r.Q("numbOfdoc"), r.Q("bankNumber"), r.Q("codeVal"), r.L("typeOfdoc"),
                                                r.Dbl("valQty"), r.Dbl("rate"), r.Q("incomeTransaction"),
                                                r.Q("outcomeTransaction"), user));
                  UseUser(user);
              });
    }

    Step(41, 23260);
    Keyed(23260, 2, "RKOValuta", "date = v.c1 AND \"number\" = v.c2", numberDate("Номер", "Дата"), [&](Rec& r, bool exists) {
        long user = DocumentStep(exists, r.A("Номер"), r.DShown("Дата"), "РКО във валута",
                                 r.Dbl("Сума в лева"), r.L("userCode"));
        // Sixteen values by position, three of them dates that need their own quotes. With no
        // column list, a value moved here would land in another column.
        WriteRow("INSERT INTO RKOValuta VALUES ",
                 FormatString(sql, "('%s',%s,%s,%s,%s,%s,'%s',%s,'%s',%s,%f,%ld,%s,%s,%f,%f)", r.D("Дата"), r.Q("Номер"),
                              r.Q("Да се брои на"), r.Q("Паспорт серия"), r.Q("Паспорт номер"), r.Q("Издаден от"),
                              r.D("Дата на издаване"), r.Q("Пълномощно номер"), r.D("Дата на пълномощното"),
                              r.Q("Заповед номер"), r.Dbl("Сума в лева"), user, r.Q("Счетоводна операция"),
                              r.Q("Код на валута"), r.Dbl("Размер"), r.Dbl("Курс")));
        UseUser(user);
    });

    Step(42, 23400);
    Keyed(23400, 2, "finishCurrency", "date = v.c1 AND \"number\" = v.c2", numberDate("Номер", "Дата"),
          [&](Rec& r, bool exists) {
              // A closing that is new to the database is still left out when its date falls in a
              // closed period.
              if (keep(r, exists, "Дата")) return;
              WriteRow("INSERT INTO finishCurrency VALUES ",
                       FormatString(sql, "('%s',%s,%s,%s,%s,%s,%s)", r.D("Дата"), r.Q("Номер"),
                                    r.Q("Операция при увеличаване на КО"), r.Q("Операция при намаляване на КО"),
                                    r.Q("Операция"), r.Q(r.F("Операция", 2)), r.Q(r.F("Операция", 3))));
          });

    Step(43, 23405);
    Keyed(23405, 2, "finishBankCurrency", "date = v.c1 AND \"number\" = v.c2", numberDate("Номер", "Дата"),
          [&](Rec& r, bool exists) {
              if (keep(r, exists, "Дата")) return;
              WriteRow("INSERT INTO finishBankCurrency VALUES ",
                       FormatString(sql, "('%s',%s,%s,%.6f,%.6f,%.6f)", r.D("Дата"), r.Q("Номер"), r.Q("Банкова сметка"),
                                    r.Dbl("Сума"), r.Dbl(r.F("Сума", 2)), r.Dbl(r.F("Сума", 3))));
          });

    // Cashiers under their code in this database.
    Step(44, 23500);
    // The key is built from the mapped code, not the file's. If the file's user 5 maps to 12, the
    // search is for 12, and 12 is what the row below gets; using the raw code in one of the two
    // places would test one cashier and insert another.
    Keyed(23500, 1, "cashiers", "usercode = v.c1",
          [&](Rec& r) { return FormatString(t, "%ld", MapUser(r.L("userCode"))); },
          [&](Rec& r, bool exists) {
              // Returns before UseUser, so a cashier who is already listed does not count as a use
              // of that user here.
              if (exists) return;
              const long user = MapUser(r.L("userCode"));
              WriteRow("INSERT INTO cashiers VALUES ", FormatString(sql, "(%ld,%s)", user, r.Q("accountBill")));
              UseUser(user);
          });

    Step(45, 23550);
    Keyed(23550, 2, "PKOLeva", "date = v.c1 AND pkonumber = v.c2", numberDate("pkoNumber", "pkoDate"),
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("pkoNumber"), r.DShown("pkoDate"), "ПКО",
                                       r.Dbl("theSum"), r.L("userCode"));
              WriteRow("INSERT INTO PKOLeva VALUES ",
                       FormatString(sql, "(%s,'%s',%s,%s,%f,%ld,%s)", r.Q("pkoNumber"), r.D("pkoDate"), r.Q("toRecieve"),
                                    r.Q("whatFor"), r.Dbl("theSum"), user, r.Q("transaction")));
              UseUser(user);
          });

    // The two banknote tables name their document's number and date each in its own way.
    auto banknotes = [&](int step, int16_t table, const char* number, const char* date, const char* head) {
        Step(step, table);
        ForEach(table, [&](Rec& r) {
            const long user = MapUser(r.L("userCode"));
            WriteRow(head, FormatString(sql, "(%s,'%s',%f,%f,%ld)", r.Q(number), r.D(date), r.Dbl("Копюр"),
                                        r.Dbl("Количество"), user));
            UseUser(user);
        });
    };
    // Runs right after the step that writes the PKO documents these rows belong to.
    banknotes(46, 23560, "ПКО номер", "ПКО дата", "INSERT INTO PKOLevaBanknotes VALUES ");

    Step(47, 23600);
    Keyed(23600, 2, "RKOLeva", "date = v.c1 AND rkonumber = v.c2", numberDate("rkoNumber", "rkoDate"),
          [&](Rec& r, bool exists) {
              long user = DocumentStep(exists, r.A("rkoNumber"), r.DShown("rkoDate"), "РКО",
                                       r.Dbl("theSum"), r.L("userCode"));
              WriteRow("INSERT INTO RKOLeva VALUES ",
                       FormatString(sql, "(%s,'%s',%s,%s,%f,%s,%ld,'%s',%s,'%s',%ld,%s,%ld,%s)", r.Q("rkoNumber"),
                                    r.D("rkoDate"), r.Q("toBePaidTo"), r.Q("whatFor"), r.Dbl("theSum"), r.Q("address"),
                                    r.L("attitNumb"), r.D("attitDate"), r.Q("passSeria"), r.D("passDate"),
                                    r.L("passNumb"), r.Q("fromWhere"), user, r.Q("transaction")));
              UseUser(user);
          });

    // Same row layout as step 46; only the names of the number and date fields and the target
    // table change.
    banknotes(48, 23610, "РКО номер", "РКО дата", "INSERT INTO RKOLevaBanknotes VALUES ");
}

}  // namespace protocol_accept
