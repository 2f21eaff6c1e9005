/*
 * Checks which of nine menu commands the main frame enables for a given mix of session, user
 * rights, busy flag, open screen and user position. Each table row is written into the
 * application's globals, the menu is read back as a string of 'E' and '-', and that string is
 * compared with the row's. The rows share those globals and one frame, so the busy flag and the
 * screens are undone before the next row starts.
 */
#include <array>
#include <pqxx/pqxx>

#include "tests/app/shell_fixture.h"
#include "tests/support/pg_fixture.h"

namespace {

using shelltest::BorrowedConnection;
using shelltest::ShellTest;
namespace t = mfc::testing;

// Command items in the order of the expectation strings: 'E' enabled, '-' disabled.
const UINT kCommands[] = {ID_FILE_LOGIN,      ID_ACCEPT_PROTOCOL, ID_CREATE_PROTOCOL, ID_CONVERT_OLD_COMPANY,
                          ID_ANNUAL_CLOSING,  ID_APP_EXIT,        ID_APP_ABOUT,       ID_MANAGE_DATABASES,
                          ID_LOAD_ARCHIVE};

struct GatingCase {
    const char* name;
    bool session;
    // This order differs from the expectation string, where accept comes before create: {0, 1, 1,
    // 1, 1} takes away create and so clears the third character, giving "EE-EEEEEE".
    std::array<int, 5> rights;  // create, accept, databases, archive, closing
    // Points to the flag in theApp that the row raises; null raises none.
    std::int32_t CProtocolsApp::*busy;
    int openScreen;  // view id of an open protocol screen, 0 for none
    const char* expected;
    int position = 1;  // the user's: 1 is an administrator
};

constexpr std::array<int, 5> kAll = {1, 1, 1, 1, 1};
constexpr std::array<int, 5> kNone = {0, 0, 0, 0, 0};

//                                               login accept create convert closing exit about 130 32780
const GatingCase kCases[] = {
    {"no session", false, kAll, nullptr, 0, "E--E-EE--"},
    {"no session, no rights", false, kNone, nullptr, 0, "E--E-EE--"},
    {"session, all rights", true, kAll, nullptr, 0, "EEEEEEEEE"},
    {"session, no rights", true, kNone, nullptr, 0, "E--E-EE--"},
    {"session, no create right", true, {0, 1, 1, 1, 1}, nullptr, 0, "EE-EEEEEE"},
    {"session, no accept right", true, {1, 0, 1, 1, 1}, nullptr, 0, "E-EEEEEEE"},
    {"session, no database right", true, {1, 1, 0, 1, 1}, nullptr, 0, "EEEEEEE-E"},
    {"session, no archive right", true, {1, 1, 1, 0, 1}, nullptr, 0, "EEEEEEEE-"},
    {"session, no closing right", true, {1, 1, 1, 1, 0}, nullptr, 0, "EEEE-EEEE"},
    {"conversion busy", true, kAll, &CProtocolsApp::m_bConvertBusy, 0, "-----EE--"},
    {"login busy", true, kAll, &CProtocolsApp::m_bLoginBusy, 0, "-----EE--"},
    {"protocol write busy", true, kAll, &CProtocolsApp::m_bProtocolWriteBusy, 0, "-----EE--"},
    {"archive load busy", true, kAll, &CProtocolsApp::m_bLoadArchiveBusy, 0, "-----EE--"},
    {"database list busy", true, kAll, &CProtocolsApp::m_bDatabasesBusy, 0, "-----EE--"},
    {"closing busy", true, kAll, &CProtocolsApp::m_bClosingBusy, 0, "-----EE--"},
    {"no session, login busy", false, kAll, &CProtocolsApp::m_bLoginBusy, 0, "-----EE--"},
    {"accept screen open", true, kAll, nullptr, kAcceptProtocolViewId, "-----EE--"},
    {"create screen open", true, kAll, nullptr, kCreateProtocolViewId, "-----EE--"},
    {"create screen open, no rights", true, kNone, nullptr, kCreateProtocolViewId, "-----EE--"},
    // Database maintenance acts on whole companies: administrators only, whatever the rights.
    {"not an administrator, all rights", true, kAll, nullptr, 0, "EEEEEEE--", 2},
    {"position 0, all rights", true, kAll, nullptr, 0, "EEEEEEE--", 0},
};

class GatingTest : public ShellTest {};

TEST_F(GatingTest, MenuFollowsSessionRightsBusyFlagsAndOpenScreens) {
    ZMT_REQUIRE_PG();
    BorrowedConnection session;

    for (const GatingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_pConnection = c.session ? &session.live : nullptr;
        for (int i = 0; i < 5; ++i) g_MenuRights[i] = c.rights[i];
        g_nUserPosition = c.position;
        if (c.openScreen) {
            // The command goes straight to the frame, so the screen is expected to open even in
            // the row without rights, where the menu would show the item disabled. A view id other
            // than the accept screen's opens the create screen.
            t::SendCommand(*frame, c.openScreen == kAcceptProtocolViewId ? ID_ACCEPT_PROTOCOL : ID_CREATE_PROTOCOL);
            ASSERT_NE(frame->FindChildFrame(c.openScreen), nullptr);
        }
        if (c.busy) theApp.*c.busy = 1;

        std::string actual;
        for (UINT id : kCommands) actual += t::IsMenuItemEnabled(*frame, id) ? 'E' : '-';
        EXPECT_EQ(actual, c.expected);

        // theApp outlives the row: a flag left at 1 would turn the following rows into
        // "-----EE--".
        if (c.busy) theApp.*c.busy = 0;
        CloseScreens();
        // Rows without a screen look up id 0 here, which must find nothing either.
        EXPECT_EQ(frame->FindChildFrame(c.openScreen), nullptr);
    }
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(GatingTest, EveryCommandHasAMenuItem) {
    // EXPECT, not ASSERT, keeps the loop going, so one run reports each missing id.
    for (UINT id : kCommands) EXPECT_TRUE(t::MenuItemExists(*frame, id)) << id;
}

}  // namespace
