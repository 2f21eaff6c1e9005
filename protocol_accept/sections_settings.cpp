// Company settings, report set-up and users (steps 13 to 23).
#include <set>
#include <string>

#include "common/codepage.h"
#include "common/format.h"
#include "common/hex.h"
#include "common/md5.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

// The fields of a periods record after the key, in the order of the table's columns.
const char* const kPeriodFields[] = {
    "beginYearPeriod", "endYearPeriod", "beginPeriod1",  "endPeriod1",  "beginPeriod2",  "endPeriod2",
    "beginPeriod3",    "endPeriod3",    "beginPeriod4",  "endPeriod4",  "beginPeriod5",  "endPeriod5",
    "beginPeriod6",    "endPeriod6",    "beginPeriod7",  "endPeriod7",  "beginPeriod8",  "endPeriod8",
    "beginPeriod9",    "endPeriod9",    "beginPeriod10", "endPeriod10", "beginPeriod11", "endPeriod11",
    "beginPeriod12",   "endPeriod12",   "beginPeriod13", "endPeriod13"};

// A document kind's first number and whether it is numbered automatically.
struct NumberPair {
    // Read as quoted text, while automatic is read as an integer; step 15 writes each pair as
    // %s,%ld.
    const char* number;
    const char* automatic;
};
// The INSERT of step 15 names no columns, so the pairs must stand in the order of the columns of
// beginnumbers. Swapping two entries would store a number under another document kind.
const NumberPair kBeginNumberPairs[] = {
    {"beginInvoiceNum", "autoNumInvoices"}, {"beginStockRcptNum", "autoNumStockRcpts"},
    {"beginRequestNum", "autoNumRequests"}, {"beginProtocolNum", "autoNumProtocols"},
    {"beginQueryNum", "autoNumQueries"},    {"beginDayReportNum", "autoNumDayReports"},
    {"beginPKOLeva", "autoNumbPKOLeva"},    {"beginPKOValuta", "autoNumbPKOValuta"},
    {"beginRKOLeva", "autoNumbRKOLeva"},    {"beginRKOValuta", "autoNumbRKOValuta"}};

// The fields of a company record after the key, in the order of the table's columns.
const char* const kCompanyFields[] = {"companyName", "address",     "phone_Fax_Telex", "city",        "posteCode",
                                      "bank",        "bankCode",    "bankNumber",      "bulstatCode", "taxNumber",
                                      "accntName",   "managerName", "managerTitle",    "Сметка ДДС",  "buffer1",
                                      "buffer2",     "buffer3",     "buffer4",         "buffer5"};

}  // namespace

// In each of these steps a key the database already has leaves its row untouched, because the
// callback returns before it writes anything. A new key brings in the whole record.
void Importer::SettingsSteps13to16() {
    std::string& sql = m_sql;
    std::string t;
    // Keys are composed in t and not in sql, so making a key cannot overwrite a statement that is
    // being put together in m_sql.
    const auto byKey = [&](Rec& r) { return FormatString(t, "%ld", r.L("key")); };

    Step(13, 2250);
    Keyed(2250, 1, "periods", "ikey = v.c1", byKey, [&](Rec& r, bool exists) {
        if (exists) return;
        FormatString(sql, "INSERT INTO periods VALUES (%ld", r.L("key"));
        // The 28 fields follow the key, which makes 29 values. Dates from D get their quotes here,
        // unlike the values from Q, which go into the statements as they are.
        for (const char* field : kPeriodFields) {
            sql += ",'";
            sql += r.D(field);
            sql += "'";
        }
        sql += ");";
        Write(sql);
    });

    Step(14, 2300);
    Keyed(2300, 1, "options", "ikey = v.c1", byKey, [&](Rec& r, bool exists) {
        if (exists) return;
        // The reserved text begins at the field c and runs on into reserved.
        Write(FormatString(sql, "INSERT INTO options VALUES (%ld,%ld,%ld,%.2f,%s);", r.L("key"), r.L("noRound"),
                           r.L("roundSigns"), r.Dbl("defaultVat"), r.QSpan("c", 256)));
    });

    Step(15, 2350);
    Keyed(2350, 1, "beginnumbers", "ikey = v.c1", byKey, [&](Rec& r, bool exists) {
        if (exists) return;
        // key, the ten number/flag pairs, methodValuta, beginActNum, autoNumActs and the four buffers.
        FormatString(sql, "INSERT INTO beginnumbers VALUES (%ld", r.L("key"));
        for (const NumberPair& p : kBeginNumberPairs) {
            // The pair needs a buffer of its own: formatting straight into sql would replace the
            // part of the statement built so far.
            std::string pair;
            sql += FormatString(pair, ",%s,%ld", r.Q(p.number), r.L(p.automatic));
        }
        std::string tail;
        sql += FormatString(tail, ",%ld,%s,%ld,%s,%s,%s,%s);", r.L("methodValuta"), r.Q("beginActNum"),
                            r.L("autoNumActs"), r.Q("buffer1"), r.Q("buffer2"), r.Q("buffer3"), r.Q("buffer4"));
        Write(sql);
        // One record fills two tables, and the test on beginnumbers decides for both: if the key
        // is there, begintransnumber gets no row either. sql may be reused only because the first
        // statement has been written by now.
        Write(FormatString(sql, "INSERT INTO begintransnumber VALUES (%ld,%ld,%ld);", r.L("key"),
                          r.L("beginTransactNum"), r.L("autoNumTransactions")));
    });

    Step(16, 2400);
    Keyed(2400, 1, "company", "ikey = v.c1", byKey, [&](Rec& r, bool exists) {
        if (exists) return;
        FormatString(sql, "INSERT INTO company VALUES (%ld", r.L("key"));
        // The 19 names are lookup keys into the record, one of them in Cyrillic, so their spelling
        // and the encoding of this source file matter as much as their order.
        for (const char* field : kCompanyFields) {
            sql += ",";
            sql += r.Q(field);
        }
        sql += ");";
        Write(sql);
    });
}

namespace {
const size_t kLoginChars = 32;  // users.username

// Keeps at most `chars` UTF-8 characters.
std::string FirstChars(const std::string& text, size_t chars) {
    size_t i = 0;
    for (size_t n = 0; i < text.size(); ++n) {
        // i stands at the start of a character whenever this test runs, so the cut never splits
        // one. Each turn takes a lead byte and then its continuation bytes (10xxxxxx). With "Яна"
        // and chars = 2, i goes 0, 2, 4 and the result is "Ян".
        if (n == chars) break;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}
}  // namespace

// Returns the wanted name, cut to the column's length, or the first numbered variant that no user
// has. It only looks: the name stays free until the caller inserts its row, so the insert should
// follow directly.
std::string Importer::FreeLogin(const std::string& wanted) {
    std::string login = FirstChars(wanted, kLoginChars);
    // Every try starts again from wanted, giving "ivan2", "ivan3" and not "ivan23". The base is
    // cut to leave room for the digits: a taken 32-character name becomes its first 31 characters
    // and "2", and from 10 on its first 30 and the number.
    for (long n = 2; !Params("SELECT 1 FROM users WHERE username = $1", login).empty(); ++n) {
        const std::string suffix = std::to_string(n);
        login = FirstChars(wanted, kLoginChars - suffix.size()) + suffix;
    }
    return login;
}

void Importer::AddUserRow(const std::string& name, const std::string& wanted, const std::string& login) {
    // Compared with the shortened name, so a login that was merely cut to 32 characters is not
    // listed; one that got a number is.
    if (login == FirstChars(wanted, kLoginChars)) return;
    std::string label;
    FormatString(label, "Потребител %s: името за вход %s е заето", name.c_str(), wanted.c_str());
    AddRow(Utf8ToAnsiString(login), "", label.c_str(), "");
}

// A user whose code is free here is added under that code. If the code is taken, a user with the
// same name stands in for him, and failing that he is added under a new code. Both of the latter
// cases record the change of code in m_userCodeMap.
void Importer::UsersStep() {
    const std::string digest = PlaceholderPasswordDigest();
    const char kInsert[] =
        "INSERT INTO users (usercode,name,office,username,spassword,userposition) VALUES ($1,$2,$3,$4,$5,2)";

    // A login name that is taken here gets a free one (the name with a number), shown in the
    // list: the branch's later protocols then find the user by its code.
    Step(17, 2452);
    ForEach(2452, [&](Rec& r) {
        const long code = r.L("userCode");
        const std::string name = r.U("userName");
        const std::string office = r.U("office");
        // Only the code is tested. A user of the same name under another code does not stop the
        // insert; the new row just gets a numbered login if the plain one is taken.
        if (Params("SELECT 1 FROM users WHERE usercode = $1", code).empty()) {
            const std::string password = r.U("password");
            Md5Context md5;
            MD5Init(&md5);
            MD5Update(&md5, password.data(), password.size());
            MD5Final(&md5);
            // Must run before the INSERT, or the search would find this very user's row and number
            // the login for nothing.
            const std::string login = FreeLogin(name);
            Params(kInsert, code, name, office, login, HexString(md5.digest, sizeof md5.digest, true));
            AddUserRow(name, name, login);
            return;
        }
        long newCode = code;
        // The same name may occur several times. A row with the file's own code comes first,
        // otherwise the lowest code wins. If the file has Иван as 5, and here 5 is Петър while
        // Иван is 3 and 8, the result is 3 and the map gets 5 -> 3.
        pqxx::result found = Params(
            "SELECT usercode FROM users WHERE name = $1 ORDER BY CASE WHEN (usercode = $2) THEN 0 ELSE 1 END,usercode "
            "LIMIT 1",
            name, code);
        if (!found.empty()) {
            newCode = found[0][0].is_null() ? 0 : found[0][0].as<long>(0);
        } else {
            // Asked anew for each such user, so codes given out earlier in this step count too.
            // With 12 as the highest code the new user gets 13 and asks for the login "user13".
            newCode = Exec("SELECT CASE WHEN MAX(usercode) IS NULL THEN 1 ELSE MAX(usercode) + 1 END FROM users")[0][0]
                          .as<long>();
            const std::string wanted = "user" + std::to_string(newCode);
            const std::string login = FreeLogin(wanted);
            // This user gets the placeholder digest, not one made from the password in the record
            // as in the branch above.
            Params(kInsert, newCode, name, office, login, digest);
            AddUserRow(name, wanted, login);
        }
        // Unchanged codes get no entry, so a code absent from the map stands for itself.
        if (newCode != code) m_userCodeMap[static_cast<int32_t>(code)] = static_cast<int32_t>(newCode);
    });
}

// The key function of each step returns its values joined by commas, and the condition names them
// v.c1, v.c2 and so on in that order. The number passed beside the section is how many there are;
// all three must change together.
void Importer::SettingsSteps18to23() {
    std::string& sql = m_sql;
    std::string t;

    Step(18, 2500);
    Keyed(2500, 3, "balancename", "typeofcode = v.c1 AND code = v.c2 AND \"name\" = v.c3",
          [&](Rec& r) { return FormatString(t, "%ld,%s::text,%s::text", r.L("typeOfCode"), r.Q("code"), r.Q("name")); },
          [&](Rec& r, bool exists) {
              if (exists) return;
              WriteRow("INSERT INTO balancename VALUES ",
                       FormatString(sql, "(%ld,%s,%s)", r.L("typeOfCode"), r.Q("code"), r.Q("name")));
          });

    Step(19, 2501);
    Keyed(2501, 4, "balancebills", "typeofcode = v.c1 AND code = v.c2 AND typeofbill = v.c3 AND bill = v.c4",
          [&](Rec& r) {
              return FormatString(t, "%ld,%s::text,%ld,%s::text", r.L("typeOfCode"), r.Q("code"), r.L("typeOfBill"),
                                  r.Q("bill"));
          },
          [&](Rec& r, bool exists) {
              if (exists) return;
              WriteRow("INSERT INTO balancebills VALUES ", FormatString(sql, "(%ld,%s,%ld,%s)", r.L("typeOfCode"),
                                                                         r.Q("code"), r.L("typeOfBill"), r.Q("bill")));
          });

    Step(20, 2701);
    // Folder and Text are not part of the key: a pair of name and number that exists here keeps
    // its own.
    Keyed(2701, 2, "grouptransact", "transactname = v.c1 AND transactnum = v.c2",
          [&](Rec& r) { return FormatString(t, "%s::text,%ld", r.Q("TransactName"), r.L("TransactNum")); },
          [&](Rec& r, bool exists) {
              if (exists) return;
              WriteRow("INSERT INTO grouptransact VALUES ", FormatString(sql, "(%s,%ld,%s,%s)", r.Q("TransactName"),
                                                                          r.L("TransactNum"), r.Q("Folder"), r.Q("Text")));
          });

    Step(21, 2702);
    // RowNum and the debit and credit commands are outside the key, so a row that differs only in
    // them counts as present and is skipped.
    Keyed(2702, 4, "transact", "transactname = v.c1 AND transactnum = v.c2 AND bill = v.c3 AND billcmd = v.c4",
          [&](Rec& r) {
              return FormatString(t, "%s::text,%ld,%s::text,%ld", r.Q("TransactName"), r.L("TransactNum"), r.Q("Bill"),
                                  r.L("BillCmd"));
          },
          [&](Rec& r, bool exists) {
              if (exists) return;
              // Command -50 of the old program is -61 here.
              const long debit = r.L("DebitCmd") == -50 ? -61 : r.L("DebitCmd");
              // Both command columns are translated alike and any other value passes through.
              // BillCmd is left as it is, in the key and in the row, so the lookup and the insert
              // agree.
              const long credit = r.L("KreditCmd") == -50 ? -61 : r.L("KreditCmd");
              WriteRow("INSERT INTO transact VALUES ",
                       FormatString(sql, "(%s,%ld,%ld,%s,%ld,%ld,%ld)", r.Q("TransactName"), r.L("TransactNum"),
                                    r.L("RowNum"), r.Q("Bill"), r.L("BillCmd"), debit, credit));
          });

    // Shared by steps 22 and 23, whose tables name these four key columns alike.
    const auto group = [&](Rec& r) {
        return FormatString(t, "%ld,%ld,%ld,%s::text", r.L("Column"), r.L("Section"), r.L("Group"), r.Q("Subgroup"));
    };
    const char kGroupCondition[] = "icolumn = v.c1 AND isection = v.c2 AND igroup = v.c3 AND subgroup = v.c4";

    Step(22, 2801);
    Keyed(2801, 4, "section", kGroupCondition, group, [&](Rec& r, bool exists) {
        if (exists) return;
        WriteRow("INSERT INTO section VALUES ", FormatString(sql, "(%ld,%ld,%ld,%s,%s,%ld)", r.L("Column"),
                                                              r.L("Section"), r.L("Group"), r.Q("Subgroup"), r.Q("Name"),
                                                              r.L("Share")));
    });

    // A balance-sheet group the database has is kept whole; a group it lacks arrives with all
    // its rows (the rows after the first must not find the first one and stop).
    Step(23, 2802);
    // Holds the positions of the records, counted from 0, whose key was in the table. It has to be
    // taken before the first insert below, since rows of one group share the key and differ in
    // RowNum.
    const std::set<size_t> found = ExistingKeys(2802, 4, "groupofbills", kGroupCondition, group);
    size_t ordinal = 0;
    ForEach(2802, [&](Rec& r) {
        // The counter must move on for skipped records too, or the positions would drift from
        // those in found. With found = {0, 1}, the first two records are dropped and the third, at
        // position 2, is written.
        if (found.count(ordinal++)) return;
        WriteRow("INSERT INTO groupofbills VALUES ",
                 FormatString(sql, "(%ld,%ld,%ld,%s,%ld,%s,%ld,%ld,%s,%ld)", r.L("Column"), r.L("Section"),
                              r.L("Group"), r.Q("Subgroup"), r.L("RowNum"), r.Q("Bill"), r.L("Signe"), r.L("Share"),
                              r.Q("RelationBill"), r.L("Condition")));
    });
}

}  // namespace protocol_accept
