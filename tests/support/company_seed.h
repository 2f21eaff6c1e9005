// Minimal rows of a company database for tests: master data and one document of each kind,
// inserted with plain SQL. Every helper takes raw values (they are quoted here) and inserts
// only the columns a document needs; the rest keep their defaults or NULL.
#pragma once
#include <pqxx/pqxx>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

void SeedUser(pqxx::transaction_base& tx, int usercode, const std::string& name, const std::string& office = "");
// dealplace: NULL when empty and nullDealPlace.
void SeedStock(pqxx::transaction_base& tx, const std::string& code, const std::string& name,
               const std::string& dealplace = "", bool nullDealPlace = true);
void SeedCustomer(pqxx::transaction_base& tx, const std::string& code, const std::string& name);
void SeedVendor(pqxx::transaction_base& tx, const std::string& code, const std::string& name);
void SeedArticle(pqxx::transaction_base& tx, const std::string& code, const std::string& name);
void SeedArticleStock(pqxx::transaction_base& tx, const std::string& article, const std::string& stock,
                      const std::string& stockbill, const std::string& stockplace);
void SeedAccount(pqxx::transaction_base& tx, const std::string& bill, const std::string& name);

// An accounting entry (items row plus one hron row per bill). linkType 0: a plain entry.
void SeedEntry(pqxx::transaction_base& tx, const std::string& date, long number, int usercode,
               const std::vector<std::string>& bills, int linkType = 0, const std::string& linkDate = "",
               const std::string& linkNumber = "");

struct SeedItem {
    SeedItem(std::string a, int row = 1, double q = 1, int type = 0, std::string s = "")
        : article(std::move(a)), rownumber(row), quantity(q), typeofstockitem(type), stock(std::move(s)) {}
    std::string article;
    int rownumber;
    double quantity;
    int typeofstockitem;  // 1 or more: a packaging row
    std::string stock;    // empty: the document's stock
};

// Goods documents keyed by date, number and stock. Items go to the kind's item table.
void SeedInvoice(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                 const std::string& stock, const std::string& customer, int usercode,
                 const std::vector<SeedItem>& items, double total = 100);
void SeedInvoiceService(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                        const std::string& article, int rownumber, const std::string& name);
void SeedUnpaidInvoice(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                       const std::string& stock, const std::string& customer, int usercode);
void SeedPurchase(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                  const std::string& stock, const std::string& vendor, int usercode,
                  const std::vector<SeedItem>& items, double total = 100);
void SeedUnpaidPurchase(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                        const std::string& stock, const std::string& vendor, int usercode);
void SeedStockReceipt(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                      const std::string& stock, const std::string& vendor, int usercode,
                      const std::vector<SeedItem>& items);
void SeedRequest(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                 const std::string& stock, int usercode, const std::vector<SeedItem>& items);
void SeedTransfer(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                  const std::string& from, const std::string& to, int usercode, const std::vector<SeedItem>& items);
void SeedQuery(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
               const std::string& stock, const std::string& customer, int usercode,
               const std::vector<SeedItem>& items);
void SeedDayReport(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                   const std::string& stock, int usercode, const std::vector<SeedItem>& items);
void SeedAct(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
             const std::string& stock, int usercode, const std::vector<SeedItem>& items);
// Cash and bank documents.
void SeedBankIncome(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                    const std::string& customer, int usercode, double sum);
void SeedBankPayment(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                     const std::string& vendor, int usercode, double sum);
void SeedPko(pqxx::transaction_base& tx, const std::string& date, const std::string& number, int usercode, double sum,
             const std::vector<double>& banknotes = {});
void SeedRko(pqxx::transaction_base& tx, const std::string& date, const std::string& number, int usercode, double sum);
// A currency account with its currency and one fixing rate.
void SeedCurrencyAccount(pqxx::transaction_base& tx, const std::string& banknumber, const std::string& currency);
// table: incomedocval, outcomedocval, otherincomesval or otheroutcomesval; partner: the
// customer (incomedocval) or vendor (outcomedocval), ignored otherwise.
void SeedCurrencyDoc(pqxx::transaction_base& tx, const std::string& table, const std::string& date,
                     const std::string& number, const std::string& partner, const std::string& banknumber,
                     int usercode, double qty, double rate);

// One row in each set-up table the settings export reads besides the master data (command
// rights, cashiers, templates, operations, grouping, balance names, account analytics, the
// opening entry's analytic values, partner store managers and additional data). Needs
// customer "C1" and vendor "V1" for the partner rows.
void SeedSetUpRows(pqxx::transaction_base& tx);

// One of each: user 1, stocks "1" and "2", customer "C1", vendor "V1", articles "A1" and "A2"
// (A1 held in stock 1), account "501", and one document of every kind on `date`.
void SeedOneOfEachKind(pqxx::transaction_base& tx, const std::string& date);

}  // namespace testsupport
