// Chart of accounts, journal rows and analytics, entry templates, periods, options, numbering,
// company, balance set-up, operation templates, balance sections; users and their commands.
#include "common/codepage.h"
#include "common/hex.h"
#include "common/md5.h"
#include "conversion/run.h"

namespace {

// A counted string of capacity 256 that begins at the options' field c and runs on over
// reserved: the settings export writes it so.
const char* const kOptions = "INSERT INTO options VALUES (%ld,%ld,%ld,%.2f,%s);";

TableRule Options() {
    TableRule r;
    r.record = [](ConvertRun& run, CRecord& rec) {
        const int c = rec.Field("c");
        SqlArgs args = FieldArgs(rec, {"key", "noRound", "roundSigns", "defaultVat"});
        args.push_back(SqlArg::Text(PStrLiteral(rec.FieldData(c), 256)));
        run.Queue(kOptions, args);
    };
    return r;
}

TableRule Periods() {
    // key and 28 dates
    static const std::string templ = [] {
        std::string t = "INSERT INTO periods VALUES (%ld,";
        for (int i = 0; i < 28; ++i) t += i < 27 ? "'%s'," : "'%s');";
        return t;
    }();
    TableRule r;
    r.record = [](ConvertRun& run, CRecord& rec) { run.Queue(templ.c_str(), AllFieldArgs(rec)); };
    return r;
}

TableRule BeginNumbers() {
    TableRule r;
    r.record = [](ConvertRun& run, CRecord& rec) {
        // Every field but the transactions' ones, which go to a table of their own.
        const int skipped[] = {rec.Field("beginTransactNum"), rec.Field("autoNumTransactions")};
        SqlArgs args;
        for (int i = 1; i <= rec.Layout().FieldCount(); ++i)
            if (i != skipped[0] && i != skipped[1]) args.push_back(FieldArg(rec, i));
        run.Queue("INSERT INTO beginnumbers VALUES (%ld,%s,%ld,%s,%ld,%s,%ld,%s,%ld,%s,%ld,%s,%ld,%s,%ld,%s,%ld,%s,"
                 "%ld,%s,%ld,%ld,%s,%ld,%s,%s,%s,%s);",
                 args);
        run.Queue("INSERT INTO begintransnumber VALUES (%ld,%ld,%ld);",
                  FieldArgs(rec, {"key", "beginTransactNum", "autoNumTransactions"}));
    };
    return r;
}

TableRule Users() {
    TableRule r;
    r.record = [](ConvertRun& run, CRecord& rec) {
        const int password = rec.Field("password");
        std::string plain;
        PStrToUtf8(rec.FieldData(password), plain, false, rec.Layout().Field(password).size);
        Md5Context ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, plain.data(), plain.size());
        MD5Final(&ctx);
        // Upper-case digits; the statement lowers them.
        std::string digest = HexString(ctx.digest, sizeof ctx.digest);
        // Such a user logs in without a password; the settings export leaves it empty too.
        if (plain.empty())
            run.passwordReport += "\nзапис " + std::to_string(run.recordNumber) + " (код " +
                                  std::to_string(static_cast<long>(rec.GetInt("userCode"))) + ", " +
                                  FieldArg(rec, "userName").text + ") - празна парола: влиза без парола";
        // The record loop has already given a user whose code the database held its new code.
        SqlArgs args = FieldArgs(rec, {"userCode", "userName", "office", "userName"});
        args.push_back(SqlArg::Text(digest));
        run.Queue("INSERT INTO users (usercode,name,office,username,spassword) VALUES (%ld,%s,%s,%s,lower('%s'));",
                  args);
    };
    return r;
}

}  // namespace

void AddSetupRules(RuleMap& m) {
    m[1000] = InsertAll("INSERT INTO topbill VALUES (%s,%s,%ld,%ld);");
    m[1001] = InsertAllThen("INSERT INTO topbillanalytic VALUES (%s,%ld,%s,%ld,%ld,%ld,%ld,%ld);",
                            {"UPDATE topbillanalytic SET gentypeoffield=2,typeoffield=2 WHERE gentypeoffield=3;"});
    m[1205] = InsertAll("INSERT INTO hron VALUES ('%s',%ld,%s,%ld,%ld,%.6f,%s);");
    m[1210] = InsertAll("INSERT INTO analyticlong VALUES ('%s',%ld,%s,%ld,%ld,%ld,%ld);");
    m[1211] = InsertAll("INSERT INTO analyticdouble VALUES ('%s',%ld,%s,%ld,%ld,%.6f,%ld);");
    m[1212] = InsertAll("INSERT INTO analyticstring VALUES ('%s',%ld,%s,%ld,%ld,%s,%ld);");
    m[1400] = InsertAll("INSERT INTO partida VALUES (%s,%ld,%s);");
    m[1401] = InsertAll("INSERT INTO addfield VALUES (%s,%ld,%s,%ld,%s);");
    m[2100] = InsertAll("INSERT INTO macros VALUES (%s,%s,%ld,%ld,%.6f,%s);");
    m[2101] = InsertAll("INSERT INTO macrosanalyticlong VALUES (%s,%s,%ld,%ld,%ld,%ld);");
    m[2102] = InsertAll("INSERT INTO macrosanalyticdouble VALUES (%s,%s,%ld,%ld,%.6f,%ld);");
    m[2103] = InsertAll("INSERT INTO macrosanalyticstring VALUES (%s,%s,%ld,%ld,%s,%ld);");
    m[2250] = Periods();
    m[2300] = Options();
    m[2350] = BeginNumbers();
    m[2400] = InsertAll("INSERT INTO company VALUES (%ld,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s);");
    m[2452] = Users();
    m[2456] = InsertAll("INSERT INTO enableusercmd VALUES (%ld,%ld);");
    m[2500] = InsertAll("INSERT INTO balancename VALUES (%ld,%s,%s);");
    m[2501] = InsertAll("INSERT INTO balancebills VALUES (%ld,%s,%ld,%s);");
    m[2701] = InsertAll("INSERT INTO grouptransact VALUES (%s,%ld,%s,%s);");
    m[2702] = InsertAllThen("INSERT INTO transact VALUES (%s,%ld,%ld,%s,%ld,%ld,%ld);",
                            {"UPDATE transact SET debitcmd=-61 WHERE debitcmd=-50; "
                             "UPDATE transact SET kreditcmd=-61 WHERE kreditcmd=-50;"});
    m[2801] = InsertAll("INSERT INTO section VALUES (%ld,%ld,%ld,%s,%s,%ld);");
    m[2802] = InsertAll("INSERT INTO groupofbills VALUES (%ld,%ld,%ld,%s,%ld,%s,%ld,%ld,%s,%ld);");
}
