// Runs of the real program against a printer that answers fast or not at all, as a caller
// that retries a failed sale sees them.
#pragma once

#include <string>

#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"
#include "tests/support/printer_sim_fixture.h"

namespace testsupport {

constexpr int kRetryRunLimitSeconds = 60;

// Short answer time-outs: a run asks a printer that stopped answering for five of them.
class RetryBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "ReadTimeout", 500);
        win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "PingTimeout", 50);
        BridgeTest::SetUp();
    }

    std::string AnswerPrefix(const BridgeRequestFields& r) const {
        std::string body = SignedBody(r.f, kDefaultRequestSalt);
        return Md5HexOf(body.substr(body.size() - 32) + kDefaultResponseSalt) + "~";
    }

    // The printer's id a request names (its note's key).
    static std::string Printer(const BridgeRequestFields& r) {
        BridgeRequestFields f = r;
        return PrinterId(f[5] == "0" ? "" : f[5], f[6], 3);
    }

    // The fiscal receipts (not cancelled) with this unique sale number.
    int Closed(const std::string& usn) {
        int n = 0;
        for (const SimReceipt& r : m_printer->Receipts()) n += !r.cancelled && r.usn == usn;
        return n;
    }

    // A caller's retries of a failed sale, the printer back in reach between them, until a run
    // succeeds (with otherTotalEnds, also one that answers 17: printed with another total).
    BridgeRun RunUntilDone(const BridgeRequestFields& r, int* runs = nullptr, bool otherTotalEnds = false) {
        BridgeRun run;
        int n = 0;
        do {
            BringPtyBack();
            run = RunOne(r, kDefaultRequestSalt, kRetryRunLimitSeconds);
        } while (++n < 4 && run.exitCode != 0 && !(otherTotalEnds && run.exitCode == 17) && !run.killed);
        if (runs) *runs = n;
        return run;
    }
};

}  // namespace testsupport
