/*
 * Runs a report-style list inside a modal dialog and checks its columns, rows, item data,
 * selection, sorting, label edits, notifications and handling of Enter. Each test installs a
 * driver for kProbeDialog and then calls DoModal; the driver works on the open dialog, whose rows
 * OnInitDialog has already filled, and ends it with EndDialog so that DoModal returns. The list
 * and the dialog record the notifications they get in public members, which are read in the driver
 * or after DoModal, while the dialog object still exists.
 */
#include <gtest/gtest.h>

#include "platform/mfc/testing.h"
#include "tests/platform/mfc/ui_fixture.h"

namespace {

using mfc::Utf8ToAnsiText;
namespace t = mfc::testing;

// A list whose labels may be renamed, refusing apostrophes as they are typed.
class RenameList : public CListCtrl {
public:
    // Returning TRUE stops the message before it reaches the label's editor, so typing o'k leaves
    // ok. Each swallowed apostrophe gives one beep, which the label test counts.
    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (pMsg->message == WM_CHAR && pMsg->wParam == '\'') {
            pMsg->wParam = 0;
            MessageBeep(MB_ICONERROR);
            return TRUE;
        }
        return FALSE;
    }
    // pszText is null when the edit was cancelled, so it is tested before a string is built from
    // it. A non-zero result accepts the new label; zero, for a cancelled edit or the text "taken",
    // keeps the old one.
    void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
        m_edits.push_back(info->item.pszText ? info->item.pszText : "<cancelled>");
        *pResult = info->item.pszText && std::string(info->item.pszText) != "taken";
    }
    std::vector<std::string> m_edits;
    DECLARE_MESSAGE_MAP()
};

// Reflection hands the notification back to the list itself, so the dialog's map needs no entry
// for label edits.
BEGIN_MESSAGE_MAP(RenameList, CListCtrl)
ON_NOTIFY_REFLECT(LVN_ENDLABELEDIT, &RenameList::OnEndLabelEdit)
END_MESSAGE_MAP()

class ListDlg : public CDialog {
public:
    ListDlg() : CDialog(mfctest::kProbeDialog) {}
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, 1006, m_list);
    }
    BOOL OnInitDialog() override {
        // Must come first: the base call runs DoDataExchange, which binds m_list to control 1006.
        // Before that the member has no control to add columns to.
        CDialog::OnInitDialog();
        m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        m_list.InsertColumn(0, Utf8ToAnsiText("БД"), LVCFMT_LEFT, 180);
        m_list.InsertColumn(1, Utf8ToAnsiText("Бр. потреб."), LVCFMT_RIGHT, 70);
        const char* names[] = {"gamma", "alpha", "beta"};
        for (int i = 0; i < 3; ++i) {
            int row = m_list.InsertItem(i, names[i]);
            m_list.SetItemText(row, 1, std::to_string(i));
            // The data 100, 101 and 102 stand for gamma, alpha and beta whatever row they occupy,
            // which gives the sort a key independent of position.
            m_list.SetItemData(row, static_cast<DWORD_PTR>(100 + i));
        }
        return TRUE;
    }
    // iItem is -1 for a double click outside the rows; it is recorded like a row number, without
    // filtering.
    void OnDblClk(NMHDR* pNMHDR, LRESULT* pResult) {
        m_clicked.push_back(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem);
        *pResult = 0;
    }
    void OnListFocus(NMHDR*, LRESULT*) { ++m_focus; }
    RenameList m_list;
    std::vector<int> m_clicked;
    int m_focus = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListDlg, CDialog)
ON_NOTIFY(NM_DBLCLK, 1006, &ListDlg::OnDblClk)
ON_NOTIFY(NM_SETFOCUS, 1006, &ListDlg::OnListFocus)
END_MESSAGE_MAP()

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { mfctest::RegisterTestTemplates(); }
    t::UiTestScope ui;
};

// Gets the item data of two rows, not their indices, and the value given to SortItems as the third
// argument. It compares instead of subtracting because an LPARAM difference may not fit an int.
// With descending set, 102 against 100 gives -1, so 102 comes first.
int CompareByData(LPARAM a, LPARAM b, LPARAM descending) {
    int r = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -r : r;
}

TEST_F(ListTest, ReportColumnsRowsItemDataAndSorting) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        auto& list = static_cast<ListDlg&>(d).m_list;
        EXPECT_EQ(d.GetDlgItem(1006), &list);  // the bound member answers for the control
        EXPECT_EQ(t::ListHeadings(d, 1006), (std::vector<std::string>{"БД", "Бр. потреб."}));
        ASSERT_EQ(list.GetItemCount(), 3);
        EXPECT_EQ(list.GetItemText(1, 0), "alpha");
        EXPECT_EQ(list.GetItemText(1, 1), "1");
        EXPECT_EQ(list.GetItemData(2), 102u);
        // The search starts after the given row, so -1 as argument covers the list from its first
        // row, and -1 as result means nothing is selected.
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
        list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
        EXPECT_EQ(list.GetSelectedCount(), 1u);
        POSITION pos = list.GetFirstSelectedItemPosition();
        EXPECT_EQ(list.GetNextSelectedItem(pos), 2);
        // Fetching the only selected row also advances pos, and 0 marks the end of the selection.
        EXPECT_EQ(pos, 0);

        // Descending by data gives 102, 101, 100: beta, alpha, gamma. The texts and the data must
        // move together with their row.
        list.SortItems(&CompareByData, 1);
        EXPECT_EQ(list.GetItemText(0, 0), "beta");
        EXPECT_EQ(list.GetItemText(2, 0), "gamma");
        EXPECT_EQ(list.GetItemData(0), 102u);

        EXPECT_TRUE(list.DeleteItem(0));
        EXPECT_EQ(list.GetItemCount(), 2);
        // Alpha and gamma are left, so index 1 puts the new row between them; its second column
        // stays empty until it is set.
        list.InsertItem(1, "middle");
        EXPECT_EQ(list.GetItemText(1, 0), "middle");
        EXPECT_EQ(list.GetItemText(1, 1), "");
        list.DeleteAllItems();
        EXPECT_EQ(list.GetItemCount(), 0);
        d.EndDialog(IDOK);
    });
    ListDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(ListTest, LabelEditsAreDecidedByTheNotificationAndCharactersFiltered) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        auto& list = static_cast<ListDlg&>(d).m_list;
        // The last argument chooses how the edit ends: true commits the text, false cancels it.
        t::EditLabel(d, 1006, 0, "delta", true);
        EXPECT_EQ(list.GetItemText(0, 0), "delta");
        t::EditLabel(d, 1006, 1, "taken", true);
        EXPECT_EQ(list.GetItemText(1, 0), "alpha");  // refused: the label snaps back
        t::EditLabel(d, 1006, 2, "ignored", false);
        EXPECT_EQ(list.GetItemText(2, 0), "beta");
        t::EditLabel(d, 1006, 2, "o'k", true);
        EXPECT_EQ(list.GetItemText(2, 0), "ok");
        EXPECT_EQ(list.m_edits, (std::vector<std::string>{"delta", "taken", "<cancelled>", "ok"}));
        d.EndDialog(IDOK);
    });
    ListDlg dlg;
    dlg.DoModal();
    // Only the apostrophe beeps; refusing "taken" in the notification is silent.
    EXPECT_EQ(ui.Beeps(), 1);
}

TEST_F(ListTest, DoubleClickAndFocusNotifyTheDialog) {
    ui.SetDialogDriver(mfctest::kProbeDialog, [](CDialog& d) {
        t::FocusControl(d, 1006);
        t::DoubleClickItem(d, 1006, 1);
        t::DoubleClickItem(d, 1006, -1);
        d.EndDialog(IDOK);
    });
    ListDlg dlg;
    dlg.DoModal();
    EXPECT_EQ(dlg.m_clicked, (std::vector<int>{1, -1}));
    // A lower bound, so further focus changes while the dialog runs do not break the test.
    EXPECT_GE(dlg.m_focus, 1);
}

TEST_F(ListTest, EnterInTheListRunsOnOkUnlessALabelIsBeingEdited) {
    int okCalls = 0;
    class OkCounting : public ListDlg {
    public:
        explicit OkCounting(int& n) : m_n(n) {}
        // The base OnOK is not called, so Enter is counted without closing the dialog and the
        // driver can go on to its last check.
        void OnOK() override { ++m_n; }
        int& m_n;
    };
    ui.SetDialogDriver(mfctest::kProbeDialog, [&](CDialog& d) {
        t::EditLabel(d, 1006, 0, "x", true);  // Enter ends the edit only
        EXPECT_EQ(okCalls, 0);
        t::FocusControl(d, 1006);
        t::PressEnter(d);
        EXPECT_EQ(okCalls, 1);
        d.EndDialog(IDCANCEL);
    });
    OkCounting dlg(okCalls);
    dlg.DoModal();
}

}  // namespace
