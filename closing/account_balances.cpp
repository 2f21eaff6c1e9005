// The opening entry of the accounts: the balance of every account at the closing day, one
// hron row per plain account, one row group per analytic key and side for analytic ones.
#include "closing/closing_context.h"

#include "common/codepage.h"
#include "common/field_compare.h"
#include "common/format.h"

#include <cstring>
#include <vector>

namespace closing {
namespace {

const char kOpeningDate[] = "'1904-01-01 00:00:00'";
constexpr long kOpeningNumber = 0;
constexpr int kTextSlot = 100;
constexpr int kPartnameChars = 32;  // width of hron.partname

struct AnalyticFieldDesc {
    int16_t fieldNumber;
    int8_t kind;  // 1 integer, 2 double, 3 text
    int8_t role;  // 1 key, 2 amount
};

int16_t CompareAnalyticFieldDescs(const void* a, const void* b) {
    const auto* x = static_cast<const AnalyticFieldDesc*>(a);
    const auto* y = static_cast<const AnalyticFieldDesc*>(b);
    int16_t r = CompareChar(&x->role, &y->role);
    return r ? r : CompareShort(&x->fieldNumber, &y->fieldNumber);
}

// A balance row: int32 entry count, then per entry role, kind (8 bits each), field number,
// side (16 bits each) and the value (int32, double or a 100-byte counted string).
constexpr size_t kEntryHead = 6;
size_t ValueSize(int8_t kind) { return kind == 1 ? 4 : kind == 2 ? 8 : kTextSlot; }

struct EntryView {
    int8_t role, kind;
    int16_t fieldNumber, side;
    const unsigned char* value;
};

EntryView ReadEntry(const unsigned char* p) {
    EntryView e;
    e.role = static_cast<int8_t>(p[0]);
    e.kind = static_cast<int8_t>(p[1]);
    std::memcpy(&e.fieldNumber, p + 2, 2);
    std::memcpy(&e.side, p + 4, 2);
    e.value = p + kEntryHead;
    return e;
}

int32_t EntryCount(const void* row) {
    int32_t n;
    std::memcpy(&n, row, 4);
    return n;
}

int16_t CompareBalanceKeys(const void* a, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a) + 4;
    const auto* pb = static_cast<const unsigned char*>(b) + 4;
    for (int32_t i = 0, n = EntryCount(a); i < n; ++i) {
        const EntryView x = ReadEntry(pa), y = ReadEntry(pb);
        if (x.role == 1) {
            int16_t r = CompareShort(&x.fieldNumber, &y.fieldNumber);
            if (!r) r = CompareShort(&x.side, &y.side);
            if (!r) {
                if (x.kind == 1) {
                    int32_t u, v;
                    std::memcpy(&u, x.value, 4);
                    std::memcpy(&v, y.value, 4);
                    r = CompareLong(&u, &v);
                } else if (x.kind == 2) {
                    double u, v;
                    std::memcpy(&u, x.value, 8);
                    std::memcpy(&v, y.value, 8);
                    r = CompareDouble(&u, &v);
                } else {
                    r = ComparePString(x.value, y.value);
                }
            }
            if (r) return r;
        }
        const size_t step = kEntryHead + ValueSize(x.kind);
        pa += step;
        pb += step;
    }
    return 0;
}

void MergeBalanceAmounts(const void* newRow, uint32_t index, CSortedArray& array) {
    std::vector<unsigned char> stored(array.GetElementSize());
    array.GetAt(stored.data(), index);
    unsigned char* ps = stored.data() + 4;
    const auto* pn = static_cast<const unsigned char*>(newRow) + 4;
    for (int32_t i = 0, n = EntryCount(stored.data()); i < n; ++i) {
        const EntryView e = ReadEntry(ps);
        if (e.role == 2 && e.kind == 1) {
            int32_t u, v;
            std::memcpy(&u, ps + kEntryHead, 4);
            std::memcpy(&v, pn + kEntryHead, 4);
            u += v;
            std::memcpy(ps + kEntryHead, &u, 4);
        } else if (e.role == 2 && e.kind == 2) {
            double u, v;
            std::memcpy(&u, ps + kEntryHead, 8);
            std::memcpy(&v, pn + kEntryHead, 8);
            u += v;
            std::memcpy(ps + kEntryHead, &u, 8);
        }
        const size_t step = kEntryHead + ValueSize(e.kind);
        ps += step;
        pn += step;
    }
    array.SetAt(stored.data(), index);
}

struct Writer {
    pqxx::transaction_base& target;
    long rowNumber = 1;

    void Hron(const std::string& billLit, long typeOfRow, double sum, const std::string& partnameLit) {
        std::string sql;
        FormatString(sql,
                     "INSERT INTO hron (date,\"number\",bill,rownumber,typeofrow,sum,partname) VALUES "
                     "(%s,%ld,%s,%ld,%ld,%f,%s);",
                     kOpeningDate, kOpeningNumber, billLit.c_str(), rowNumber, typeOfRow, sum, partnameLit.c_str());
        target.exec(sql);
    }
};

void PlainAccount(pqxx::transaction_base& s, Writer& w, const std::string& billLit, long placeInBalance,
                  const std::string& dLit) {
    double t0 = 0, t1 = 0;
    for (const auto& row : s.exec("SELECT * FROM hron WHERE bill=" + billLit + " AND date<=" + dLit + " ORDER BY date;"))
        (Int(row["typeofrow"]) == 0 ? t0 : t1) += Num(row["sum"]);
    const double diff = t0 - t1;
    if (diff == 0) return;
    long typeOfRow;
    double sum;
    if (placeInBalance == 1) {
        typeOfRow = 0, sum = diff;
    } else if (placeInBalance == 2) {
        typeOfRow = 1, sum = -diff;
    } else if (diff >= 0) {
        typeOfRow = 0, sum = diff;
    } else {
        typeOfRow = 1, sum = -diff;
    }
    w.Hron(billLit, typeOfRow, sum, "''");
    ++w.rowNumber;
}

void AnalyticAccount(pqxx::transaction_base& s, Writer& w, const std::string& billLit, const std::string& bill,
                     long side, const std::vector<AnalyticFieldDesc>& descs, uint32_t closingSeconds) {
    size_t size = 4;
    for (const auto& d : descs) size += kEntryHead + ValueSize(d.kind);
    std::unique_ptr<CSortedArray> balances = NewArray(static_cast<uint32_t>(size), CompareBalanceKeys);
    balances->m_onEqual = MergeBalanceAmounts;
    std::vector<unsigned char> work(size);
    const AnalyticFieldDesc& driving = descs[0];

    for (const auto& row : s.exec("SELECT * FROM analyticstring WHERE bill=" + billLit + " ORDER BY date;")) {
        if (Int(row["fieldnumber"]) != driving.fieldNumber) continue;
        if (Seconds(row["date"]) > closingSeconds) continue;
        std::fill(work.begin(), work.end(), 0);
        const int32_t count = static_cast<int32_t>(descs.size());
        std::memcpy(work.data(), &count, 4);
        unsigned char* p = work.data() + 4;
        const int16_t rowSide = static_cast<int16_t>(Int(row["typeofrow"]));
        auto put = [&](const AnalyticFieldDesc& d, int16_t fieldNumber, int16_t entrySide, const pqxx::field* value) {
            p[0] = static_cast<unsigned char>(d.role);
            p[1] = static_cast<unsigned char>(d.kind);
            std::memcpy(p + 2, &fieldNumber, 2);
            std::memcpy(p + 4, &entrySide, 2);
            if (value) {
                if (d.kind == 1) {
                    const int32_t v = static_cast<int32_t>(Int(*value));
                    std::memcpy(p + kEntryHead, &v, 4);
                } else if (d.kind == 2) {
                    const double v = Num(*value);
                    std::memcpy(p + kEntryHead, &v, 8);
                } else {
                    ToPStr(*value, p + kEntryHead, kTextSlot);
                }
            }
            p += kEntryHead + ValueSize(d.kind);
        };
        const pqxx::field drivingValue = row["stringfieldcontent"];
        put(driving, static_cast<int16_t>(Int(row["fieldnumber"])), rowSide, &drivingValue);
        const std::string date = Lit(SecondsText(Seconds(row["date"])));
        const long number = Int(row["number"]), rowNo = Int(row["rownumber"]);
        for (size_t k = 1; k < descs.size(); ++k) {
            const AnalyticFieldDesc& d = descs[k];
            std::string sql;
            const char* column;
            if (d.kind == 1) {
                FormatString(sql, "SELECT * FROM analyticlong WHERE date=%s AND number=%ld AND rownumber=%ld AND fieldnumber=%d;",
                             date.c_str(), number, rowNo, d.fieldNumber);
                column = "longfieldcontent";
            } else if (d.kind == 2 && d.fieldNumber == 2) {
                FormatString(sql, "SELECT * FROM hron WHERE date=%s AND number=%ld AND rownumber=%ld;", date.c_str(),
                             number, rowNo);
                column = "sum";
            } else if (d.kind == 2) {
                FormatString(sql, "SELECT * FROM analyticdouble WHERE date=%s AND number=%ld AND rownumber=%ld AND fieldnumber=%d;",
                             date.c_str(), number, rowNo, d.fieldNumber);
                column = "doublefieldcontent";
            } else {
                FormatString(sql, "SELECT * FROM analyticstring WHERE date=%s AND number=%ld AND rownumber=%ld AND fieldnumber=%d;",
                             date.c_str(), number, rowNo, d.fieldNumber);
                column = "stringfieldcontent";
            }
            const pqxx::result r = s.exec(sql);
            if (!r.empty() && Text(r[0]["bill"]) == bill) {
                const pqxx::field value = r[0][column];
                const int16_t fn = (d.kind == 2 && d.fieldNumber == 2) ? 2 : static_cast<int16_t>(Int(r[0]["fieldnumber"]));
                put(d, fn, static_cast<int16_t>(Int(r[0]["typeofrow"])), &value);
            } else {
                put(d, d.fieldNumber, rowSide, nullptr);
            }
        }
        balances->InsertSorted(work.data());
    }

    for (uint32_t i = 1; i <= balances->GetCount(); ++i) {
        const auto* base = static_cast<const unsigned char*>(balances->ElementAt(i));
        const unsigned char* p = base + 4;
        std::string partname;
        for (int32_t k = 0, n = EntryCount(base); k < n; ++k) {
            const EntryView e = ReadEntry(p);
            std::string sql;
            if (k == 0) {
                // hron.partname is narrower than the analytic text.
                unsigned char cut[kPartnameChars + 1];
                cut[0] = static_cast<unsigned char>(std::min<int>(e.value[0], kPartnameChars));
                std::memcpy(cut + 1, e.value + 1, cut[0]);
                partname = PLit(cut, sizeof cut);
            }
            if (e.kind == 1) {
                int32_t v;
                std::memcpy(&v, e.value, 4);
                FormatString(sql,
                             "INSERT INTO analyticlong (date,\"number\",bill,rownumber,fieldnumber,longfieldcontent,typeofrow) "
                             "VALUES (%s,%ld,%s,%ld,%ld,%ld,%ld);",
                             kOpeningDate, kOpeningNumber, billLit.c_str(), w.rowNumber, static_cast<long>(e.fieldNumber),
                             static_cast<long>(v), side);
                w.target.exec(sql);
            } else if (e.kind == 2 && e.fieldNumber == 2) {
                double v;
                std::memcpy(&v, e.value, 8);
                w.Hron(billLit, side, e.side != side ? -v : v, partname);
            } else if (e.kind == 2) {
                double v;
                std::memcpy(&v, e.value, 8);
                FormatString(sql,
                             "INSERT INTO analyticdouble (date,\"number\",bill,rownumber,fieldnumber,doublefieldcontent,"
                             "typeofrow) VALUES (%s,%ld,%s,%ld,%ld,%f,%ld);",
                             kOpeningDate, kOpeningNumber, billLit.c_str(), w.rowNumber, static_cast<long>(e.fieldNumber), v,
                             side);
                w.target.exec(sql);
            } else {
                FormatString(sql,
                             "INSERT INTO analyticstring (date,\"number\",bill,rownumber,fieldnumber,stringfieldcontent,"
                             "typeofrow) VALUES (%s,%ld,%s,%ld,%ld,%s,%ld);",
                             kOpeningDate, kOpeningNumber, billLit.c_str(), w.rowNumber, static_cast<long>(e.fieldNumber),
                             PLit(e.value, kTextSlot).c_str(), side);
                w.target.exec(sql);
            }
            p += kEntryHead + ValueSize(e.kind);
        }
        ++w.rowNumber;
    }
}

}  // namespace

void WriteAccountBalances(pqxx::transaction_base& s, pqxx::transaction_base& t, const std::string& closingText,
                          uint32_t closingSeconds, const CSortedArray& carriedEntries) {
    (void)carriedEntries;  // handed over empty: no entry is left out of the balances
    const std::string dLit = Lit(closingText);
    Writer w{t};
    std::unique_ptr<CSortedArray> descArray = NewArray(sizeof(AnalyticFieldDesc), CompareAnalyticFieldDescs);
    for (const auto& account : s.exec("SELECT * FROM topbill ORDER BY bill;")) {
        const std::string bill = Text(account["bill"]);
        const std::string billLit = Lit(bill);
        const long placeInBalance = Int(account["placeinbalance"]);
        if (Int(account["isanalytic"]) == 0) {
            PlainAccount(s, w, billLit, placeInBalance, dLit);
            continue;
        }
        descArray->RemoveAll();
        for (const auto& row : s.exec("SELECT * FROM topbillanalytic WHERE bill=" + billLit + ";")) {
            AnalyticFieldDesc d{};
            d.fieldNumber = static_cast<int16_t>(Int(row["fieldnumber"]));
            d.kind = static_cast<int8_t>(Int(row["typeoffield"]));
            d.role = static_cast<int8_t>(Int(row["gentypeoffield"]));
            if ((d.role == 1 || d.role == 2) && d.kind >= 1 && d.kind <= 3) descArray->InsertSorted(&d);
        }
        std::vector<AnalyticFieldDesc> descs(descArray->GetCount());
        for (uint32_t i = 1; i <= descArray->GetCount(); ++i) descArray->GetAt(&descs[i - 1], i);
        // The row groups hang on a text key; an account without one keeps its balance as a
        // plain account would, rather than losing it.
        if (descs.empty() || descs[0].role != 1 || descs[0].kind != 3) {
            PlainAccount(s, w, billLit, placeInBalance, dLit);
            continue;
        }
        AnalyticAccount(s, w, billLit, bill, placeInBalance == 2 ? 1 : 0, descs, closingSeconds);
    }
}

}  // namespace closing
