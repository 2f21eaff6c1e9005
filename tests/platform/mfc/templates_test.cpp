// The program's own dialog templates, drawn by the window layer: every static text and every
// button caption fits its control; Qt's standard dialogs speak Bulgarian; the program has its icon.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"
#include "platform/win/resource.h"

namespace {

namespace t = mfc::testing;

// Pixels a text needs in its control beyond its own width, or 0 when it fits.
int Shortfall(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return 0;
        if (label->wordWrap()) {
            // Lines must fit the height, and a word that cannot be broken the width.
            const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                                 Qt::TextWordWrap, label->text());
            // Takes the larger of the two shortages, never below zero. A label 100 by 20 whose
            // text needs 90 by 26 gives max(0, 6, -10) = 6.
            return std::max({0, label->heightForWidth(label->width()) - label->height(), need.width() - label->width()});
        }
        // Without word wrap only the width is judged; a label that is too low is not reported.
        return std::max(0, label->sizeHint().width() - label->width());
    }
    // Push buttons are handled before the QAbstractButton branch because they derive from it and
    // would otherwise be measured by their size hint.
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        if (button->text().isEmpty()) return 0;
        QString text = button->text();
        // Drops the ampersands that are not drawn, so the width is that of the visible caption:
        // "&Save" becomes "Save", and "A && B" becomes "A & B" because only the second of the pair
        // is removed.
        text.remove(QRegularExpression("&(?!&)"));
        const int margins = 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                 button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        return std::max(0, button->fontMetrics().horizontalAdvance(text) + margins - button->width());
    }
    if (auto* check = qobject_cast<QAbstractButton*>(w)) {  // radio buttons and check boxes
        if (check->text().isEmpty()) return 0;
        return std::max(0, check->sizeHint().width() - check->width());
    }
    // Edits, combo boxes, lists and other widgets count as fitting; their content is not measured.
    return 0;
}

// The directory is fixed at build time by ZMT_ARTIFACT_DIR, or else is the system's temporary one.
// It is created here if absent, so callers can write to the returned path at once.
std::string ArtifactPath(const std::string& name) {
#ifdef ZMT_ARTIFACT_DIR
    std::filesystem::path dir = ZMT_ARTIFACT_DIR;
#else
    std::filesystem::path dir = std::filesystem::temp_directory_path();
#endif
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(DialogTemplates, EveryTextFitsItsControl) {
    t::UiTestScope ui;
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < win::CountResources("DIALOG"); ++i) ids.push_back(win::ResourceAt("DIALOG", i)->id);
    ASSERT_GE(ids.size(), 10u);
    std::vector<std::string> cut;
    for (unsigned id : ids) {
        const mfc::DialogTemplate* tmpl = mfc::FindDialogTemplate(id);
        ASSERT_NE(tmpl, nullptr) << id;
        ui.SetDialogDriver(id, [&](CDialog& d) {
            QWidget* host = d.m_state->widget;
            std::vector<QWidget*> controls;
            // Only direct children with an mfc_id property are template controls; helper widgets
            // are left out. Their order must follow the template's, since the loop below pairs the
            // two lists by index.
            for (QObject* child : host->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                if (w && w->property("mfc_id").isValid()) controls.push_back(w);
            }
            EXPECT_EQ(controls.size(), tmpl->controls.size()) << id;
            // Bounded by both sizes because the count check above does not stop the driver when it
            // fails.
            for (std::size_t i = 0; i < controls.size() && i < tmpl->controls.size(); ++i) {
                if (int missing = Shortfall(controls[i]))
                    cut.push_back("dialog " + std::to_string(id) + ", control " + std::to_string(tmpl->controls[i].id) +
                                  " \"" + tmpl->controls[i].text + "\": " + std::to_string(missing) + " px short");
            }
            // Saved while the dialog is still open, whether or not a text was cut, so the picture
            // can be compared with the report.
            t::SaveScreenshot(d, ArtifactPath("dialog" + std::to_string(id) + ".png"));
            d.EndDialog(IDCANCEL);
        });
        CDialog dlg(id);
        dlg.DoModal();
    }
    // The shortfalls of all dialogs are gathered first, so one run names every cut text with its
    // dialog, control and missing pixels.
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST(QtTexts, StandardDialogsSpeakBulgarian) {
    t::EnsureApplication();
    // Has to precede the construction of the file dialog, which sets its captions when it is
    // built.
    ASSERT_TRUE(mfc::LoadQtTranslations()) << "Qt's Bulgarian translations are not installed";
    QFileDialog dialog;
    // A native dialog would have no Qt child widgets whose texts could be read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QRegularExpression cyrillic("\\p{Cyrillic}");
    QStringList texts;
    for (auto* b : dialog.findChildren<QAbstractButton*>()) texts << b->text();
    for (auto* l : dialog.findChildren<QLabel*>()) texts << l->text();
    // One Cyrillic text among the buttons and labels is enough to pass.
    EXPECT_FALSE(texts.filter(cyrillic).isEmpty()) << texts.join(" | ").toStdString();
}

TEST(ProgramIcon, FrameResourceCarriesIt) {
    t::EnsureApplication();
    const QIcon icon = mfc::IconResource(128);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().value(0), QSize(32, 32));
    // An id without an icon yields a null icon, not an error.
    EXPECT_TRUE(mfc::IconResource(4711).isNull());
}

}  // namespace
