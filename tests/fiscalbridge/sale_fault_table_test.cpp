// Every command of a sale x every kind of fault, over a pseudo-terminal and over TCP: the
// real program against the simulated printer, run as a caller that retries a failed sale.
// The printer's journal of ended receipts is the oracle: a run ends in 0 only when this
// sale's receipt is the last one the printer closed, with the request's total, and the
// answer names it; a failed run closed no receipt of the sale, unless the printer closed it
// and then could not be reached (its retry must then answer with that receipt); across the
// retries exactly one receipt of the sale is closed, and nothing is left open at the end.
//
// The sales are generated from a seed (FISCALBRIDGE_TABLE_SEED overrides it): amounts up to
// 9,999,999.99 on a line, quantities the printer takes as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;

struct FaultCase {
    BridgeLink link;
    SimFault fault;
    const char* name;
};

const FaultCase kKinds[] = {
    {BridgeLink::Pty, SimFault::Nak, "Nak"},
    {BridgeLink::Pty, SimFault::Busy, "Busy"},
    {BridgeLink::Pty, SimFault::Silence, "Silence"},
    {BridgeLink::Pty, SimFault::BadChecksum, "BadChecksum"},
    {BridgeLink::Pty, SimFault::WrongSequence, "WrongSequence"},
    {BridgeLink::Pty, SimFault::BadTerminator, "BadTerminator"},
    {BridgeLink::Pty, SimFault::Abort, "Abort"},
    {BridgeLink::Pty, SimFault::Trickle, "Trickle"},
    {BridgeLink::Pty, SimFault::CutAnswer, "CutAnswer"},
    {BridgeLink::Pty, SimFault::CloseLink, "CloseLink"},
    {BridgeLink::Pty, SimFault::StallStatus, "StallStatus"},
    {BridgeLink::Pty, SimFault::SilentLink, "SilentLink"},
    {BridgeLink::Pty, SimFault::CancelDropped, "CancelDropped"},
    {BridgeLink::Pty, SimFault::CancelClose, "CancelClose"},
    {BridgeLink::Pty, SimFault::Refuse, "Refuse"},
    {BridgeLink::Pty, SimFault::StrayByte, "StrayByte"},
    {BridgeLink::Pty, SimFault::StrayLineFeed, "StrayLineFeed"},
};

std::vector<FaultCase> AllCases() {
    std::vector<FaultCase> cases;
    for (BridgeLink link : {BridgeLink::Pty, BridgeLink::Tcp})
        for (FaultCase c : kKinds) {
            c.link = link;
            cases.push_back(c);
        }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return std::string(info.param.link == BridgeLink::Pty ? "Pty_" : "Tcp_") + info.param.name;
}

unsigned Seed() {
    const char* text = std::getenv("FISCALBRIDGE_TABLE_SEED");
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20250304u;
}

std::string Money(long long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                  std::llabs(cents) % 100);
    return text;
}

// What a QR text names, read the way the printer writes it: "FM*number*date*time*total".
struct QrFacts {
    long long number = -1;
    long long cents = -1;
};

QrFacts ReadQr(const std::string& qr) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    for (std::size_t star; (star = qr.find('*', pos)) != std::string::npos; pos = star + 1)
        f.push_back(qr.substr(pos, star - pos));
    f.push_back(qr.substr(pos));
    QrFacts facts;
    if (f.size() >= 5) {
        facts.number = std::atoll(f[1].c_str());
        facts.cents = std::llround(std::atof(f[4].c_str()) * 100);
    }
    return facts;
}

struct Sale {
    BridgeRequestFields fields;
    long long cents = 0;  // the receipt's total
    std::string usn;
    std::vector<int> commands;  // the frames of a run without faults
    std::vector<int> faulted;   // which of them the table strikes
};

class SaleFaultTableTest : public BridgeFixture<FaultCase> {
protected:
    BridgeLink Link() const override { return GetParam().link; }

    // Short time-outs keep the silent cases quick; a run asks for five of them.
    void SetUp() override {
        win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "ReadTimeout", 500);
        win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "PingTimeout", 50);
        BridgeFixture::SetUp();
    }

    static SimOptions Options() {
        SimOptions o;
        o.lifetimeMs = 900000;
        o.stallMs = 700;   // longer than an answer's time-out
        o.silentMs = 1000;
        return o;
    }

    // A cash sale: a line list whose lines exceed the total (a discount), the clock two
    // minutes off and another operator name.
    Sale CashSale(std::mt19937& rng) {
        Sale s;
        BridgeRequestFields& r = s.fields = NewRequest();
        std::uniform_int_distribution<long long> small(1, 99999);
        const long long big = 999999999;  // 9,999,999.99
        long long price1 = rng() % 3 == 0 ? big : small(rng);
        long long price2 = small(rng) * 2;
        int qty1 = price1 == big ? 1 : 1 + static_cast<int>(rng() % 3);
        long long sum = price1 * qty1 + price2 / 2;  // the second line sells half a unit
        long long discount = 1 + static_cast<long long>(rng() % static_cast<unsigned long long>(sum / 2));
        s.cents = sum - discount;
        r[3] = Money(s.cents);
        r[17] = "13";  // the printer says 10:11
        r[23] = "Maria";
        r[20] = "^_!" + std::to_string(qty1) + "\t" + Money(price1) + "\tFirst\n0.5\t" + Money(price2) + "\tHalf\n";
        s.commands = {0x20, 0x68, 0x48, 0x6A, 0x4A, 0x30, 0x31, 0x31, 0x33, 0x72, 0x68, 0x36, 0x72};
        for (std::size_t i = 0; i < s.commands.size(); ++i) s.faulted.push_back(static_cast<int>(i));
        return s;
    }

    // A card refund with free text; the table strikes the commands the cash sale lacks.
    Sale CardRefund(std::mt19937& rng) {
        Sale s;
        BridgeRequestFields& r = s.fields = NewRequest();
        s.cents = rng() % 4 == 0 ? 999999999 : 100 + static_cast<long long>(rng() % 999900);
        r[3] = Money(-s.cents);
        r[8] = "2";
        r[9] = "77";
        r[10] = "2025-03-01T09";
        r[11] = "50000001";
        r[19] = "Goods";
        r[20] = "Return note\nSecond line\n";
        r[21] = "3";
        s.commands = {0x20, 0x68, 0x6A, 0x30, 0x37, 0x37, 0x31, 0x72, 0x68, 0x35, 0x38, 0x72};
        s.faulted = {3, 4, 9, 10};
        return s;
    }

    // Runs the sale as a caller that retries a failed one, up to five times, and checks
    // every run and the end against the printer's journal.
    void RunWithRetries(const Sale& sale) {
        std::string body = SignedBody(sale.fields.f, kDefaultRequestSalt);
        std::string prefix = Md5HexOf(body.substr(body.size() - 32) + kDefaultResponseSalt) + "~";
        bool unsettled = false;  // the last run closed the receipt and could not see it
        for (int attempt = 1;; ++attempt) {
            SCOPED_TRACE("run " + std::to_string(attempt));
            std::size_t before = m_printer->Receipts().size();
            BridgeRun run = Run(FramedRequest(body), 90);
            ASSERT_FALSE(run.killed);
            m_sim->ClearScript();  // the fault struck the first run only
            std::vector<SimReceipt> receipts = m_printer->Receipts();
            bool closedNow = false;
            const SimReceipt* lastClosed = nullptr;
            for (std::size_t i = 0; i < receipts.size(); ++i) {
                if (receipts[i].cancelled) continue;
                lastClosed = &receipts[i];
                if (i >= before && receipts[i].usn == sale.usn) closedNow = true;
            }
            SCOPED_TRACE("exit " + std::to_string(run.exitCode) + ": " + run.out);
            if (run.exitCode == 0) {
                ASSERT_NE(lastClosed, nullptr);
                EXPECT_EQ(lastClosed->usn, sale.usn);
                EXPECT_EQ(std::llround(lastClosed->total * 100), sale.cents);
                ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out;
                QrFacts qr = ReadQr(run.out.substr(prefix.size()));
                EXPECT_EQ(qr.number, static_cast<long long>(lastClosed->number)) << run.out;
                EXPECT_EQ(qr.cents, sale.cents) << run.out;
                break;
            }
            // A retry after a receipt the run could not see closed answers with it.
            EXPECT_FALSE(unsettled) << "exit " << run.exitCode;
            if (closedNow) {
                EXPECT_EQ(run.exitCode, 13) << run.out;
                unsettled = true;
            }
            if (attempt == 5) {
                ADD_FAILURE() << "no success after five runs; the last ended " << run.exitCode;
                break;
            }
            BringPtyBack();
        }
        int ours = 0;
        for (const SimReceipt& r : m_printer->Receipts()) ours += !r.cancelled && r.usn == sale.usn;
        EXPECT_EQ(ours, 1);
        EXPECT_FALSE(m_printer->State().fiscalOpen);
        SaleNote note;
        EXPECT_FALSE(LoadSaleNote(note));
    }

    void RunTable(Sale sale, unsigned seed) {
        for (int k : sale.faulted) {
            SCOPED_TRACE("frame " + std::to_string(k) + " (command " + std::to_string(sale.commands[k]) + ")");
            Start(Options());
            ClearSaleNote();
            sale.fields = WithLink(sale.fields);
            sale.usn = "T" + std::to_string(seed) + "-" + std::to_string(k);
            sale.fields[2] = sale.usn;
            std::vector<SimFault> script(static_cast<std::size_t>(k), SimFault::None);
            script.push_back(GetParam().fault);
            m_sim->Script(script);
            RunWithRetries(sale);
            if (HasFatalFailure()) return;
            // The fault struck the frame the table meant, unless the frames before it were
            // not the sale's own (a slow machine can cost a run an answer and a question).
            std::vector<SimFrame> frames = m_sim->Frames();
            std::size_t hit = 0;
            while (hit < frames.size() && frames[hit].fault == SimFault::None) ++hit;
            ASSERT_LT(hit, frames.size());
            bool ownPrefix = hit == static_cast<std::size_t>(k);
            for (std::size_t i = 0; ownPrefix && i < hit; ++i) ownPrefix = frames[i].cmd == sale.commands[i];
            if (ownPrefix) {
                EXPECT_EQ(frames[hit].cmd, sale.commands[k]);
            }
        }
    }

    // The request pointed at the current simulator (its TCP port changes with each one).
    BridgeRequestFields WithLink(BridgeRequestFields r) const {
        BridgeRequestFields fresh = NewRequest();
        r[5] = fresh[5];
        r[6] = fresh[6];
        return r;
    }
};

TEST_P(SaleFaultTableTest, EveryCommandOfASale) {
    const unsigned seed = Seed();
    std::printf("sale table seed %u (FISCALBRIDGE_TABLE_SEED)\n", seed);
    std::mt19937 rng(seed);
    {
        SCOPED_TRACE("cash sale");
        RunTable(CashSale(rng), seed);
    }
    {
        SCOPED_TRACE("card refund");
        RunTable(CardRefund(rng), seed);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SaleFaultTableTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
