// Variants of the command set against the simulated printer: short article numbers, the
// parameter read with all its flags, the day totals in both answer forms and the layouts of
// the current-receipt amounts read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiscalbridge/ofp_state.h"
#include "tests/fiscalbridge/link_fixture.h"

namespace {

using testsupport::PrinterSim;
using testsupport::SimFrame;
using testsupport::SimReply;

// Adds nothing to the link fixture. The tests set the simulator's reply to a command code with
// Answer or AcceptAll, call the driver, and read back with LastData what the command carried.
class VariantsTest : public linktest::SimulatedPrinterTest {};

std::vector<double> Values(const double* v, int n) { return std::vector<double>(v, v + n); }

// Result 257 means the driver refused the arguments itself. The calls sit just outside limits
// whose inner side other tests use: 1001 against 1000 for short article numbers, 100000 against
// 99999 for long ones.
TEST_F(VariantsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    COfpDriver& d = *m_driver;
    const double price = 1.0;
    double values[8];
    unsigned flag = 0;
    COfpDriver::ArticleInfo article;
    // Kept as callables so that one loop can run them and name the failing one by its index. The
    // '#' is refused as a group because ProgramShortArticleAmount sends that character in the
    // group's place.
    const std::vector<std::function<int()>> calls = {
        [&] { return d.SellShortArticle(1, 1001, &price, 1); },
        [&] { return d.SellShortArticle(1, 1, &price, -1); },
        [&] { return d.SellArticle(1, 100000, nullptr, 1); },
        [&] { return d.ProgramShortArticle(1001, "x", 1, 1, 1); },
        [&] { return d.ProgramShortArticle(1, "x", 1, 1, 100); },
        [&] { return d.ProgramShortArticle(1, "x", 1, '#', 1); },
        [&] { return d.ProgramShortArticleAmount(1001, "x", 1, 1, "AB", 1); },
        [&] { return d.ProgramShortArticleAmount(1, "x", 1, 1, "A", 1); },
        [&] { return d.ReadShortArticle(1001, article); },
        [&] { return d.ReadArticle(100000, article); },
        [&] { return d.ReadParameterFlag(9, flag); },
        [&] { return d.ReadDayTotals(values, 2); },
        [&] { return d.ReadDayTotals(nullptr, 3); },
        [&] { return d.ReadDayTotalsEx(nullptr); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 257) << "call " << i;
    // The alternative form answers five totals: three outputs are refused.
    ASSERT_EQ(d.SetAlternativeAnswerForm(1), 0);
    // Without a count, three outputs are assumed, fewer than the five totals of this form.
    EXPECT_EQ(d.ReadDayTotals(values), 257);
    EXPECT_EQ(d.ReadDayTotals(values, 4), 257);
    // Holds for the form switch as well: SetAlternativeAnswerForm changes how the driver reads
    // answers and sends no frame.
    EXPECT_TRUE(m_sim->Frames().empty());
}

TEST_F(VariantsTest, ShortArticleNumbersGoOutLikeTheLongOnes) {
    COfpDriver& d = *m_driver;
    AcceptAll({0x32, 0x4B});
    const double price = 1.5;
    EXPECT_EQ(d.SellShortArticle(1, 1000, &price, 2), 0);
    // The number is widened to five digits, then come "$" with the price to two decimals and "*"
    // with the quantity to three.
    EXPECT_EQ(LastData(0x32), "+01000$0000001.50*000002.000");
    EXPECT_EQ(d.SellShortArticle(-1, 7, nullptr, 1, 1, 0.5), 0);
    // A null price leaves out the "$" part, and the first argument, -1, becomes the leading minus.
    // The 0.5 goes out as an amount after ":".
    EXPECT_EQ(LastData(0x32), "-00007*000001.000:0000000.50");
    EXPECT_EQ(d.SellArticle(1, 99999, nullptr, 1), 0);
    EXPECT_EQ(LastData(0x32), "+99999*000001.000");

    EXPECT_EQ(d.ProgramShortArticle(1000, "Tea", 1, 2, 0), 0);
    // The name is padded to 20 characters, and the department goes out as one byte with 0x80
    // added: 0 becomes 0x80, and 3 becomes 0x83 below.
    EXPECT_EQ(LastData(0x4B), "01000;Tea" + std::string(17, ' ') + ";0000001.00;2;\x80");
    EXPECT_EQ(d.ProgramShortArticleAmount(12, "Tea", 1.5, 3, "AB", 2.25), 0);
    // The text "AB" is padded to 14 characters and followed by a blank field of 20. The last field
    // is the quantity to three decimals.
    EXPECT_EQ(LastData(0x4B), "00012;Tea" + std::string(17, ' ') + ";0000001.50;#;\x83;AB" + std::string(12, ' ') +
                                  ";" + std::string(20, ' ') + ";000002.250");

    Answer(0x6B, "01000;Tea                 ;1.50;2;3.00;2.000;7;1-2-24 10:30;\x83");
    COfpDriver::ArticleInfo info;
    EXPECT_EQ(d.ReadShortArticle(1000, info), 0);
    EXPECT_EQ(LastData(0x6B), "01000");
    EXPECT_EQ(info.name, "Tea");
    EXPECT_EQ(info.price, 1.5);
    // Reading does not take the 0x80 off again: the department comes back as the raw byte 0x83,
    // not as 3.
    EXPECT_EQ(info.department, '\x83');
}

TEST_F(VariantsTest, ParametersWithAllTheirFlags) {
    COfpDriver& d = *m_driver;
    struct Case {
        std::string answer;
        int result;
        unsigned number;
        std::vector<unsigned> flags;
    };
    // Answers with four, six, eight or nine flags are taken; five or ten are refused with 262.
    // Each flag must be a single digit, so "00", a letter or a trailing ";" spoils the whole
    // answer.
    const Case cases[] = {
        {"0012;1;0;1;0", 0, 12, {1, 0, 1, 0}},
        {"0012;1;0;1;0;0;1", 0, 12, {1, 0, 1, 0, 0, 1}},
        {"0012;1;0;1;0;0;1;1;0", 0, 12, {1, 0, 1, 0, 0, 1, 1, 0}},
        {"9999;0;0;0;0;0;0;0;0;1", 0, 9999, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"0012;1;0;1;0;1", 262, 0, {}},                // five flags
        {"0012;1;0;1", 262, 0, {}},
        {"0012;1;0;1;0;0;1;1;0;1;1", 262, 0, {}},      // ten flags
        {"0012;1;0;1;x", 262, 0, {}},
        {"0012;1;0;1;0;", 262, 0, {}},
        {"0012;1;0;1;00", 262, 0, {}},
        {"", 262, 0, {}},
    };
    for (const Case& c : cases) {
        Answer(0x65, c.answer);
        // Odd starting values show whether a failed read touched its outputs. Nine places hold the
        // longest answer accepted.
        unsigned number = 77, flags[9];
        int count = -1;
        EXPECT_EQ(d.ReadParametersEx(number, flags, count), c.result) << c.answer;
        unsigned four[4] = {7, 7, 7, 7};
        unsigned number4 = 77;
        // The short read applies the same check to the whole answer before giving the first four
        // flags, so it also refuses the five-flag answer.
        EXPECT_EQ(d.ReadParameters(number4, four), c.result) << c.answer;
        if (c.result != 0) {
            EXPECT_EQ(number, 77u) << c.answer;  // outputs left as they were
            EXPECT_EQ(count, -1) << c.answer;
            continue;
        }
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(std::vector<unsigned>(flags, flags + count), c.flags) << c.answer;
        EXPECT_EQ(number4, c.number);
        EXPECT_EQ(std::vector<unsigned>(four, four + 4), std::vector<unsigned>(c.flags.begin(), c.flags.begin() + 4));
    }

    // One flag by its place.
    Answer(0x65, "0012;1;0;1;0;0;1");
    unsigned flag = 7;
    // Places count from 0: the flags are 1,0,1,0,0,1, so place 5 is the last one.
    EXPECT_EQ(d.ReadParameterFlag(5, flag), 0);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(d.ReadParameterFlag(4, flag), 0);
    EXPECT_EQ(flag, 0u);
    flag = 7;
    // Place 6 is a valid argument but absent from this six-flag answer, so the result is 262 after
    // the read. Place 9 gives 257 before anything is sent.
    EXPECT_EQ(d.ReadParameterFlag(6, flag), 262);
    EXPECT_EQ(flag, 7u);
    EXPECT_EQ(LastData(0x65), "");
}

TEST_F(VariantsTest, DayTotalsInBothForms) {
    COfpDriver& d = *m_driver;
    double v[8];
    Answer(0x6D, "1.50;2.00;3.25");
    EXPECT_EQ(d.ReadDayTotals(v), 0);
    EXPECT_EQ(Values(v, 3), (std::vector<double>{1.5, 2, 3.25}));
    EXPECT_EQ(d.ReadDayTotalsEx(v), 0);
    // The extended read fills all eight places and marks those the answer did not have with -1.
    EXPECT_EQ(Values(v, 8), (std::vector<double>{1.5, 2, 3.25, -1, -1, -1, -1, -1}));
    Answer(0x6D, "1;2;3;4;5;6;7;8");
    EXPECT_EQ(d.ReadDayTotalsEx(v), 0);
    EXPECT_EQ(Values(v, 8), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    Answer(0x6D, "1.50;2.00");
    v[0] = 9;
    // Two totals are fewer than the three this form needs. Both reads fail and leave the 9 in v[0]
    // untouched.
    EXPECT_EQ(d.ReadDayTotals(v), 262);
    EXPECT_EQ(d.ReadDayTotalsEx(v), 262);
    EXPECT_EQ(v[0], 9.0);

    ASSERT_EQ(d.SetAlternativeAnswerForm(1), 0);
    Answer(0x6D, "1;2;3;4;5");
    EXPECT_EQ(d.ReadDayTotals(v, 5), 0);
    EXPECT_EQ(Values(v, 5), (std::vector<double>{1, 2, 3, 4, 5}));
    Answer(0x6D, "1;2;3");
    // Asking for eight is allowed; the failure comes from the answer, which has three totals
    // instead of five.
    EXPECT_EQ(d.ReadDayTotals(v, 8), 262);
    EXPECT_EQ(LastData(0x6D), "");
}

TEST_F(VariantsTest, ReceiptAmountLayouts) {
    COfpDriver& d = *m_driver;
    // With the two characters of "0;" in front, the text after this padding starts at offset 56;
    // 24 more characters move it to 80.
    const std::string pad56 = std::string(56 - 2, ' ');
    struct Case {
        bool alternative;
        std::string answer;
        int result;
        // Bit 1 means a receipt is open, and flag i, from 0, sets bit 2 << i. Flags 1;0;0;1;0;0;1
        // thus give 2, 16 and 128.
        unsigned state;
        std::vector<double> groups;  // the eight groups, then total, idle amount, idle digit
    };
    // After the leading digit, an answer is read by the largest layout it fills, and values beyond
    // that are dropped. The plain form has layouts of 18, 16, 15 and 11 values, the alternative
    // form of 16 and 12. So 14 plain values give three groups, although a fourth was sent, and 10
    // are refused.
    const Case cases[] = {
        // 18 values: three groups, seven flags, group 3, a flag, groups 4-7, the total.
        {false, "1;2;1.00;2.00;3.00;1;0;0;1;0;0;1;4.00;0;5.00;6.00;7.00;8.00;9.00", 0, 1 | 2 | 16 | 128,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0;0;4.00;0;5.00;6.00;7.00", 0, 1,
         {1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}},
        // 17 values read: the 16-value layout; the seventeenth is not taken.
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0;0;4.00;0;5.00;6.00;7.00;8.00;x", 0, 1,
         {1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}},
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0;0;4.00;0;5.00;6.00", 0, 1, {1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1}},
        // 14 values: the 11-value layout.
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0;0;4.00;0;5.00", 0, 1, {1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1}},
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0;1;4.00", 0, 1 | 128, {1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1}},
        {false, "1;2;1.00;2.00;3.00;0;0;0;0;0;0", 262, 0, {}},
        // Alternative form: five groups, six flags, then three groups and the total.
        {true, "1;2;1.00;2.00;3.00;4.00;5.00;0;0;0;1;1;0", 0, 1 | 16 | 32, {1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1}},
        {true, "1;2;1.00;2.00;3.00;4.00;5.00;0;0;0;0;0;1;6.00;7.00;8.00;9.00", 0, 1 | 64,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
        {true, "1;2;1.00;2.00;3.00;4.00;5.00;0;0;0;0;0;0;6.00;7.00", 0, 1, {1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1}},
        {true, "1;2;1.00;2.00;3.00;4.00;5.00;0;0;0;0;0", 262, 0, {}},
        // No receipt open: a number and a digit at 56, or at 80 in a longer answer.
        {false, "0", 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {false, "0;" + pad56 + "12.50;1", 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 12.5, 1}},
        {true, "0;" + pad56 + "12.50;1", 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 12.5, 1}},
        {false, "0;" + pad56 + std::string(24, 'x') + "3.00;0", 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 0}},
        {false, "0;" + pad56 + "none", 262, 0, {}},
        {false, "", 262, 0, {}},
    };
    for (const Case& c : cases) {
        // Set for every case, since the driver keeps the form from one call to the next.
        ASSERT_EQ(d.SetAlternativeAnswerForm(c.alternative ? 1 : 0), 0);
        Answer(0x72, c.answer);
        COfpDriver::ReceiptAmounts a;
        // A value no case expects, so that a refused answer can be seen to leave the state alone.
        a.state = 99;
        EXPECT_EQ(d.ReadCurrentReceiptAmounts(a), c.result) << c.answer;
        EXPECT_EQ(LastData(0x72), "");
        if (c.result != 0) {
            EXPECT_EQ(a.state, 99u) << c.answer;
            continue;
        }
        EXPECT_EQ(a.state, c.state) << c.answer;
        std::vector<double> got(a.group, a.group + 8);
        got.push_back(a.total);
        got.push_back(a.idleAmount);
        got.push_back(a.idleDigit);
        EXPECT_EQ(got, c.groups) << c.answer;
        // No amount of this table is -1.00, so here -1.0 marks exactly the groups left out.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(a.hasGroup[i], c.groups[i] != -1) << c.answer << " group " << i;
    }
}

}  // namespace
