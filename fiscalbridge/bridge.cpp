#include "fiscalbridge/bridge.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/specialfolder.h"
#include "fiscalbridge/bridge_log.h"
#include "fiscalbridge/bridge_request.h"
#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_errors.h"
#include "fiscalbridge/ofp_state.h"
#include "fiscalbridge/ofp_transport.h"
#include "fiscalbridge/receipt.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/clock.h"
#include "platform/win/registry.h"

namespace {

const char kReadError[] = "Internal read error.\n";
const char kFormatError[] = "The data input is in incorrect format.\n";
const char kMemoryError[] = "Memory allocation error.\n";
const char kWriteError[] = "Internal write error.\n";

constexpr int kCsidlAppData = 0x1A;
const char kZmtKey[] = "Software\\Halvoren\\ZMT";
constexpr int kExitNoRequest = 16;
constexpr int kExitBadInput = -1;
// This sale's receipt printed, but not as the request has it: the printer gives it another
// total (the answer names it all the same), or its QR text could not be had. The caller must
// not print the sale again.
constexpr int kExitPrintedNoAnswer = 17;
// A fiscal receipt left open blocks the printer: it will neither cancel it nor let it be
// voided. Nothing of this sale was printed; someone must finish that receipt at the printer.
constexpr int kExitReceiptBlocks = 18;
// How long a run waits for a printer that holds an earlier run's dead connection ("busy with
// another connection") when that run left a sale unsettled: as long as a printer may take to
// drop such a connection. A printer that does not answer at all is asked for as long as the
// earlier run would have asked (kAskWindowTimeouts read time-outs).
constexpr uint32_t kHeldLinkWaitMs = 60000;

// "Fiscal receipt <number> left open blocks the printer: it cannot be cancelled. Cancel or
// finish it at the fiscal printer and send the sale again." (Windows-1251), then the printer's
// error text.
const char kBlockedHead[] = "\316\362\342\356\360\345\355 \364\350\361\352\340\353\345\355 \341\356\355";
const char kBlockedTail[] =
    " \341\353\356\352\350\360\340 \357\360\350\355\362\345\360\340: \355\345 \354\356\346\345 \344\340 "
    "\341\372\344\345 \340\355\363\353\350\360\340\355. \300\355\363\353\350\360\340\351\362\345 \350\353\350 "
    "\357\360\350\352\353\376\367\345\362\345 \341\356\355\340 \356\362 \364\350\361\352\340\353\355\350\377 "
    "\357\360\350\355\362\345\360 \350 \350\347\357\360\340\362\345\362\345 \357\360\356\344\340\346\341\340\362\340 "
    "\356\362\355\356\342\356. ";

// The fixed messages go out with their terminating zero byte, as callers expect.
void WriteMessage(int fd, const char* message) {
    std::size_t left = std::strlen(message) + 1;
    while (left > 0) {
        ssize_t n = ::write(fd, message, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        message += n;
        left -= static_cast<std::size_t>(n);
    }
}

enum class ReadResult { kOk, kEnd, kError };

ReadResult ReadFull(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::kError;
        if (n == 0) return ReadResult::kEnd;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return ReadResult::kOk;
}

bool FolderExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes TavikPro below the application-data folder the current directory for the log. A
// missing folder leaves the log in the current directory; one that cannot be entered turns
// the log off.
void EnterLogFolder() {
    if (g_logFlag != 1) return;
    char path[MAX_PATH] = {0};
    std::string folder;
    if (GetSpecialFolderPath(kCsidlAppData, path) && FolderExists(path)) {
        folder = path;
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        folder += "/TavikPro";
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0700) != 0)
            folder.clear();
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) g_logFlag = 0;
}

struct PrinterChoice {
    unsigned port = 0;
    unsigned baud = 0;
};

bool ChoosePrinter(PrinterChoice& choice) {
    if (!g_printerIp.empty()) {
        choice.port = 0;
        choice.baud = 115200;
        return true;
    }
    DWORD stored = 0;
    if (win::RegReadDword(HKEY_CURRENT_USER, kZmtKey, "COM", stored) == ERROR_SUCCESS) {
        unsigned baud = FindBaudRate(static_cast<WORD>(stored));
        if (baud != 0) {
            choice.port = stored;
            choice.baud = baud;
            return true;
        }
    }
    DWORD found = FindPrinter();
    unsigned baud = found & 0xFFFFFF;
    if (baud == 0) return false;
    choice.port = found >> 24;
    choice.baud = baud;
    win::RegWriteDword(HKEY_CURRENT_USER, kZmtKey, "COM", choice.port);
    return true;
}

// Runs the stages on the chosen printer; the result is the exit code.
class CStageRunner {
public:
    CStageRunner(BridgeRequest& request, int outFd) : m_request(request), m_out(outFd) {}

    int Run(const PrinterChoice& printer) {
        // The first frame carries a sequence byte this printer did not see last: a printer
        // repeats its answer to a frame with the sequence byte of the one before.
        m_printer = PrinterId(g_printerIp, g_printerPort, printer.port);
        m_firstSequence = LoadLastSequence(m_printer);
        COfpDriver::SetSequenceByte(m_firstSequence);
        g_nLastConnectError = OfpError::kNotFound;
        m_driver = std::make_unique<COfpDriver>(static_cast<WORD>(printer.port), printer.baud, 3, 1000);
        int rc = g_nLastConnectError;
        // A sale this printer left unsettled is settled by this run: a printer still holding
        // the earlier run's dead connection is waited for, as that run would have waited.
        SaleNote note;
        if (rc != 0 && rc != OfpError::kLanPassword && LoadSaleNote(m_printer, note)) {
            const uint32_t start = OfpTickCount();
            const uint32_t askWindow = kAskWindowTimeouts * COfpDriver::ReadTimeout();
            const uint32_t heldWindow = askWindow > kHeldLinkWaitMs ? askWindow : kHeldLinkWaitMs;
            bool held = false;
            while (rc != 0 && rc != OfpError::kLanPassword) {
                held = held || rc == OfpError::kLanBusy;
                if (OfpTickCount() - start >= (held ? heldWindow : askWindow)) break;
                OfpSleep(COfpDriver::PingTimeout());
                rc = m_driver->Reconnect();
            }
        }
        if (rc != 0) return Fail(2, rc);

        std::string fmNumber;
        if (!m_request.serialNumber.empty()) {
            Sleep(2);
            std::string serial;
            rc = m_driver->ReadSerialAndFmNumbers(serial, fmNumber);
            if (rc != 0) return Fail(4, rc);
            if (serial != m_request.serialNumber) {
                LogStage("ERROR 05 opertime: %ld-%ld-%ld %ld:%ld:%ld \r\n");
                return Finish(5);
            }
        }
        if (m_request.command == 1) {
            WriteStdout(m_out, m_request.responseSignature.c_str());
            return Finish(0);
        }

        CReceiptWorkflow receipt(*m_driver, m_request, fmNumber, m_printer);
        if ((rc = receipt.FinishOpenReceipt()) != 0) return receipt.Blocked() ? FailBlocked(receipt, rc) : Fail(3, rc);
        if (receipt.AlreadyPrinted()) return Answer(receipt);  // this sale, printed by an earlier run
        if ((rc = receipt.ReadClock()) != 0) return Fail(6, rc);
        if (receipt.ClockDiffers() && (rc = receipt.SetClock()) != 0) return Fail(7, rc);
        if ((rc = receipt.ReadOperator()) != 0) return Fail(8, rc);
        if (receipt.OperatorDiffers() && (rc = receipt.ProgramOperator()) != 0) return Fail(15, rc);
        if (receipt.RefundWithoutNumber()) {
            LogStage("ERROR 10 opertime: %ld-%ld-%ld %ld:%ld:%ld\r\n");
            return Finish(10);
        }
        if ((rc = receipt.OpenReceipt()) != 0) return Fail(11, rc);
        if ((rc = receipt.PrintLines()) != 0) return Fail(12, rc);
        if ((rc = receipt.PayAndClose()) != 0) return Fail(13, rc);
        if ((rc = receipt.ReadQr()) != 0) return Fail(kExitPrintedNoAnswer, rc);
        return Answer(receipt);
    }

private:
    void LogStage(const char* format) {
        const BridgeRequest& r = m_request;
        if (g_logFlag == 1)
            BridgeLog(format, r.operYear, r.operMonth, r.operDay, r.operHour, r.operMinute, r.operSecond);
    }

    int Fail(int stage, int code) {
        std::string text = ErrorText(code, 1);
        if (g_logFlag == 1) {
            const BridgeRequest& r = m_request;
            BridgeLog("ERROR %02d opertime: %ld-%ld-%ld %ld:%ld:%ld error %ld %s\r\n", stage, r.operYear, r.operMonth,
                      r.operDay, r.operHour, r.operMinute, r.operSecond, static_cast<long>(code), text.c_str());
        }
        WriteStdout(m_out, text.c_str());
        return Finish(stage);
    }

    // Names the receipt that blocks the printer and what to do, then the printer's error.
    int FailBlocked(const CReceiptWorkflow& receipt, int code) {
        std::string text = kBlockedHead;
        if (receipt.BlockingReceipt() != 0) text += " " + std::to_string(receipt.BlockingReceipt());
        text += kBlockedTail;
        text += ErrorText(code, 1);
        if (g_logFlag == 1) {
            const BridgeRequest& r = m_request;
            BridgeLog("ERROR %02d opertime: %ld-%ld-%ld %ld:%ld:%ld error %ld %s\r\n", kExitReceiptBlocks, r.operYear,
                      r.operMonth, r.operDay, r.operHour, r.operMinute, r.operSecond, static_cast<long>(code),
                      text.c_str());
        }
        WriteStdout(m_out, text.c_str());
        return Finish(kExitReceiptBlocks);
    }

    int Answer(const CReceiptWorkflow& receipt) {
        std::string answer = m_request.responseSignature + "~" + receipt.Qr();
        WriteStdout(m_out, answer.c_str());
        if (!receipt.TotalDiffers()) return Finish(0);
        LogStage("ERROR 17 opertime: %ld-%ld-%ld %ld:%ld:%ld printed with another total\r\n");
        return Finish(kExitPrintedNoAnswer);
    }

    int Finish(int exitCode) {
        m_driver.reset();  // closes the port or socket
        if (COfpDriver::SequenceByte() != m_firstSequence) SaveLastSequence(m_printer, COfpDriver::SequenceByte());
        return exitCode;
    }

    BridgeRequest& m_request;
    int m_out;
    std::unique_ptr<COfpDriver> m_driver;
    std::string m_printer;
    uint8_t m_firstSequence = 0;
};

}  // namespace

bool WriteStdout(int fd, const char* text) {
    if (!text || !*text) return false;
    std::size_t size = std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size + 1]);
    if (!copy) {
        WriteMessage(fd, kMemoryError);
        return false;
    }
    std::memcpy(copy.get(), text, size + 1);
    const char* p = copy.get();
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            WriteMessage(fd, kWriteError);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int RunFiscalBridge(int inFd, int outFd) {
    bool inputError = false;
    for (;;) {
        unsigned char prefix[4];
        ReadResult rr = ReadFull(inFd, prefix, sizeof prefix);
        if (rr != ReadResult::kOk) {
            if (rr == ReadResult::kError) {
                WriteMessage(outFd, kReadError);
                inputError = true;
            }
            break;
        }
        uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
        if (length == 0) continue;
        if (length > kMaxRequestBody) {
            WriteMessage(outFd, kFormatError);
            return kExitBadInput;
        }
        std::unique_ptr<char[]> body(new (std::nothrow) char[length + 1]);
        if (!body) {
            WriteMessage(outFd, kMemoryError);
            return kExitBadInput;
        }
        rr = ReadFull(inFd, body.get(), length);
        if (rr != ReadResult::kOk) {
            if (rr == ReadResult::kError) {
                WriteMessage(outFd, kReadError);
                inputError = true;
            }
            break;
        }
        body[length] = '\0';

        // Every request starts from the defaults; nothing carries over from the last one.
        BridgeRequest request =
            ParseBridgeRequest(std::string(body.get(), length), RequestSalt(), ResponseSalt());
        body.reset();
        // A number that is not plain decimal text never reaches the printer.
        if (request.badField >= 0) {
            WriteMessage(outFd, kFormatError);
            return kExitBadInput;
        }
        g_logFlag = request.logFlag;
        g_printerIp = request.printerIp;
        g_printerPort = request.printerPort;
        g_lanPassword = request.lanPassword;

        EnterLogFolder();

        PrinterChoice printer;
        if (!ChoosePrinter(printer)) continue;
        return CStageRunner(request, outFd).Run(printer);
    }
    return inputError ? kExitBadInput : kExitNoRequest;
}
