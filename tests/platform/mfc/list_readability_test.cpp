// Every list control of the program's templates, drawn by the window layer: the chosen row's
// text stands out from its background whatever extended style the screen sets, whether the list
// has the focus, another control has it, or the window is not the active one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"
#include "platform/win/resource.h"

namespace {

namespace t = mfc::testing;
using mfc::Utf8ToAnsiText;

unsigned Seed() {
    const char* v = std::getenv("ZMT_TEST_SEED");
    return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : 27u;
}

// Texts from outside: names, numbers, markup, ampersands, long and short.
const std::vector<std::string> kTexts = {
    "TavikPro", "Фирма ЕООД", "0000000042", "12345.67", "<b>Счетоводна</b> статия", "A & B", "x",
    "Фактура продажба с много дълго име, което не се събира в колоната", "Ш", "  1  (+1)",
};

struct ListCase {
    unsigned dialog = 0;
    int list = 0;
    int other = 0;  // another control that takes the focus, or 0
};

std::vector<ListCase> EveryListOfTheTemplates() {
    std::vector<ListCase> out;
    for (std::size_t i = 0; i < win::CountResources("DIALOG"); ++i) {
        const mfc::DialogTemplate* tmpl = mfc::FindDialogTemplate(win::ResourceAt("DIALOG", i)->id);
        if (!tmpl) continue;
        for (const mfc::ControlTemplate& c : tmpl->controls) {
            if (c.kind != "listview") continue;
            ListCase lc{tmpl->id, c.id, 0};
            for (const mfc::ControlTemplate& o : tmpl->controls)
                if (!lc.other && o.id != c.id && o.id > 0 && o.kind != "static" && !o.Has("hidden") &&
                    !o.Has("disabled"))
                    lc.other = o.id;
            out.push_back(lc);
        }
    }
    return out;
}

TEST(ListReadability, ChosenRowReadableInEveryListFocusedOrNot) {
    const unsigned seed = Seed();
    std::printf("seed %u (set ZMT_TEST_SEED to repeat another)\n", seed);
    std::mt19937 rng(seed);
    t::UiTestScope ui;
    const std::vector<ListCase> lists = EveryListOfTheTemplates();
    // The create-protocol screen's two lists, the accept screen's and the maintenance list at least.
    ASSERT_GE(lists.size(), 4u);
    // The extended styles the screens set: none, grid lines, full-row selection, both, and the
    // maintenance list's (its window style with 0x200 added).
    const std::vector<DWORD> exStyles = {0, LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT,
                                         LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT, 0};
    // The platform's palette, and a desktop theme that draws an unfocused selection faintly
    // (white text on a near-white band).
    const QPalette platform = QApplication::palette();
    QPalette faint = platform;
    faint.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xF4, 0xF4, 0xF4));
    faint.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    int checked = 0;
    std::vector<std::string> unreadable;
    const std::vector<std::pair<std::string, QPalette>> themes = {{"", platform}, {"faint theme, ", faint}};
    for (const auto& [themeName, theme] : themes)
    for (const ListCase& lc : lists) {
        QApplication::setPalette(theme);
        for (std::size_t s = 0; s < exStyles.size(); ++s) {
            const int rows = 1 + static_cast<int>(rng() % 30);
            const int chosen = static_cast<int>(rng() % rows);
            const int columns = 1 + static_cast<int>(rng() % 4);
            ui.SetDialogDriver(lc.dialog, [&](CDialog& d) {
                auto* list = static_cast<CListCtrl*>(d.GetDlgItem(lc.list));
                ASSERT_NE(list, nullptr);
                list->ShowWindow(SW_SHOW);
                list->SetExtendedStyle(s + 1 == exStyles.size() ? (list->GetStyle() | 0x200) : exStyles[s]);
                for (int c = 0; c < columns; ++c)
                    list->InsertColumn(c, Utf8ToAnsiText("Колона"), c % 2 ? LVCFMT_RIGHT : LVCFMT_LEFT,
                                       60 + static_cast<int>(rng() % 120));
                for (int r = 0; r < rows; ++r) {
                    list->InsertItem(r, Utf8ToAnsiText(kTexts[rng() % kTexts.size()]));
                    for (int c = 1; c < columns; ++c)
                        list->SetItemText(r, c, Utf8ToAnsiText(kTexts[rng() % kTexts.size()]));
                }
                t::SelectListItem(d, lc.list, chosen);
                std::vector<std::pair<const char*, std::function<void()>>> states = {
                    {"focused", [&] { t::ActivateWithFocus(d, lc.list); }},
                    {"window inactive", [&] { t::DeactivateWindowOf(d); }},
                };
                if (lc.other) states.push_back({"focus elsewhere", [&] { t::ActivateWithFocus(d, lc.other); }});
                for (auto& [name, enter] : states) {
                    enter();
                    const t::RowInk ink = t::ChosenRowInk(d, lc.list);
                    ++checked;
                    const std::string where = themeName + "dialog " + std::to_string(lc.dialog) + " list " +
                                              std::to_string(lc.list) + " style #" + std::to_string(s) + " row " +
                                              std::to_string(chosen) + "/" + std::to_string(rows) + ", " + name;
                    EXPECT_GT(ink.plain, 0) << where;
                    // The chosen row shows its text at least half as strongly as when not chosen.
                    if (ink.chosen <= 0 || 2 * ink.chosen < ink.plain)
                        unreadable.push_back(where + ": " + std::to_string(ink.chosen) + " text pixels chosen, " +
                                             std::to_string(ink.plain) + " not chosen");
                }
                d.EndDialog(IDCANCEL);
            });
            CDialog dlg(lc.dialog);
            dlg.DoModal();
        }
    }
    QApplication::setPalette(platform);
    EXPECT_GE(checked, static_cast<int>(2 * lists.size() * exStyles.size() * 2));
    EXPECT_EQ(unreadable, std::vector<std::string>{});
}

}  // namespace
