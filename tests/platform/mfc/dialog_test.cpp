/*
 * Runs dialogs of the MFC layer without a user. UiTestScope keeps one driver per template id;
 * DoModal calls it with the open dialog, and it clicks, types and has to bring the dialog to an
 * end. A driver must therefore be set before DoModal: with none, or with one that returns while
 * the dialog is open, DoModal gives -1 and the scope notes the template id. ProbeDlg counts the
 * handlers reached through its message map, which lets a driver tell silent changes from notified
 * ones. Message boxes and file dialogs are answered by the scope too and recorded for later
 * checks.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>
#include <stdexcept>

#include "platform/mfc/internal.h"
#include "platform/mfc/testing.h"
#include "tests/platform/mfc/ui_fixture.h"

namespace {

using mfc::Utf8ToAnsiText;
namespace t = mfc::testing;

// OnOK replaces the base version and does not call it, so no data exchange takes place; the text
// is fetched by hand while the control still exists. The caller reads m_value after DoModal, when
// the window is gone but the object is not.
class NestedDlg : public CDialog {
public:
    NestedDlg() : CDialog(mfctest::kNestedDialog) {}
    void OnOK() override {
        GetDlgItemText(1001, m_value);
        EndDialog(IDOK);
    }
    std::string m_value;
};

// Control ids as the tests use them: 1001 is an edit field, 1002 a password field, 1003 a combo
// box with an edit field, 1004 a drop-down list, 1005 the action button, 1007 and 1008 a radio
// group, and 1009 a disabled button.
class ProbeDlg : public CDialog {
public:
    ProbeDlg() : CDialog(mfctest::kProbeDialog) {}

    BOOL OnInitDialog() override {
        // The base call comes first: it moves the members into the controls through
        // DoDataExchange, so m_period 0 checks radio button 1007.
        CDialog::OnInitDialog();
        auto* servers = static_cast<CComboBox*>(GetDlgItem(1003));
        servers->AddString("127.0.0.1");
        servers->AddString("server2");
        servers->SetCurSel(0);
        auto* kinds = static_cast<CComboBox*>(GetDlgItem(1004));
        kinds->AddString(Utf8ToAnsiText("Всички"));
        kinds->AddString(Utf8ToAnsiText("Фактура продажба"));
        kinds->SetCurSel(0);
        SetDlgItemText(1001, "start");
        return TRUE;
    }
    // The value is the position inside the group that starts at 1007: 0 for 1007, 1 for 1008, and
    // -1 when none is checked.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, 1007, m_period); }
    void OnOK() override {
        ++m_ok;
        // The base version exchanges the data and then ends the dialog with IDOK, so m_period is
        // up to date only after this call.
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++m_cancel;
        CDialog::OnCancel();
    }
    void OnAction() {
        ++m_clicks;
        // Calling an empty std::function throws, so tests that set no action need this check.
        if (m_onAction) m_onAction();
    }
    void OnServerSel() { ++m_serverSel; }
    void OnServerEdit() { ++m_serverEdit; }
    void OnKindSel() { ++m_kindSel; }
    void OnNameChange() { ++m_nameChange; }

    int m_ok = 0, m_cancel = 0, m_clicks = 0, m_serverSel = 0, m_serverEdit = 0, m_kindSel = 0, m_nameChange = 0;
    int m_period = 0;
    std::function<void()> m_onAction;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
ON_BN_CLICKED(1005, &ProbeDlg::OnAction)
ON_CBN_SELCHANGE(1003, &ProbeDlg::OnServerSel)
ON_CBN_EDITCHANGE(1003, &ProbeDlg::OnServerEdit)
ON_CBN_SELCHANGE(1004, &ProbeDlg::OnKindSel)
ON_EN_CHANGE(1001, &ProbeDlg::OnNameChange)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    // DoModal finds a template by its id, so the templates have to be registered before a dialog
    // is opened.
    void SetUp() override { mfctest::RegisterTestTemplates(); }
    t::UiTestScope ui;
};

TEST_F(DialogTest, EscapeAndCloseBoxCancel) {
    for (bool closeBox : {false, true}) {
        // Setting a driver again for the same id replaces the one of the previous round.
        ui.SetDialogDriver(mfctest::kProbeDialog, [closeBox](CDialog& d) {
            if (closeBox) t::CloseBox(d);
            else t::PressEscape(d);
        });
        ProbeDlg dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << closeBox;
        EXPECT_EQ(dlg.m_cancel, 1);
        EXPECT_EQ(dlg.m_ok, 0);
        // DoModal destroys the window but not the object, which is why the counters can still be
        // read here.
        EXPECT_EQ(dlg.m_hWnd, nullptr);
    }
}

TEST_F(DialogTest, EnterRunsOnOkThroughAHiddenDefaultButton) {
    // -2 is no value DDX_Radio can produce here (-1, 0 or 1), so a driver that never ran would
    // show.
    int radio = -2;
    ui.SetDialogDriver(mfctest::kProbeDialog, [&](CDialog& d) {
        // The OK button is hidden, yet Enter in the edit field must still reach OnOK.
        EXPECT_FALSE(t::IsVisible(d, IDOK));
        t::Click(d, 1008);
        t::FocusControl(d, 1001);
        t::PressEnter(d);
        radio = static_cast<ProbeDlg&>(d).m_period;
    });
    ProbeDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_ok, 1);
    // OnOK exchanged the data: the second radio button of the group.
    EXPECT_EQ(radio, 1);
}

TEST_F(DialogTest, EnterOnAFocusedButtonPressesIt) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        // A focused button takes Enter ahead of the default button, so OnOK is not run. The click
        // leaves the dialog open, and Escape has to end it.
        t::FocusControl(d, 1005);
        t::PressEnter(d);
        t::PressEscape(d);
    });
    ProbeDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_clicks, 1);
    EXPECT_EQ(dlg.m_ok, 0);
}

TEST_F(DialogTest, EnterGoesToTheDefaultIdSetAtRunTime) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        // Three Enters, three outcomes: with 1005 as default the action runs (one click), with the
        // disabled 1009 there is only a beep, and with id 0 the key falls back to OnOK, which ends
        // the dialog.
        d.SendMessage(DM_SETDEFID, 1005);
        t::FocusControl(d, 1001);
        t::PressEnter(d);
        // A disabled default button takes no Enter.
        d.SetDefID(1009);
        t::PressEnter(d);
        d.SetDefID(0);
        t::PressEnter(d);
    });
    ProbeDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_clicks, 1);
    EXPECT_EQ(ui.Beeps(), 1);
}

TEST_F(DialogTest, ProgrammaticChangesDoNotNotifyButTheUsersDo) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        auto& dlg = static_cast<ProbeDlg&>(d);
        auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1003));
        auto* kinds = static_cast<CComboBox*>(d.GetDlgItem(1004));
        servers->SetCurSel(1);
        servers->SetWindowText("typed by program");
        kinds->SetCurSel(1);
        d.SetDlgItemText(1001, "by program");
        static_cast<CButton*>(d.GetDlgItem(1008))->SetCheck(BST_CHECKED);
        // No counter can go below zero, so a sum of 0 shows that each of the five is 0.
        EXPECT_EQ(dlg.m_serverSel + dlg.m_serverEdit + dlg.m_kindSel + dlg.m_nameChange + dlg.m_clicks, 0);

        // The program moved this box to item 1 above, so choosing item 0 is a real change of
        // selection.
        t::ChooseItem(d, 1004, 0);
        EXPECT_EQ(dlg.m_kindSel, 1);
        t::ChooseItem(d, 1003, 0);
        EXPECT_EQ(dlg.m_serverSel, 1);
        t::TypeText(d, 1003, "10.0.0.5");
        // Typing may notify once per character, so only a lower bound is checked.
        EXPECT_GE(dlg.m_serverEdit, 1);
        // Typing into the edit field of a combo box leaves no item selected.
        EXPECT_EQ(servers->GetCurSel(), CB_ERR);
        EXPECT_EQ(servers->GetWindowText(), "10.0.0.5");
        // Typed text is not added to the list, which keeps its two items.
        EXPECT_EQ(servers->GetCount(), 2);
        t::TypeText(d, 1001, "Иван");
        // "Иван" has four letters, and each must notify at least once.
        EXPECT_GE(dlg.m_nameChange, 4);
        EXPECT_EQ(d.GetWindowText(), Utf8ToAnsiText("Проба"));
        d.EndDialog(IDCANCEL);
    });
    ProbeDlg dlg;
    dlg.DoModal();
}

// A drop-down list selects nothing until the program or the user does; deleting the selected
// item leaves no selection.
TEST_F(DialogTest, DropDownListHasNoSelectionUntilSet) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        // The same rules are checked on the box with an edit field and on the plain drop-down
        // list.
        for (int id : {1003, 1004}) {
            auto* box = static_cast<CComboBox*>(d.GetDlgItem(id));
            // OnInitDialog has already filled the box and selected an item, so the test starts by
            // emptying it.
            box->ResetContent();
            box->AddString("alpha");
            box->InsertString(0, "beta");
            box->AddString("gamma");
            // A QComboBox makes the first item added to an empty box current by itself; here
            // nothing may be selected until SetCurSel.
            EXPECT_EQ(box->GetCurSel(), CB_ERR) << id;
            EXPECT_EQ(box->GetWindowText(), "") << id;
            // The list is now beta, alpha, gamma, because "beta" was inserted at 0, so index 1 is
            // "alpha". Appending "delta" must not move the selection, and deleting index 1 must
            // clear it, not pass it on to "gamma".
            box->SetCurSel(1);
            box->AddString("delta");
            EXPECT_EQ(box->GetWindowText(), "alpha") << id;
            box->DeleteString(1);
            EXPECT_EQ(box->GetCurSel(), CB_ERR) << id;
        }
        d.EndDialog(IDCANCEL);
    });
    ProbeDlg dlg;
    dlg.DoModal();
}

// Only a user's pick notifies a selection change: from the dropped-down list by mouse or keys,
// or by the arrow keys on the closed box. Finishing an edit (focus to another control, Enter)
// is no pick, even when the typed text is an item's.
TEST_F(DialogTest, SelectionChangeOnlyForAUsersPick) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        auto& dlg = static_cast<ProbeDlg&>(d);
        auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1003));
        // The tests go down to the Qt widget here, because real key and mouse events have to be
        // sent to it.
        auto* serverBox = qobject_cast<QComboBox*>(d.GetDlgItem(1003)->m_state->widget.data());
        auto* kindBox = qobject_cast<QComboBox*>(d.GetDlgItem(1004)->m_state->widget.data());
        // A failed ASSERT returns from the driver only. The dialog is then still open, and DoModal
        // comes back with -1.
        ASSERT_TRUE(serverBox && kindBox);

        t::FocusControl(d, 1003);
        // The typed text equals item 1. A QComboBox looks for a matching item when editing
        // finishes, so this is the case where losing the focus could select one by accident.
        t::TypeText(d, 1003, "server2");
        EXPECT_EQ(servers->GetCurSel(), CB_ERR);
        t::FocusControl(d, 1001);  // the edit field loses the focus
        EXPECT_TRUE(d.GetDlgItem(1001)->m_state->widget->hasFocus());
        EXPECT_EQ(dlg.m_serverSel, 0);
        EXPECT_EQ(servers->GetCurSel(), CB_ERR);
        EXPECT_EQ(servers->GetWindowText(), "server2");

        // The arrow key on the closed list.
        t::FocusControl(d, 1004);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // sendEvent delivers the key at once, so the handler has run before the next line.
        // OnInitDialog selected item 0, and one step down gives 1.
        QApplication::sendEvent(kindBox, &down);
        EXPECT_EQ(dlg.m_kindSel, 1);
        EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(1004))->GetCurSel(), 1);

        // A mouse click on an item of the dropped-down list.
        serverBox->showPopup();
        QAbstractItemView* view = serverBox->view();
        // visualRect is in viewport coordinates, so the mouse events below go to the viewport and
        // not to the view itself.
        const QRect item = view->visualRect(serverBox->model()->index(1, 0));
        // A release right after the list opened counts as the end of the opening click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseMove(view->viewport(), item.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        EXPECT_EQ(dlg.m_serverSel, 1);
        EXPECT_EQ(servers->GetCurSel(), 1);
        d.EndDialog(IDCANCEL);
    });
    ProbeDlg dlg;
    dlg.DoModal();
}

TEST_F(DialogTest, ControlsKeepWindows1251Texts) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        t::TypeText(d, 1002, "парола");
        EXPECT_TRUE(t::IsPasswordField(d, 1002));
        std::string typed;
        d.GetDlgItemText(1002, typed);
        EXPECT_EQ(typed, Utf8ToAnsiText("парола"));
        // Six Cyrillic letters take six bytes in Windows-1251; in UTF-8 they would take twelve.
        EXPECT_EQ(typed.size(), 6u);
        // A character outside the code page arrives as '?'.
        t::TypeText(d, 1001, "a€b✓");
        EXPECT_EQ(d.GetWindowText().empty(), false);
        std::string odd;
        d.GetDlgItemText(1001, odd);
        // The literal is split because "\x88b" would be read as one longer hex escape, 'b' being a
        // hex digit. Byte 0x88 is the euro sign.
        EXPECT_EQ(odd, "a\x88" "b?");
        d.SetDlgItemText(1000, Utf8ToAnsiText("Свързване..."));
        EXPECT_EQ(t::TextOf(d, 1000), "Свързване...");
        auto* kinds = static_cast<CComboBox*>(d.GetDlgItem(1004));
        std::string item;
        kinds->GetLBText(1, item);
        EXPECT_EQ(item, Utf8ToAnsiText("Фактура продажба"));
        // A start of -1 searches from the first item, and the result is an index.
        EXPECT_EQ(kinds->FindStringExact(-1, Utf8ToAnsiText("Фактура продажба")), 1);
        kinds->SetItemData(1, 42);
        EXPECT_EQ(kinds->GetItemData(1), 42u);
        d.EndDialog(IDCANCEL);
    });
    ProbeDlg dlg;
    dlg.DoModal();
}

TEST_F(DialogTest, ADriverFillsAndEndsANestedDialog) {
    std::string nested;
    std::intptr_t nestedResult = 0;
    // Both drivers are set before the outer dialog opens, since the inner one is started from
    // inside the outer driver's click.
    ui.SetDialogDriver(mfctest::kNestedDialog, [](CDialog& d) {
        t::TypeText(d, 1001, "вложен текст");
        t::PressEnter(d);
    });
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        // The click runs m_onAction, which opens the inner dialog; it returns only after that
        // dialog has been filled and ended by its own driver. Escape then cancels the outer dialog
        // alone.
        t::Click(d, 1005);
        t::PressEscape(d);
    });
    ProbeDlg dlg;
    dlg.m_onAction = [&] {
        NestedDlg inner;
        nestedResult = inner.DoModal();
        nested = inner.m_value;
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(nestedResult, IDOK);
    EXPECT_EQ(nested, Utf8ToAnsiText("вложен текст"));
}

// Shows a message box and ends itself inside OnInitDialog, before a driver could get hold of it.
class ClosesAtOnce : public CDialog {
public:
    ClosesAtOnce() : CDialog(mfctest::kClosesAtOnce) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        AfxShowMessageBox(this, "closing", "caption", MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return TRUE;
    }
};

TEST_F(DialogTest, DialogsEndedWhileOpeningAndUndrivenDialogsDoNotHang) {
    bool driven = false;
    ui.SetDialogDriver(mfctest::kClosesAtOnce, [&](CDialog&) { driven = true; });
    ClosesAtOnce closes;
    EXPECT_EQ(closes.DoModal(), IDCANCEL);
    // A dialog that ends while opening keeps its own result, and its driver is not called.
    EXPECT_FALSE(driven);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);

    NestedDlg undriven;
    EXPECT_EQ(undriven.DoModal(), -1);
    EXPECT_EQ(ui.UnexpectedDialogs(), std::vector<unsigned>{mfctest::kNestedDialog});

    // This driver returns without ending the dialog. The result is again -1, but the id is kept in
    // another list than that of a dialog with no driver.
    ui.SetDialogDriver(mfctest::kNestedDialog, [](CDialog&) {});
    NestedDlg leftOpen;
    EXPECT_EQ(leftOpen.DoModal(), -1);
    EXPECT_EQ(ui.DialogsLeftOpen(), std::vector<unsigned>{mfctest::kNestedDialog});
}

TEST_F(DialogTest, MessageBoxesAreRecordedAndAnswered) {
    // Queued answers are used up first. After this single IDCANCEL the later boxes get a default
    // that fits their buttons: IDOK for a plain box, IDYES for a yes/no box.
    ui.QueueAnswers({IDCANCEL});
    EXPECT_EQ(AfxShowMessageBox(nullptr, Utf8ToAnsiText("Да изтрия ли Базата данни?"), Utf8ToAnsiText("Изтриване"),
                                MB_OKCANCEL | MB_ICONQUESTION),
              IDCANCEL);
    EXPECT_EQ(AfxMessageBox(Utf8ToAnsiText("Пропадна опитът за връзка със сървъра.")), IDOK);
    EXPECT_EQ(AfxShowMessageBox(nullptr, "?", "c", MB_YESNO), IDYES);
    ASSERT_EQ(ui.MessageBoxes().size(), 3u);
    const auto& first = ui.MessageBoxes()[0];
    // The texts go in as Windows-1251 and are recorded as UTF-8, so they compare directly with the
    // literals here.
    EXPECT_EQ(first.text, "Да изтрия ли Базата данни?");
    EXPECT_EQ(first.caption, "Изтриване");
    EXPECT_EQ(first.Icon(), MB_ICONQUESTION);
    EXPECT_EQ(first.Buttons(), MB_OKCANCEL);
    // A plain box carries the application's name.
    EXPECT_EQ(ui.MessageBoxes()[1].caption, "ZMT");
    EXPECT_EQ(ui.MessageBoxes()[1].Icon(), 0u);
}

TEST_F(DialogTest, FileDialogsAreAnsweredByTheDriver) {
    // A returned path means the user confirmed, nullopt means cancel. The default extension tells
    // the two dialogs apart.
    ui.SetFileDialogDriver([](const t::FileDialogRequest& r) -> std::optional<std::string> {
        if (r.defExt == ".zmt") return std::string("/tmp/протокол.zmt");
        return std::nullopt;
    });
    CFileDialog open(TRUE, ".zmt", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                     Utf8ToAnsiText("Халворен Тавик Протокол (*.zmt)|*.zmt||").c_str());
    ASSERT_EQ(open.DoModal(), IDOK);
    // The path stays in UTF-8, unlike texts of controls, which arrive in Windows-1251.
    EXPECT_EQ(open.GetPathName(), "/tmp/протокол.zmt");
    EXPECT_EQ(open.GetFileName(), "протокол.zmt");
    // The extension comes back without the dot, although the default was given with one.
    EXPECT_EQ(open.GetFileExt(), "zmt");
    CFileDialog save(FALSE, "gz", nullptr, OFN_HIDEREADONLY, "Archive files (*.gz)|*.gz||");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    ASSERT_EQ(ui.FileDialogs().size(), 2u);
    EXPECT_TRUE(ui.FileDialogs()[0].open);
    EXPECT_EQ(ui.FileDialogs()[0].filter, "Халворен Тавик Протокол (*.zmt)|*.zmt||");
    EXPECT_EQ(ui.FileDialogs()[0].flags & OFN_FILEMUSTEXIST, OFN_FILEMUSTEXIST);
    EXPECT_FALSE(ui.FileDialogs()[1].open);
}

TEST_F(DialogTest, WaitCursorIsReleasedOnEveryWayOut) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        EXPECT_EQ(t::WaitCursorDepth(), 0);
        // Click returns normally although the handler throws: the exception is caught while the
        // click is handled and does not reach the driver.
        t::Click(d, 1005);  // throws from inside a wait cursor
        EXPECT_EQ(t::WaitCursorDepth(), 0);
        d.EndDialog(IDOK);
    });
    ProbeDlg dlg;
    // The depth is 1 after CWaitCursor and 2 after BeginWaitCursor. Unwinding takes back the first
    // through the destructor; the second has no owner, so the layer itself has to bring the depth
    // back to 0.
    dlg.m_onAction = [&dlg] {
        CWaitCursor wait;
        dlg.BeginWaitCursor();  // never ended by the handler
        EXPECT_EQ(t::WaitCursorDepth(), 2);
        throw std::runtime_error("disk full");
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(t::WaitCursorDepth(), 0);
    // The failure is reported, not lost in the event loop.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "Възникна системна грешка: disk full");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "Системна Грешка");
    EXPECT_EQ(ui.MessageBoxes()[0].Icon(), MB_ICONERROR);
}

class ProgressWnd : public CDialog {};

TEST_F(DialogTest, ModelessProgressWindowShowsDrawnTexts) {
    ProgressWnd wnd;
    ASSERT_TRUE(wnd.Create(mfctest::kProgressWindow, nullptr));
    EXPECT_TRUE(wnd.IsWindowVisible());
    wnd.PaintText(20, 20, Utf8ToAnsiText("Декомпресиране на архива..."));
    EXPECT_EQ(t::PaintedText(wnd), "Декомпресиране на архива...");
    // Drawing at the same position replaces the earlier text and does not add to it.
    wnd.PaintText(20, 20, Utf8ToAnsiText("Зареждане от архива..."));
    EXPECT_EQ(t::PaintedText(wnd), "Зареждане от архива...");
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    // A window made with Create needs no driver and does not count as an unexpected dialog.
    EXPECT_TRUE(ui.UnexpectedDialogs().empty());
}

TEST_F(DialogTest, MissingTemplateGivesMinusOne) {
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
}

}  // namespace

namespace {

// A dialog with an item of its own in the system menu, as the conversion dialog has.
class SysMenuDlg : public CDialog {
public:
    SysMenuDlg() : CDialog(mfctest::kNestedDialog) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        std::string about;
        // FALSE asks for the window's own menu to change; TRUE would reset it to the standard one.
        CMenu* sys = GetSystemMenu(FALSE);
        if (sys && AfxLoadString(101, about) && !about.empty()) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, 16, about);
        }
        // Without an application object the icon is null.
        SetIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(128) : nullptr, TRUE);
        return TRUE;
    }
    void OnSysCommand(UINT nID, LPARAM lParam) {
        // In WM_SYSCOMMAND the low four bits belong to the system, so they are masked off and an
        // own id must be a multiple of 16. Ids 16 to 31 all give 16 here, while SC_CLOSE (0xF060)
        // goes on to the base class.
        if ((nID & 0xFFF0) == 16) ++m_about;
        else CDialog::OnSysCommand(nID, lParam);
    }
    int m_about = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SysMenuDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST_F(DialogTest, SystemMenuItemsReachOnSysCommand) {
    ui.SetDialogDriver(mfctest::kNestedDialog, [](CDialog& d) {
        CMenu* sys = d.GetSystemMenu(FALSE);
        // Just the separator and the item added in OnInitDialog: the menu starts without standard
        // entries, which is why SC_CLOSE can't be invoked through it below.
        ASSERT_EQ(sys->GetMenuItemCount(), 2u);
        EXPECT_EQ(sys->GetMenuString(16, MF_BYCOMMAND), "&About ZMT...");
        t::InvokeSystemMenuItem(d, 16);
        t::InvokeSystemMenuItem(d, SC_CLOSE);  // not in the menu: nothing happens
        d.OnSysCommand(SC_CLOSE, 0);            // the framework's own close
    });
    SysMenuDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_about, 1);
}

}  // namespace
