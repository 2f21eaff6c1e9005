// Further command forms against the simulated printer: the parameter read-modify-write, the
// article with an amount, the longer read layouts, and the transfers outside the frame format
// (journal, control sequences, direct text) against a byte-level printer of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fiscalbridge/ofp_state.h"
#include "tests/fiscalbridge/link_fixture.h"
#include "tests/support/printer_sim_fiscal.h"

namespace {

using testsupport::PrinterSim;
using testsupport::SimFrame;
using testsupport::SimReply;

// The base fixture gives each test a new simulator with a driver already connected to it, so
// handlers set with Answer or AcceptAll end with the test.
class FormsTest : public linktest::SimulatedPrinterTest {};

// Each call has to return 257 on its own arguments. The frame list is checked once, after the last
// call, and is not cleared in between, so it covers the whole table.
TEST_F(FormsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    COfpDriver& d = *m_driver;
    double values[8];
    COfpDriver::CountedAmounts counted;
    COfpDriver::AmountsAndNumber amounts;
    COfpDriver::NumbersAndDate numbers;
    // The calls sit behind one signature so that the loop can number them: "call 7" is
    // ProgramArticle with '#', counting from zero. The limits follow from the layouts: an article
    // number has five digits, so 100000 is one too many, and -1000000000.00 does not fit a price
    // field of ten characters.
    const std::vector<std::function<int()>> calls = {
        [&] { return d.ChangeParameters(1u << 9, 0); },
        [&] { return d.ChangeParameters(1, 1); },
        [&] { return d.ProgramArticleAmount(100000, "x", 1, 1, "AB", 1); },
        [&] { return d.ProgramArticleAmount(1, "x", 1, 100, "AB", 1); },
        [&] { return d.ProgramArticleAmount(1, "x", 1, 1, "A", 1); },
        [&] { return d.ProgramArticleAmount(1, "x", 1, 1, "AB", 10000000000.0); },
        [&] { return d.ProgramArticleAmount(1, "x", -1000000000.0, 1, "AB", 1); },
        [&] { return d.ProgramArticle(1, "x", 1, '#', 1); },  // group "#" has its own form
        [&] { return d.ReadDayAmounts('4', amounts); },
        [&] { return d.ReadOperatorCounts(0, counted); },
        [&] { return d.ReadOperatorAmounts(1, '4', amounts); },
        [&] { return d.ReadOperatorNumbers(21, numbers); },
        [&] { return d.ReadOperatorTotals(1, values, '5'); },
        [&] { return d.ControlCommand("=2F0001"); },
        [&] { return d.ControlCommand("=1F12"); },
        [&] { return d.ControlCommand("=1X0001"); },
        [&] { return d.ControlCommand("=1F00a1"); },
        [&] { return d.DirectTextFormatted(nullptr, 1, 1); },
        [&] { return d.DirectTextFormatted("%d", 1, 1); },
        [&] { return d.DirectTextFormatted("%s %f", 1, 1); },
        [&] { return d.DirectTextFormatted("%d %f %d", 1, 1); },
        [&] { return d.DirectTextFormatted("%n%d%f", 1, 1); },
        [&] { return d.DirectTextFormatted("%*d%f", 1, 1); },
        [&] { return d.DirectTextFormatted("%ld%f", 1, 1); },
        [&] { return d.DirectTextFormatted("%d%d", 1, 1); },
    };
    // EXPECT rather than ASSERT, so one accepted call does not hide the results of those after it.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 257) << "call " << i;
    // The alternative form answers four tax rates: fewer outputs are refused.
    ASSERT_EQ(d.SetAlternativeAnswerForm(1), 0);
    EXPECT_EQ(d.ReadTaxRates(values, 3), 257);
    EXPECT_TRUE(m_sim->Frames().empty());
}

// Bit n of the masks stands for the flag n places after the first one. With "0012;1;0;1;0", set
// 0x2 and clear 0x1, the first flag goes from 1 to 0 and the second from 0 to 1, which gives
// "0012;0;1;1;0"; the leading number goes back unchanged.
TEST_F(FormsTest, ParametersAreReadChangedAndWrittenBack) {
    COfpDriver& d = *m_driver;
    AcceptAll({0x45});
    struct Case {
        std::string read;
        unsigned set, clear;
        int result;
        std::string written;  // empty: no 0x45 sent
    };
    // The number of flags comes from the answer, so set 0x10 is refused with 257 only after the
    // read, while bit 9 is refused before it. The rows with 262 use empty masks, so that result
    // can come only from the answer's shape: too few flags, a flag other than 0 or 1, a short
    // leading number or a trailing separator.
    const Case cases[] = {
        {"0012;1;0;1;0", 0x2, 0x1, 0, "0012;0;1;1;0"},
        {"0012;1;0;1;0;0;1", 0x10, 0x20, 0, "0012;1;0;1;0;1;0"},
        {"9999;0;0;0;0;0;0;0;0;0", 0x100, 0, 0, "9999;0;0;0;0;0;0;0;0;1"},
        {"0012;1;0;1;0", 0x10, 0, 257, ""},  // no fifth flag on this printer
        {"0012;1;0;1", 0, 0, 262, ""},         // three flags
        {"0012;1;0;1;2", 0, 0, 262, ""},
        {"12;1;0;1;0", 0, 0, 262, ""},
        {"0012;1;0;1;0;", 0, 0, 262, ""},
    };
    for (const Case& c : cases) {
        // The simulator keeps its frames across cases. Without this, frames[0] and the count below
        // would still describe the first case.
        m_sim->ClearJournal();
        Answer(0x65, c.read);
        EXPECT_EQ(d.ChangeParameters(c.set, c.clear), c.result) << c.read;
        std::vector<SimFrame> frames = m_sim->Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].cmd, 0x65);
        // An empty expectation means that the read was the only frame: a refused change must leave
        // the printer's parameters alone.
        if (c.written.empty()) {
            EXPECT_EQ(frames.size(), 1u) << c.read;
        } else {
            EXPECT_EQ(LastData(0x45), c.written) << c.read;
        }
    }
}

TEST_F(FormsTest, ArticleWithAmount) {
    COfpDriver& d = *m_driver;
    AcceptAll({0x4B, 0x47});
    // A tax group given as a value 0-9 goes out as its digit, never as a control byte.
    EXPECT_EQ(d.ProgramArticle(3, "Tea", 1, 2, 0), 0);
    // The name is padded to twenty characters and the price to ten. The last argument travels as
    // one byte with 0x80 added, so 0 becomes \x80 here and 3 becomes \x83 below.
    EXPECT_EQ(LastData(0x4B), "00003;Tea" + std::string(17, ' ') + ";0000001.00;2;\x80");
    EXPECT_EQ(d.ProgramDepartment(5, "Bread", 1), 0);
    EXPECT_EQ(LastData(0x47), "05;Bread" + std::string(15, ' ') + ";1");

    // The name has 32 characters: the first twenty fill the normal name field, and the other
    // twelve, "wenty chars!", follow the two codes with no separator between them. The answer read
    // back in DepartmentAndArticleReads does have a separator there.
    EXPECT_EQ(d.ProgramArticleAmount(12, "A name longer than twenty chars!", 1.5, 3, "AB", 2.25), 0);
    EXPECT_EQ(LastData(0x4B), "00012;A name longer than t;0000001.50;#;\x83;ABwenty chars!;" + std::string(20, ' ') +
                                  ";000002.250");
    // A short name keeps the width of its rest, so the later fields stay where they are.
    EXPECT_EQ(d.ProgramArticleAmount(7, "Tea", -2, 0, "00", -1), 0);
    // A minus sign takes the place of one leading zero, so both numbers stay ten characters wide:
    // -2 is "-000002.00" and -1 with three decimals is "-00001.000".
    EXPECT_EQ(LastData(0x4B), "00007;Tea" + std::string(17, ' ') + ";-000002.00;#;\x80;00" + std::string(12, ' ') +
                                  ";" + std::string(20, ' ') + ";-00001.000");
}

// Each block scripts one answer and reads it through the matching method. An answer stays in force
// until the next one for the same command replaces it.
TEST_F(FormsTest, LongerReadLayouts) {
    COfpDriver& d = *m_driver;

    double rates[8];
    // The percent sign and a leading space are both optional. Rates the printer leaves out are
    // reported as -1, which keeps them apart from a real rate of 0.
    Answer(0x62, "20.00%; 9.00%;0.00");
    EXPECT_EQ(d.ReadTaxRatesEx(rates), 0);
    EXPECT_EQ(std::vector<double>(rates, rates + 8), (std::vector<double>{20, 9, 0, -1, -1, -1, -1, -1}));
    Answer(0x62, "none");
    EXPECT_EQ(d.ReadTaxRatesEx(rates), 262);
    ASSERT_EQ(d.SetAlternativeAnswerForm(1), 0);
    Answer(0x62, "20.00%;9.00%;0.00%;5.00");
    EXPECT_EQ(d.ReadTaxRates(rates, 4), 0);
    EXPECT_EQ(rates[3], 5.0);
    // In the alternative form a caller asks for exactly the rates it needs, so three values for
    // four outputs are an error and are not filled up with -1.
    Answer(0x62, "20.00%;9.00%;0.00");
    EXPECT_EQ(d.ReadTaxRates(rates, 4), 262);
    ASSERT_EQ(d.SetAlternativeAnswerForm(0), 0);

    std::string texts[5];
    double value = 0;
    // Five columns of ten characters and four separators make the 54. The value comes after this
    // fixed part; the padding is trimmed from the texts, and an empty value reads as -1.
    const std::string header = "AAAAAAAAAA;BBBBB     ;CC        ;DDDDDDDDDD;E         ";  // 54
    Answer(0x64, header + ";12.50");
    EXPECT_EQ(d.ReadHeaderTextsEx(texts, value), 0);
    EXPECT_EQ(texts[1], "BBBBB");
    EXPECT_EQ(value, 12.5);
    Answer(0x64, header + ";");
    EXPECT_EQ(d.ReadHeaderTextsEx(texts, value), 0);
    EXPECT_EQ(value, -1.0);
    Answer(0x64, header + ";xx");
    EXPECT_EQ(d.ReadHeaderTextsEx(texts, value), 262);

    COfpDriver::CountedAmounts counted;
    // The leading 1 echoes the request. Then come one number and three pairs of count and amount:
    // first is 3, and the pairs are 4 with 12.50, 5 with 1.25 and 6 with 0.00. Dropping the last
    // amount makes the whole answer invalid.
    Answer(0x6E, "1;3;4;12.50;5;1.25;6;0.00");
    EXPECT_EQ(d.ReadDayCounts(counted), 0);
    EXPECT_EQ(LastData(0x6E), "1");
    EXPECT_EQ(counted.first, 3u);
    EXPECT_EQ(counted.count[2], 6u);
    EXPECT_EQ(counted.amount[1], 1.25);
    Answer(0x6E, "1;3;4;12.50;5;1.25;6");
    EXPECT_EQ(d.ReadDayCounts(counted), 262);
    EXPECT_EQ(counted.first, 3u);  // left as it was

    COfpDriver::AmountsAndNumber amounts;
    Answer(0x6E, "3;1.00;2.00;3.00;4.00;5.00;17");
    EXPECT_EQ(d.ReadDayAmounts('3', amounts), 0);
    EXPECT_EQ(LastData(0x6E), "3");
    EXPECT_EQ(amounts.amount[4], 5.0);
    EXPECT_EQ(amounts.number, 17u);

    COfpDriver::NumbersAndDate numbers;
    // The date is day, month, year. The year is handed over as sent, so two digits give 25 here,
    // while the department answer with four digits gives 2025.
    Answer(0x6E, "5;1;2;3;04-03-25 10:11");
    EXPECT_EQ(d.ReadDayNumbers(numbers), 0);
    EXPECT_EQ(numbers.number[2], 3u);
    EXPECT_EQ(numbers.year, 25u);
    EXPECT_EQ(numbers.minute, 11u);

    // The operator reads: values after the echoed request.
    Answer(0x6F, "1;3;4;5;12.50;6;1.25;7;0.50");
    EXPECT_EQ(d.ReadOperatorCounts(3, counted), 0);
    EXPECT_EQ(LastData(0x6F), "1;3");
    EXPECT_EQ(counted.first, 4u);
    EXPECT_EQ(counted.amount[2], 0.5);
    Answer(0x6F, "2;12;1.00;2.00;3.00;4.00;5.00;9");
    EXPECT_EQ(d.ReadOperatorAmounts(12, '2', amounts), 0);
    EXPECT_EQ(LastData(0x6F), "2;12");
    EXPECT_EQ(amounts.number, 9u);
    double totals[5];
    Answer(0x6F, "6;2;1;2;3;4;5");
    EXPECT_EQ(d.ReadOperatorTotals(2, totals, '6'), 0);
    EXPECT_EQ(totals[4], 5.0);
    Answer(0x6F, "5;3;42;04-03-25 10:11");
    EXPECT_EQ(d.ReadOperatorNumbers(3, numbers), 0);
    EXPECT_EQ(numbers.number[0], 42u);
    EXPECT_EQ(numbers.hour, 10u);
    // The echo is compared with the request, so figures of operator 4 are never reported as those
    // of operator 3. An echo with nothing after it is refused as well.
    Answer(0x6F, "5;4;42;04-03-25 10:11");  // another operator's echo
    EXPECT_EQ(d.ReadOperatorNumbers(3, numbers), 262);
    Answer(0x6F, "5;3");
    EXPECT_EQ(d.ReadOperatorNumbers(3, numbers), 262);
}

TEST_F(FormsTest, DepartmentAndArticleReads) {
    COfpDriver& d = *m_driver;
    COfpDriver::DepartmentInfo dep;
    const std::string head = "05;Bread               ;2;123.45";
    std::string full = head + ";7.000";
    // The report part sits at a fixed column: the text before it is filled up to 49 characters, so
    // the separator ahead of "0017" has index 49.
    full.resize(49, ' ');
    Answer(0x67, full + ";0017;04-03-2025 10:11");
    EXPECT_EQ(d.ReadDepartment(5, dep), 0);
    EXPECT_EQ(dep.count, 7.0);
    EXPECT_EQ(dep.reportNumber, 17);
    EXPECT_EQ(dep.day, 4u);
    EXPECT_EQ(dep.year, 2025u);
    EXPECT_EQ(dep.minute, 11u);
    // A long answer whose date cannot be read is refused; the date outputs say "no report".
    Answer(0x67, full + ";0017;no date in this answer");
    // dep still holds 17 and 2025 from the read above, so these checks show that a failed read
    // overwrites the report fields and does not leave old ones behind.
    EXPECT_EQ(d.ReadDepartment(5, dep), 262);
    EXPECT_EQ(dep.reportNumber, 0xFFFF);
    EXPECT_EQ(dep.year, 2000u);
    // One value after the tax group only in the alternative form.
    Answer(0x67, head);
    EXPECT_EQ(d.ReadDepartment(5, dep), 262);
    ASSERT_EQ(d.SetAlternativeAnswerForm(1), 0);
    // The short answer set before the refused read is still in force; only the answer form has
    // changed.
    EXPECT_EQ(d.ReadDepartment(5, dep), 0);
    EXPECT_EQ(dep.turnover, 123.45);
    ASSERT_EQ(d.SetAlternativeAnswerForm(0), 0);

    COfpDriver::ArticleInfo art;
    const std::string start = "00012;A name longer than t;1.50;2;10.00;3.000;7;04-03-25 10:11";
    struct Case {
        std::string answer;
        int result;
        std::string rest;
        char code2;
    };
    // The fields after the date are optional as a group: an answer may end at the date or after
    // the \x83 byte, and the codes then stay 0. Once codes are present there must be two of them,
    // so "A" alone is refused.
    const Case cases[] = {
        {start + ";\x83;AB;wenty chars!", 0, "wenty chars!", 'B'},
        {start + ";\x83;AB;" + std::string(12, ' '), 0, "", 'B'},  // a blank rest
        {start + ";\x83", 0, "", 0},
        {start, 0, "", 0},
        {start + ";\x83;A", 262, "", 0},
        {"00012;A name longer than t;1.50;2;10.00", 262, "", 0},
    };
    for (const Case& c : cases) {
        Answer(0x6B, c.answer);
        // Starts from an empty record, so a value left by the previous case cannot satisfy the
        // checks.
        art = COfpDriver::ArticleInfo();
        EXPECT_EQ(d.ReadArticle(12, art), c.result) << c.answer;
        if (c.result != 0) continue;
        EXPECT_EQ(art.name, "A name longer than t");
        EXPECT_EQ(art.price, 1.5);
        EXPECT_EQ(art.number, 7u);
        EXPECT_EQ(art.minute, 11u);
        EXPECT_EQ(art.codes[1], c.code2) << c.answer;
        EXPECT_EQ(art.nameRest, c.rest) << c.answer;
    }
    EXPECT_EQ(LastData(0x6B), "00012");
}

// A printer at byte level on a pseudo-terminal: answers Ping2 handshakes, hands every frame and
// every control sequence to the test's function for the raw bytes to answer, and keeps the
// bytes that were neither (direct text).
class RawPrinter {
public:
    using Responder = std::function<std::string(const std::string& request)>;

    // The steps depend on each other: the terminal's path exists only once the master is open, and
    // the thread starts last because Run uses the descriptors set up here. The checks are EXPECT
    // because ASSERT returns from the function, which a constructor does not allow.
    RawPrinter() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(grantpt(m_master), 0);
        EXPECT_EQ(unlockpt(m_master), 0);
        m_path = ptsname(m_master);
        // Held open so the terminal keeps raw settings between users.
        m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        termios tio{};
        tcgetattr(m_slave, &tio);
        // Without raw mode the terminal would echo bytes, translate line ends, hold input back
        // until a newline and treat bytes such as 0x04 as control characters, which would spoil
        // the protocol.
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_thread = std::thread([this] { Run(); });
    }
    ~RawPrinter() {
        // The thread is stopped and joined before the descriptors are closed, so Run never polls a
        // closed one. The poll time-out keeps the wait short.
        m_stop = true;
        m_thread.join();
        close(m_slave);
        close(m_master);
    }
    std::string Path() const { return m_path; }
    // Frames come as the command byte and its data; control sequences as the bytes after 0x1D.
    void OnFrame(Responder r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onFrame = std::move(r);
    }
    void OnControl(Responder r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onControl = std::move(r);
    }
    std::vector<std::string> Controls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_controls;
    }
    std::string Stray() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stray;
    }

private:
    // One read may bring part of a request or several at once. The bytes collect in m_in, and Step
    // is repeated until it finds nothing complete; the rest waits for the next read.
    void Run() {
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[512];
            ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0) {
                usleep(2000);
                continue;
            }
            m_in.append(buffer, static_cast<std::size_t>(n));
            while (Step()) {
            }
        }
    }
    // Handles the first complete request in m_in; false when more bytes are needed.
    bool Step() {
        if (m_in.empty()) return false;
        unsigned char b = static_cast<unsigned char>(m_in[0]);
        // The kind of request is decided by its first byte alone. Direct text in a test must
        // therefore not contain 0x02, 0x04, 0x05, 0x09 or 0x1D, or it would not end up in m_stray.
        if (b == 0x09) {
            m_in.erase(0, 1);
            Write("\x40");
            return true;
        }
        if (b == 0x04 || b == 0x05) {
            m_in.erase(0, 1);
            return true;
        }
        if (b == 0x02) {
            if (m_in.size() < 2) return false;
            // The length byte is 0x23 plus the number of data bytes, and seven more bytes surround
            // the data. For "00012" it is 0x28, the frame has 12 bytes, and the responder gets the
            // 6 from index 3 on: the command and its data.
            std::size_t total = static_cast<unsigned char>(m_in[1]) - 0x23 + 7;
            if (m_in.size() < total) return false;
            std::string frame = m_in.substr(0, total);
            m_in.erase(0, total);
            Responder r;
            {
                // The responder is copied under the lock and called after it is released, so the
                // test's thread is not held up by the answer and a responder may itself call the
                // locking methods.
                std::lock_guard<std::mutex> lock(m_mutex);
                r = m_onFrame;
            }
            if (r) Write(r(frame.substr(3, total - 6)));
            return true;
        }
        if (b == 0x1D) {
            if (m_in.size() < 2) return false;
            std::size_t total = 0;
            // The second byte fixes the length, counted with the leading 0x1D. Only 's' varies:
            // four digits give the size of the text after the semicolon, so "s0009;" announces 7 +
            // 9 = 16 bytes.
            switch (m_in[1]) {
            case '?': total = 2; break;
            case 'S': total = 3; break;
            case '=': total = 8; break;
            case 's':
                if (m_in.size() < 7) return false;
                total = 7 + std::strtoul(m_in.substr(2, 4).c_str(), nullptr, 10);
                break;
            default: total = 2;
            }
            if (m_in.size() < total) return false;
            std::string request = m_in.substr(1, total - 1);
            m_in.erase(0, total);
            Responder r;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recorded before the answer is written, so a test that has received an answer
                // finds its request in Controls.
                m_controls.push_back(request);
                r = m_onControl;
            }
            if (r) Write(r(request));
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stray += m_in[0];
        m_in.erase(0, 1);
        return true;
    }
    void Write(const std::string& bytes) {
        // An empty string from a responder means that the printer stays silent.
        if (bytes.empty()) return;
        EXPECT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int m_master = -1, m_slave = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Used by the printer's thread alone and so needs no lock; m_mutex guards the members declared
    // after it.
    std::string m_in;
    std::mutex m_mutex;
    Responder m_onFrame, m_onControl;
    std::vector<std::string> m_controls;
    std::string m_stray;
};

class RawTransferTest : public linktest::LinkTest {
protected:
    // The driver connects in its constructor, so the registry folder, the running printer and the
    // port mapping must all be in place first. The base set-up leaves the connect error at 265, so
    // 0 can only come from this connection.
    void SetUp() override {
        LinkTest::SetUp();
        m_printer = std::make_unique<RawPrinter>();
        linktest::MapComPort(4, m_printer->Path());
        m_driver = std::make_unique<COfpDriver>(4, 115200, 3, linktest::kRetryDelayMs);
        ASSERT_EQ(g_nLastConnectError, 0);
    }
    void TearDown() override {
        // The driver goes first, while the printer can still answer it, and the base removes the
        // folder last.
        m_driver.reset();
        m_printer.reset();
        LinkTest::TearDown();
    }
    // The plain name works because the base set-up has moved into the temporary folder. A file
    // that does not exist reads as an empty text.
    static std::string FileText(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The journal answers the 0x75 frame with these bytes.
    void Journal(const std::string& bytes) {
        m_printer->OnFrame([bytes](const std::string& frame) { return frame[0] == 0x75 ? bytes : std::string(); });
    }

    std::unique_ptr<RawPrinter> m_printer;
    std::unique_ptr<COfpDriver> m_driver;
};

TEST_F(RawTransferTest, JournalRawAndFramed) {
    COfpDriver& d = *m_driver;
    const std::string one = testsupport::SimDataFrame(0x21, 0x75, "line one");
    const std::string two = testsupport::SimDataFrame(0x22, 0x75, "line two;\x01\xC0");
    std::string badSum = one;
    // Flips one bit in the byte before the terminator. The length and the end of the frame stay
    // right, so only the checksum can be at fault, which gives 260.
    badSum[badSum.size() - 2] ^= 1;
    struct Case {
        bool framed;
        std::string sent;
        int result;
        std::string file;
    };
    // The raw form stores everything up to and including '@' and drops what follows. The framed
    // form stores each line's data with "\r\n" and leaves '@' out. Lines stored before an error
    // stay in the file. The literal with \x10 is split because "abc" would otherwise be read as
    // more hex digits.
    const Case cases[] = {
        {false, std::string("abc\x02xyz@tail", 12), 0, std::string("abc\x02xyz@", 8)},
        {false, "no end mark", 258, "no end mark"},
        {true, one + two + "@", 0, "line one\r\nline two;\x01\xC0\r\n"},
        {true, "\x06" + one + "@", 0, "line one\r\n"},  // bytes outside a line are skipped
        {true, one + badSum + "@", 260, "line one\r\n"},
        {true, one + "\x02\x10" "abc\n@", 257, "line one\r\n"},
        {true, one.substr(0, one.size() - 1) + "X@", 257, ""},  // no terminator where the length says
        {true, one + two, 258, "line one\r\nline two;\x01\xC0\r\n"},
    };
    for (const Case& c : cases) {
        Journal(c.sent);
        // The cases share one file name, so each expected text also shows that the previous
        // content was replaced, not added to.
        EXPECT_EQ(d.ReadJournalToFile("journal.txt", c.framed), c.result) << c.sent;
        EXPECT_EQ(FileText("journal.txt"), c.file) << c.sent;
    }
}

TEST_F(RawTransferTest, ControlSequences) {
    COfpDriver& d = *m_driver;
    // Only the query and a text containing "refuse" are answered. The other sequences meet silence
    // and are still expected to return 0.
    m_printer->OnControl([](const std::string& request) -> std::string {
        if (request == "?") return "\x1D?:READY 42";
        if (request.find("refuse") != std::string::npos) return "\x1D-";
        return "";
    });
    std::string answer;
    EXPECT_EQ(d.ControlQuery(answer), 0);
    EXPECT_EQ(answer, "READY 42");  // from the fourth byte on
    EXPECT_EQ(d.ControlCommand("=1F0042"), 0);
    EXPECT_EQ(d.ControlCommand("S3", false), 0);
    // Nothing answers these two; on a pseudo-terminal the next command's input purge would
    // drop what the printer side has not read yet, so wait for it.
    for (int i = 0; i < 200 && m_printer->Controls().size() < 3; ++i) usleep(5000);
    // The escapes for newline, carriage return and backslash are converted, and an unknown one
    // such as \x stays as two characters. The length is counted afterwards: twelve characters come
    // in and "0009" goes out.
    EXPECT_EQ(d.ControlText("a\\nb\\rc\\\\d\\x"), 0);
    EXPECT_EQ(d.ControlText("please refuse"), 262);
    EXPECT_EQ(d.ControlText(std::string(248, 'y').c_str()), 0);
    // The refused text is listed once, so a refusal does not make the driver send it again.
    EXPECT_EQ(m_printer->Controls(),
              (std::vector<std::string>{"?", "=1F0042", "S3", "s0009;a\nb\rc\\d\\x", "s0013;please refuse",
                                        "s0248;" + std::string(248, 'y')}));

    // A printer that never answers the query.
    m_printer->OnControl(nullptr);
    EXPECT_EQ(d.ControlQuery(answer), 258);
}

TEST_F(RawTransferTest, DirectText) {
    COfpDriver& d = *m_driver;
    EXPECT_EQ(d.DirectText("plain"), 0);
    EXPECT_EQ(d.DirectTextFormatted("Sum %d: %.2f %%", 3, 1.5), 0);
    // The arguments go to the conversions by type, not by position: 7 fills %05d and 2.5 fills
    // %-5.1f although the latter stands first.
    EXPECT_EQ(d.DirectTextFormatted("%-5.1f|%05d", 7, 2.5), 0);
    // A result that is too long returns 257 but still prints an error line in its place, which the
    // expected text includes.
    EXPECT_EQ(d.DirectTextFormatted("%d%600.1f", 1, 1), 257);
    EXPECT_EQ(d.DirectText(std::string(511, 'z').c_str()), 0);
    // Give the printer's thread time to collect the last bytes.
    std::string expected = "plain\nSum 3: 1.50 %\n2.5  |00007\nERR: Text too long.\n" + std::string(511, 'z') + "\n";
    // Waits two seconds at most; if bytes are still missing then, the comparison shows what did
    // arrive.
    for (int i = 0; i < 200 && m_printer->Stray().size() < expected.size(); ++i) usleep(10000);
    EXPECT_EQ(m_printer->Stray(), expected);
}

}  // namespace
