// Finishing steps: the per-article, per-stock closing rows rebuilt closing by closing, and a
// placeholder user for every user code that converted rows carry without a user.
#include <algorithm>
#include <set>

#include "common/codepage.h"
#include "common/format.h"
#include "conversion/run.h"

namespace {

// 35 text arguments; the nine after the finish number fall inside the SQL comment.
const char* const kClosingStock =
    "INSERT INTO finishstockarts SELECT '%s','%s',artcode,stockcode,round(purchquantity,6),round(soldquantity+(sold"
    "saldoqty),6),round(prot_toqty,6),round(prot_fromqty,6),round(psaldosum - (soldquantity*COALESCE(price,0)),12) "
    "AS saldosum,COALESCE(price,0),typeofstockitem FROM ( SELECT artcode,stockcode,(SUM(pqty)+SUM(snegqty)) AS purc"
    "hquantity,(SUM(sqty)+SUM(pnegqty)) AS soldquantity,SUM(p_toqty) AS prot_toqty,SUM(p_fromqty) AS prot_fromqty,S"
    "UM(ssum) AS psaldosum,SUM(ssqty) AS soldsaldoqty, /*COALESCE((SUM(artsum)/NULLIF(SUM(allpqty),0.00)),0.00) AS "
    "price,*/ typeofstockitem FROM ( /*SELECT articlecode,SUM(nettopurchaseprice*CASE WHEN quantity>=0 OR typeofsto"
    "ckitem<=0 THEN quantity ELSE 0 END),SUM(CASE WHEN quantity>=0 OR typeofstockitem<=0 THEN quantity ELSE 0 END),"
    "0,0,0,0,0,0,0,0,typeofstockitem,stockinfo.stockcode FROM purchaseitem,stockinfo WHERE date > '%s' AND date <= "
    "'%s' GROUP BY articlecode,typeofstockitem,stockinfo.stockcode UNION ALL SELECT articlecode,SUM(price*quantity)"
    ",SUM(quantity),0,0,0,0,0,0,0,0,typeofstockitem,stockinfo.stockcode FROM stockitem,stockinfo WHERE date > '%s' "
    "AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockinfo.stockcode UNION ALL SELECT articlecode,SUM(net"
    "tosaleprice*ABS(quantity)),ABS(SUM(quantity)),0,0,0,0,0,0,0,0,typeofstockitem,stockinfo.stockcode FROM invoice"
    "item,stockinfo WHERE quantity<0 AND typeofstockitem>=1 AND date > '%s' AND date <= '%s' GROUP BY articlecode,t"
    "ypeofstockitem,stockinfo.stockcode UNION ALL SELECT articlecode,SUM(saleprice*ABS(quantity)),ABS(SUM(quantity)"
    "),0,0,0,0,0,0,0,0,typeofstockitem,stockinfo.stockcode FROM dayreportitem,stockinfo WHERE quantity<0 AND typeof"
    "stockitem>=1 AND date > '%s' AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockinfo.stockcode UNION A"
    "LL SELECT articlecode,SUM(saldosum),SUM(purchquantity-(soldquantity)),0,0,0,0,0,0,0,0,typeofstockitem,stockinf"
    "o.stockcode FROM finishstockarts,stockinfo WHERE datefinishing = '%s' GROUP BY articlecode,typeofstockitem,sto"
    "ckinfo.stockcode UNION ALL*/ SELECT articlecode,0,0,SUM(CASE WHEN quantity>=0 OR typeofstockitem<=0 THEN quant"
    "ity ELSE 0 END),ABS(SUM(CASE WHEN quantity<0 AND typeofstockitem>=1 THEN quantity ELSE 0 END)),0,0,0,0,SUM(net"
    "topurchaseprice*CASE WHEN quantity>=0 OR typeofstockitem<=0 THEN quantity ELSE 0 END),0,typeofstockitem,stockc"
    "ode FROM purchaseitem WHERE date > '%s' AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockcode UNION "
    "ALL SELECT articlecode,0,0,SUM(quantity),0,0,0,0,0,SUM(price*quantity),0,typeofstockitem,stockcode  FROM stock"
    "item WHERE date > '%s' AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockcode UNION ALL SELECT articl"
    "ecode,0,0,0,0,0,0,SUM(quantity),0,0,0,typeofstockitem,tostockcode FROM protocolitem WHERE date > '%s' AND date"
    " <= '%s' GROUP BY articlecode,typeofstockitem,tostockcode UNION ALL SELECT articlecode,0,0,SUM(purchquantity),"
    "0,0,0,SUM(prot_toqty),SUM(prot_fromqty),SUM(saldosum),SUM(soldquantity),typeofstockitem,stockcode FROM finishs"
    "tockarts WHERE datefinishing = '%s' GROUP BY articlecode,typeofstockitem,stockcode UNION ALL SELECT articlecod"
    "e,0,0,0,0,SUM(CASE WHEN quantity>=0 OR typeofstockitem<=0 THEN quantity ELSE 0 END),ABS(SUM(CASE WHEN quantity"
    "<0 AND typeofstockitem>=1 THEN quantity ELSE 0 END)),0,0,SUM(nettosaleprice*ABS(CASE WHEN quantity<0 AND typeo"
    "fstockitem>=1 THEN quantity ELSE 0 END)),0,typeofstockitem,stockcode FROM invoiceitem WHERE date > '%s' AND da"
    "te <= '%s' GROUP BY articlecode,typeofstockitem,stockcode UNION ALL SELECT articlecode,0,0,0,0,SUM(quantity),0"
    ",0,0,0,0,typeofstockitem,stockcode FROM requestitem WHERE date > '%s' AND date <= '%s' GROUP BY articlecode,ty"
    "peofstockitem,stockcode UNION ALL SELECT articlecode,0,0,0,0,SUM(CASE WHEN quantity>=0 OR typeofstockitem<=0 T"
    "HEN quantity ELSE 0 END),ABS(SUM(CASE WHEN quantity<0 AND typeofstockitem>=1 THEN quantity ELSE 0 END)),0,0,SU"
    "M(saleprice*ABS(CASE WHEN quantity<0 AND typeofstockitem>=1 THEN quantity ELSE 0 END)),0,typeofstockitem,stock"
    "code FROM dayreportitem WHERE date > '%s' AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockcode UNIO"
    "N ALL SELECT articlecode,0,0,0,0,SUM(quantity),0,0,0,0,0,typeofstockitem,stockcode FROM actitem WHERE date > '"
    "%s' AND date <= '%s' GROUP BY articlecode,typeofstockitem,stockcode UNION ALL SELECT articlecode,0,0,0,0,0,0,0"
    ",SUM(quantity),0,0,typeofstockitem,fromstockcode FROM protocolitem WHERE date > '%s' AND date <= '%s' GROUP BY"
    " articlecode,typeofstockitem,fromstockcode ) AS t1(artcode,artsum,allpqty,pqty,pnegqty,sqty,snegqty,p_toqty,p_"
    "fromqty,ssum,ssqty,typeofstockitem,stockcode) GROUP BY artcode,typeofstockitem,stockcode ORDER BY artcode,stoc"
    "kcode ) AS t2 LEFT JOIN finisharticles ON (finisharticles.articlecode=artcode AND datefinishing='%s') WHERE (p"
    "urchquantity<>0.00 OR (soldquantity+(soldsaldoqty))<>0.00 OR prot_toqty<>0.00 OR prot_fromqty<>0.00 OR round(p"
    "saldosum - (soldquantity*COALESCE(price,0)),12)<>0.00) AND stockcode<>''; UPDATE finishstockarts SET prot_tosa"
    "ldo=COALESCE(prot_toqty*price,0),prot_fromsaldo=COALESCE(prot_fromqty*price,0) WHERE datefinishing='%s'; INSER"
    "T INTO finishstockarts (datefinishing,finishnumber,articlecode,stockcode,price,typeofstockitem,purchquantity,s"
    "oldquantity,prot_toqty,prot_fromqty,saldosum,prot_tosaldo,prot_fromsaldo) SELECT '%s','',*,0,0,0,0,0,0,0 FROM "
    "(SELECT articlecode,stockinfo.stockcode,price,typeofstockitem from finishstockarts,stockinfo where datefinishi"
    "ng='%s' EXCEPT SELECT articlecode,stockcode,price,typeofstockitem FROM finishstockarts where datefinishing='%s"
    "') AS t3; UPDATE finishstockarts SET prot_tosaldo=COALESCE((fsa.prot_tosaldo)+((finishstockarts.prot_toqty-fsa"
    ".prot_toqty)*finishstockarts.price),0),prot_fromsaldo=COALESCE((fsa.prot_fromsaldo)+((finishstockarts.prot_fro"
    "mqty-fsa.prot_fromqty)*finishstockarts.price),0) FROM finishstockarts AS fsa WHERE finishstockarts.articlecode"
    "=fsa.articlecode AND finishstockarts.stockcode=fsa.stockcode AND finishstockarts.datefinishing='%s' AND fsa.da"
    "tefinishing=(SELECT datefinishing FROM finishstock WHERE datefinishing<'%s' ORDER BY datefinishing DESC LIMIT "
    "1);";

// Lists each user code found in these tables that has no row in users, once and in ascending
// order. A NULL code matches no user either, so it can come back as a row, and the reader has to
// skip it. The tables are the same ones as in kUserCodeTables and the two lists must stay equal: a
// table missing here gets no placeholders for its codes, and one missing there keeps its old codes
// when a user's rows are moved.
const char* const kUnownedUserCodes =
    "SELECT userids FROM ( SELECT DISTINCT usercode FROM ( (SELECT usercode FROM act GROUP BY usercode) UNION ALL ("
    "SELECT usercode FROM cashiers GROUP BY usercode)UNION ALL (SELECT usercode FROM dayreport GROUP BY usercode) U"
    "NION ALL (SELECT usercode FROM enableusercmd GROUP BY usercode) UNION ALL (SELECT usercode FROM incomedocleva "
    "GROUP BY usercode) UNION ALL (SELECT usercode FROM incomedocval GROUP BY usercode)UNION ALL (SELECT usercode F"
    "ROM invoice GROUP BY usercode) UNION ALL (SELECT usercode FROM items GROUP BY usercode) UNION ALL (SELECT user"
    "code FROM otherincomesval GROUP BY usercode) UNION ALL (SELECT usercode FROM otheroutcomesval GROUP BY usercod"
    "e)UNION ALL (SELECT usercode FROM outcomedocleva GROUP BY usercode) UNION ALL (SELECT usercode FROM outcomedoc"
    "val GROUP BY usercode) UNION ALL (SELECT usercode FROM paidinvleva GROUP BY usercode) UNION ALL (SELECT userco"
    "de FROM paidinvval GROUP BY usercode)UNION ALL (SELECT usercode FROM paidpurchleva GROUP BY usercode) UNION AL"
    "L (SELECT usercode FROM paidpurchval GROUP BY usercode) UNION ALL (SELECT usercode FROM pkoleva GROUP BY userc"
    "ode) UNION ALL (SELECT usercode FROM pkolevabanknotes GROUP BY usercode)UNION ALL (SELECT usercode FROM pkoval"
    "uta GROUP BY usercode) UNION ALL (SELECT usercode FROM protocol GROUP BY usercode) UNION ALL (SELECT usercode "
    "FROM purchase GROUP BY usercode) UNION ALL (SELECT usercode FROM query GROUP BY usercode)UNION ALL (SELECT use"
    "rcode FROM request GROUP BY usercode) UNION ALL (SELECT usercode FROM rkoleva GROUP BY usercode) UNION ALL (SE"
    "LECT usercode FROM rkolevabanknotes GROUP BY usercode) UNION ALL (SELECT usercode FROM rkovaluta GROUP BY user"
    "code)UNION ALL (SELECT usercode FROM stockreceipt GROUP BY usercode) UNION ALL (SELECT usercode FROM unpaidinv"
    "oices GROUP BY usercode) UNION ALL (SELECT usercode FROM unpaidpurchases GROUP BY usercode) UNION ALL (SELECT "
    "usercode FROM templatereceipt GROUP BY usercode)UNION ALL (SELECT usercode FROM productreceipt GROUP BY userco"
    "de)) AS t1) AS t2 (userids) WHERE NOT EXISTS (SELECT 1 FROM users WHERE t2.userids=users.usercode) ORDER BY t2"
    ".userids;";

}  // namespace

const char kClosingStep[] = "Завършване: наличности по складове при приключванията";
// Shared by both user steps, the moving of codes and the adding of placeholders.
const char kPlaceholderStep[] = "Завършване: потребители за кодовете без потребител";

// Runs after the tables are converted, because it sums their purchases, receipts, sales, requests,
// acts and transfers. Each closing builds on the finishstockarts rows of the one before it, so the
// totals are cumulative. With no rows in finishstock nothing is queued.
void RebuildClosingStock(ConvertRun& run) {
    // Two prices of one article at the date of a closing would give its rows twice.
    pqxx::result twice = run.Migrate(
        "SELECT datefinishing,articlecode,string_agg(finishnumber||': '||COALESCE(price::text,'NULL'),'; ' ORDER BY "
        "finishnumber) FROM finisharticles f WHERE EXISTS (SELECT 1 FROM finishstock s WHERE "
        "s.datefinishing=f.datefinishing) GROUP BY datefinishing,articlecode HAVING count(*)>1 ORDER BY 1,2 LIMIT 1;");
    // The closing statement joins finisharticles on article and date alone, so a second price row
    // would double the article's stock rows. The query returns just the first such pair, by date
    // and then by article.
    if (!twice.empty()) {
        // The table loop left the id of its last table, 24230, in the run, so the id is replaced
        // before refusing.
        run.tableId = 8920;
        run.recordNumber = 0;
        std::string what;
        // The columns arrive as date, article, prices, while the message wants the article first.
        // The third lists each finish number with its price, such as "1: 2.50; 2: 2.70".
        FormatString(what, "артикул %s има няколко цени при приключването на %s (%s)", twice[0][1].c_str(),
                     twice[0][0].c_str(), twice[0][2].c_str());
        run.Refuse(what);
    }
    // Set only after the price check, whose refusal belongs to a table. From here on the work
    // covers many tables at once, so table and record are zeroed.
    run.step = kClosingStep;
    run.tableId = 0;
    run.recordNumber = 0;
    // Ascending dates are essential: each closing reads the rows that the preceding one inserted.
    pqxx::result closings = run.Migrate("SELECT datefinishing,finishnumber FROM finishstock ORDER BY datefinishing;");
    // Lower bound for the first closing, which has no predecessor. The bound is exclusive, so rows
    // dated at or before this moment are left out of the totals.
    std::string previous = "1904-01-01 00:00:00";
    for (const auto& row : closings) {
        // The texts go between the statement's apostrophes; the finish number comes from the
        // old file, so it is quoted like any other value.
        std::string current = row["datefinishing"].c_str();
        // A closing without a number gets an empty text, since the result goes into a std::string.
        std::string number = row["finishnumber"].is_null() ? "" : row["finishnumber"].c_str();
        SqlQuote(current, false);
        SqlQuote(number, false);
        // previous stays unescaped and a copy is quoted on each pass, so that no text is escaped
        // twice.
        std::string p = previous;
        SqlQuote(p, false);
        // The arguments are matched to the placeholders by position alone. They must add up to 35,
        // here 2 + 9 + 6 + 1 + 10 + 7, in the order in which the template names them.
        SqlArgs args;
        auto add = [&args](const std::string& t) { args.push_back(SqlArg::Text(t)); };
        add(current);
        add(number);
        // The formatter fills placeholders inside the SQL comment too, so leaving these out would
        // shift all later dates. They are four from/to pairs and one previous date, hence the
        // alternation that ends on p.
        for (int i = 0; i < 9; ++i) add(i % 2 == 0 ? p : current);  // inside the comment
        // Each pair means later than the previous closing, up to and including this one. With
        // closings on 31 January and 29 February, a purchase dated exactly 31 January counts in
        // the first and not again in the second.
        for (int i = 0; i < 3; ++i) { add(p); add(current); }        // purchase, receipt, transfer to
        // The earlier sold quantity is carried in a column of its own, because its cost has
        // already left saldosum. Say the last closing had 10 bought, 4 sold and a saldosum of 12
        // at price 2. With 5 more bought at 2 and 3 sold, the new row has 15 bought, 3 + 4 = 7
        // sold and 12 + 10 - 3 * 2 = 16, which is the 8 left at price 2.
        add(p);                                                      // previous closing's rows
        // For articles with typeofstockitem of 1 or more, a negative invoice or day report
        // quantity counts as bought: -2 adds 2 to purchquantity and twice the sale price to the
        // sum. Negative purchases likewise count as sold.
        for (int i = 0; i < 5; ++i) { add(p); add(current); }        // invoice, request, day report, act, transfer from
        // Used by the price join and the three statements after the first insert. These value the
        // transfers at this closing's price, add zero rows for stocks where a listed article had
        // none, and then revalue the transfers on top of the previous closing. If 10 units worth
        // 20 were transferred in before and the total is now 15 at price 3, the value becomes 20 +
        // 5 * 3 = 35, not 45.
        for (int i = 0; i < 7; ++i) add(current);
        run.Queue(kClosingStock, args);
        // Taken from the row again because current has been escaped by now.
        previous = row["datefinishing"].c_str();
    }
}

namespace {

// The tables whose rows carry a user code (those the placeholder users look at).
const char* const kUserCodeTables[] = {
    "act", "cashiers", "dayreport", "enableusercmd", "incomedocleva", "incomedocval", "invoice", "items",
    "otherincomesval", "otheroutcomesval", "outcomedocleva", "outcomedocval", "paidinvleva", "paidinvval",
    "paidpurchleva", "paidpurchval", "pkoleva", "pkolevabanknotes", "pkovaluta", "protocol", "purchase", "query",
    "request", "rkoleva", "rkolevabanknotes", "rkovaluta", "stockreceipt", "unpaidinvoices", "unpaidpurchases",
    "templatereceipt", "productreceipt",
};

}  // namespace

// Handles codes that belonged to a user in the database before the conversion and that converted
// rows name although the old file has no such user. Left alone, those rows would pass to the
// database's own user, for instance the administrator with code 200. It must run before
// AddPlaceholderUsers, which then finds the new codes without a user and creates one for each.
void MoveCodesOfDeletedUsers(ConvertRun& run) {
    run.step = kPlaceholderStep;
    run.tableId = 0;
    run.recordNumber = 0;
    for (long code : run.databaseUsers) {
        if (run.movedUsers.count(code)) continue;  // an old user of that code took its rows along
        std::string any;
        // The parentheses give each table its own LIMIT, so one matching row per table is enough
        // to answer whether the code is in use.
        for (const char* t : kUserCodeTables)
            any += std::string(any.empty() ? "" : " UNION ALL ") + "(SELECT 1 FROM " + t +
                   " WHERE usercode=" + std::to_string(code) + " LIMIT 1)";
        // With no row naming the code there is nothing to move, and no report line is written.
        if (run.Migrate(any + " LIMIT 1;").empty()) continue;
        // Queried afresh for each code, because the updates of an earlier pass changed the codes
        // in use. A code given out there is not in users yet and shows up only through the rows
        // that now carry it.
        std::string used = "SELECT usercode FROM users";
        for (const char* t : kUserCodeTables) used += std::string(" UNION SELECT usercode FROM ") + t;
        std::set<long> taken;
        // Stays 1 only if users yields no maximum. The search below also wraps to 1 once it passes
        // INT32_MAX and goes on to the first free number.
        long next = 1;
        for (const auto& row : run.Migrate(used + ";")) {
            if (row[0].is_null()) continue;
            // Codes named only by rows count as taken too. If the largest user code is 305 and
            // some rows use 306 without a user, the result is 307; choosing 306 would merge the
            // rows of two different users.
            taken.insert(row[0].as<long>());
        }
        // As for a moved user: the largest code in users plus one, past the codes rows use.
        for (const auto& row : run.Migrate("SELECT max(usercode) FROM users;"))
            if (!row[0].is_null()) next = std::max(next, row[0].as<long>() + 1);
        while (next > INT32_MAX || taken.count(next)) next = next > INT32_MAX ? 1 : next + 1;
        // Each table is updated, even if it holds no such row, so documents and rights stay
        // together under one code.
        for (const char* t : kUserCodeTables)
            run.Migrate(std::string("UPDATE ") + t + " SET usercode=" + std::to_string(next) +
                        " WHERE usercode=" + std::to_string(code) + ";");
        run.movedReport += "\nкод " + std::to_string(code) + " -> " + std::to_string(next) +
                           ": документите и правата на потребител, който старият файл няма (получават заместващ "
                           "потребител)";
    }
    // One report covers all codes moved here. The moves planned before the users table were
    // reported earlier under the same caption.
    if (!run.movedReport.empty()) run.observer.OnDamageReport(kMovedUsersCaption, run.movedReport);
    run.movedReport.clear();
}

// Has to come after the codes have been moved, since it gives a user to each code that still lacks
// one at this point.
void AddPlaceholderUsers(ConvertRun& run) {
    run.step = kPlaceholderStep;
    run.tableId = 0;
    run.recordNumber = 0;
    // An empty option selects the built-in default.
    std::string digest = run.options.placeholderDigest.empty() ? kDefaultPlaceholderDigest
                                                                : run.options.placeholderDigest;
    // Quoted with its enclosing apostrophes, unlike the texts of the closing statement, because
    // the insert below has a bare %s for the digest.
    SqlQuote(digest, true);
    // The result is complete before the loop starts, so the users inserted below do not disturb
    // it.
    pqxx::result codes = run.Migrate(kUnownedUserCodes);
    for (const auto& row : codes) {
        // Rows without any user code need no placeholder.
        if (row["userids"].is_null()) continue;
        const long code = row["userids"].as<long>();
        // A converted user may already carry the name "user<code>"; logins are unique, so the
        // placeholder takes the first free one with a number behind it, as acceptance does.
        const std::string wanted = "user" + std::to_string(code);
        std::string login = wanted;
        // Numbering starts at 2: if "user7" is taken, "user72" is tried next, then "user73".
        for (long n = 2; !run.Migrate("SELECT 1 FROM users WHERE username=" + run.tx.quote(login) + ";").empty(); ++n)
            login = wanted + std::to_string(n);
        // The name keeps the plain "user<code>" even when the login had to take a number.
        run.Queue("INSERT INTO users (usercode,name,office,username,spassword,userposition) VALUES "
                 "(%ld,'%s','','%s',%s,2);",
                 {SqlArg::Long(code), SqlArg::Text(wanted), SqlArg::Text(login), SqlArg::Text(digest)});
        // Sent before the next code is handled, so that its login check sees this user. If "user5"
        // was taken, code 5 gets "user52"; code 52 must then find that login in use and move on to
        // "user522".
        run.Flush();
    }
}
