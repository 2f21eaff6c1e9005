// Texts from outside (a server's message, a database or file name, what a user typed) reach the
// screen as plain text: what looks like markup is shown as it is, in message boxes, in texts
// drawn on progress windows and in static controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/mfc/testing.h"
#include "tests/platform/mfc/ui_fixture.h"

namespace {

namespace t = mfc::testing;
using mfc::Utf8ToAnsiText;

// Markup of several kinds, as a server message or a name may carry it.
const std::vector<std::string> kMarkup = {
    "<b>База</b> &amp; <i>архив</i>",
    "ERROR:  database \"<img src=x>\" does not exist",
    "<a href=\"file:///etc\">връзка</a><br>ред",
    "<table><tr><td>1</td></tr></table>",
};

// The label shows the text as written: the whole of it, tags and entities included.
void ExpectShownAsWritten(QLabel* label, const std::string& utf8) {
    ASSERT_NE(label, nullptr);
    const QString text = QString::fromStdString(utf8);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << utf8;
    EXPECT_EQ(label->text(), text) << utf8;
}

TEST(PlainText, MessageBoxShowsMarkupAsText) {
    t::EnsureApplication();
    for (const std::string& text : kMarkup) {
        QLabel* shown = nullptr;
        std::string shownText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->findChild<QLabel*>("qt_msgbox_label");
            ExpectShownAsWritten(shown, text);
            box->buttons().first()->click();
        });
        EXPECT_EQ(AfxShowMessageBox(nullptr, Utf8ToAnsiText(text), Utf8ToAnsiText("Грешка"), MB_OK | MB_ICONWARNING),
                  IDOK);
        EXPECT_NE(shown, nullptr);
    }
}

TEST(PlainText, DrawnTextsAndStaticsShowMarkupAsText) {
    mfctest::RegisterTestTemplates();
    t::UiTestScope ui;
    CDialog progress;
    ASSERT_TRUE(progress.Create(mfctest::kProgressWindow));
    ui.SetDialogDriver(mfctest::kProbeDialog, [&](CDialog& d) {
        for (const std::string& text : kMarkup) {
            d.SetDlgItemText(1000, Utf8ToAnsiText(text));
            ExpectShownAsWritten(qobject_cast<QLabel*>(d.GetDlgItem(1000)->m_state->widget), text);
            progress.PaintText(10, 10, Utf8ToAnsiText(text));
            ExpectShownAsWritten(progress.m_state->painted, text);
        }
        d.EndDialog(IDCANCEL);
    });
    CDialog probe(mfctest::kProbeDialog);
    probe.DoModal();
    progress.DestroyWindow();
}

TEST(PlainText, WindowTitlesKeepWhatLooksLikeQtsModifiedMark) {
    mfctest::RegisterTestTemplates();
    t::UiTestScope ui;
    ui.SetDialogDriver(mfctest::kProbeDialog, [&](CDialog& d) {
        for (const char* name : {"Фирма [*]", "[*][*]", "a[*]b <b>"}) {
            const std::string title = std::string("Програмен продукт Тавик Про - ") + name;
            d.SetWindowText(Utf8ToAnsiText(title));
            QWidget* host = d.m_state->widget;
            ASSERT_NE(host->windowHandle(), nullptr);
            EXPECT_EQ(host->windowHandle()->title().toStdString(), title);
            EXPECT_EQ(t::TextOf(d), title);
        }
        d.EndDialog(IDCANCEL);
    });
    CDialog probe(mfctest::kProbeDialog);
    probe.DoModal();
}

}  // namespace
