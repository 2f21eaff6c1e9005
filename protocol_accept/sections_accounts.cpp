// Accounts, analytic fields and items, journal rows and entry templates (steps 1 to 12).
#include <set>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {
const char kAccountLabel[] = "Сметка";
}

void Importer::AccountSteps() {
    std::string& sql = m_sql;

    Step(1, 1000);
    ForEach(1000, [&](Rec& r) {
        if (!Exists(FormatString(sql, "SELECT 1 FROM topbill WHERE bill = %s;", r.Q("bill")))) {
            Write(FormatString(sql, "INSERT INTO topbill VALUES (%s,%s,%ld,%ld);", r.Q("bill"), r.Q("name"),
                              r.L("isAnal"), r.L("placeInBalance")));
            return;
        }
        if (Exists(FormatString(sql, "SELECT 1 FROM topbill WHERE bill = %s AND isanalytic = %d AND placeinbalance = %d;",
                                r.Q("bill"), static_cast<int>(r.L("isAnal")), static_cast<int>(r.L("placeInBalance")))))
            return;
        AddRow(r.A("bill"), "", kAccountLabel, "");
        RefuseWithLastRow(RefusalKind::kDuplicate);
    });

    Step(2, 1001);
    ForEach(1001, [&](Rec& r) {
        long type = r.L("typeOfField");
        long genType = r.L("genTypeOfField");
        if (genType == 3) type = genType = 2;
        if (!Exists(FormatString(sql, "SELECT 1 FROM topbillanalytic WHERE bill=%s AND fieldnumber=%ld;", r.Q("bill"),
                                 r.L("fieldNumber")))) {
            Write(FormatString(sql, "INSERT INTO topbillanalytic VALUES (%s,%ld,%s,%ld,%ld,%ld,%ld,%ld);", r.Q("bill"),
                              r.L("fieldNumber"), r.Q("fieldName"), r.L("fieldDisplayNumber"), r.L("additionFieldTo"),
                              type, genType, r.L("fieldLen")));
            return;
        }
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM topbillanalytic WHERE bill = %s AND fieldnumber = %ld AND fieldname = %s "
                                "AND fielddisplaynumber = %ld AND additionfieldto = %ld AND typeoffield = %ld AND "
                                "gentypeoffield = %ld AND fieldlen = %ld;",
                                r.Q("bill"), r.L("fieldNumber"), r.Q("fieldName"), r.L("fieldDisplayNumber"),
                                r.L("additionFieldTo"), type, genType, r.L("fieldLen"))))
            return;
        AddRow(r.A("bill"), "", kAccountLabel, "");
        RefuseWithLastRow(RefusalKind::kDuplicate);
    });

    Step(3, 1400);
    ForEach(1400, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM partida WHERE bill = %s AND fieldnumber = %ld AND partida = %s;",
                                r.Q("bill"), r.L("fieldNumber"), r.Q("partida"))))
            return;
        Write(FormatString(sql, "INSERT INTO partida VALUES (%s,%ld,%s);", r.Q("bill"), r.L("fieldNumber"),
                          r.Q("partida")));
    });

    Step(4, 1205);
    {
        // The table's key: two rows of one entry may share the account and the part name.
        const std::set<size_t> found = ExistingKeys(
            1205, 4, "hron", "date = v.c1 AND number = v.c2 AND bill = v.c3 AND rownumber = v.c4", [&](Rec& r) {
                return FormatString(sql, "'%s'::timestamp,%ld,%s::text,%ld", r.D("date"), r.L("number"), r.Q("bill"),
                                    r.L("rowNumber"));
            });
        std::set<std::string> seen;
        size_t ordinal = 0;
        ForEach(1205, [&](Rec& r) {
            std::string key;
            FormatString(key, "%s~%ld~%s~%ld", r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"));
            if (found.count(ordinal++) || !seen.insert(key).second) return;
            WriteRow("INSERT INTO hron VALUES ",
                     FormatString(sql, "('%s',%ld,%s,%ld,%ld,%.6f,%s)", r.D("date"), r.L("number"), r.Q("bill"),
                                  r.L("rowNumber"), r.L("typeOfRow"), r.Dbl("sum"), r.Q("partName")));
        });
    }

    // Analytic values add their item to the field unless it is there already, whatever the
    // field's type (the comparison by type only covers fields of the general type 1).
    Step(5, 1210);
    ForEach(1210, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM analyticlong WHERE date = '%s' AND number = %ld AND bill = %s AND "
                                "rownumber = %ld AND fieldnumber = %ld;",
                                r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"))))
            return;
        Write(FormatString(sql,
                          "INSERT INTO analyticlong VALUES ('%s',%ld,%s,%ld,%ld,%ld,%ld); INSERT INTO partida "
                          "(bill,fieldnumber,partida) SELECT * FROM (SELECT %s,%ld,'%ld' EXCEPT SELECT "
                          "bill,fieldnumber,partida FROM partida JOIN topbillanalytic AS ta USING (bill,fieldnumber) "
                          "WHERE ta.typeoffield=1 AND ta.gentypeoffield=1) AS t1 ON CONFLICT DO NOTHING;",
                          r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"),
                          r.L("longFieldContent"), r.L("typeOfRow"), r.Q("bill"), r.L("fieldNumber"),
                          r.L("longFieldContent")));
    });

    Step(6, 1211);
    ForEach(1211, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM analyticdouble WHERE date = '%s' AND number = %ld AND bill = %s AND "
                                "rownumber = %ld AND fieldnumber = %ld;",
                                r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"))))
            return;
        Write(FormatString(sql,
                          "INSERT INTO analyticdouble VALUES ('%s',%ld,%s,%ld,%ld,%.6f,%ld); INSERT INTO partida "
                          "(bill,fieldnumber,partida) SELECT * FROM (SELECT %s,%ld,round(%.6f,6)::character varying "
                          "EXCEPT SELECT bill,fieldnumber,round(partida::numeric,6)::character varying FROM partida "
                          "JOIN topbillanalytic AS ta USING (bill,fieldnumber) WHERE ta.typeoffield=2 AND "
                          "ta.gentypeoffield=1) AS t1 ON CONFLICT DO NOTHING;",
                          r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"),
                          r.Dbl("doubleFieldContent"), r.L("typeOfRow"), r.Q("bill"), r.L("fieldNumber"),
                          r.Dbl("doubleFieldContent")));
    });

    Step(7, 1212);
    ForEach(1212, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM analyticstring WHERE date = '%s' AND number = %ld AND bill = %s AND "
                                "rownumber = %ld AND fieldnumber = %ld;",
                                r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"))))
            return;
        Write(FormatString(sql,
                          "INSERT INTO analyticstring VALUES ('%s',%ld,%s,%ld,%ld,%s,%ld); INSERT INTO partida "
                          "(bill,fieldnumber,partida) SELECT * FROM (SELECT %s,%ld,%s EXCEPT SELECT "
                          "bill,fieldnumber,partida FROM partida JOIN topbillanalytic AS ta USING (bill,fieldnumber) "
                          "WHERE ta.typeoffield=3 AND ta.gentypeoffield=1) AS t1 ON CONFLICT DO NOTHING;",
                          r.D("date"), r.L("number"), r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"),
                          r.Q("stringFieldContent"), r.L("typeOfRow"), r.Q("bill"), r.L("fieldNumber"),
                          r.Q("stringFieldContent")));
    });

    Step(8, 1401);
    ForEach(1401, [&](Rec& r) {
        if (Exists(FormatString(sql,
                                "SELECT 1 FROM addfield WHERE bill = %s AND fieldnumber = %ld AND partida = %s AND "
                                "additionfieldnumber = %ld;",
                                r.Q("bill"), r.L("fieldNumber"), r.Q("partida"), r.L("additionFieldNumber"))))
            return;
        Write(FormatString(sql, "INSERT INTO addfield VALUES (%s,%ld,%s,%ld,%s);", r.Q("bill"), r.L("fieldNumber"),
                          r.Q("partida"), r.L("additionFieldNumber"), r.Q("additionalField")));
    });

    Step(9, 2100);
    ForEach(2100, [&](Rec& r) {
        if (Exists(FormatString(sql, "SELECT 1 FROM macros WHERE macros = %s AND bill = %s AND rownumber = %ld;",
                                r.Q("macros"), r.Q("bill"), r.L("rowNumber"))))
            return;
        Write(FormatString(sql, "INSERT INTO macros VALUES (%s,%s,%ld,%ld,%.6f,%s);", r.Q("macros"), r.Q("bill"),
                          r.L("rowNumber"), r.L("typeOfRow"), r.Dbl("sum"), r.Q("partName")));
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
    for (const MacroAnalytic& m : kMacroAnalytics) {
        Step(m.step, m.table);
        ForEach(m.table, [&](Rec& r) {
            std::string check = "SELECT 1 FROM ";
            check += m.name;
            check += " WHERE macros = %s AND bill = %s AND rownumber = %ld AND fieldnumber = %ld;";
            if (Exists(FormatString(sql, check.c_str(), r.Q("macros"), r.Q("bill"), r.L("rowNumber"),
                                    r.L("fieldNumber"))))
                return;
            if (m.table == 2101)
                FormatString(sql, "INSERT INTO macrosanalyticlong VALUES (%s,%s,%ld,%ld,%ld,%ld);", r.Q("macros"),
                             r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"), r.L("longFieldContent"),
                             r.L("typeOfRow"));
            else if (m.table == 2102)
                FormatString(sql, "INSERT INTO macrosanalyticdouble VALUES (%s,%s,%ld,%ld,%.6f,%ld);", r.Q("macros"),
                             r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"), r.Dbl("doubleFieldContent"),
                             r.L("typeOfRow"));
            else
                FormatString(sql, "INSERT INTO macrosanalyticstring VALUES (%s,%s,%ld,%ld,%s,%ld);", r.Q("macros"),
                             r.Q("bill"), r.L("rowNumber"), r.L("fieldNumber"), r.Q("stringFieldContent"),
                             r.L("typeOfRow"));
            Write(sql);
        });
    }
}

}  // namespace protocol_accept
