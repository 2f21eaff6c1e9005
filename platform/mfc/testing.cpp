/*
 * Plays the user for tests of the window layer and reads back what that user would see. Helpers
 * that act find the Qt widget behind a wrapper, then send it key or mouse events or call it
 * directly; helpers that read take text, states, rectangles or pixels from the same widgets. A
 * UiTestScope prepares the application and resets the record behind TheHooks, where tests leave
 * answers and dialog drivers and later find what was recorded. Menu helpers walk the CMenu state
 * and run the frame's update first where enabling matters. A control that cannot be found gives an
 * empty result or no action, not an error.
 */
#include "platform/mfc/testing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <clocale>
#include <cstdlib>
#include <map>

#include "platform/mfc/internal.h"

namespace mfc::testing {

namespace {
// Null both for a wrapper without state and for one whose widget has been destroyed, since the
// QPointer clears itself.
QWidget* Wid(CWnd& w) { return w.m_state ? w.m_state->widget.data() : nullptr; }

QWidget* Control(CWnd& owner, int id) {
    CWnd* c = owner.GetDlgItem(id);
    return c ? Wid(*c) : nullptr;
}

// sendEvent delivers at once, so the handlers of the press have run before the release is sent and
// both are done on return.
void SendKey(QWidget* target, int key, const QString& text = QString()) {
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// focusWidget() remembers the child last given the focus even while the window is inactive, so
// keys find their control without activation. With no such child the window itself takes them.
QWidget* FocusTarget(CWnd& window) {
    QWidget* w = Wid(window);
    if (!w) return nullptr;
    QWidget* f = w->focusWidget();
    return f ? f : w;
}
}  // namespace

void EnsureApplication() {
    if (qApp) return;
    // Must come before QApplication is constructed, because the platform plugin is chosen there. A
    // value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps a reference to argc and the argv pointers for its whole
    // life.
    static int argc = 1;
    static char name[] = "zmt-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // On Unix the QApplication constructor adopts the locale of the environment, so the numeric
    // part is set back afterwards; otherwise a decimal comma could reach the C number functions.
    std::setlocale(LC_NUMERIC, "C");
    InstallKeyRouter();
}

UiTestScope::UiTestScope() {
    EnsureApplication();
    // Leftovers of an earlier test go before the hooks are switched on. The record is shared, so
    // scopes must not overlap: the end of one wipes the answers, drivers and records of the other.
    TheHooks() = Hooks();
    TheHooks().active = true;
}

UiTestScope::~UiTestScope() { TheHooks() = Hooks(); }

// The reference points into the shared record and is emptied when the scope ends; copy what must
// outlive it.
const std::vector<MessageBoxRecord>& UiTestScope::MessageBoxes() const { return TheHooks().boxes; }
// Replaces answers still waiting from an earlier call; it does not append to them.
void UiTestScope::QueueAnswers(std::vector<int> answers) { TheHooks().answers = std::move(answers); }
void UiTestScope::SetDialogDriver(unsigned templateId, std::function<void(CDialog&)> driver) {
    TheHooks().drivers[templateId] = std::move(driver);
}
void UiTestScope::SetFileDialogDriver(std::function<std::optional<std::string>(const FileDialogRequest&)> driver) {
    TheHooks().fileDriver = std::move(driver);
}
const std::vector<FileDialogRequest>& UiTestScope::FileDialogs() const { return TheHooks().fileRequests; }
const std::vector<unsigned>& UiTestScope::UnexpectedDialogs() const { return TheHooks().unexpected; }
const std::vector<unsigned>& UiTestScope::DialogsLeftOpen() const { return TheHooks().leftOpen; }
int UiTestScope::Beeps() const { return TheHooks().beeps; }

void Click(CWnd& owner, int id) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(owner, id))) {
        // A disabled button is passed over without a sign, so a test has to check the effect of
        // the click.
        if (b->isEnabled()) b->click();
    }
}

// Replaces the text key by key, so that input limits and key filters act as they do on real
// typing. The result can therefore differ from the text passed in.
void TypeText(CWnd& owner, int id, const std::string& utf8) {
    QWidget* w = Control(owner, id);
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    // Only an editable combo box has a line edit; for a drop-down list this is null and nothing is
    // typed.
    if (auto* combo = qobject_cast<QComboBox*>(w)) edit = combo->lineEdit();
    if (!edit) return;
    edit->selectAll();
    if (!edit->text().isEmpty()) SendKey(edit, Qt::Key_Backspace);
    // Goes by UTF-16 units: a character outside the basic plane would arrive as two separate
    // halves.
    for (QChar ch : QString::fromStdString(utf8)) SendKey(edit, 0, QString(ch));
}

void ChooseItem(CWnd& owner, int id, int index) {
    auto* combo = qobject_cast<QComboBox*>(Control(owner, id));
    if (!combo || index < 0 || index >= combo->count()) return;
    // As a user picks: the list drops down, the item is highlighted and taken with Enter.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The index is built from the combo's own column and root, so the highlighted entry is the one
    // that itemText(index) names.
    view->setCurrentIndex(combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex()));
    SendKey(view, Qt::Key_Return);
    if (view->isVisible()) combo->hidePopup();
}

void PressEnter(CWnd& window) { SendKey(FocusTarget(window), Qt::Key_Return); }
void PressEscape(CWnd& window) { SendKey(FocusTarget(window), Qt::Key_Escape); }

// Goes through the close event, so the host window decides what closing means, as with the box in
// the caption.
void CloseBox(CWnd& window) {
    if (QWidget* w = Wid(window)) w->close();
}

void FocusControl(CWnd& owner, int id) {
    QWidget* w = Control(owner, id);
    if (!w) return;
    QWidget* top = w->window();
    top->show();
    // Without an active window setFocus only notes the widget, and the focus-in event waits for
    // activation.
    top->activateWindow();
    QApplication::setActiveWindow(top);
    w->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

void DoubleClickItem(CWnd& owner, int listId, int item) {
    auto* tree = qobject_cast<QTreeWidget*>(Control(owner, listId));
    if (!tree) return;
    QPoint pos(2, 2);
    // An item out of range, such as -1, stands for a double click on the empty part of the list.
    if (item >= 0 && item < tree->topLevelItemCount()) {
        QRect r = tree->visualItemRect(tree->topLevelItem(item));
        pos = r.center();
        // A real double click begins with a click that selects the row; here only the second half
        // is sent, so the selection is made by hand.
        tree->topLevelItem(item)->setSelected(true);
        tree->setCurrentItem(tree->topLevelItem(item));
    } else {
        // Two pixels above the bottom edge: blank only while the rows do not fill the list.
        pos = QPoint(2, tree->viewport()->height() - 2);
    }
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, tree->viewport()->mapToGlobal(pos), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // Item views take their mouse events on the viewport, and the position is in its coordinates.
    QApplication::sendEvent(tree->viewport(), &dbl);
}

void SelectListItem(CWnd& owner, int listId, int item) {
    auto* tree = qobject_cast<QTreeWidget*>(Control(owner, listId));
    // An index out of range leaves the old selection as it was.
    if (!tree || item < 0 || item >= tree->topLevelItemCount()) return;
    tree->clearSelection();
    tree->setCurrentItem(tree->topLevelItem(item));
    tree->topLevelItem(item)->setSelected(true);
}

void EditLabel(CWnd& owner, int listId, int item, const std::string& utf8, bool commit) {
    CWnd* list = owner.GetDlgItem(listId);
    auto* tree = list ? qobject_cast<QTreeWidget*>(Wid(*list)) : nullptr;
    if (!tree) return;
    FocusControl(owner, listId);
    // Only the widget is checked to be a tree; the caller must pass the id of a control whose
    // wrapper is a CListCtrl.
    static_cast<CListCtrl*>(list)->EditLabel(item);
    // Views place item editors on the viewport; the whole tree is searched only as a second try.
    // No editor means that editing did not start, and nothing is typed.
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    if (!editor) editor = tree->findChild<QLineEdit*>();
    if (!editor) return;
    editor->selectAll();
    SendKey(editor, Qt::Key_Backspace);
    for (QChar ch : QString::fromStdString(utf8)) SendKey(editor, 0, QString(ch));
    SendKey(editor, commit ? Qt::Key_Return : Qt::Key_Escape);
    QCoreApplication::processEvents();
}

void InvokeSystemMenuItem(CWnd& window, UINT id) {
    CMenu* menu = window.GetSystemMenu(FALSE);
    if (!menu) return;
    // Looks at the top level of the menu only, not inside pop-ups. A disabled action ignores
    // trigger().
    for (auto& item : menu->m_state->items)
        if (item.id == id && item.action) item.action->trigger();
}

std::string TextOf(CWnd& owner, int id) {
    CWnd* c = owner.GetDlgItem(id);
    // An unknown id and an empty control both give an empty string.
    return c ? AnsiToUtf8Text(c->GetWindowText()) : std::string();
}

std::string TextOf(CWnd& window) { return AnsiToUtf8Text(window.GetWindowText()); }

std::string PaintedText(CWnd& window) {
    if (!window.m_state || !window.m_state->painted) return std::string();
    return window.m_state->painted->text().toStdString();
}

bool IsVisible(CWnd& owner, int id) {
    QWidget* w = Control(owner, id);
    // Asks whether the control itself is hidden, so one in a window not yet shown still counts as
    // visible.
    return w && !w->isHidden();
}

bool IsEnabled(CWnd& owner, int id) {
    QWidget* w = Control(owner, id);
    // Also false when the control is enabled but a parent is disabled, since Qt passes that state
    // down.
    return w && w->isEnabled();
}

int FocusedControlId(CWnd& owner) {
    QWidget* host = Wid(owner);
    QWidget* f = host ? host->focusWidget() : nullptr;
    // The focus may sit on an inner part of a control, so the search climbs to the nearest widget
    // carrying an id. It stops below the host, whose own id is never reported; 0 means no control.
    for (QWidget* p = f; p && p != host; p = p->parentWidget()) {
        QVariant v = p->property("mfc_id");
        if (v.isValid()) return v.toInt();
    }
    return 0;
}

bool IsPasswordField(CWnd& owner, int id) {
    auto* e = qobject_cast<QLineEdit*>(Control(owner, id));
    return e && e->echoMode() == QLineEdit::Password;
}

std::vector<std::string> ComboItems(CWnd& owner, int id) {
    std::vector<std::string> out;
    if (auto* c = qobject_cast<QComboBox*>(Control(owner, id)))
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
    return out;
}

std::vector<std::string> ListHeadings(CWnd& owner, int id) {
    std::vector<std::string> out;
    if (auto* t = qobject_cast<QTreeWidget*>(Control(owner, id)))
        for (int i = 0; i < t->columnCount(); ++i) out.push_back(t->headerItem()->text(i).toStdString());
    return out;
}

// Takes labels at any depth, hidden ones included, but not the layer's painted text and icon
// labels.
std::vector<std::string> StaticTexts(CWnd& owner) {
    std::vector<std::string> out;
    if (QWidget* w = Wid(owner))
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->objectName() != "mfc_painted" && l->objectName() != "mfc_icon") out.push_back(l->text().toStdString());
    return out;
}

// Unlike StaticTexts this needs the window on screen: isVisible() is false for a label in a window
// not shown.
std::vector<unsigned> IconsShown(CWnd& owner) {
    std::vector<unsigned> out;
    if (QWidget* w = Wid(owner))
        for (QLabel* l : w->findChildren<QLabel*>(QStringLiteral("mfc_icon")))
            if (l->isVisible() && !l->pixmap().isNull() && l->width() > 0 && l->height() > 0 &&
                l->property("zmtIcon").isValid())
                out.push_back(l->property("zmtIcon").toUInt());
    return out;
}

namespace {
CMenu* MenuOf(CFrameWnd& frame) {
    // The frame's menu is its first member menu; reach it through the menu bar's owner.
    struct Access : CFrameWnd {
        // m_menu is protected, but a derived class may name it through itself. The member pointer
        // formed that way has type CMenu CFrameWnd::*, so it applies to any frame, and the result
        // is never null.
        static CMenu* Get(CFrameWnd& f) { return &(f.*(&Access::m_menu)); }
    };
    return Access::Get(frame);
}

// Flattens the menu depth first, with brackets around each pop-up: File holding Open, a separator
// and Exit gives "File>", "Open", "-", "Exit", "<".
void Layout(const CMenu& menu, std::vector<std::string>& out) {
    for (const auto& item : menu.m_state->items) {
        if (item.id == 0) {
            out.push_back("-");
        } else if (item.sub) {
            // A pop-up whose action is gone still writes its ">", which keeps the brackets paired.
            out.push_back(item.action ? item.action->text().toStdString() + ">" : ">");
            Layout(*item.sub, out);
            out.push_back("<");
        } else {
            out.push_back(item.action ? item.action->text().toStdString() : std::string());
        }
    }
}

// The pop-up that holds an id, updated as when it opens.
QAction* FindUpdated(CFrameWnd& frame, CMenu& menu, UINT id) {
    for (auto& item : menu.m_state->items) {
        if (item.sub) {
            bool here = false;
            for (auto& child : item.sub->m_state->items)
                if (child.id == id) here = true;
            if (here) {
                // The update handlers run before the action is read, so its state is current. Only
                // the pop-up that directly holds the id is updated, not those around it.
                frame.OnInitMenuPopup(item.sub.get(), 0, FALSE);
                // Searched afresh, because the update may have changed the items.
                for (auto& child : item.sub->m_state->items)
                    if (child.id == id) return child.action;
            }
            // Reached also when the update removed the id, so a deeper pop-up can still supply it.
            if (QAction* a = FindUpdated(frame, *item.sub, id)) return a;
        }
    }
    return nullptr;
}
}  // namespace

std::vector<std::string> MenuLayout(CFrameWnd& frame) {
    std::vector<std::string> out;
    Layout(*MenuOf(frame), out);
    return out;
}

// Asking runs the program's update handlers for the whole pop-up. An id placed directly on the bar
// is not found and reads as disabled.
bool IsMenuItemEnabled(CFrameWnd& frame, UINT id) {
    QAction* a = FindUpdated(frame, *MenuOf(frame), id);
    return a && a->isEnabled();
}

bool MenuItemExists(CFrameWnd& frame, UINT id) { return FindUpdated(frame, *MenuOf(frame), id) != nullptr; }

// Asks the command route alone, with no menu involved, so it also serves ids that no menu holds.
bool QueryCommandEnabled(CFrameWnd& frame, UINT id) {
    CCmdUI state;
    state.m_nID = id;
    // The second argument is false for ids from 0xF000 up, whatever m_bAutoMenuEnable says.
    state.DoUpdate(&frame, frame.m_bAutoMenuEnable && id < 0xF000);
    return state.m_enabled;
}

void SendCommand(CFrameWnd& frame, UINT id) {
    // The handler runs before the return. An exception from it ends in a message box, not in the
    // test, and whether anything handled the command is not reported.
    Guarded([&] { frame.OnCmdMsg(id, MsgKind::Command, 0, nullptr); });
}

int WaitCursorDepth() { return WaitDepth(); }

void DestroyMainWindow() {
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd) {
        CWnd* main = app->m_pMainWnd;
        // Cleared first: a frame deletes itself in DestroyWindow, and code running meanwhile must
        // not find it through the application.
        app->m_pMainWnd = nullptr;
        main->DestroyWindow();
    }
    // Objects given to deleteLater() wait for an event loop that a test may never run, so their
    // deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
// The weights add up to 1000, so the result stays within 0 to 255: white gives 255, pure red 76,
// pure blue 29.
int Luma(QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; }

// Text pixels of a row as drawn now: in each cell, less its edges (grid lines, focus frame),
// the pixels whose brightness differs from the cell's commonest colour by what a reader needs.
int InkOf(QTreeWidget* tree, QTreeWidgetItem* item) {
    // On white (255) a colour counts from brightness 191 down. Pure blue (29) counts on white but
    // not on black, where it differs by only 29.
    constexpr int kContrast = 64;
    // grab() paints the viewport anew, so the picture shows the selection as it is at this moment.
    const QImage img = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = tree->visualItemRect(item);
    int ink = 0;
    for (int c = 0; c < tree->columnCount(); ++c) {
        if (tree->isColumnHidden(c)) continue;
        // Trims two pixels from each side, so a 100 x 20 cell is read as 96 x 16. Cutting with the
        // picture drops what is scrolled out of view, which keeps pixel() within range.
        const QRect cell = QRect(tree->header()->sectionViewportPosition(c), row.top(), tree->header()->sectionSize(c),
                                 row.height())
                               .adjusted(2, 2, -2, -2) &
                           img.rect();
        if (cell.isEmpty()) continue;
        std::map<QRgb, int> counts;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) ++counts[img.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        // The commonest colour is taken as background; on a tie the lowest colour value stays, as
        // the map is sorted and only a larger count replaces it.
        for (const auto& [color, n] : counts)
            if (n > most) most = n, background = color;
        for (const auto& [color, n] : counts)
            if (std::abs(Luma(color) - Luma(background)) >= kContrast) ink += n;
    }
    return ink;
}
}  // namespace

// Measures the same row selected and unselected, so a test can tell whether selected text stays
// readable. Without a selection the result keeps its defaults.
RowInk ChosenRowInk(CWnd& owner, int listId) {
    RowInk out;
    auto* tree = qobject_cast<QTreeWidget*>(Control(owner, listId));
    if (!tree || tree->selectedItems().isEmpty()) return out;
    QTreeWidgetItem* item = tree->selectedItems().first();
    // InkOf sees only the visible part of the list, so the row has to be in view.
    tree->scrollToItem(item);
    out.chosen = InkOf(tree, item);
    {
        // The program must not notice the brief change of selection. The blocker lasts until the
        // row is selected again.
        const QSignalBlocker quiet(tree->selectionModel());
        item->setSelected(false);
        out.plain = InkOf(tree, item);
        item->setSelected(true);
    }
    return out;
}

void ActivateWithFocus(CWnd& owner, int id) { FocusControl(owner, id); }

void DeactivateWindowOf(CWnd& owner) {
    if (QWidget* w = Wid(owner)) w->clearFocus();
    QApplication::setActiveWindow(nullptr);
    QCoreApplication::processEvents();
}

namespace {
// QRect::right() is the last pixel inside, whereas PixelRect ends one past it: left 10 and width
// 100 give 110, not 109.
PixelRect ToPixelRect(const QRect& r) { return PixelRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// A top-level window is measured with its frame. A child's pos() is relative to its parent, so the
// parent maps it to the screen.
QRect GlobalRect(QWidget* w) {
    if (!w) return QRect();
    if (w->isWindow()) return w->frameGeometry();
    return QRect(w->parentWidget() ? w->parentWidget()->mapToGlobal(w->pos()) : w->pos(), w->size());
}

QMdiArea* MdiAreaOf(CMDIFrameWnd& frame) {
    auto* main = qobject_cast<QMainWindow*>(Wid(frame));
    return main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
}
}  // namespace

// A rectangle at 10,20 that is 100 wide and 50 high reads "10,20 100x50".
std::string Describe(const PixelRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

PixelRect WindowRect(CWnd& window) { return ToPixelRect(GlobalRect(Wid(window))); }

PixelRect MdiClientRect(CMDIFrameWnd& frame) {
    QMdiArea* area = MdiAreaOf(frame);
    if (!area) return PixelRect{};
    // The viewport leaves out the scroll bars, so this is the area in which child frames can be
    // seen.
    return ToPixelRect(QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size()));
}

PixelRect MdiScrollableRect(CMDIFrameWnd& frame) {
    PixelRect r = MdiClientRect(frame);
    QMdiArea* area = MdiAreaOf(frame);
    if (!area) return r;
    // What a visible scroll bar can still move into view, on either side.
    if (QScrollBar* h = area->horizontalScrollBar(); h->isVisible()) {
        // With the client area from 0 to 800 and a bar of range 0 to 200 standing at 50, the left
        // edge becomes -50 and the right 950. The sum stays 1000 wherever the bar stands.
        r.left -= h->value() - h->minimum();
        r.right += h->maximum() - h->value();
    }
    if (QScrollBar* v = area->verticalScrollBar(); v->isVisible()) {
        r.top -= v->value() - v->minimum();
        r.bottom += v->maximum() - v->value();
    }
    return r;
}

// Searches top-level windows only, so a form view inside a frame is not found.
CWnd* ShownWindowOf(unsigned templateId) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        CWnd* wnd = w->isVisible() ? WrapperOf(w) : nullptr;
        if (wnd && wnd->m_state && wnd->m_state->tmpl && wnd->m_state->tmpl->id == templateId) return wnd;
    }
    return nullptr;
}

PixelRect ScreenWorkArea(CWnd& window) {
    QWidget* w = Wid(window);
    QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? ToPixelRect(screen->availableGeometry()) : PixelRect{};
}

// Shows the box without exec(), measures it and hides it again, so nothing waits for an answer.
ShownMessageBox ShowMessageBox(const std::string& utf8Text, UINT type, CWnd* owner) {
    ShownMessageBox out;
    QWidget* parent = owner ? Wid(*owner) : nullptr;
    const QString text = Utf8ToQt(utf8Text);
    MessageBoxParts parts = BuildMessageBox(parent, text, QStringLiteral("Съобщение"), type);
    QDialog* box = parts.box.get();
    box->show();
    // Lets the layout settle; positions read earlier could be out of date.
    QCoreApplication::processEvents();
    out.window = ToPixelRect(GlobalRect(box));
    QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    if (screen) out.workArea = ToPixelRect(screen->availableGeometry());
    for (QAbstractButton* b : parts.buttons) out.buttons.push_back(ToPixelRect(GlobalRect(b)));
    const QRect inside(box->mapToGlobal(QPoint(0, 0)), box->size());
    // The kind of box shows in its contents: a text area means the scrolling form, otherwise the
    // label of the standard box is looked up by its Qt object name.
    if (auto* area = box->findChild<QPlainTextEdit*>()) {
        out.scrolls = true;
        out.wholeText = area->toPlainText() == text;
        area->moveCursor(QTextCursor::End);
        area->ensureCursorVisible();
        QCoreApplication::processEvents();
        const QRect cursor = area->cursorRect();
        // Once scrolled to the end, the cursor must lie within the text area and that area within
        // the box; either alone could leave the last line out of sight.
        out.lastLineReachable = area->viewport()->rect().contains(cursor) &&
                                inside.contains(QRect(area->viewport()->mapToGlobal(QPoint(0, 0)),
                                                      area->viewport()->size()));
    } else if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        out.wholeText = label->text() == text;
        // A label lower than its wrapped text needs would cut off the last lines, even though it
        // holds the whole text.
        out.lastLineReachable =
            label->isVisible() && label->height() >= label->heightForWidth(label->width()) &&
            inside.contains(QRect(label->mapToGlobal(QPoint(0, 0)), label->size()));
    }
    box->hide();
    return out;
}

namespace {
// The window with a drawn caption bar, since offscreen windows have no decorations.
QImage WithCaption(QWidget* w) {
    w->ensurePolished();
    QPixmap body = w->grab();
    const int bar = 24;
    // The picture is taller than the window by the bar: 800 x 600 becomes 800 x 624.
    QImage img(body.width(), body.height() + bar, QImage::Format_ARGB32);
    img.fill(QColor(0xD4, 0xD0, 0xC8));
    QPainter p(&img);
    p.fillRect(0, 0, img.width(), bar, QColor(0x0A, 0x24, 0x6A));
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    // Titles are stored with "[*]" doubled for Qt, so the text is turned back before it is drawn.
    p.drawText(QRect(6, 0, img.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, TextOfTitle(w->windowTitle()));
    p.drawPixmap(0, bar, body);
    return img;
}
}  // namespace

// False when the window has no widget or the file cannot be written.
bool SaveScreenshot(CWnd& window, const std::string& path) {
    QWidget* w = Wid(window);
    if (!w) return false;
    return WithCaption(w).save(QString::fromStdString(path), "PNG");
}

bool SaveMenuScreenshot(CFrameWnd& frame, int popupIndex, const std::string& path) {
    QWidget* w = Wid(frame);
    CMenu* menu = MenuOf(frame);
    if (!w || !menu || popupIndex < 0 || popupIndex >= static_cast<int>(menu->m_state->items.size())) return false;
    CMenu* sub = menu->m_state->items[popupIndex].sub.get();
    if (!sub || !sub->m_state->menu) return false;
    // Must precede grab(), or the picture would show the enabled and checked states of the last
    // opening.
    frame.OnInitMenuPopup(sub, static_cast<UINT>(popupIndex), FALSE);
    QMenu* qmenu = sub->m_state->menu;
    qmenu->ensurePolished();
    // A menu that has never opened has not yet taken the size of its items.
    qmenu->adjustSize();
    QPixmap popup = qmenu->grab();
    QImage base = WithCaption(w);
    // Widens the canvas for a pop-up larger than the frame. The pop-up starts at 8,46, so one 260
    // high ends at 306 on a canvas of at least 310.
    QImage img(std::max(base.width(), popup.width() + 8), std::max(base.height(), popup.height() + 50),
               QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.drawImage(0, 0, base);
    // The 24 is the bar height of WithCaption; the two must change together.
    p.drawPixmap(8, 24 + 22, popup);
    return img.save(QString::fromStdString(path), "PNG");
}

}  // namespace mfc::testing
