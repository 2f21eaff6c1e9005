/*
 * Runs two small modal dialogs without a user. A driver registered under a dialog's id acts while
 * DoModal is running: it reads the controls, types into them and ends the dialog by key or button.
 * Once DoModal returns, the tests compare its result and the dialog object's members with what was
 * typed. Expected texts are written in UTF-8, so those that may hold Cyrillic go through
 * Utf8ToAnsiText before they are compared with a member.
 */
#include <gtest/gtest.h>

#include "app/dbname_dlg.h"
#include "app/superuser_dlg.h"
#include "platform/mfc/testing.h"

namespace {

namespace t = mfc::testing;
using mfc::Utf8ToAnsiText;

class SmallDialogTest : public ::testing::Test {
protected:
    t::UiTestScope ui;
};

TEST_F(SmallDialogTest, DatabaseNameStartsWithTavikPro) {
    struct Case {
        const char* name;
        std::function<void(CDialog&)> driver;
        std::intptr_t result;
        std::string expectedName;  // UTF-8
    };
    // An emptied field still ends with IDOK and gives an empty name, so a caller has to handle
    // that itself.
    const Case cases[] = {
        {"OK without a change", [](CDialog& d) { t::PressEnter(d); }, IDOK, "TavikPro"},
        {"cleared", [](CDialog& d) { t::TypeText(d, 1001, ""); t::Click(d, IDOK); }, IDOK, ""},
        {"typed", [](CDialog& d) { t::TypeText(d, 1001, "Фирма_2026"); t::PressEnter(d); }, IDOK, "Фирма_2026"},
        {"close box", [](CDialog& d) { t::TypeText(d, 1001, "x"); t::CloseBox(d); }, IDCANCEL, "unchanged"},
        {"escape", [](CDialog& d) { t::PressEscape(d); }, IDCANCEL, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        // Registered again on each pass because the driver refers to that pass's shown and c.
        ui.SetDialogDriver(IDD_DBNAME, [&](CDialog& d) {
            shown = t::TextOf(d, 1001);
            EXPECT_EQ(t::TextOf(d), "Въведете име на новата база данни");
            EXPECT_EQ(t::TextOf(d, 1002), "Име на БД (латиница):");
            c.driver(d);
        });
        CDBNameDlg dlg;
        // Differs from the default on purpose: the field must show TavikPro whatever the member
        // holds, and after a cancel the member must still be "unchanged", not the default or the
        // typed "x".
        dlg.m_strName = Utf8ToAnsiText("unchanged");
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(shown, "TavikPro");
        EXPECT_EQ(dlg.m_strName, Utf8ToAnsiText(c.expectedName));
    }
    EXPECT_TRUE(ui.DialogsLeftOpen().empty());
}

TEST_F(SmallDialogTest, ServiceUserCollectsNameAndHiddenPassword) {
    ui.SetDialogDriver(IDD_SUPERUSER, [](CDialog& d) {
        EXPECT_EQ(t::TextOf(d), "Въвеждане парола на служ.потребител:");
        EXPECT_EQ(t::TextOf(d, 1001), "");
        EXPECT_EQ(t::TextOf(d, 1014), "");
        EXPECT_TRUE(t::IsPasswordField(d, 1014));
        EXPECT_FALSE(t::IsPasswordField(d, 1001));
        EXPECT_EQ(t::TextOf(d, 1002), "Потребител:");
        EXPECT_EQ(t::TextOf(d, 1004), "Парола:");
        t::TypeText(d, 1001, "postgres");
        // Cyrillic, a quote and one backslash: the seven characters must arrive as typed, with no
        // escaping added.
        t::TypeText(d, 1014, "тайна'\\");
        t::FocusControl(d, 1014);
        t::PressEnter(d);
    });
    CSuperUserDlg dlg;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strUser, "postgres");
    EXPECT_EQ(dlg.m_strPassword, Utf8ToAnsiText("тайна'\\"));

    // Takes the place of the first driver for the same id. A new dialog object is used, so the
    // empty members show that "someone" was dropped on Escape.
    ui.SetDialogDriver(IDD_SUPERUSER, [](CDialog& d) {
        t::TypeText(d, 1001, "someone");
        t::PressEscape(d);
    });
    CSuperUserDlg cancelled;
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.m_strUser, "");
    EXPECT_EQ(cancelled.m_strPassword, "");
}

}  // namespace
