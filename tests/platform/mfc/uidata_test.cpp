/*
 * Feeds short inline descriptions to the dialog and menu parsers and checks the structures they
 * return or the UiDataError they throw. The second argument names the source; errors put it in
 * front of the line number, as in "inline:2:". The program's embedded data is only required to
 * validate without throwing.
 */
#include "platform/mfc/uidata.h"

#include <gtest/gtest.h>

namespace {

TEST(UiData, EmbeddedDataParses) { EXPECT_NO_THROW(mfc::ValidateEmbeddedUiData()); }

TEST(UiData, ReadsControlsWithTextsFlagsAndRectangles) {
    // In a raw string \" and \t stay two characters each, so it is the parser that has to turn
    // them into a quote and a tab. A # starts a comment only outside quotes.
    auto dialogs = mfc::ParseDialogs(R"(
# comment
dialog 7 "Заглавие \"в кавички\""
  size 10 20
  font "MS Sans Serif" 8
  style child visible
  control edit 1001 "a\tb" 1 2 3 4 border password   # trailing comment
  control static -1 "x # not a comment" 0 0 1 1
end)",
                                     "inline");
    ASSERT_EQ(dialogs.size(), 1u);
    const auto& d = dialogs[0];
    EXPECT_EQ(d.id, 7u);
    EXPECT_EQ(d.caption, "Заглавие \"в кавички\"");
    EXPECT_EQ(d.cx, 10);
    EXPECT_EQ(d.cy, 20);
    EXPECT_EQ(d.fontName, "MS Sans Serif");
    EXPECT_TRUE(d.Has("child"));
    ASSERT_EQ(d.controls.size(), 2u);
    EXPECT_EQ(d.controls[0].text, "a\tb");
    EXPECT_TRUE(d.controls[0].Has("password"));
    EXPECT_EQ(d.controls[0].cy, 4);
    // Negative ids are accepted, as for a static that no code addresses.
    EXPECT_EQ(d.controls[1].id, -1);
    EXPECT_EQ(d.controls[1].text, "x # not a comment");
}

TEST(UiData, ReadsNestedMenus) {
    auto menus = mfc::ParseMenus(R"(
menu 5
  popup "A"
    item 1 "One\tCtrl+1"
    separator
    popup "B"
      item 2 "Two"
    end
  end
end)",
                                 "inline");
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 1u);
    const auto& a = menus[0].items[0];
    // The separator takes a place among the children, so popup B is at index 2.
    ASSERT_EQ(a.children.size(), 3u);
    EXPECT_EQ(a.children[0].text, "One\tCtrl+1");
    EXPECT_EQ(a.children[1].kind, mfc::MenuItemTemplate::Separator);
    EXPECT_EQ(a.children[2].children.at(0).id, 2u);
}

TEST(UiData, DamagedDataNamesTheLineAndReason) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"dialog 1 \"x\"\n  control edit 1 \"\" 1 2 3\nend", "inline:2: control needs"},
        {"dialog 1 \"x\"\n  control widget 1 \"\" 1 2 3 4\nend", "inline:2: unknown control kind"},
        {"dialog 1 \"x\"\n  control edit 1 \"\" 1 2 3 4\n  control edit 1 \"\" 1 2 3 4\nend", "inline:3: duplicate"},
        {"dialog 1 \"x\n", "inline:1: unterminated"},
        {"dialog 1 \"x\"\n  size 1 2\n", "inline:1: dialog without end"},
        {"dialog x \"x\"\nend", "inline:1: expected a number"},
        {"menu 1\n  popup \"a\"\n    item 1\n  end\nend", "inline:3: item needs"},
        {"menu 1\n  popup \"a\"\n", "inline:2: menu without end"},
        {"window 1", "inline:1: unexpected 'window'"},
        {"strings\n 1 unquoted\nend", "inline:2: string needs"},
    };
    for (const auto& c : cases) {
        try {
            // The menu, window and strings cases go through ParseDialogs as well, so it must
            // reject damage in blocks other than dialogs.
            mfc::ParseDialogs(c.text, "inline");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const mfc::UiDataError& e) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
        }
    }
}

}  // namespace
