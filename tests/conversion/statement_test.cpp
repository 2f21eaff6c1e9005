// The statement formatter: the value forms and the guard between template and arguments.
#include <gtest/gtest.h>

#include <stdexcept>

#include "conversion/statement.h"

namespace {

// One row of the table: a template, the arguments for it and the exact text they must give.
struct Case {
    const char* templ;
    SqlArgs args;
    const char* expected;
};

}  // namespace

TEST(StatementFormat, ValueForms) {
    // Text goes in as it stands, so the caller supplies quotes and doubled apostrophes. The large
    // values guard against 32-bit wrapping: 4294967295 under %ld must not come out as -1. Rounding
    // follows the precision, so 20.004 under %.2f gives 20.00.
    const Case cases[] = {
        {"(%ld,%s)", {SqlArg::Long(-1), SqlArg::Text("'a''b'")}, "(-1,'a''b')"},
        {"%lu", {SqlArg::Long(2147483648L)}, "2147483648"},
        {"%ld", {SqlArg::Long(4294967295L)}, "4294967295"},
        {"%f", {SqlArg::Double(1.95583)}, "1.955830"},
        {"%.2f", {SqlArg::Double(20.004)}, "20.00"},
        {"%.10f", {SqlArg::Double(0.12345678912)}, "0.1234567891"},
        {"%1.14e", {SqlArg::Double(0.25)}, "2.50000000000000e-01"},
        {"%f", {SqlArg::Double(0.0000004)}, "0.000000"},
        {"'%s' 100%%", {SqlArg::Text("1904-01-01 00:00:00")}, "'1904-01-01 00:00:00' 100%"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(FormatStatement(out, c.templ, c.args), c.expected) << c.templ;
    }
}

TEST(StatementFormat, ArgumentsMustMatchTheTemplate) {
    std::string out;
    // The kind of each argument must fit its form. A Long is refused for %f too, not converted.
    EXPECT_THROW(FormatStatement(out, "%ld", {SqlArg::Text("x")}), std::logic_error);
    EXPECT_THROW(FormatStatement(out, "%s", {SqlArg::Long(1)}), std::logic_error);
    EXPECT_THROW(FormatStatement(out, "%f", {SqlArg::Long(1)}), std::logic_error);
    EXPECT_THROW(FormatStatement(out, "%s,%s", {SqlArg::Text("a")}), std::logic_error);
    // Surplus arguments are an error just like missing ones, so a value cannot be dropped
    // silently.
    EXPECT_THROW(FormatStatement(out, "%s", {SqlArg::Text("a"), SqlArg::Text("b")}), std::logic_error);
}
