// Stocks, articles, fixed prices, article stock and accounts, partner managers and additional
// data, closing sums per stock account; currency set-up, currency and cash documents.
#include "conversion/run.h"

namespace {

// Describes one table for Checked(). The rule's lambdas capture it by value, so the vectors and
// the hook live as long as the rule, while the text pointers must stay valid that long too.
// keyFields must not be empty, because its front is read for each record.
struct CheckedTable {
    std::vector<FieldCheck> checks;
    const char* keySet;          // the SQL table whose key is checked
    std::vector<const char*> keyFields;  // the first names the record in the report
    const char* duplicateText;
    const char* caption;
    const char* insert;          // all fields in layout order
    std::function<void(ConvertRun&, const CRecord&)> converted = nullptr;  // after the insert
};

// Field checks, a report line per damaged record, a key check that skips duplicates, one box
// per table.
TableRule Checked(CheckedTable t) {
    TableRule r;
    // Report lines gather across the records of a table, so the text starts empty here and is
    // shown once in the after step.
    r.before = [](ConvertRun& run) { run.report.clear(); };
    r.record = [t](ConvertRun& run, CRecord& rec) {
        std::string cells;
        // Cutting comes before the key and the insert are built, so both see the shortened text:
        // two article codes that differ only after character 15 count as duplicates.
        const bool cut = CutFields(rec, t.checks, cells, run.clipped);
        const std::string code = FieldArg(rec, t.keyFields.front()).text;  // as cut
        // Written before the key check, so a record that is both damaged and a duplicate gets two
        // lines.
        if (cut) AppendReportLine(run.report, code, cells);
        std::string key;
        // The comma after each part separates the fields of a compound key, so ("ab","c") and
        // ("a","bc") do not become the same text.
        for (const char* f : t.keyFields) key += FieldArg(rec, f).text + ",";
        // NewKey also stores the key, so the first record with it wins and later ones are only
        // reported.
        if (!run.NewKey(t.keySet, key)) {
            AppendReportLine(run.report, code, t.duplicateText);
            return;
        }
        run.Queue(t.insert, AllFieldArgs(rec));
        // Runs for accepted records only, never for duplicates. The row may still be waiting in
        // the queue, so the hook must not expect to read it back from the database.
        if (t.converted) t.converted(run, rec);
    };
    r.after = [t](ConvertRun& run) { FlushReport(run, t.caption); };
    // CutFields was given run.clipped, so those texts are already in this table's report and the
    // run need not list them again.
    r.reportsClipped = true;
    return r;
}

// round(vat,2)=0.00 on the numeric the article's "%f" literal gives: below 0.005 in magnitude
// at six decimals (numeric rounds half away from zero).
bool VatRoundsToZero(double vat) {
    // Tests the printed digits rather than the double: 0.0049999999 prints as 0.005000 and so does
    // not round to zero, whereas 0.004999 does.
    std::string text;
    AppendFormatted(text, "%f", vat);
    const size_t point = text.find('.');
    // Without a decimal point, or with fewer than three digits after it, the answer is false; the
    // check also keeps the indexing below within the text.
    if (point == std::string::npos || text.size() < point + 4) return false;
    // A leading minus is skipped, so -0.001000 leaves "0" before the point and counts as zero like
    // its positive twin.
    const std::string whole = text.substr(text[0] == '-' ? 1 : 0, point - (text[0] == '-' ? 1 : 0));
    return whole == "0" && text[point + 1] == '0' && text[point + 2] == '0' && text[point + 3] < '5';
}

// Silent cuts and a key check (of the code field) that skips duplicates without a word.
TableRule Deduplicated(std::vector<std::pair<const char*, int>> cuts, const char* keySet, const char* code,
                       const char* insert) {
    // Only the vector is copied into the lambda; keySet, code and insert are kept as pointers and
    // need storage that outlives the rule, such as string literals.
    TableRule r;
    r.record = [cuts, keySet, code, insert](ConvertRun& run, CRecord& rec) {
        // All cuts precede the key check, so codes equal after shortening collide and the first
        // record is the one kept.
        for (const auto& c : cuts) CutField(rec, c.first, c.second);
        if (!run.NewKey(keySet, FieldArg(rec, code).text)) return;
        run.Queue(insert, AllFieldArgs(rec));
    };
    return r;
}

}  // namespace

void AddStockRules(RuleMap& m) {
    // The update reads company, so that table's rows must be there when it runs. LIMIT 1 keeps the
    // subquery to a single value; with no row, dealplace becomes NULL.
    m[7000] = InsertAllThen("INSERT INTO stockinfo VALUES (%s,%s,%s);",
                            {"UPDATE stockinfo SET dealplace=(SELECT city FROM company LIMIT 1);"});
    // The checks name only the fields with a length limit, while the insert needs one placeholder
    // for every field of the layout, in layout order.
    m[7100] = Checked({{{"articleCode", 15, " клетка: Код на артикул"},
                        {"name", 31, " клетка: Наименование"},
                        {"measure", 5, " клетка: Мярка"},
                        {"currencyCode1", 3, " клетка: Валута 1"},
                        {"currencyCode2", 3, " клетка: Валута 2"},
                        {"currencyCode3", 3, " клетка: Валута 3"},
                        {"currencyCode4", 3, " клетка: Валута 4"},
                        {"currencyCodePurch", 3, " клетка: Валута пок."},
                        {"groupCode", 15, " клетка: Код на група"},
                        {"articleBill", 7, " клетка: см.Склад"},
                        {"additionalName", 31, " клетка: Доп.име"},
                        {"additionalMeasure", 5, " клетка: Доп.мярка"}},
                       "article",
                       {"articleCode"},
                       " Дублиран ас.код",
                       "Повредени данни на артикули",
                       "INSERT INTO article VALUES (%s,%s,%s,%f,%s,%f,%s,%f,%s,%f,%s,%f,%s,%f,%s,%s,%ld,%f,%s,%s);",
                       // Customer-order rows ask for the article's kind, packaging rows for its VAT.
                       [](ConvertRun& run, const CRecord& rec) {
                           // Read after the cut, so the maps below are keyed by the same literal
                           // as the inserted row; a lookup has to use the cut code as well.
                           const std::string code = FieldArg(rec, "articleCode").text;
                           run.articleTypes[code] = static_cast<long>(rec.GetInt("typeOfItem"));
                           run.articleVatZero[code] = VatRoundsToZero(rec.GetDouble("vat"));
                       }});
    m[17100] = Deduplicated({{"articleCode", 15}}, "articlefp", "articleCode", "INSERT INTO articlefp VALUES (%s,%f);");
    // The key is the pair: one article may appear in several stocks, and only a repeated article
    // and stock is a duplicate. The report line still names just the article code.
    m[7105] = Checked({{{"articleCode", 15, " клетка: Код на артикул"},
                        {"stockCode", 11, " клетка: Склад"},
                        {"stockBill", 7, " клетка: Скл.сметка"},
                        {"stockPlace", 15, " клетка: Скл.място"}},
                       "articlestock",
                       {"articleCode", "stockCode"},
                       " Дублиран скл.артикул",
                       "Повредени данни на скл.артикули",
                       "INSERT INTO articleStock VALUES (%s,%s,%s,%f,%f,%s);"});
    m[7120] = Checked({{{"articleCode", 15, " клетка: Код на артикул"},
                        {"salesBill", 7, " клетка: см.Приходи"},
                        {"Bill2", 7, " клетка: сметка 2"},
                        {"Bill3", 7, " клетка: сметка 3"},
                        {"Bill4", 7, " клетка: сметка 4"},
                        {"Buff", 5, " клетка: буфер"}},
                       "articlebills",
                       {"articleCode"},
                       " Дублиран см.артикул",
                       "Повредени данни на см.артикули",
                       "INSERT INTO articleBills VALUES (%s,%s,%s,%s,%s,%s,%ld);",
                       // Packaging rows add the rows their articles lack.
                       [](ConvertRun& run, const CRecord& rec) {
                           run.articleBills[FieldArg(rec, "articleCode").text] =
                               static_cast<long>(rec.GetInt("typeOfStockItem"));
                       }});
    m[7210] = InsertAll("INSERT INTO vendorMOL VALUES (%s,%s);");
    // Dates come without quotes, so the template supplies them as '%s'; plain %s arguments bring
    // their own.
    m[7215] = InsertAll("INSERT INTO vendorAdditionalInfo VALUES (%s,%s,%s,%s,%s,%ld,'%s',%f);");
    m[7310] = Deduplicated({{"customerCode", 11}, {"StoreManagerName", 31}}, "customermol", "customerCode",
                           "INSERT INTO customerMOL VALUES (%s,%s);");
    // The VAT account and the three free texts (spare fields named alike) are cut too.
    m[7315] = TableRule{};
    // Written out because Deduplicated passes no occurrence to CutField and could only reach the
    // first of the fields that share a name. The order is the same: cut, check the key, queue.
    m[7315].record = [](ConvertRun& run, CRecord& rec) {
        CutField(rec, "customerCode", 11);
        CutField(rec, "Банкова сметка ДДС", 31);
        for (int occurrence = 1; occurrence <= 3; ++occurrence) CutField(rec, "Свободно", 31, occurrence);
        if (!run.NewKey("customeradditionalinfo", FieldArg(rec, "customerCode").text)) return;
        run.Queue("INSERT INTO customerAdditionalInfo VALUES (%s,%s,%s,%s,%s,%ld,'%s',%f);", AllFieldArgs(rec));
    };
    m[8905] = InsertAll(
        "INSERT INTO finishStockBill VALUES ('%s',%s,%s,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f);");

    // The currency and cash tables below go in as they are, with no cuts and no key check. Their
    // templates hold nothing but placeholders, which lets Queue send consecutive rows of a table
    // by COPY; an added expression would send them as INSERT text instead.
    m[23000] = InsertAll("INSERT INTO nomenklCurrency VALUES (%s,%s);");
    m[23020] = InsertAll("INSERT INTO valutaTable VALUES (%s,%s,%s,%s,%f);");
    m[23030] = InsertAll("INSERT INTO beginSaldoBankVal VALUES (%s,%.6f,%.6f);");
    m[23040] = InsertAll("INSERT INTO beginSaldoCashVal VALUES (%s,%.6f,%.6f);");
    m[23100] = InsertAll("INSERT INTO comercialBankRate VALUES ('%s',%s,%s,%f,%f);");
    m[23125] = InsertAll("INSERT INTO PKOValuta VALUES ('%s',%s,%s,%s,%f,%ld,%s,%s,%f,%f);");
    // The position of a line here does not matter: RuleMap is sorted by table id, so 23101 comes
    // before 23125 when the map is walked.
    m[23101] = InsertAll("INSERT INTO fixingRate VALUES ('%s',%s,%f);");
    m[23168] = InsertAll("INSERT INTO otherIncomesVal VALUES ('%s',%s,%s,%s,%ld,%f,%f,%s,%s,%ld);");
    m[23228] = InsertAll("INSERT INTO otherOutcomesVal VALUES ('%s',%s,%s,%s,%ld,%f,%f,%s,%s,%ld);");
    m[23260] = InsertAll("INSERT INTO RKOValuta VALUES ('%s',%s,%s,%s,%s,%s,'%s',%s,'%s',%s,%f,%ld,%s,%s,%f,%f);");
    m[23400] = InsertAll("INSERT INTO finishCurrency VALUES ('%s',%s,%s,%s,%s,%s,%s);");
    m[23405] = InsertAll("INSERT INTO finishBankCurrency VALUES ('%s',%s,%s,%.6f,%.6f,%.6f);");
    m[23500] = InsertAll("INSERT INTO cashiers VALUES (%ld,%s);");
    m[23550] = InsertAll("INSERT INTO PKOLeva VALUES (%s,'%s',%s,%s,%f,%ld,%s);");
    m[23560] = InsertAll("INSERT INTO PKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");
    m[23600] = InsertAll("INSERT INTO RKOLeva VALUES (%s,'%s',%s,%s,%f,%s,%ld,'%s',%s,'%s',%ld,%s,%ld,%s);");
    m[23610] = InsertAll("INSERT INTO RKOLevaBanknotes VALUES (%s,'%s',%f,%f,%ld);");
}
