// Journal items, vendors and customers, closings with their article prices; currency and leva
// bank documents with their allocations.
#include "conversion/run.h"

namespace {

const char* PartnerCode(bool vendor) { return vendor ? "vendorCode" : "customerCode"; }

// Checked fields of vendors and customers.
std::vector<FieldCheck> PartnerChecks(bool vendor) {
    // Each entry pairs a field with its limit and the label that goes into the report when the
    // field is cut. The code field and two labels depend on the partner kind; the limits are the
    // same for both.
    return {
        {PartnerCode(vendor), 11, vendor ? " клетка: Код на доставчик" : " клетка: Код на клиент"},
        {"name", 31, " клетка: Наименование"},
        {"address", 51, " клетка: Адрес"},
        {"city", 21, " клетка: Град"},
        {"posteCode", 15, " клетка: Пощ.код"},
        {"phone_Fax_telex", 51, " клетка: Телефон"},
        {"bank", 31, " клетка: Банка"},
        {"bankCode", 21, " клетка: Банков код"},
        {"bankNum", 25, " клетка: Банкова сметка"},
        {"taxCode", 25, " клетка: И.Н по ЗДДС"},
        {"bulstatCode", 25, " клетка: Идент.номер"},
        {"groupCode", 15, " клетка: Код на група"},
        {"bill", 7, vendor ? " клетка: Сметка Доставчици" : " клетка: Сметка Клиенти"},
    };
}

TableRule Vendors() {
    TableRule r;
    // Customers uses the same run.report, so each table starts with an empty one; otherwise lines
    // of the other kind would appear under this title.
    r.before = [](ConvertRun& run) { run.report.clear(); };
    r.record = [](ConvertRun& run, CRecord& rec) {
        static const std::vector<FieldCheck> checks = PartnerChecks(true);
        std::string cells;
        // The cut has to come before the code and the arguments are read, so that the report names
        // the vendor by the code that is inserted.
        if (CutFields(rec, checks, cells, run.clipped))
            AppendReportLine(run.report, FieldArg(rec, PartnerCode(true)).text, cells);
        run.Queue("INSERT INTO vendor VALUES (%s,%s,substr(%s,1,51),%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld);",
                 AllFieldArgs(rec));
    };
    r.after = [](ConvertRun& run) { FlushReport(run, "Повредени данни на доставчици"); };
    r.reportsClipped = true;
    return r;
}

TableRule Customers() {
    TableRule r;
    r.before = [](ConvertRun& run) { run.report.clear(); };
    r.record = [](ConvertRun& run, CRecord& rec) {
        static const std::vector<FieldCheck> checks = PartnerChecks(false);
        std::string cells;
        // The result is kept because the report line needs the code, and the code may be read only
        // after cutting.
        const bool cut = CutFields(rec, checks, cells, run.clipped);
        const std::string code = FieldArg(rec, PartnerCode(false)).text;  // as cut
        if (cut) AppendReportLine(run.report, code, cells);
        // The first customer with a code wins; later ones are reported and not inserted. The check
        // uses the cut code, so two codes that differ only in the removed part count as
        // duplicates. Such a customer can have two report lines, one for the cut and one for the
        // duplicate.
        if (!run.NewKey("customer", code)) {
            AppendReportLine(run.report, code, " Дублиран кл.код");
            return;
        }
        run.Queue("INSERT INTO customer VALUES (%s,%s,substr(%s,1,51),%s,%s,%s,%s,%s,%s,%s,%s,%f,%f,%f,%s,%s,%ld,%ld);",
                 AllFieldArgs(rec));
    };
    r.after = [](ConvertRun& run) { FlushReport(run, "Повредени данни на клиенти"); };
    r.reportsClipped = true;
    return r;
}

TableRule JournalItems() {
    TableRule r;
    r.record = [](ConvertRun& run, CRecord& rec) {
        SqlArgs args = AllFieldArgs(rec);
        // The old linked-document type 22 is 32 now.
        SqlArg& linkedType = FieldArgIn(args, rec, "typeOfLinkedDoc");
        // linkedType refers into args, so the change reaches the queued statement while the record
        // stays as read. Other types pass unchanged.
        if (linkedType.l == 22) linkedType.l = 32;
        run.Queue("INSERT INTO items VALUES ('%s',%lu,%s,%lu,%ld,'%s',%s,%s,%f,%ld);", args);
    };
    return r;
}

}  // namespace

void AddPartnerRules(RuleMap& m) {
    m[1200] = JournalItems();
    m[7200] = Vendors();
    m[7300] = Customers();
    m[8900] = InsertAll("INSERT INTO finishStock VALUES ('%s',%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s);");
    // The last column is written with ten decimals: 0.00001234 would shrink to 0.000012 with a
    // plain %f.
    m[8920] = InsertAll("INSERT INTO finishArticles VALUES ('%s',%s,%s,%f,%f,%f,%.10f);");

    // In these document and payment tables the currency templates carry two %f amounts where the
    // leva ones carry a single one, so a template can't be reused across the two groups.
    m[23115] = InsertAll("INSERT INTO incomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);");
    m[23120] = InsertAll("INSERT INTO outcomeDocVal VALUES (%s,'%s',%s,%s,%s,%ld,%f,%f,%ld,%ld,%s,%s);");
    m[23170] = InsertAll("INSERT INTO paidInvVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);");
    m[23230] = InsertAll("INSERT INTO paidPurchVal VALUES (%s,'%s',%s,'%s',%s,%f,%f,%ld);");
    m[24060] = InsertAll("INSERT INTO paidInvLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);");
    m[24030] = InsertAll("INSERT INTO incomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);");
    m[24260] = InsertAll("INSERT INTO paidPurchLeva VALUES (%s,'%s',%s,'%s',%s,%f,%ld);");
    m[24230] = InsertAll("INSERT INTO outcomeDocLeva VALUES (%s,'%s',%s,%s,%ld,%f,%ld,%ld);");
}
