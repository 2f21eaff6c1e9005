/*
 * Writes test rows into a company database over the caller's pqxx transaction, one INSERT per row,
 * with nothing committed or rolled back here. Text arguments go through Q and doubles through N;
 * other short values are fixed literals, so tests can rely on them. Most goods documents write
 * their header row first and then hand their lines to Items, which repeats the document's date and
 * number in each line. SeedOneOfEachKind combines the helpers, with users, stocks, partners and
 * articles ahead of the documents that name them. No state is kept between calls except what the
 * transaction holds.
 */
#include "tests/support/company_seed.h"

namespace testsupport {
namespace {

// The result already carries its surrounding quotes and has inner ones escaped, so O'Neil comes
// back as 'O''Neil' and must be joined to the SQL without adding more. An empty string gives ''
// and not NULL; a caller that wants NULL has to write the word itself.
std::string Q(pqxx::transaction_base& tx, const std::string& s) { return tx.quote(s); }
// pqxx::to_string writes a decimal point whatever the locale, and keeps digits that std::to_string
// would cut at six decimals. The text goes into the SQL unquoted, so the value must be finite.
std::string N(double v) { return pqxx::to_string(v); }

// Item rows of a goods document: table (date, numberColumn, articlecode, stockcode, rownumber,
// quantity, typeofstockitem).
void Items(pqxx::transaction_base& tx, const std::string& table, const std::string& numberColumn,
           const std::string& date, const std::string& number, const std::string& stock,
           const std::vector<SeedItem>& items, bool withType = true) {
    // An empty list inserts nothing and leaves the document with its header only. Row numbers are
    // taken from the items and not counted here; since SeedItem defaults to row 1, a caller giving
    // several items must number them itself.
    for (const SeedItem& it : items) {
        // The table and column names are joined in unquoted and so must be fixed names from the
        // calling code. withType is tested twice, once for the column list and once for the
        // values, and the two must stay in step. For invoice F1 of stock 1, the item {"A1", 1, 5}
        // gives the values date,'F1','A1','1',1,5,0: its own stock is empty, so the document's is
        // used.
        std::string sql = "INSERT INTO " + table + " (date," + numberColumn + ",articlecode,stockcode,rownumber,quantity" +
                          (withType ? ",typeofstockitem" : "") + ") VALUES (" + Q(tx, date) + "," + Q(tx, number) +
                          "," + Q(tx, it.article) + "," + Q(tx, it.stock.empty() ? stock : it.stock) + "," +
                          std::to_string(it.rownumber) + "," + N(it.quantity) +
                          (withType ? "," + std::to_string(it.typeofstockitem) : "") + ")";
        // A rejected row throws from here, and in an ordinary PostgreSQL transaction the
        // statements after it are refused too until a rollback.
        tx.exec(sql);
    }
}

}  // namespace

// The username column is derived from the code, so user 1 logs as "u1", while the given name goes
// to the separate name column. Different codes therefore give different usernames.
void SeedUser(pqxx::transaction_base& tx, int usercode, const std::string& name, const std::string& office) {
    tx.exec("INSERT INTO users (usercode,username,office,name,userposition) VALUES (" + std::to_string(usercode) + "," +
            Q(tx, "u" + std::to_string(usercode)) + "," + Q(tx, office) + "," + Q(tx, name) + ",0)");
}

void SeedStock(pqxx::transaction_base& tx, const std::string& code, const std::string& name,
               const std::string& dealplace, bool nullDealPlace) {
    // NULL is joined in as a bare word, because Q would turn it into a four-letter text. An empty
    // dealplace gives NULL with nullDealPlace and '' without it; "Sofia" gives 'Sofia' in both
    // cases.
    tx.exec("INSERT INTO stockinfo (stockcode,name,mol,dealplace) VALUES (" + Q(tx, code) + "," + Q(tx, name) +
            ",'MOL'," + (nullDealPlace && dealplace.empty() ? std::string("NULL") : Q(tx, dealplace)) + ")");
}

// City, payment method 1 and price level 2 are the same for every customer; tests that need them
// to differ must update the row afterwards.
void SeedCustomer(pqxx::transaction_base& tx, const std::string& code, const std::string& name) {
    tx.exec("INSERT INTO customer (customercode,name,city,paymethod,pricelevel) VALUES (" + Q(tx, code) + "," +
            Q(tx, name) + ",'Sofia',1,2)");
}

// The fixed city is 'Varna' where SeedCustomer writes 'Sofia', which tells the two partner tables
// apart in results.
void SeedVendor(pqxx::transaction_base& tx, const std::string& code, const std::string& name) {
    tx.exec("INSERT INTO vendor (vendorcode,name,city,paymethod) VALUES (" + Q(tx, code) + "," + Q(tx, name) +
            ",'Varna',1)");
}

// Each article takes two rows, one in article and one in articlebills, so a test that removes or
// renames an article has to handle both. The price 2.5 and VAT 20 are fixed.
void SeedArticle(pqxx::transaction_base& tx, const std::string& code, const std::string& name) {
    tx.exec("INSERT INTO article (articlecode,name,measure,sellprice1,vat) VALUES (" + Q(tx, code) + "," +
            Q(tx, name) + ",'br',2.5,20)");
    // Account '702' is only named here, not created; a test that looks up its name needs its own
    // SeedAccount call.
    tx.exec("INSERT INTO articlebills (articlecode,salesbill) VALUES (" + Q(tx, code) + ",'702')");
}

// The held quantity is always 7 for a total of 70, which makes a unit cost of 10. The document
// helpers below do not update this row, so seeding a purchase or an invoice leaves these figures
// as they are.
void SeedArticleStock(pqxx::transaction_base& tx, const std::string& article, const std::string& stock,
                      const std::string& stockbill, const std::string& stockplace) {
    tx.exec("INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) VALUES (" +
            Q(tx, article) + "," + Q(tx, stock) + "," + Q(tx, stockbill) + ",7,70," + Q(tx, stockplace) + ")");
}

// Every account is inserted with isanalytic 1 and placeinbalance 2, whatever its number.
void SeedAccount(pqxx::transaction_base& tx, const std::string& bill, const std::string& name) {
    tx.exec("INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES (" + Q(tx, bill) + "," + Q(tx, name) +
            ",1,2)");
}

// Unlike the goods documents, an entry has a numeric number, which goes in unquoted. The header
// and its hron rows are tied by date and number together.
void SeedEntry(pqxx::transaction_base& tx, const std::string& date, long number, int usercode,
               const std::vector<std::string>& bills, int linkType, const std::string& linkDate,
               const std::string& linkNumber) {
    // An absent link date has to become NULL, since PostgreSQL reads no date from an empty string.
    // An absent link number stays ''.
    tx.exec("INSERT INTO items (date,number,typeoflinkeddoc,dateoflinkeddoc,numoflinkeddoc,text,itemsum,usercode) "
            "VALUES (" +
            Q(tx, date) + "," + std::to_string(number) + "," + std::to_string(linkType) + "," +
            (linkDate.empty() ? std::string("NULL") : Q(tx, linkDate)) + "," + Q(tx, linkNumber) + ",'entry',50," +
            std::to_string(usercode) + ")");
    // Rows are numbered from 1 in the order of bills: {"501", "411"} gives 501 row 1 and 411 row
    // 2. Each row carries the full sum of 50, the same as the header's itemsum, rather than a
    // share of it. An empty list leaves the header alone.
    int row = 1;
    for (const std::string& b : bills)
        tx.exec("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES (" + Q(tx, date) + "," +
                std::to_string(number) + "," + Q(tx, b) + "," + std::to_string(row++) + ",0,50,'p')");
}

// The total is stored as given and is not worked out from the items, so a test that checks sums
// must pass a matching one.
void SeedInvoice(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                 const std::string& stock, const std::string& customer, int usercode,
                 const std::vector<SeedItem>& items, double total) {
    // The one date fills both date, which the item rows repeat, and dateofinvoice.
    tx.exec("INSERT INTO invoice (date,invoicenumber,stockcode,customercode,total,statusinv,usercode,dealplace,mol,"
            "dateofinvoice) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, customer) + "," + N(total) + ",0," +
            std::to_string(usercode) + ",'Sofia','Petrov'," + Q(tx, date) + ")");
    // The header's stock is passed on as the fallback for items that name none; an item with its
    // own stock keeps it, so one invoice can draw on several stocks.
    Items(tx, "invoiceitem", "invoicenumber", date, number, stock, items);
}

// Adds just the service row. It belongs to an invoice only through an equal date and number, so
// pass the values given to SeedInvoice. The row number is the caller's, and the quantity is always
// 1.
void SeedInvoiceService(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                        const std::string& article, int rownumber, const std::string& name) {
    tx.exec("INSERT INTO invoiceserviceitem (date,invoicenumber,articlecode,rownumber,name,quantity) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, article) + "," + std::to_string(rownumber) + "," +
            Q(tx, name) + ",1)");
}

// The document lives in its own table with no item rows, and no copy goes to invoice. Its status
// is 1 and its total 40, against status 0 and a default total of 100 in SeedInvoice, so the two
// can be told apart in one result.
void SeedUnpaidInvoice(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                       const std::string& stock, const std::string& customer, int usercode) {
    tx.exec("INSERT INTO unpaidinvoices (date,invoicenumber,stockcode,customercode,total,statusinv,usercode) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, customer) + ",40,1," +
            std::to_string(usercode) + ")");
}

// Built like SeedInvoice, with the vendor in the customer's place: one date fills two columns, and
// the total is independent of the items.
void SeedPurchase(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                  const std::string& stock, const std::string& vendor, int usercode,
                  const std::vector<SeedItem>& items, double total) {
    tx.exec("INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,total,statuspurch,usercode,dealplace,"
            "dateofpurchase) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, vendor) + "," + N(total) + ",0," +
            std::to_string(usercode) + ",'Varna'," + Q(tx, date) + ")");
    Items(tx, "purchaseitem", "purchasenumber", date, number, stock, items);
}

// Written to its own table without items, with status 1 and total 30, which differs from the 40 of
// an unpaid invoice.
void SeedUnpaidPurchase(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                        const std::string& stock, const std::string& vendor, int usercode) {
    tx.exec("INSERT INTO unpaidpurchases (date,purchasenumber,stockcode,vendorcode,total,statuspurch,usercode,"
            "dealplace) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, vendor) + ",30,1," +
            std::to_string(usercode) + ",'Varna')");
}

// Here stocknumber is the document's number and stockcode is the stock itself; swapping them would
// still produce valid SQL.
void SeedStockReceipt(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                      const std::string& stock, const std::string& vendor, int usercode,
                      const std::vector<SeedItem>& items) {
    // The fixed sums rise by kind: receipt 10, request 11, transfer 12, query 13, day report 14,
    // act 15. Reading the wrong table therefore shows up as a wrong sum; keep them distinct when
    // adding a kind.
    tx.exec("INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode,discount) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, vendor) + ",10," +
            std::to_string(usercode) + ",0)");
    Items(tx, "stockitem", "stocknumber", date, number, stock, items);
}

// A request names no partner, only the stock, and its sum of 11 does not depend on the items.
void SeedRequest(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                 const std::string& stock, int usercode, const std::vector<SeedItem>& items) {
    tx.exec("INSERT INTO request (date,requestnumber,stockcode,sum,usercode) VALUES (" + Q(tx, date) + "," +
            Q(tx, number) + "," + Q(tx, stock) + ",11," + std::to_string(usercode) + ")");
    Items(tx, "requestitem", "requestnumber", date, number, stock, items);
}

void SeedTransfer(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                  const std::string& from, const std::string& to, int usercode, const std::vector<SeedItem>& items) {
    tx.exec("INSERT INTO protocol (date,protocolnumber,fromstockcode,tostockcode,sum,usercode) VALUES (" +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, from) + "," + Q(tx, to) + ",12," +
            std::to_string(usercode) + ")");
    // Items cannot be used here because protocolitem has two stock columns and this insert sets no
    // item type. The item's own stock and typeofstockitem are ignored: every line moves between
    // the stocks of the header.
    for (const SeedItem& it : items)
        tx.exec("INSERT INTO protocolitem (date,protocolnumber,articlecode,fromstockcode,tostockcode,rownumber,"
                "quantity) VALUES (" +
                Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, it.article) + "," + Q(tx, from) + "," + Q(tx, to) +
                "," + std::to_string(it.rownumber) + "," + N(it.quantity) + ")");
}

// The fixed 13 goes into both sum and total, so code that reads either column gets the same
// figure.
void SeedQuery(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
               const std::string& stock, const std::string& customer, int usercode,
               const std::vector<SeedItem>& items) {
    tx.exec("INSERT INTO query (date,querynumber,stockcode,customercode,sum,total,usercode) VALUES (" + Q(tx, date) +
            "," + Q(tx, number) + "," + Q(tx, stock) + "," + Q(tx, customer) + ",13,13," + std::to_string(usercode) +
            ")");
    Items(tx, "queryitem", "querynumber", date, number, stock, items);
}

// Works like SeedQuery but without a customer; sum and total are both 14.
void SeedDayReport(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                   const std::string& stock, int usercode, const std::vector<SeedItem>& items) {
    tx.exec("INSERT INTO dayreport (date,dayreportnumber,stockcode,sum,total,usercode) VALUES (" + Q(tx, date) + "," +
            Q(tx, number) + "," + Q(tx, stock) + ",14,14," + std::to_string(usercode) + ")");
    Items(tx, "dayreportitem", "dayreportnumber", date, number, stock, items);
}

// The highest of the fixed sums, 15, fills both sum and total whatever the items hold.
void SeedAct(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
             const std::string& stock, int usercode, const std::vector<SeedItem>& items) {
    tx.exec("INSERT INTO act (date,actnumber,stockcode,sum,total,usercode) VALUES (" + Q(tx, date) + "," +
            Q(tx, number) + "," + Q(tx, stock) + ",15,15," + std::to_string(usercode) + ")");
    Items(tx, "actitem", "actnumber", date, number, stock, items);
}

// The amount is stored in allleva, and the document date and number go to dateofdoc and numofdoc
// instead of the date and number columns of the goods documents. A query shared by both families
// has to map these names.
void SeedBankIncome(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                    const std::string& customer, int usercode, double sum) {
    tx.exec("INSERT INTO incomedocleva (customercode,dateofdoc,stransaction,numofdoc,typeofdoc,allleva,statusbord,"
            "usercode) VALUES (" +
            Q(tx, customer) + "," + Q(tx, date) + ",'t'," + Q(tx, number) + ",1," + N(sum) + ",0," +
            std::to_string(usercode) + ")");
}

// Mirrors SeedBankIncome column for column, with vendorcode in place of customercode and a
// different table.
void SeedBankPayment(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                     const std::string& vendor, int usercode, double sum) {
    tx.exec("INSERT INTO outcomedocleva (vendorcode,dateofdoc,stransaction,numofdoc,typeofdoc,allleva,statusbord,"
            "usercode) VALUES (" +
            Q(tx, vendor) + "," + Q(tx, date) + ",'t'," + Q(tx, number) + ",1," + N(sum) + ",0," +
            std::to_string(usercode) + ")");
}

// The sum is not checked against the banknotes. SeedOneOfEachKind, for one, stores 12 beside notes
// of 50, 10 and 20.
void SeedPko(pqxx::transaction_base& tx, const std::string& date, const std::string& number, int usercode, double sum,
             const std::vector<double>& banknotes) {
    tx.exec("INSERT INTO pkoleva (pkonumber,date,reciever,sum,usercode) VALUES (" + Q(tx, number) + "," + Q(tx, date) +
            ",'r'," + N(sum) + "," + std::to_string(usercode) + ")");
    // Each list element becomes a row with quantity 1, so {50, 10, 20} gives three rows. A
    // repeated value gives a second row for the same note and not a quantity of 2; list each note
    // once.
    for (double b : banknotes)
        tx.exec("INSERT INTO pkolevabanknotes (pkonumber,date,banknote,quantity,usercode) VALUES (" + Q(tx, number) +
                "," + Q(tx, date) + "," + N(b) + ",1," + std::to_string(usercode) + ")");
}

// Writes no banknote rows, unlike SeedPko; SeedOneOfEachKind inserts one itself. The issue number
// is the same for every document.
void SeedRko(pqxx::transaction_base& tx, const std::string& date, const std::string& number, int usercode, double sum) {
    tx.exec("INSERT INTO rkoleva (rkonumber,date,reciever,sum,issuenumber,usercode) VALUES (" + Q(tx, number) + "," +
            Q(tx, date) + ",'r'," + N(sum) + ",1234567," + std::to_string(usercode) + ")");
}

// Fills four tables, with the currency ahead of the account that refers to it. A second call with
// the same currency inserts its currency and rate rows again, so use one call per currency.
void SeedCurrencyAccount(pqxx::transaction_base& tx, const std::string& banknumber, const std::string& currency) {
    tx.exec("INSERT INTO nomenklcurrency (codevaluta,name) VALUES (" + Q(tx, currency) + ",'Euro')");
    tx.exec("INSERT INTO valutatable (banknumber,bank,valbill,codevaluta,defaultcurrencycource,bic) VALUES (" +
            Q(tx, banknumber) + ",'Bank','504'," + Q(tx, currency) + ",1.95583,'BIC1')");
    // The opening balance is 10 units at 1.9, while the account's default rate is 1.95583. The
    // same balance is thus worth 19 at one rate and 19.5583 at the other, and a mixed-up rate is
    // visible.
    tx.exec("INSERT INTO beginsaldobankval (banknumber,valqty,finalrate) VALUES (" + Q(tx, banknumber) + ",10,1.9)");
    // The rate is dated 2020-01-01 whatever dates the documents carry, so a lookup by an earlier
    // date will not find it.
    tx.exec("INSERT INTO fixingrate (datecurrencyrate,codevaluta,currentrate) VALUES ('2020-01-01'," +
            Q(tx, currency) + ",1.95583)");
}

void SeedCurrencyDoc(pqxx::transaction_base& tx, const std::string& table, const std::string& date,
                     const std::string& number, const std::string& partner, const std::string& banknumber,
                     int usercode, double qty, double rate) {
    // The column name carries its own comma so that it can vanish whole from the list. For
    // "incomedocval" the list starts "customercode,dateofdoc"; for a table of other incomes it
    // starts "dateofdoc".
    std::string partnerCol = table == "incomedocval" ? "customercode," : table == "outcomedocval" ? "vendorcode," : "";
    // Decided by the column text and not by the partner, so columns and values stay equal in
    // number even when a partner is passed for a table that has none.
    std::string partnerVal = partnerCol.empty() ? "" : Q(tx, partner) + ",";
    // The currency is fixed as 'EUR', so the account should have been seeded with "EUR" too. The
    // table name is joined in unquoted.
    tx.exec("INSERT INTO " + table + " (" + partnerCol +
            "dateofdoc,numofdoc,banknumber,codevaluta,typeofdoc,valqty,rate,usercode) VALUES (" + partnerVal +
            Q(tx, date) + "," + Q(tx, number) + "," + Q(tx, banknumber) + ",'EUR',1," + N(qty) + "," + N(rate) + "," +
            std::to_string(usercode) + ")");
}

void SeedSetUpRows(pqxx::transaction_base& tx) {
    // Statements without a column list depend on the order of the table's columns, so a schema
    // change there needs the values here checked. The database works out 65536 + 3 itself and
    // stores 65539. Rows of one group share their keys, such as macro 'M1' with account '501', and
    // must be changed together.
    const char* const statements[] = {
        "INSERT INTO enableusercmd VALUES (1,32776)",
        "INSERT INTO cashiers VALUES (1,'501')",
        "INSERT INTO grouptransact (transactname,transactnum,folder,text) VALUES ('T',1,'F','text')",
        "INSERT INTO transact VALUES ('T',1,1,'501',1,2,3)",
        "INSERT INTO macros VALUES ('M1','501',1,0,5,'p')",
        "INSERT INTO macrosanalyticlong VALUES ('M1','501',1,1,7,0)",
        "INSERT INTO macrosanalyticdouble (macros,bill,rownumber,fieldnumber,doublefieldcontent,typeofrow) VALUES ('M1','501',1,1,7.5,0)",
        "INSERT INTO macrosanalyticstring (macros,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES ('M1','501',1,1,'s',0)",
        // The subgroup fills the old format's 3 characters (of the column's 4): a longer one is
        // refused by the settings export.
        "INSERT INTO section VALUES (1,2,3,'abc','Раздел',4)",
        "INSERT INTO groupofbills VALUES (1,2,3,'abc',1,'501',1,4,'411',0)",
        "INSERT INTO balancename VALUES (1,'B1','Баланс')",
        "INSERT INTO balancebills VALUES (1,'B1',0,'501')",
        "INSERT INTO topbillanalytic VALUES ('501',1,'Поле',1,0,65536 + 3,2,10)",
        "INSERT INTO partida VALUES ('501',1,'П1')",
        "INSERT INTO addfield VALUES ('501',1,'П1',1,'доп')",
        "INSERT INTO analyticlong VALUES ('1904-01-01 00:00:00',0,'501',1,1,42,0)",
        "INSERT INTO analyticdouble VALUES ('1904-01-01 00:00:00',0,'501',1,1,4.2,0)",
        "INSERT INTO analyticstring VALUES ('1904-01-01 00:00:00',0,'501',1,1,'text',0)",
        "INSERT INTO customermol VALUES ('C1','Managerov')",
        "INSERT INTO customeradditionalinfo VALUES ('C1','BG00','a','b','c',5,NULL,1.5)",
        "INSERT INTO vendormol VALUES ('V1','Managerova')",
        "INSERT INTO vendoradditionalinfo VALUES ('V1','BG01','a','b','c',6,'2020-02-03 04:05:06',2.5)",
    };
    // Runs in array order; the first failure throws and leaves the remaining statements
    // unexecuted.
    for (const char* sql : statements) tx.exec(sql);
}

// The codes are fixed, so a second call, even for another date, inserts the same master rows
// again. SeedSetUpRows is not called here; a test that needs it calls it afterwards, when C1 and
// V1 exist.
void SeedOneOfEachKind(pqxx::transaction_base& tx, const std::string& date) {
    SeedUser(tx, 1, "Иван Петров", "office");
    // Stock 1 has a deal place and stock 2 is left with NULL, so both cases are present.
    SeedStock(tx, "1", "Склад 1", "Sofia", false);
    SeedStock(tx, "2", "Склад 2");
    SeedCustomer(tx, "C1", "Клиент");
    SeedVendor(tx, "V1", "Доставчик");
    SeedArticle(tx, "A1", "Стока 1");
    SeedArticle(tx, "A2", "Стока 2");
    SeedArticleStock(tx, "A1", "1", "304", "R1");
    SeedAccount(tx, "501", "Каса");
    SeedEntry(tx, date, 1, 1, {"501"});
    SeedInvoice(tx, date, "F1", "1", "C1", 1, {{"A1", 1, 5}});
    SeedUnpaidInvoice(tx, date, "UF1", "1", "C1", 1);
    SeedPurchase(tx, date, "P1", "1", "V1", 1, {{"A1", 1, 3}});
    SeedUnpaidPurchase(tx, date, "UP1", "1", "V1", 1);
    SeedStockReceipt(tx, date, "SR1", "1", "V1", 1, {{"A2", 1, 4}});
    SeedRequest(tx, date, "RQ1", "1", 1, {{"A2", 1, 1}});
    SeedTransfer(tx, date, "T1", "1", "2", 1, {{"A1", 1, 2}});
    SeedQuery(tx, date, "Q1", "1", "C1", 1, {{"A1", 1, 1}});
    SeedDayReport(tx, date, "D1", "1", 1, {{"A1", 1, 1}});
    // There is no helper for this table. The row joins document Q1 by date and number and takes
    // row number 2, after the goods item in row 1.
    tx.exec("INSERT INTO queryserviceitem (date,querynumber,articlecode,rownumber,name,quantity) VALUES (" + Q(tx, date) +
            ",'Q1','A2',2,'service',1)");
    // Unlike the query's service row, this one also carries a stock and a query date, for which
    // the document's own date is used.
    tx.exec("INSERT INTO dayreportserviceitem (date,dayreportnumber,articlecode,stockcode,rownumber,name,quantity,"
            "querydate) VALUES (" + Q(tx, date) + ",'D1','A2','1',2,'service',1," + Q(tx, date) + ")");
    // The cash and bank sums run 10, 11, 12, 13, so each of the four documents can be recognised
    // by its amount.
    SeedBankIncome(tx, date, "BI1", "C1", 1, 10);
    SeedBankPayment(tx, date, "BP1", "V1", 1, 11);
    // The notes are deliberately out of order in value, so code that lists them sorted cannot pass
    // by keeping insertion order.
    SeedPko(tx, date, "PKO1", 1, 12, {50, 10, 20});
    SeedRko(tx, date, "RKO1", 1, 13);
    // Relies on the table's column order, as no columns are named.
    tx.exec("INSERT INTO rkolevabanknotes VALUES ('RKO1'," + Q(tx, date) + ",20,2,1)");
    SeedAct(tx, date, "AC1", "1", 1, {{"A2", 1, 1}});
    // Comes before the four currency documents, which all name this account and its currency.
    SeedCurrencyAccount(tx, "BG11EUR", "EUR");
    SeedCurrencyDoc(tx, "incomedocval", date, "CI1", "C1", "BG11EUR", 1, 10, 1.95583);
    SeedCurrencyDoc(tx, "outcomedocval", date, "CP1", "V1", "BG11EUR", 1, 10, 1.95583);
    // The two tables of other movements have no partner column, so the empty partner never reaches
    // the SQL.
    SeedCurrencyDoc(tx, "otherincomesval", date, "OI1", "", "BG11EUR", 1, 10, 1.95583);
    SeedCurrencyDoc(tx, "otheroutcomesval", date, "OO1", "", "BG11EUR", 1, 10, 1.95583);
}

}  // namespace testsupport
