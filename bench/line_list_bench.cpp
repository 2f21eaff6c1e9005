// Reads a FiscalBridge line list of 80,000 lines ("quantity TAB price TAB name LF") into its
// sale lines, and a whole request carrying it (read, its receipt's lines worked out and every
// amount checked against the printer's fields); beside them, in the same run, a plain scan of
// the same text for its line ends and a copy of the text, the least any reader must do, and
// the earlier reader that erased each line from the front of the text.
// Usage: line_list_bench [lines]
#include "fiscalbridge/bridge_request.h"
#include "fiscalbridge/receipt_plan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The earlier reader: each step erases what it read from the front of the text.
std::size_t EraseFromTheFront(std::string text) {
    std::size_t lines = 0;
    text.erase(0, 3);
    for (;;) {
        std::size_t tab = text.find('\t');
        if (tab == std::string::npos) break;
        volatile double quantity = std::atof(text.substr(0, tab).c_str());
        text.erase(0, tab + 1);
        tab = text.find('\t');
        if (tab != std::string::npos) {
            volatile double price = std::atof(text.substr(0, tab).c_str());
            (void)price;
            text.erase(0, tab + 1);
        }
        (void)quantity;
        std::size_t lf = text.find('\n');
        if (lf == std::string::npos) continue;
        ++lines;
        text.erase(0, lf + 1);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 80000;
    std::string text = "^_!";
    for (int i = 0; i < n; ++i)
        text += std::to_string(1 + i % 5) + "\t" + std::to_string(i % 100) + ".25\tArticle number " +
                std::to_string(i) + "\n";

    constexpr int kRounds = 5;
    std::vector<SaleLine> lines;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r)
        if (!ParseLineList(text, &lines)) return 1;
    double parse = Seconds(t0) / kRounds;

    // The whole request: a total that the lines make up to the cent, so every line is planned
    // and checked and nothing is refused.
    long long cents = 0;
    for (int i = 0; i < n; ++i) cents += static_cast<long long>(1 + i % 5) * ((i % 100) * 100 + 25);
    char total[32];
    std::snprintf(total, sizeof total, "%lld.%02lld", cents / 100, cents % 100);
    std::string body = std::string("2~0~0~") + total + "~0~0~0~0~1~0~0~0~0~2025~3~4~10~11~12~0~" + text + "~0~1~0~0";
    std::size_t steps = 0;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        BridgeRequest request = ParseBridgeRequest(body, "Tv#4kQ", "pR2!mZ");
        if (request.badField >= 0) return 1;
        steps = PlanReceiptLines(request).size();
    }
    double whole = Seconds(t0) / kRounds;

    std::size_t ends = 0;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        std::string copy = text;
        ends += static_cast<std::size_t>(std::count(copy.begin(), copy.end(), '\n'));
    }
    double scan = Seconds(t0) / kRounds;

    t0 = std::chrono::steady_clock::now();
    std::size_t erased = EraseFromTheFront(text);
    double before = Seconds(t0);

    std::printf("line list: %d lines, %zu bytes, %zu read\n", n, text.size(), lines.size());
    std::printf("parse into sale lines:    %.4f s, %.0f lines/s\n", parse, n / parse);
    std::printf("whole request, checked:   %.4f s (%zu steps planned again for printing)\n", whole, steps);
    std::printf("copy and scan for LF:     %.5f s (%zu)\n", scan, ends / kRounds);
    std::printf("earlier erasing reader:   %.3f s (%zu lines)\n", before, erased);
    std::printf("ratio parse / scan:       %.1f\n", parse / scan);
    std::printf("ratio whole / scan:       %.1f\n", whole / scan);
    std::printf("ratio earlier / parse:    %.1f\n", before / parse);
    return lines.size() == static_cast<std::size_t>(n) ? 0 : 1;
}
