// Every command of a sale and of a refund x every kind of fault, over a pseudo-terminal and
// over TCP: the real program against the simulated printer, run as a caller that retries a
// failed sale. The retry meets a fault of the same kind too, and a failed payment meets a
// second one in the questions that follow it. The printer's journal of ended receipts is the
// oracle: a run ends in 0 only when this sale's receipt is the last one the printer closed,
// with the request's total and every line registered for the amount worked out in exact
// decimal (half-up to the cent), and the answer names it; a failed run closed no receipt of
// the sale, unless the printer closed it and then could not be reached (the run ends 13 and
// a later run answers with that receipt); across the retries exactly one receipt of the sale
// is closed, and nothing is left open at the end.
//
// The payment and what follows it run again on a printer whose QR answer has no "*": there
// the answer is the text built from the receipt's number, the printer clock and the total.
//
// The sales are generated from a seed (FISCALBRIDGE_TABLE_SEED overrides it): weighed
// quantities with three decimals at prices that give half cents, amounts up to 9,999,999.99
// on a line, a discount on the sale and a correction line on the refund.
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
#include "tests/fiscalbridge/exact_decimal.h"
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
    {BridgeLink::Pty, SimFault::HaltAnswer, "HaltAnswer"},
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

using exact::Money;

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
        facts.cents = exact::TextCents(f[4]);
    }
    return facts;
}

// A line as the printer must register it: the texts it gets and the cents worked out.
struct Expected {
    std::string name, price, quantity;
    long long cents;
};

struct Sale {
    BridgeRequestFields fields;
    long long cents = 0;  // the receipt's total
    std::string usn;
    std::vector<int> commands;  // the frames of a run without faults
    std::vector<Expected> lines;
    std::size_t payment = 0;    // the frame of the first payment command
};

// A weighed quantity in thousandths ending in 5, so that at an odd price in cents the line
// comes to a half cent.
long long Weighed(std::mt19937& rng) { return 5 + 10 * static_cast<long long>(rng() % 300); }
long long OddCents(std::mt19937& rng) { return 101 + 2 * static_cast<long long>(rng() % 2450); }

// The sale command's fields: the price with two decimals in ten places, the quantity with three.
std::string PriceField(long long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%07lld.%02lld", cents / 100, cents % 100);
    return cents > 999999999 ? std::to_string(cents / 100) : std::string(text);
}
std::string QuantityField(long long milli) {
    char text[32];
    std::snprintf(text, sizeof text, "%06lld.%03lld", milli / 1000, milli % 1000);
    return text;
}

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

    // A cash sale: weighed lines that exceed the total (a discount), the clock two minutes
    // off and another operator name.
    Sale CashSale(std::mt19937& rng) {
        Sale s;
        BridgeRequestFields& r = s.fields = NewRequest();
        const long long big = 999999999;  // 9,999,999.99
        long long price1 = rng() % 3 == 0 ? big : OddCents(rng);
        long long milli1 = price1 == big ? 1000 : Weighed(rng);
        long long price2 = OddCents(rng), milli2 = Weighed(rng);
        long long cents1 = exact::ProductCents(exact::Milli(milli1), Money(price1));
        long long cents2 = exact::ProductCents(exact::Milli(milli2), Money(price2));
        long long sum = cents1 + cents2;
        long long discount = 1 + static_cast<long long>(rng() % static_cast<unsigned long long>(sum / 2 + 1));
        s.cents = sum - discount;
        r[3] = Money(s.cents);
        r[17] = "13";  // the printer says 10:11
        r[23] = "Maria";
        r[20] = "^_!" + exact::Milli(milli1) + "\t" + Money(price1) + "\tFirst\n" + exact::Milli(milli2) + "\t" +
                Money(price2) + "\tWeighed\n";
        s.lines = {{"First", PriceField(price1), QuantityField(milli1), cents1},
                   {"Weighed", PriceField(price2), QuantityField(milli2), cents2}};
        s.commands = {0x20, 0x68, 0x48, 0x6A, 0x4A, 0x30, 0x31, 0x31, 0x33, 0x33, 0x72, 0x68, 0x36, 0x72};
        s.payment = 12;
        return s;
    }

    // A card refund of weighed lines below the total (a correction line).
    Sale CardRefund(std::mt19937& rng) {
        Sale s;
        BridgeRequestFields& r = s.fields = NewRequest();
        std::string list = "^_!";
        long long sum = 0;
        for (const char* name : {"Back", "Weighed back"}) {
            long long price = OddCents(rng), milli = Weighed(rng);
            long long cents = exact::ProductCents(exact::Milli(milli), Money(price));
            sum += cents;
            list += "-" + exact::Milli(milli) + "\t" + Money(price) + "\t" + name + "\n";
            s.lines.push_back({name, PriceField(price), QuantityField(milli), cents});
        }
        long long correction = 1 + static_cast<long long>(rng() % 999);
        s.cents = sum + correction;
        s.lines.push_back({"\312\356\360\345\352\366\350\377 \361\362.", PriceField(correction), QuantityField(1000),
                           correction});
        r[3] = Money(-s.cents);
        r[8] = "2";
        r[9] = "77";
        r[10] = "2025-03-01T09";
        r[11] = "50000001";
        r[20] = list;
        r[21] = "3";
        s.commands = {0x20, 0x68, 0x6A, 0x30, 0x31, 0x31, 0x31, 0x33, 0x72, 0x68, 0x35, 0x38, 0x72};
        s.payment = 10;
        return s;
    }

    // The receipt as the printer closed it must be the sale's, line by line.
    void ExpectReceipt(const Sale& sale, const SimReceipt& receipt) {
        EXPECT_EQ(receipt.cents, sale.cents);
        ASSERT_EQ(receipt.lines.size(), sale.lines.size());
        for (std::size_t i = 0; i < sale.lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            const SimLine& got = receipt.lines[i];
            const Expected& want = sale.lines[i];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.group, 1);
            EXPECT_EQ(got.price, want.price);
            EXPECT_EQ(got.quantity, want.quantity);
            EXPECT_EQ(got.cents, want.cents);
        }
        long long lines = 0;
        for (const SimLine& l : receipt.lines) lines += l.cents;
        EXPECT_EQ(lines - receipt.discountCents, sale.cents);
    }

    // Runs the sale as a caller that retries a failed one, up to five times, and checks
    // every run and the end against the printer's journal. retryFault: the frame of the
    // second run that meets a fault of the case's kind.
    void RunWithRetries(const Sale& sale, std::size_t retryFault) {
        std::string body = SignedBody(sale.fields.f, kDefaultRequestSalt);
        std::string prefix = Md5HexOf(body.substr(body.size() - 32) + kDefaultResponseSalt) + "~";
        for (int attempt = 1;; ++attempt) {
            SCOPED_TRACE("run " + std::to_string(attempt));
            std::size_t before = m_printer->Receipts().size();
            BridgeRun run = Run(FramedRequest(body), 90);
            ASSERT_FALSE(run.killed);
            m_sim->ClearScript();
            if (attempt == 1) {
                std::vector<SimFault> script(retryFault, SimFault::None);
                script.push_back(GetParam().fault);
                m_sim->Script(script);
            }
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
                ExpectReceipt(sale, *lastClosed);
                ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out;
                QrFacts qr = ReadQr(run.out.substr(prefix.size()));
                EXPECT_EQ(qr.number, static_cast<long long>(lastClosed->number)) << run.out;
                EXPECT_EQ(qr.cents, sale.cents) << run.out;
                break;
            }
            // A receipt the run closed but could not see closed is noted (exit 13), never
            // reported as not printed by any other exit.
            if (closedNow) {
                EXPECT_EQ(run.exitCode, 13) << run.out;
            }
            if (attempt == 5) {
                ADD_FAILURE() << "no success after five runs; the last ended " << run.exitCode;
                break;
            }
            BringPtyBack();
        }
        m_sim->ClearScript();
        int ours = 0;
        for (const SimReceipt& r : m_printer->Receipts()) {
            if (r.cancelled || r.usn != sale.usn) continue;
            ++ours;
            ExpectReceipt(sale, r);
        }
        EXPECT_EQ(ours, 1);
        EXPECT_FALSE(m_printer->State().fiscalOpen);
        SaleNote note;
        BridgeRequestFields f = sale.fields;
        EXPECT_FALSE(LoadSaleNote(PrinterId(f[5] == "0" ? "" : f[5], f[6], 3), note));
    }

    // noQrText: a printer whose QR answer has no "*"; only the payment and what follows it
    // (the questions after a failed payment, the note of the retry) are faulted then.
    void RunTable(Sale sale, unsigned seed, std::mt19937& rng, bool noQrText = false) {
        for (std::size_t k = noQrText ? sale.payment : 0; k < sale.commands.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k) + " (command " + std::to_string(sale.commands[k]) + ")");
            Start(Options());
            m_printer->Change([&](SimPrinterState& s) { s.qrWithoutStar = noQrText; });
            sale.fields = WithLink(sale.fields);
            ClearSaleNote(PrinterId(sale.fields[5] == "0" ? "" : sale.fields[5], sale.fields[6], 3));
            sale.usn = (noQrText ? "Q" : "T") + std::to_string(seed) + "-" + std::to_string(k);
            sale.fields[2] = sale.usn;
            std::vector<SimFault> script(k, SimFault::None);
            script.push_back(GetParam().fault);
            // A failed payment: the first question after it meets a fault as well.
            if (k >= sale.payment) script.push_back(GetParam().fault);
            m_sim->Script(script);
            RunWithRetries(sale, rng() % sale.commands.size());
            if (HasFatalFailure()) return;
            // The fault struck the frame the table meant, unless the frames before it were
            // not the sale's own (a slow machine can cost a run an answer and a question).
            std::vector<SimFrame> frames = m_sim->Frames();
            std::size_t hit = 0;
            while (hit < frames.size() && frames[hit].fault == SimFault::None) ++hit;
            ASSERT_LT(hit, frames.size());
            bool ownPrefix = hit == k;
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
        RunTable(CashSale(rng), seed, rng);
    }
    {
        SCOPED_TRACE("card refund");
        RunTable(CardRefund(rng), seed, rng);
    }
    // A printer without a QR text of its own cannot show whether a receipt closed or was
    // cancelled: a cancel put in place of the payment by a device in between is beyond it.
    const SimFault fault = GetParam().fault;
    if (fault == SimFault::CancelDropped || fault == SimFault::CancelClose) return;
    {
        SCOPED_TRACE("cash sale, no QR text");
        RunTable(CashSale(rng), seed, rng, true);
    }
    {
        SCOPED_TRACE("card refund, no QR text");
        RunTable(CardRefund(rng), seed, rng, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SaleFaultTableTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
