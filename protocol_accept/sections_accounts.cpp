// Accounts, analytic fields and items, journal rows and entry templates (steps 1 to 12).
#include <set>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {
// UTF-8, which AddRow takes for the label, while the account text beside it is passed as
// Windows-1251 through r.A.
const char kAccountLabel[] = "Сметка";
}

// The twelve steps share one pattern: Keyed looks a table's keys up in batches, then hands over
// each record with `exists`, and the handler queues an INSERT for a new key. Accounts and their
// field definitions (steps 1 and 2) refuse the file when an existing key is defined differently;
// the later steps leave an existing row as it is.
void Importer::AccountSteps() {
    // Two buffers: `t` holds the key tuples and `sql` the row tuples, so building one does not
    // overwrite the other.
    std::string& sql = m_sql;
    std::string t;

    // An account the database has must be defined alike; its name may differ.
    Step(1, 1000);
    {
        const auto key = [&](Rec& r) { return std::string(r.Q("bill")) + "::text"; };
        // Compares the whole definition apart from the name, where the lookup below compares the
        // account alone. It has to run before Keyed queues INSERTs, or accounts written by this
        // run would count as the database's own.
        const std::set<size_t> same = ExistingKeys(
            1000, 3, "topbill", "bill = v.c1 AND isanalytic = v.c2 AND placeinbalance = v.c3",
            [&](Rec& r) { return FormatString(t, "%s::text,%ld,%ld", r.Q("bill"), r.L("isAnal"), r.L("placeInBalance")); });
        // Position of the current record, counted from 0 in the order in which ExistingKeys
        // numbered them. It must advance for new accounts too: if the first record is new and the
        // second exists alike, `same` holds 1 and the second record has to arrive here as 1.
        size_t ordinal = 0;
        Keyed(1000, 1, "topbill", "bill = v.c1", key, [&](Rec& r, bool exists) {
            if (!exists) {
                // The INSERT names no columns, so the values must stay in the table's column
                // order.
                WriteRow("INSERT INTO topbill VALUES ",
                         FormatString(sql, "(%s,%s,%ld,%ld)", r.Q("bill"), r.Q("name"), r.L("isAnal"), r.L("placeInBalance")));
            } else if (!same.count(ordinal)) {
                // RefuseWithLastRow deletes rows from the top until one is left, so the row added
                // here, being the last, is what the user sees. It throws, so nothing after it runs
                // for this record.
                AddRow(r.A("bill"), "", kAccountLabel, "");
                RefuseWithLastRow(RefusalKind::kDuplicate);
            }
            ++ordinal;
        });
    }

    Step(2, 1001);
    {
        // General type 3 is stored as field type 2 and general type 2.
        const auto types = [](Rec& r) {
            // Type 1 with general type 3 becomes (2, 2); type 1 with general type 1 stays (1, 1).
            // The comparison and the INSERT must both use this mapping, otherwise a field stored
            // by one import would look different to the next and be refused.
            long type = r.L("typeOfField"), genType = r.L("genTypeOfField");
            if (genType == 3) type = genType = 2;
            return std::make_pair(type, genType);
        };
        const std::set<size_t> same = ExistingKeys(
            1001, 8, "topbillanalytic",
            "bill = v.c1 AND fieldnumber = v.c2 AND fieldname = v.c3 AND fielddisplaynumber = v.c4 AND "
            "additionfieldto = v.c5 AND typeoffield = v.c6 AND gentypeoffield = v.c7 AND fieldlen = v.c8",
            [&](Rec& r) {
                return FormatString(t, "%s::text,%ld,%s::text,%ld,%ld,%ld,%ld,%ld", r.Q("bill"), r.L("fieldNumber"),
                                    r.Q("fieldName"), r.L("fieldDisplayNumber"), r.L("additionFieldTo"), types(r).first,
                                    types(r).second, r.L("fieldLen"));
            });
        size_t ordinal = 0;
        // The key is the account and field number; the other six compared values decide between
        // leaving the field alone and refusing the file.
        Keyed(1001, 2, "topbillanalytic", "bill = v.c1 AND fieldnumber = v.c2",
              [&](Rec& r) { return FormatString(t, "%s::text,%ld", r.Q("bill"), r.L("fieldNumber")); },
              [&](Rec& r, bool exists) {
                  if (!exists) {
                      WriteRow("INSERT INTO topbillanalytic VALUES ",
                               FormatString(sql, "(%s,%ld,%s,%ld,%ld,%ld,%ld,%ld)", r.Q("bill"), r.L("fieldNumber"),
                                            r.Q("fieldName"), r.L("fieldDisplayNumber"), r.L("additionFieldTo"),
                                            types(r).first, types(r).second, r.L("fieldLen")));
                  } else if (!same.count(ordinal)) {
                      AddRow(r.A("bill"), "", kAccountLabel, "");
                      RefuseWithLastRow(RefusalKind::kDuplicate);
                  }
                  ++ordinal;
              });
    }

    Step(3, 1400);
    Keyed(1400, 3, "partida", "bill = v.c1 AND fieldnumber = v.c2 AND partida = v.c3",
          [&](Rec& r) { return FormatString(t, "%s::text,%ld,%s::text", r.Q("bill"), r.L("fieldNumber"), r.Q("partida")); },
          [&](Rec& r, bool exists) {
              // The key covers all three values written, so an existing item has nothing left to
              // compare.
              if (exists) return;
              WriteRow("INSERT INTO partida VALUES ",
                       FormatString(sql, "(%s,%ld,%s)", r.Q("bill"), r.L("fieldNumber"), r.Q("partida")));
          });

    // The table's key: two rows of one entry may share the account and the part name.
    Step(4, 1205);
    // The key tuples carry casts because they stand in a VALUES list, where a bare quoted date
    // would be read as text and could not be compared with a timestamp. The INSERT below needs
    // none: the column gives the literal its type.
    Keyed(1205, 4, "hron", "date = v.c1 AND number = v.c2 AND bill = v.c3 AND rownumber = v.c4",
          [&](Rec& r) {
              return FormatString(t, "'%s'::timestamp,%ld,%s::text,%ld", r.D("date"), r.L("number"), r.Q("bill"),
                                  r.L("rowNumber"));
          },
          [&](Rec& r, bool exists) {
              // Only rows of the opening entry reach here dated in a closed period: they stay.
              if (exists || Closed(r.Secs("date"))) return;
              WriteRow("INSERT INTO hron VALUES ",
                       FormatString(sql, "('%s',%ld,%s,%ld,%ld,%.6f,%s)", r.D("date"), r.L("number"), r.Q("bill"),
                                    r.L("rowNumber"), r.L("typeOfRow"), r.Dbl("sum"), r.Q("partName")));
          });

    // Analytic values add their item to the field unless it is there already, whatever the
    // field's type (the comparison by type only covers fields of the general type 1). The
    // values of a batch land in one statement, their items in the next: an index probe each.
    struct Analytic {
        int step;
        int16_t table;
        const char* name;
        // The `typeoffield` for which an existing item is compared by this value's type.
        int fieldType;
        const char* value;  // the content field
    };
    static const Analytic kAnalytics[] = {{5, 1210, "analyticlong", 1, "longFieldContent"},
                                          {6, 1211, "analyticdouble", 2, "doubleFieldContent"},
                                          {7, 1212, "analyticstring", 3, "stringFieldContent"}};
    for (const Analytic& a : kAnalytics) {
        Step(a.step, a.table);
        std::string items;
        int count = 0;
        const std::string head = std::string("INSERT INTO ") + a.name + " VALUES ";
        auto flushItems = [&] {
            // Keeps the closing call from sending a VALUES list without rows when the last batch
            // went out exactly full, or when no value was new.
            if (items.empty()) return;
            // The double's item is compared rounded to six places, as it is written; only items of
            // a field of that type are read as numbers.
            const std::string type = "ta.typeoffield=" + std::to_string(a.fieldType) + " AND ta.gentypeoffield=1";
            // For doubles an existing item "2.5" becomes "2.500000" and matches the new one. The
            // test sits in a CASE because the order of AND terms is not guaranteed, and the
            // numeric cast would fail on a text item. Fields of another type get false, so for
            // them the ON CONFLICT clause alone stops a repeat; it also covers equal items within
            // one batch, which NOT EXISTS cannot see.
            const std::string same = a.fieldType == 2 ? "round(p.partida::numeric,6)::character varying = v.p"
                                                      : "p.partida = v.p";
            // A text value longer than an item can be arrives as the value alone: no item of it.
            Write("INSERT INTO partida (bill,fieldnumber,partida) SELECT v.b, v.f, v.p FROM (VALUES " + items +
                  ") AS v(b,f,p) WHERE char_length(v.p) <= 32 AND NOT EXISTS (SELECT 1 FROM partida p JOIN "
                  "topbillanalytic AS ta USING "
                  "(bill,fieldnumber) WHERE p.bill = v.b AND p.fieldnumber = v.f AND CASE WHEN " + type + " THEN " +
                  same + " ELSE false END) ON CONFLICT DO NOTHING;");
            items.clear();
            count = 0;
        };
        Keyed(a.table, 5, a.name, "date = v.c1 AND number = v.c2 AND bill = v.c3 AND rownumber = v.c4 AND fieldnumber = v.c5",
              [&](Rec& r) {
                  return FormatString(t, "'%s'::timestamp,%ld,%s::text,%ld,%ld", r.D("date"), r.L("number"), r.Q("bill"),
                                      r.L("rowNumber"), r.L("fieldNumber"));
              },
              [&](Rec& r, bool exists) {
                  // Returning here skips the item as well, so a value that is already stored or
                  // lies in a closed period adds nothing to `partida`.
                  if (exists || Closed(r.Secs("date"))) return;
                  std::string value, item;
                  // `value` goes into the analytic table and `item` is its text form for
                  // `partida`: the long 7 gives 7 and '7'; the double 1.5 gives 1.500000 and an
                  // expression that yields the text 1.500000. A string is already a quoted literal
                  // and serves as both.
                  if (a.fieldType == 1) {
                      FormatString(value, "%ld", r.L(a.value));
                      FormatString(item, "'%ld'", r.L(a.value));
                  } else if (a.fieldType == 2) {
                      FormatString(value, "%.6f", r.Dbl(a.value));
                      FormatString(item, "round(%.6f,6)::character varying", r.Dbl(a.value));
                  } else {
                      value = item = r.Q(a.value);
                  }
                  WriteRow(head.c_str(), FormatString(sql, "('%s',%ld,%s,%ld,%ld,%s,%ld)", r.D("date"), r.L("number"),
                                                      r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"), value.c_str(),
                                                      r.L("typeOfRow")));
                  // Account 411, field 1 and the long 7 give ('411'::text,1,'7'::text); later
                  // tuples are joined with a comma.
                  items += (items.empty() ? "(" : ",(") + std::string(r.Q("bill")) + "::text," +
                           std::to_string(r.L("fieldNumber")) + "," + item + "::text)";
                  // Sends a batch at 1000 items, or after each one when statements go singly, so
                  // that a failure can still be tied to its record.
                  if (++count >= RowsPerStatement()) flushItems();
              });
        // Sends the remainder of a partly filled batch. It must happen inside the loop, since
        // `items` and the type comparison belong to this table.
        flushItems();
    }

    Step(8, 1401);
    // The additional text is not part of the key, so an existing row keeps its own text even when
    // the file has another.
    Keyed(1401, 4, "addfield", "bill = v.c1 AND fieldnumber = v.c2 AND partida = v.c3 AND additionfieldnumber = v.c4",
          [&](Rec& r) {
              return FormatString(t, "%s::text,%ld,%s::text,%ld", r.Q("bill"), r.L("fieldNumber"), r.Q("partida"),
                                  r.L("additionFieldNumber"));
          },
          [&](Rec& r, bool exists) {
              if (exists) return;
              WriteRow("INSERT INTO addfield VALUES ",
                       FormatString(sql, "(%s,%ld,%s,%ld,%s)", r.Q("bill"), r.L("fieldNumber"), r.Q("partida"),
                                    r.L("additionFieldNumber"), r.Q("additionalField")));
          });

    // Templates: keyed as the table is, by template, account and row.
    Step(9, 2100);
    // Template rows have no date, so there is no closed-period check. An existing row keeps its
    // sum, row type and part name.
    Keyed(2100, 3, "macros", "macros = v.c1 AND bill = v.c2 AND rownumber = v.c3",
          [&](Rec& r) { return FormatString(t, "%s::text,%s::text,%ld", r.Q("macros"), r.Q("bill"), r.L("rowNumber")); },
          [&](Rec& r, bool exists) {
              if (exists) return;
              WriteRow("INSERT INTO macros VALUES ", FormatString(sql, "(%s,%s,%ld,%ld,%.6f,%s)", r.Q("macros"),
                                                                   r.Q("bill"), r.L("rowNumber"), r.L("typeOfRow"),
                                                                   r.Dbl("sum"), r.Q("partName")));
          });

    struct MacroAnalytic {
        int step;
        int16_t table;
        const char* name;
    };
    static const MacroAnalytic kMacroAnalytics[] = {
        {10, 2101, "macrosanalyticlong"},
        {11, 2102, "macrosanalyticdouble"},
        {12, 2103, "macrosanalyticstring"},
    };
    // Unlike the analytic values of journal rows, those of templates add no items to `partida`.
    for (const MacroAnalytic& m : kMacroAnalytics) {
        Step(m.step, m.table);
        const std::string head = std::string("INSERT INTO ") + m.name + " VALUES ";
        Keyed(m.table, 4, m.name, "macros = v.c1 AND bill = v.c2 AND rownumber = v.c3 AND fieldnumber = v.c4",
              [&](Rec& r) {
                  return FormatString(t, "%s::text,%s::text,%ld,%ld", r.Q("macros"), r.Q("bill"), r.L("rowNumber"),
                                      r.L("fieldNumber"));
              },
              [&](Rec& r, bool exists) {
                  if (exists) return;
                  std::string value;
                  // The content field differs by table: 2101 holds a long, 2102 a double written
                  // with six decimals, and 2103 a text that Q has already quoted. That is why the
                  // row below inserts `value` without adding apostrophes.
                  if (m.table == 2101) FormatString(value, "%ld", r.L("longFieldContent"));
                  else if (m.table == 2102) FormatString(value, "%.6f", r.Dbl("doubleFieldContent"));
                  else value = r.Q("stringFieldContent");
                  WriteRow(head.c_str(), FormatString(sql, "(%s,%s,%ld,%ld,%s,%ld)", r.Q("macros"), r.Q("bill"),
                                                      r.L("rowNumber"), r.L("fieldNumber"), value.c_str(),
                                                      r.L("typeOfRow")));
              });
    }
}

}  // namespace protocol_accept
