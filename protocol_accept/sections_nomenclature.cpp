// Stocks, articles with their stock rows and accounts, partner details (steps 24 to 31).
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {
// The protocol's text when it has one, else the bare column, which keeps the stored value.
const char* OrColumn(Rec& r, const char* field, const char* column) {
    // An empty groupCode yields "groupcode = groupcode" in the SET list, which changes nothing.
    // The result goes into the SQL unquoted, so column must be a valid column expression.
    return r.Empty(field) ? column : r.Q(field);
}
}  // namespace

// Two policies meet here. Stocks and partner details are only inserted, so a stored row wins;
// articles, their stock rows and their accounts are inserted when new and otherwise merged, with
// empty texts leaving the stored value alone. Every step formats its key in t and its statement in
// m_sql.
void Importer::NomenclatureSteps() {
    std::string& sql = m_sql;
    std::string t;
    // Builds the key callback for tables keyed by one text code. The field pointer is captured by
    // value because the parameter is gone when the callback runs; t is captured by reference and
    // lives as long as this method.
    const auto code = [&](const char* field) {
        return [&t, field](Rec& r) { return FormatString(t, "%s::text", r.Q(field)); };
    };

    Step(24, 7000);
    // Collects the codes inserted in this step, comma-separated, for the IN list of the UPDATE
    // after it. With no new stock that UPDATE is skipped, since an empty IN list is a syntax error
    // in PostgreSQL. Stocks already present are not in the list, so their deal place stays.
    std::string newStocks;
    Keyed(7000, 1, "stockinfo", "stockcode = v.c1", code("stockCode"), [&](Rec& r, bool exists) {
        if (exists) return;
        WriteRow("INSERT INTO stockinfo VALUES ", FormatString(sql, "(%s,%s,%s)", r.Q("stockCode"), r.Q("name"), r.Q("mol")));
        newStocks += (newStocks.empty() ? "" : ",") + std::string(r.Q("stockCode"));
    });
    // A new stock's deal place is the city of the company row.
    if (!newStocks.empty())
        Write("UPDATE stockinfo SET dealplace=(SELECT city FROM company LIMIT 1) WHERE stockcode IN (" + newStocks + ");");

    Step(25, 7100);
    Keyed(7100, 1, "article", "articlecode = v.c1", code("articleCode"), [&](Rec& r, bool exists) {
        if (!exists) {
            // A new article takes the file's values as they come, zero prices and empty texts
            // included; there is no stored value to fall back on.
            WriteRow("INSERT INTO article VALUES ",
                     FormatString(sql, "(%s,%s,%s,%f,%s,%f,%s,%f,%s,%f,%s,%f,%s,%f,%s,%s,%ld,%f,%s,%s)",
                                  r.Q("articleCode"), r.Q("name"), r.Q("measure"), r.Dbl("sellPrice1"),
                                  r.Q("currencyCode1"), r.Dbl("sellPrice2"), r.Q("currencyCode2"), r.Dbl("sellPrice3"),
                                  r.Q("currencyCode3"), r.Dbl("sellPrice4"), r.Q("currencyCode4"),
                                  r.Dbl("purchasePrice"), r.Q("currencyCodePurch"), r.Dbl("minQuantity"),
                                  r.Q("groupCode"), r.Q("articleBill"), r.L("typeOfItem"), r.Dbl("vat"),
                                  r.Q("additionalName"), r.Q("additionalMeasure")));
            return;
        }
        // Each number is read once and passed twice below, first for the zero test and then as the
        // new value.
        const double p1 = r.Dbl("sellPrice1"), p2 = r.Dbl("sellPrice2"), p3 = r.Dbl("sellPrice3"),
                     p4 = r.Dbl("sellPrice4"), pp = r.Dbl("purchasePrice"), mq = r.Dbl("minQuantity");
        // A price or minimum quantity that rounds to 0.00 counts as not given: 0.004 keeps the
        // stored value, while 0.005 rounds to 0.01 and is stored as 0.005000. typeofitem and vat
        // have no such test and take the file's value even when it is zero. The arguments must
        // stay in placeholder order, with every tested number given twice.
        Write(FormatString(
            sql,
            "UPDATE article SET \"name\" = %s, sellprice1 = CASE WHEN round(%f,2)=0.00 THEN sellprice1 ELSE %f END, "
            "currencycode1 = %s, sellprice2 = CASE WHEN round(%f,2)=0.00 THEN sellprice2 ELSE %f END, currencycode2 = "
            "%s, sellprice3 = CASE WHEN round(%f,2)=0.00 THEN sellprice3 ELSE %f END, currencycode3 = %s, sellprice4 = "
            "CASE WHEN round(%f,2)=0.00 THEN sellprice4 ELSE %f END, currencycode4 = %s, purchaseprice = CASE WHEN "
            "round(%f,2)=0.00 THEN purchaseprice ELSE %f END, currencycodepurch = %s, minquantity = CASE WHEN "
            "round(%f,2)=0.00 THEN minquantity ELSE %f END, groupcode = %s, articlebill = %s, typeofitem = %ld, vat = "
            "%f, additionalname = %s, additionalmeasure = %s WHERE articlecode = %s;",
            OrColumn(r, "name", "\"name\""), p1, p1, OrColumn(r, "currencyCode1", "currencycode1"), p2, p2,
            OrColumn(r, "currencyCode2", "currencycode2"), p3, p3, OrColumn(r, "currencyCode3", "currencycode3"), p4,
            p4, OrColumn(r, "currencyCode4", "currencycode4"), pp, pp,
            OrColumn(r, "currencyCodePurch", "currencycodepurch"), mq, mq, OrColumn(r, "groupCode", "groupcode"),
            OrColumn(r, "articleBill", "articlebill"), r.L("typeOfItem"), r.Dbl("vat"),
            OrColumn(r, "additionalName", "additionalname"), OrColumn(r, "additionalMeasure", "additionalmeasure"),
            r.Q("articleCode")));
    });

    Step(26, 7105);
    // An article has one row per stock, so both codes form the key; the UPDATE below repeats both
    // in its WHERE to touch just that row.
    Keyed(7105, 2, "articleStock", "articlecode = v.c1 AND stockcode = v.c2",
          [&](Rec& r) { return FormatString(t, "%s::text,%s::text", r.Q("articleCode"), r.Q("stockCode")); },
          [&](Rec& r, bool exists) {
              if (!exists) {
                  WriteRow("INSERT INTO articleStock VALUES ",
                           FormatString(sql, "(%s,%s,%s,%f,%f,%s)", r.Q("articleCode"), r.Q("stockCode"),
                                        r.Q("stockBill"), r.Dbl("quantity"), r.Dbl("totalSum"), r.Q("stockPlace")));
                  return;
              }
              // Quantity and sum are added to the stored ones, not put in their place: 10 in stock
              // and 5 in the file give 15. Running this statement again would therefore add the
              // amounts again, unlike the other updates of this method, which set values outright.
              Write(FormatString(sql,
                                 "UPDATE articleStock SET stockbill = %s, quantity = quantity + %f, totalsum = totalsum "
                                 "+ %f, stockplace = %s WHERE articlecode = %s AND stockcode = %s;",
                                 OrColumn(r, "stockBill", "stockbill"), r.Dbl("quantity"), r.Dbl("totalSum"),
                                 OrColumn(r, "stockPlace", "stockplace"), r.Q("articleCode"), r.Q("stockCode")));
          });

    Step(27, 7120);
    Keyed(7120, 1, "articleBills", "articlecode = v.c1", code("articleCode"), [&](Rec& r, bool exists) {
        if (!exists) {
            WriteRow("INSERT INTO articleBills VALUES ",
                     FormatString(sql, "(%s,%s,%s,%s,%s,%s,%ld)", r.Q("articleCode"), r.Q("salesBill"), r.Q("Bill2"),
                                  r.Q("Bill3"), r.Q("Bill4"), r.Q("Buff"), r.L("typeOfStockItem")));
            return;
        }
        // The INSERT spells the table articleBills and this statement articlebills; PostgreSQL
        // folds unquoted names to lower case, so both reach the same table. An empty account keeps
        // the stored one, but typeofstockitem is overwritten every time.
        Write(FormatString(sql,
                           "UPDATE articlebills SET salesbill = %s, bill2 = %s, bill3 = %s, bill4 = %s, buff = %s, "
                           "typeofstockitem = %ld WHERE articlecode = %s;",
                           OrColumn(r, "salesBill", "salesbill"), OrColumn(r, "Bill2", "bill2"),
                           OrColumn(r, "Bill3", "bill3"), OrColumn(r, "Bill4", "bill4"), OrColumn(r, "Buff", "buff"),
                           r.L("typeOfStockItem"), r.Q("articleCode")));
    });

    // One entry describes one step. sqlTable and codeColumn go into the SQL text, while table and
    // codeField address the protocol's record, so the two spellings of the code are not
    // interchangeable.
    struct Partner {
        int step;
        int16_t table;
        const char* sqlTable;
        const char* codeColumn;
        const char* codeField;  // the partner code's field in the protocol's table
    };
    static const Partner kManagers[] = {{28, 7210, "vendorMOL", "vendorcode", "vendorCode"},
                                        {30, 7310, "customerMOL", "customercode", "customerCode"}};
    static const Partner kDetails[] = {{29, 7215, "vendorAdditionalInfo", "vendorcode", "vendorCode"},
                                       {31, 7315, "customerAdditionalInfo", "customercode", "customerCode"}};
    // Index 0 is the vendor and 1 the customer, and each pass does the managers before the
    // details, so the steps run in the order 28, 29, 30, 31. Both arrays must list the partners in
    // the same order to keep that numbering.
    for (int i = 0; i < 2; ++i) {
        const Partner& mol = kManagers[i];
        Step(mol.step, mol.table);
        // Both strings are reused for the details below, and the row callbacks hold head by
        // reference. That works only if Keyed has finished with its callbacks and the condition
        // when it returns.
        std::string condition = std::string(mol.codeColumn) + " = v.c1", head = "INSERT INTO " + std::string(mol.sqlTable) + " VALUES ";
        Keyed(mol.table, 1, mol.sqlTable, condition.c_str(), code(mol.codeField), [&](Rec& r, bool exists) {
            // A partner with a manager row keeps it, even if the file names another manager.
            if (exists) return;
            WriteRow(head.c_str(), FormatString(sql, "(%s,%s)", r.Q(mol.codeField), r.Q("StoreManagerName")));
        });
        const Partner& info = kDetails[i];
        Step(info.step, info.table);
        condition = std::string(info.codeColumn) + " = v.c1";
        head = "INSERT INTO " + std::string(info.sqlTable) + " VALUES ";
        Keyed(info.table, 1, info.sqlTable, condition.c_str(), code(info.codeField), [&](Rec& r, bool exists) {
            if (exists) return;
            // Six spare fields, all named "Свободно", told apart by their order.
            const char* spare = "Свободно";
            // Fields sharing a name cannot be fetched by name alone, so r.F(spare, n) picks the
            // n-th of them. They fill columns 3 to 8 in turn: the first three as text, the fourth
            // as an integer, the fifth as a quoted date and the sixth as a decimal. Changing an
            // index would read a field as the wrong type.
            WriteRow(head.c_str(), FormatString(sql, "(%s,%s,%s,%s,%s,%ld,'%s',%f)", r.Q(info.codeField),
                                                r.Q("Банкова сметка ДДС"), r.Q(r.F(spare, 1)), r.Q(r.F(spare, 2)),
                                                r.Q(r.F(spare, 3)), r.L(r.F(spare, 4)), r.D(r.F(spare, 5)),
                                                r.Dbl(r.F(spare, 6))));
        });
    }
}

}  // namespace protocol_accept
