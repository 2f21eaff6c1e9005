// Purchases and sales invoices with their items, packaging rows and derived columns; stock
// receipts, requests, transfer notes, customer orders, daily reports and write-off acts.
#include <cmath>
#include <cstdlib>
#include <string>

#include "conversion/run.h"

namespace {

// Invoice-type remap, deal place and currency sums of one document table.
std::vector<std::string> PurchaseMigrations(const std::string& t) {
    // The statements run top to bottom, and no target value (0, 2, 3, 4) is matched by a later
    // remap (1, 10, 12 to 18), so no row is remapped twice. The currency total must stay last
    // because it tests gentypeofinvoice=4 after the remap: a row that came in as 14 with
    // typeofpurchase 10, total 120, vat 20 and currencycourse 2 gets (120-20)/2 = 50. The SELECT 2
    // branch supplies two decimals when options has no row, and the COALESCE test keeps a null or
    // zero course out of the division.
    return {
        "UPDATE " + t + " SET dealplace='',mol='',dateofevent=dateofpurchase;",
        "UPDATE " + t + " SET gentypeofinvoice = 0 WHERE gentypeofinvoice=1;",
        "UPDATE " + t + " SET gentypeofinvoice=0,subgentype='10',vatdate=dateofpurchase WHERE gentypeofinvoice=10;",
        "UPDATE " + t + " SET gentypeofinvoice=2,subgentype='10',vatdate=dateofpurchase WHERE gentypeofinvoice=12;",
        "UPDATE " + t + " SET gentypeofinvoice=3,subgentype='10',vatdate=dateofpurchase WHERE gentypeofinvoice=13;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='91',vatdate=dateofpurchase WHERE gentypeofinvoice=14;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='92',vatdate=dateofpurchase WHERE gentypeofinvoice=15;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='90',vatdate=dateofpurchase WHERE gentypeofinvoice=16;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='93',vatdate=dateofpurchase WHERE gentypeofinvoice=17;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='94',vatdate=dateofpurchase WHERE gentypeofinvoice=18;",
        "UPDATE " + t + " SET currencytotal_new=round((CASE WHEN gentypeofinvoice=4 AND typeofpurchase in "
        "(10,11,12,13,15,16,17,18) THEN (" + t + ".total - (" + t + ".vat)) ELSE " + t + ".total END/currencycourse),"
        "((SELECT roundsigns FROM options ORDER BY ikey LIMIT 1) UNION ALL (SELECT 2) LIMIT 1)) WHERE "
        "COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.';",
    };
}

// Follows the scheme of PurchaseMigrations with dateofinvoice as the date, but the subtypes are
// not the same: 15 gives 93 and 16 gives 94 here, while purchases turn them into 92 and 90. The
// two lists can't be merged by swapping the date column alone.
std::vector<std::string> InvoiceMigrations(const std::string& t) {
    // In the last statement the right-hand sides read the row as it was before the update, so
    // currencyshiping keeps the old amount while shiping is multiplied: shiping 10 at course 2
    // ends as currencyshiping 10 and shiping 20. Running it a second time would multiply again, so
    // it must run once per conversion.
    return {
        "UPDATE " + t + " SET dealplace='',mol='',dateofevent=dateofinvoice;",
        "UPDATE " + t + " SET gentypeofinvoice = 0 WHERE gentypeofinvoice=1;",
        "UPDATE " + t + " SET gentypeofinvoice=0,subgentype='10',vatdate=dateofinvoice WHERE gentypeofinvoice=10;",
        "UPDATE " + t + " SET gentypeofinvoice=2,subgentype='10',vatdate=dateofinvoice WHERE gentypeofinvoice=12;",
        "UPDATE " + t + " SET gentypeofinvoice=3,subgentype='10',vatdate=dateofinvoice WHERE gentypeofinvoice=13;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='91',vatdate=dateofinvoice WHERE gentypeofinvoice=14;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='93',vatdate=dateofinvoice WHERE gentypeofinvoice=15;",
        "UPDATE " + t + " SET gentypeofinvoice=4,subgentype='94',vatdate=dateofinvoice WHERE gentypeofinvoice=16;",
        "UPDATE " + t + " SET currencysum=round((sum/currencycourse),((SELECT roundsigns FROM options ORDER BY ikey "
        "LIMIT 1) UNION ALL (SELECT 2) LIMIT 1)),currencyshiping=shiping,shiping=(shiping*currencycourse) WHERE "
        "COALESCE(currencycourse,0.00)<>0.00 AND currencycode<>'ЛВ.' and typeofinvoice in (2,6,10,13);",
    };
}

// "%1.14e" keeps 15 significant digits of a magnitude below 1; anything else gets six decimals.
const char* Small(double v, bool last) {
    // With %f a value such as 0.00000123 would be stored as 0.000001. The absolute value is
    // tested, so small negative numbers keep their digits too, and zero also takes the exponent
    // form. The last variant closes the VALUES list, so it may be used only for the final column.
    if (std::fabs(v) < 1) return last ? "%1.14e);" : "%1.14e,";
    return last ? "%f);" : "%f,";
}

// Ordinary items (7405, 7705): the row number raises the ordinary maximum.
void RaiseOrdinary(ConvertRun& run, const CRecord& rec) {
    long row = static_cast<long>(rec.GetInt("rowNumber"));
    // The maximum is taken over the whole item table, not per document, so one offset serves every
    // packaging row that Packaging adds later.
    if (row > run.ordinaryMax) run.ordinaryMax = row;
}

// Packaging rows go into the item table with nodiscount TRUE and type 2; their article gets an
// articlebills row when it has none, and a row of type 0 becomes type 2 when the article's VAT
// rounds to 0.00. The rows converted so far are known here (the database started empty), so
// no statement needs to look: the new and changed articlebills rows follow the table, before
// anything reads them.
TableRule Packaging(const char* itemTable, bool incoming) {
    // No before step is set here: the row-number maxima gathered by the ordinary items must still
    // be in run when these rows arrive. The ordinary table comes first, then packaging out, then
    // packaging in.
    TableRule r;
    const std::string templ = std::string("INSERT INTO ") + itemTable + " VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,%f,TRUE,2);";
    r.record = [templ, incoming](ConvertRun& run, CRecord& rec) {
        SqlArgs args = AllFieldArgs(rec);
        long row = static_cast<long>(rec.GetInt("rowNumber"));
        // Moves packaging rows behind those already in the item table, so that row numbers don't
        // collide. With ordinaryMax 5 and packOutMax 3, outgoing rows 1 to 3 become 6 to 8, and
        // incoming row 1 becomes 1+5+3 = 9. Only the argument is changed; row keeps the number
        // from the record.
        FieldArgIn(args, rec, "rowNumber").l = row + run.ordinaryMax + (incoming ? run.packOutMax : 0);
        if (incoming) {
            SqlArg& quantity = FieldArgIn(args, rec, "quantity");
            // Incoming packaging shares the table with outgoing packaging, and the sign is what
            // tells them apart: ItemMigrations sums quantity<0 into sumambin and quantity>=0 into
            // sumambout.
            quantity.d = -quantity.d;
        }
        run.Queue(templ.c_str(), args);
        // Holds the highest number before the shift, because the incoming formula adds ordinaryMax
        // itself. Storing the shifted number would count ordinaryMax twice.
        if (!incoming && row > run.packOutMax) run.packOutMax = row;

        const std::string code = FieldArg(rec, "articleCode").text;
        auto article = run.articleVatZero.find(code);
        // An article that is not in the map counts as having non-zero VAT, so it never leads to
        // type 2 here.
        const bool vatZero = article != run.articleVatZero.end() && article->second;
        auto bills = run.articleBills.find(code);
        // The map is updated at once although the SQL waits for the after step. A second row of
        // the same article then finds the entry, and no second INSERT for that code is queued.
        if (bills == run.articleBills.end()) {
            run.articleBills.emplace(code, vatZero ? 2 : 0);
            run.newBills.emplace_back(code, vatZero ? 2 : 0);
        } else if (bills->second == 0 && vatZero) {
            // Changing the type in memory also makes the condition false for later rows of this
            // article, so its code enters billsToType2 once. Types other than 0 are left as they
            // are.
            bills->second = 2;
            run.billsToType2.push_back(code);
        }
    };
    // Runs once the table's rows are queued, so each article gets one statement however many
    // packaging rows it has.
    r.after = [](ConvertRun& run) {
        for (const auto& [code, type] : run.newBills)
            run.Queue("INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) VALUES (%s,'',%ld);",
                      {SqlArg::Text(code), SqlArg::Long(type)});
        for (const std::string& code : run.billsToType2)
            run.Queue("UPDATE articlebills SET typeofstockitem = 2 WHERE articlecode=%s;", {SqlArg::Text(code)});
        // The lists live in run and are shared by the four packaging tables; left filled, they
        // would be queued again after the next one. articleBills is kept, since later tables need
        // to know which rows exist.
        run.newBills.clear();
        run.billsToType2.clear();
    };
    return r;
}

// Rows are rewritten only where the value changes: the same result as setting every joined row,
// without a new version of each unchanged one.
std::string TypeFromBills(const std::string& items, bool vatMatters) {
    // The same expression sets the value and tests for a change, so both must stay in step. With
    // vatMatters, an item whose article has type 2 gets 0 when its vat is 20.00 and 2 when it is
    // 0.00. Without it, the article's type is taken whatever the VAT.
    const std::string type = std::string("CASE WHEN articlebills.typeofstockitem IS NULL THEN 0 ") +
                             (vatMatters ? "WHEN vat<>0.00 THEN 0 " : "") + "ELSE articlebills.typeofstockitem END";
    // IS DISTINCT FROM also catches a null type, which a plain <> would skip. Items whose article
    // has no articlebills row don't join and keep their type.
    return "UPDATE " + items + " SET typeofstockitem = " + type + " FROM articlebills WHERE " + items +
           ".articlecode = articlebills.articlecode AND " + items + ".typeofstockitem IS DISTINCT FROM (" + type + ");";
}

// Where both are used, this must follow TypeFromBills, which would otherwise overwrite -1 with the
// articlebills type. The value also keeps these rows out of the packaging sums, which take types
// of 1 and above.
std::string TypeFromArticle(const std::string& items) {
    return "UPDATE " + items + " SET typeofstockitem = -1 FROM article WHERE " + items +
           ".articlecode = article.articlecode AND article.typeofitem = -1 AND " + items +
           ".typeofstockitem IS DISTINCT FROM -1;";
}

// After the packaging-in rows: no-discount flag and type of every item row, packaging sums.
std::vector<std::string> ItemMigrations(const std::string& items, const std::string& doc, const std::string& number,
                                        const std::string& price) {
    // This overrides the TRUE that Packaging inserts: a packaging row whose article has
    // articlebills type 0 ends up FALSE.
    const std::string noDiscount = "CASE WHEN articlebills.typeofstockitem in (1,2) THEN TRUE ELSE FALSE END";
    // The order is part of the contract: orders and daily reports pick entries 2 and 3, the two
    // packaging sums, by index. Ten pieces out at 0.50 give sumambout 5.00, and four back, stored
    // as -4, give sumambin -2.00. Documents without matching rows keep the sums they had. The sums
    // read the table named doc plus "item", so items must name that same table.
    return {
        "UPDATE " + items + " SET nodiscount = " + noDiscount + " FROM articlebills WHERE " + items +
        ".articlecode = articlebills.articlecode AND " + items + ".nodiscount IS DISTINCT FROM (" + noDiscount + ");",
        TypeFromArticle(items),
        "UPDATE " + doc + " SET sumambout = t1.sambout FROM (SELECT date," + number + ",stockcode,SUM(" + price +
        "*quantity) AS sambout FROM " + doc + "item WHERE typeofstockitem>=1 AND quantity>=0 GROUP BY date," + number +
        ",stockcode) AS t1 WHERE " + doc + ".date=t1.date AND " + doc + "." + number + "=t1." + number + " AND " + doc +
        ".stockcode=t1.stockcode;",
        "UPDATE " + doc + " SET sumambin = t1.sambin FROM (SELECT date," + number + ",stockcode,SUM(" + price +
        "*quantity) AS sambin FROM " + doc + "item WHERE typeofstockitem>=1 AND quantity<0 GROUP BY date," + number +
        ",stockcode) AS t1 WHERE " + doc + ".date=t1.date AND " + doc + "." + number + "=t1." + number + " AND " + doc +
        ".stockcode=t1.stockcode;",
    };
}

// One document's additional data (7420, 7720): deal place and MOL. number: the document
// number's field.
TableRule Additional(const char* templ, const char* number) {
    TableRule r;
    r.record = [templ, number](ConvertRun& run, CRecord& rec) {
        // The arguments follow the placeholders of templ: the two SET values first, then the date
        // and number that select the document. Both pointers are captured as they are, so callers
        // must pass strings that outlive the rule, such as literals.
        SqlArgs args = FieldArgs(rec, {"dealPlace", "MOL", "date"});
        args.push_back(FieldArg(rec, number));
        run.Queue(templ, args);
    };
    return r;
}

}  // namespace

// Each table number maps to one rule, and assigning a number again replaces the earlier rule.
void AddDocumentRules(RuleMap& m) {
    // Purchases.
    m[7400] = InsertAllThen("INSERT INTO purchase VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',"
                                "%f,%s,%f,%ld,%ld,'%s',%s,%f,%ld,%f,%ld,%f,%ld,%s,%s,%f);",
                                PurchaseMigrations("purchase"));
    // Uses the same column layout and migrations as purchase, so a change to one of the two
    // templates normally belongs in the other as well.
    m[7415] = InsertAllThen("INSERT INTO unpaidpurchases VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,"
                                "%ld,'%s',%f,%s,%f,%ld,%ld,'%s',%s,%f,%ld,%f,%ld,%f,%ld,%s,%s,%f);",
                                PurchaseMigrations("unpaidpurchases"));
    // Has to take effect after the migrations of 7400, which blank dealplace and mol in every
    // purchase and would wipe what is written here.
    m[7420] = Additional("UPDATE purchase SET dealplace=%s, mol=%s, dateofevent=dateofpurchase WHERE date='%s' AND "
                         "purchasenumber=%s;",
                         "purchaseNumber");
    m[17420] = InsertAll("INSERT INTO purchaseFP VALUES ('%s',%s,%f);");

    TableRule purchaseItems;
    // Clears the maxima for this group of three tables, 7405, 15000 and 15003. Without it, numbers
    // left from another document kind would push the packaging rows further than needed.
    purchaseItems.before = [](ConvertRun& run) { run.ordinaryMax = run.packOutMax = 0; };
    purchaseItems.record = [](ConvertRun& run, CRecord& rec) {
        // The template is built anew for each record because the format of three columns depends
        // on their values. The fragments must stay in column order, and only the last one closes
        // the statement.
        std::string templ = "INSERT INTO purchaseItem VALUES ('%s',%s,%s,%s,%ld,";
        templ += Small(rec.GetDouble("quantity"), false);
        templ += Small(rec.GetDouble("purchasePrice"), false);
        templ += "%f,";
        templ += Small(rec.GetDouble("nettoPurchasePrice"), true);
        run.Queue(templ.c_str(), AllFieldArgs(rec));
        RaiseOrdinary(run, rec);
    };
    m[7405] = WithMigrations(purchaseItems, {TypeFromBills("purchaseItem", true)});
    m[15000] = Packaging("purchaseItem", false);
    // The item migrations hang on the last of the three item tables, since the sums need ordinary,
    // outgoing and incoming rows together.
    m[15003] = WithMigrations(Packaging("purchaseItem", true),
                              ItemMigrations("purchaseItem", "purchase", "purchasenumber", "nettopurchaseprice"));
    // The net price is worked out from the purchase header: price 100 with discount 10 and course
    // 2 gives 100*0.9*2 = 180, or 200 when nodiscount is TRUE. A zero or null course counts as
    // 1.00. The purchase rows must already be present, as an item without its header is not
    // updated.
    m[7407] = InsertAllThen(
        "INSERT INTO purchaseServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f);",
        {"UPDATE purchaseserviceitem SET nettopurchaseprice=(CASE WHEN nodiscount=FALSE THEN "
         "(purchaseprice*(1+(-purchase.discount)/100)) ELSE purchaseprice END) * (CASE WHEN "
         "purchase.currencycourse<>0.00 THEN purchase.currencycourse ELSE 1.00 END) FROM purchase WHERE "
         "purchaseserviceitem.date=purchase.date AND purchaseserviceitem.purchasenumber=purchase.purchasenumber;"});
    m[17425] = InsertAll("INSERT INTO purchaseItemFP VALUES ('%s',%s,%s,%s,%ld,%f);");

    // Sales invoices.
    m[7700] = InsertAllThen("INSERT INTO invoice VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,%ld,'%s',"
                                "%f,%s,%f,%ld,%ld,'%s',%s);",
                                InvoiceMigrations("invoice"));
    m[7715] = InsertAllThen("INSERT INTO unpaidinvoices VALUES ('%s',%s,%s,%s,%f,%f,%s,%ld,%ld,%s,%f,%f,%f,%f,%f,%ld,"
                                "%ld,'%s',%f,%s,%f,%ld,%ld,'%s',%s);",
                                InvoiceMigrations("unpaidinvoices"));
    m[7720] = Additional("UPDATE invoice SET dealplace=%s, mol=%s, dateofevent=dateofinvoice WHERE date='%s' AND "
                         "invoicenumber=%s;",
                         "invoiceNumber");
    m[17720] = InsertAll("INSERT INTO invoiceFP VALUES ('%s',%s,%f);");

    TableRule invoiceItems;
    // Sales start from zero again, as purchases have left their own maxima in the same two fields.
    invoiceItems.before = [](ConvertRun& run) { run.ordinaryMax = run.packOutMax = 0; };
    invoiceItems.record = [](ConvertRun& run, CRecord& rec) {
        run.Queue("INSERT INTO invoiceItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,%f);", AllFieldArgs(rec));
        RaiseOrdinary(run, rec);
    };
    m[7705] = WithMigrations(invoiceItems, {TypeFromBills("invoiceitem", true)});
    m[15100] = Packaging("invoiceItem", false);
    // The counterpart of 15003 for sales, with the packaging sums based on nettosaleprice.
    m[15103] = WithMigrations(Packaging("invoiceItem", true),
                              ItemMigrations("invoiceitem", "invoice", "invoicenumber", "nettosaleprice"));
    m[7707] = InsertAll("INSERT INTO invoiceServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f);");
    m[17725] = InsertAll("INSERT INTO invoiceItemFP VALUES ('%s',%s,%s,%s,%ld,%f);");

    // Stock receipts: a practically zero quantity at a price becomes a pair of rows that adds
    // no quantity and the value quantity times price.
    m[8300] = InsertAll("INSERT INTO stockReceipt VALUES ('%s',%s,%s,%s,%s,%s,%f,%ld);");
    TableRule stockItems;
    stockItems.record = [](ConvertRun& run, CRecord& rec) {
        const double quantity = rec.GetDouble("quantity");
        const double price = rec.GetDouble("price");
        // Written as it stands, such a row could lose its value to rounding. A quantity of
        // 0.0000001 at price 5000000 becomes 1.00 at 0.5 and -1.00 at 0.00, which leaves quantity
        // 0 and value 0.5. The absolute value is compared, so tiny negative quantities are
        // covered, and rows with price 0 take the normal path.
        if (std::fabs(quantity) <= 1.4e-7 && price != 0.0) {
            SqlArgs first = FieldArgs(rec, {"date", "stockNumber", "articleCode", "stockCode", "rowNumber"});
            first.push_back(SqlArg::Double(quantity * price));
            run.Queue("INSERT INTO stockItem VALUES ('%s',%s,%s,%s,%ld,1.00,%1.14e);", first);
            // The balancing row uses number 0, while the first row keeps the record's own number,
            // so the two stay distinct.
            run.Queue("INSERT INTO stockItem VALUES ('%s',%s,%s,%s,0,-1.00,0.00);",
                      FieldArgs(rec, {"date", "stockNumber", "articleCode", "stockCode"}));
            // The pair replaces the record; going on would insert it a third time.
            return;
        }
        std::string templ = "INSERT INTO stockItem VALUES ('%s',%s,%s,%s,%ld,";
        templ += Small(quantity, false);
        templ += Small(price, true);
        run.Queue(templ.c_str(), AllFieldArgs(rec));
    };
    // VAT is not considered for stock, so the type comes from articlebills alone and is then
    // overridden by the article's -1.
    m[8305] = WithMigrations(stockItems, {TypeFromBills("stockItem", false), TypeFromArticle("stockItem")});
    m[8400] = InsertAll("INSERT INTO request VALUES ('%s',%s,%s,%s,%s,%s,%f,%s,%ld);");
    m[8405] = WithMigrations(InsertAll("INSERT INTO requestItem VALUES ('%s',%s,%s,%s,%ld,%f,%f);"),
                             {TypeFromBills("requestItem", false), TypeFromArticle("requestItem")});
    m[8700] = InsertAll("INSERT INTO protocol VALUES ('%s',%s,%s,%s,%s,%s,%f,%ld);");
    m[8705] = WithMigrations(InsertAll("INSERT INTO protocolItem VALUES ('%s',%s,%s,%s,%s,%ld,%f,%f);"),
                             {TypeFromBills("protocolItem", false), TypeFromArticle("protocolItem")});

    // Customer orders: order rows of a service article are service rows, all others ordinary
    // rows that take their order's stock code.
    m[9000] = InsertAll("INSERT INTO query VALUES ('%s',%s,%s,%s,%f,%f,%s,%f,%f,%f,%f,%f,%s,%ld);");
    m[9005] = InsertAll("INSERT INTO queryItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f,%f,%f);");
    TableRule queryService;
    queryService.record = [](ConvertRun& run, CRecord& rec) {
        auto article = run.articleTypes.find(FieldArg(rec, "articleCode").text);
        // An article that is not in the map is treated as ordinary goods, so its row still gets
        // into queryItem.
        if (article != run.articleTypes.end() && article->second == 1) {
            run.Queue("INSERT INTO queryServiceItem VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%f,%f);", AllFieldArgs(rec));
        } else {
            // The '0' is a temporary stock code, replaced by the first migration of this rule. The
            // fields are named one by one because their order here differs from the service
            // layout.
            run.Queue("INSERT INTO queryItem VALUES ('%s',%s,%s,'0',%ld,%f,%f,%f,%f,%f);",
                      FieldArgs(rec, {"date", "queryNumber", "articleCode", "rowNumber", "orderQuantity", "salePrice",
                                      "vat", "quantity", "nettoSalePrice"}));
        }
    };
    // The order matters: stock codes first, because the packaging sums join on them; then the
    // types, because the sums select by type; then the sums; and last the subtraction. A sum of
    // 120 with 5.00 out and -2.00 in becomes 117. The subtraction changes sum in place, so it must
    // not run twice.
    m[9007] = WithMigrations(
        queryService,
        {"UPDATE queryitem SET stockcode = query.stockcode FROM query WHERE queryitem.date = query.date AND "
         "queryitem.querynumber = query.querynumber;",
         TypeFromBills("queryitem", true), TypeFromArticle("queryitem"),
         ItemMigrations("queryitem", "query", "querynumber", "nettosaleprice")[2],
         ItemMigrations("queryitem", "query", "querynumber", "nettosaleprice")[3],
         "UPDATE query SET sum = sum - sumambout - sumambin;"});

    // Daily reports: the sums use the sale price; service rows come after and take no part.
    m[10000] = InsertAll("INSERT INTO dayReport VALUES ('%s',%s,%s,%ld,%s,%f,%f,%f,%f,%ld);");
    // Follows the order of the customer orders without the stock code step, since these rows bring
    // their own code. Only the two sum statements are taken from ItemMigrations, so nodiscount is
    // not touched.
    m[10005] = WithMigrations(
        InsertAll("INSERT INTO dayReportItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f);"),
        {TypeFromBills("dayreportitem", true), TypeFromArticle("dayreportitem"),
         ItemMigrations("dayreportitem", "dayreport", "dayreportnumber", "saleprice")[2],
         ItemMigrations("dayreportitem", "dayreport", "dayreportnumber", "saleprice")[3],
         "UPDATE dayreport SET sum = sum - sumambout - sumambin;"});
    m[10007] = InsertAll("INSERT INTO dayReportServiceItem VALUES ('%s',%s,%s,%s,%ld,%s,%s,%f,%f,%f);");

    m[11700] = InsertAll("INSERT INTO act VALUES ('%s',%s,%s,%ld,%s,%s,%f,%f,%f,%ld);");
    // As for stock receipts, VAT plays no part in the type, and the article's -1 has the last
    // word.
    m[11705] = WithMigrations(InsertAll("INSERT INTO actItem VALUES ('%s',%s,%s,%s,%ld,%f,%f,%f);"),
                              {TypeFromBills("actItem", false), TypeFromArticle("actItem")});
}
