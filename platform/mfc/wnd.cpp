/*
 * Gives MFC-style windows, dialog controls, lists and menus an implementation on Qt widgets. A
 * widget carries a property that points at its CWnd wrapper, and the wrapper's WndState points
 * back at the widget, so BindWindow, Detach and DestroyWindowOf must keep the two ends in step.
 * CreateControls turns a parsed dialog template into widgets with wrappers. Their Qt signals go
 * through NotifyCommand or NotifyParent to OnCmdMsg, inside Guarded, which stops exceptions before
 * they reach Qt. Setters that change a control's contents put a Quiet flag on the widget, so their
 * own changes are not reported as the user's.
 */
#include "platform/mfc/wnd.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QPixmap>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "platform/mfc/internal.h"
#include "platform/win/resource.h"

namespace mfc {

// Program strings are in the ANSI code page and pass through UTF-8 on their way to Qt. Template
// texts are UTF-8 already and must take Utf8ToQt instead: converting them here would garble
// letters outside ASCII.
QString ToQt(const std::string& ansi) { return QString::fromStdString(AnsiToUtf8Text(ansi)); }
std::string FromQt(const QString& text) { return Utf8ToAnsiText(text.toStdString()); }
QString Utf8ToQt(const std::string& utf8) { return QString::fromStdString(utf8); }
// Qt reads "[*]" in a window title as the place of its modified mark, and a doubled one as the
// literal text. So "Report[*]" is stored as "Report[*][*]", and TextOfTitle turns it back when the
// title is read.
QString TitleText(const QString& text) { return QString(text).replace("[*]", "[*][*]"); }
QString TextOfTitle(const QString& title) { return QString(title).replace("[*][*]", "[*]"); }

namespace {
// These are dynamic properties, so a plain Qt widget can be tied to its wrapper without a
// subclass. GetDescendantWindow spells the id property as a literal, so a change of kIdProp has to
// be made there too.
const char* const kWrapperProp = "mfc_wnd";
const char* const kIdProp = "mfc_id";
const char* const kQuietProp = "mfc_quiet";

// A programmatic change of a control: its signals do not reach the handlers.
class Quiet {
public:
    // The former flag is kept because guards can nest: when an inner one ends it puts back true,
    // and the control stays quiet until the outer one ends.
    explicit Quiet(QWidget* w) : m_w(w) {
        if (m_w) {
            m_old = m_w->property(kQuietProp).toBool();
            m_w->setProperty(kQuietProp, true);
        }
    }
    ~Quiet() {
        if (m_w) m_w->setProperty(kQuietProp, m_old);
    }

private:
    // A handler may delete the widget while the guard is alive; the pointer then reads null and
    // the destructor leaves it alone.
    QPointer<QWidget> m_w;
    bool m_old = false;
};

// Counts the wait cursors pushed and not yet popped. Guarded compares it with the depth at its
// start to take away those a failed handler left behind.
int g_waitDepth = 0;

// A combo box as the dialogs were written for: the selection changes only when the program sets
// it or the user picks an item (from the list, or by the keys on the closed box), and only that
// pick notifies. Qt also "activates" an item when an edit is finished (focus lost, Enter) and
// its text matches one; here finishing an edit keeps the text as typed and selects nothing.
class LayerCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void focusOutEvent(QFocusEvent* e) override {
        FinishEdit([&] { QComboBox::focusOutEvent(e); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Enter finishes an edit only where there is an edit field. Other keys go to the base
        // class unguarded, so an arrow key that picks an item on the closed box still notifies.
        if (isEditable() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
            FinishEdit([&] { QComboBox::keyPressEvent(e); });
        else
            QComboBox::keyPressEvent(e);
    }

private:
    // Runs the base handler under Quiet, so an activation raised inside it is dropped by
    // NotifyCommand, then undoes a selection it made. With "abc" typed, no selection and item 2
    // being "abc", Qt would move to 2; the index goes back to -1.
    template <class F>
    void FinishEdit(F base) {
        const QString text = currentText();
        const int index = currentIndex();
        {
            Quiet q(this);
            base();
        }
        if (currentIndex() != index) {
            Quiet q(this);
            // The index must be restored before the text, because setting the index rewrites the
            // edit field.
            setCurrentIndex(index);
            if (isEditable()) setEditText(text);
        }
    }
};
}  // namespace

bool QuietOf(const QWidget* w) { return w && w->property(kQuietProp).toBool(); }

// The pointer travels as an integer, and a widget without the property gives 0, hence nullptr.
// Nothing here can tell a dead wrapper from a live one, so the property has to be cleared or
// handed back before a wrapper is freed.
CWnd* WrapperOf(const QWidget* w) {
    if (!w) return nullptr;
    return reinterpret_cast<CWnd*>(w->property(kWrapperProp).value<quintptr>());
}

void SetWrapper(QWidget* w, CWnd* wnd) {
    if (w) w->setProperty(kWrapperProp, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(wnd)));
}

// Ties a wrapper to a widget. With owns false the widget is left to its Qt parent, as for dialog
// controls; with true DestroyWindowOf frees it. The previous destroyed connection is cut first, or
// the end of the old widget would clear the handle of a wrapper already bound to a new one.
void BindWindow(CWnd* wnd, QWidget* w, bool owns) {
    if (!wnd->m_state) wnd->m_state = std::make_unique<WndState>();
    WndState& s = *wnd->m_state;
    if (s.destroyedConn) QObject::disconnect(s.destroyedConn);
    s.widget = w;
    s.ownsWidget = owns;
    // The handle is the wrapper's own address, so a non-null m_hWnd means that a widget is bound.
    wnd->m_hWnd = w ? wnd : nullptr;
    if (w) {
        SetWrapper(w, wnd);
        // The lambda holds a bare wrapper pointer. Detach and DestroyWindowOf therefore disconnect
        // it before the wrapper can go.
        s.destroyedConn = QObject::connect(w, &QObject::destroyed, [wnd]() { wnd->m_hWnd = nullptr; });
    }
}

// Dialog units are measured from this font, so another pixel size here rescales each dialog built
// from a template as well as its text.
QFont DialogFont() {
    QFont f = QApplication::font();
    f.setPixelSize(11);
    return f;
}

namespace {
// Dialog base units of the dialog font, measured as the original platform does: the average
// width of the 52 Latin letters and the character height. A dialog unit is a quarter of the
// one and an eighth of the other, so templates grow with the font their texts are drawn in.
struct BaseUnits {
    int x = 6, y = 13;
};
// Measures once and keeps the result. Without an application object there are no font metrics; the
// default 6 by 13 is returned then but not marked as measured, so a later call still measures.
BaseUnits MeasuredBaseUnits() {
    static BaseUnits units;
    static bool measured = false;
    if (!measured && qApp) {
        const QFontMetrics fm(DialogFont());
        const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // Rounds the average width of 52 letters to the nearest pixel in whole numbers. A width of
        // 340 gives 340 / 26 = 13, then 14 / 2 = 7, where the exact average is about 6.5.
        units.x = (width / 26 + 1) / 2;
        units.y = fm.height();
        measured = true;
    }
    return units;
}
// Adding half the divisor rounds a non-negative result to the nearest whole number: 7 units at
// base 6 give (42 + 2) / 4 = 11 for an exact 10.5.
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }
}  // namespace

// At the default base units a dialog 186 units wide becomes (186 * 6 + 2) / 4 = 279 pixels, and a
// control 14 units high becomes (14 * 13 + 4) / 8 = 23 by the function below.
int DuToPxX(int du) { return MulDiv(du, MeasuredBaseUnits().x, 4); }
int DuToPxY(int du) { return MulDiv(du, MeasuredBaseUnits().y, 8); }

// The resource bytes are read as XPM. An unknown id and data that does not load both give a null
// icon, which a caller has to test with isNull.
QIcon IconResource(unsigned id) {
    const win::ResourceEntry* e = win::FindResourceEntry("ICON", id);
    if (!e) return QIcon();
    QPixmap pixmap;
    if (!pixmap.loadFromData(e->data, static_cast<uint>(e->size), "XPM")) return QIcon();
    return QIcon(pixmap);
}

void PushWaitCursor() {
    ++g_waitDepth;
    if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void PopWaitCursor() {
    // A pop without a push is ignored, so it cannot take away an override cursor that was set
    // elsewhere.
    if (g_waitDepth == 0) return;
    --g_waitDepth;
    if (qApp) QApplication::restoreOverrideCursor();
}

int WaitDepth() { return g_waitDepth; }

// Runs a handler called from Qt, where an exception must not travel up through the event loop. The
// wait cursor depth is noted at the start and restored on success and on failure alike: entered at
// 1 and left at 3, two cursors are popped.
void Guarded(const std::function<void()>& fn) {
    const int depth = g_waitDepth;
    std::string failure;
    bool failed = false;
    try {
        fn();
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    } catch (...) {
        failed = true;
    }
    while (g_waitDepth > depth) PopWaitCursor();
    // The message comes after the cursors are popped, so the box does not open under a wait
    // cursor. An exception that is not a std::exception, or one with an empty text, shows the
    // general sentence alone. The literals are UTF-8 and are converted like other program strings.
    if (failed) {
        std::string text = failure.empty() ? "Възникна системна грешка" : "Възникна системна грешка: " + failure;
        AfxShowMessageBox(nullptr, Utf8ToAnsiText(text), Utf8ToAnsiText("Системна Грешка"), MB_OK | MB_ICONERROR);
    }
}

// Sends a control's event to its owner as a command. It is dropped when the control is quiet, has
// no wrapper (a plain static, or a window being destroyed) or has no owner. Owner and id are read
// before the call, because the handler may destroy the control.
void NotifyCommand(QWidget* control, UINT code) {
    if (QuietOf(control)) return;
    CWnd* ctl = WrapperOf(control);
    if (!ctl || !ctl->m_state || !ctl->m_state->owner) return;
    CWnd* owner = ctl->m_state->owner;
    const UINT id = static_cast<UINT>(ctl->m_state->ctrlId);
    Guarded([&] { owner->OnCmdMsg(id, MsgKind::Control, code, nullptr); });
}

// Offers a notification first to the control's own class and, if that does not handle it, to the
// owner. The caller's header is filled in here and must live until the call returns. The result
// stays 0 unless a handler writes it through args, and label editing takes 0 as a refusal.
LRESULT NotifyParent(QWidget* control, UINT code, NMHDR* hdr) {
    LRESULT result = 0;
    if (QuietOf(control)) return result;
    CWnd* ctl = WrapperOf(control);
    if (!ctl || !ctl->m_state) return result;
    hdr->hwndFrom = ctl;
    hdr->idFrom = static_cast<UINT>(ctl->m_state->ctrlId);
    hdr->code = code;
    NotifyArgs args{hdr, &result};
    CWnd* owner = ctl->m_state->owner;
    Guarded([&] {
        if (ctl->OnCmdMsg(0, MsgKind::NotifyReflect, code, &args)) return;
        if (owner) owner->OnCmdMsg(hdr->idFrom, MsgKind::Notify, code, &args);
    });
    return result;
}

namespace {

// Written by SetExtendedStyle and read by LabelDelegate at each paint, so the grid can be switched
// while the list is on screen.
const char* const kGridProp = "mfc_gridlines";

// The label editor of a list: the notification decides whether the new text stays. It also
// draws the grid lines over the row as the style painted it, so a chosen row keeps its
// selection colours (a style sheet for the lines would replace them).
class LabelDelegate : public QStyledItemDelegate {
public:
    explicit LabelDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_tree->property(kGridProp).toBool()) return;
        painter->save();
        painter->setPen(QColor(0xD4, 0xD0, 0xC8));
        // A cell draws just its right and bottom edges; its neighbours supply the other two, so no
        // line is drawn double.
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Just the first column is a label. A null editor makes Qt start no editing in the others.
        if (index.column() != 0) return nullptr;
        // Opens an edit that has not been accepted yet. If setModelData does not run before
        // destroyEditor, the edit counts as cancelled.
        m_committed = false;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // Runs when the user accepts the text. The model is changed only if the handler of
    // LVN_ENDLABELEDIT returns non-zero; with no handler the result is 0 and the old label stays.
    // The local string must outlive the notification, since pszText points into it.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        m_committed = true;
        std::string text = FromQt(line->text());
        NMLVDISPINFO info;
        info.item.iItem = index.row();
        info.item.pszText = text.c_str();
        if (NotifyParent(m_tree, LVN_ENDLABELEDIT, &info.hdr)) model->setData(index, line->text());
    }

    // A cancelled edit is reported with the same code but without setting pszText. Raising the
    // flag afterwards keeps a second call from reporting the same edit again.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (!m_committed) {
            NMLVDISPINFO info;
            info.item.iItem = index.row();
            NotifyParent(m_tree, LVN_ENDLABELEDIT, &info.hdr);
        }
        m_committed = true;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    QTreeWidget* m_tree;
    // Mutable because Qt declares the delegate's methods const, while the state of the current
    // edit has to pass between them.
    mutable bool m_committed = true;
};

// Focus and mouse notifications of a list.
class ListEvents : public QObject {
public:
    // Focus events arrive at the tree and mouse events at its viewport, so both are filtered. The
    // filter is a child of the tree and is freed with it.
    explicit ListEvents(QTreeWidget* tree) : QObject(tree), m_tree(tree), m_viewport(tree->viewport()) {
        tree->installEventFilter(this);
        m_viewport->installEventFilter(this);
    }
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // Nothing to tell once the window is going away (its wrapper is gone first).
        if (!WrapperOf(m_tree)) return false;
        if (obj == m_tree && ev->type() == QEvent::FocusIn) {
            NMHDR hdr;
            NotifyParent(m_tree, NM_SETFOCUS, &hdr);
        } else if (obj == m_tree && ev->type() == QEvent::FocusOut) {
            NMHDR hdr;
            NotifyParent(m_tree, NM_KILLFOCUS, &hdr);
        } else if (obj == m_viewport &&
                   (ev->type() == QEvent::MouseButtonDblClick || ev->type() == QEvent::MouseButtonRelease)) {
            auto* me = static_cast<QMouseEvent*>(ev);
            // Mouse positions are relative to the viewport, as itemAt and columnAt expect. A click
            // below the last row finds no item and is reported with iItem -1.
            QTreeWidgetItem* item = m_tree->itemAt(me->position().toPoint());
            NMITEMACTIVATE act;
            act.iItem = item ? m_tree->indexOfTopLevelItem(item) : -1;
            act.iSubItem = m_tree->columnAt(me->position().toPoint().x());
            UINT code = ev->type() == QEvent::MouseButtonDblClick ? NM_DBLCLK : NM_CLICK;
            if (ev->type() == QEvent::MouseButtonDblClick) {
                // The row is selected by the first click; the double click itself only notifies.
                NotifyParent(m_tree, code, &act.hdr);
                return true;
            }
            NotifyParent(m_tree, code, &act.hdr);
        }
        return false;
    }

private:
    QTreeWidget* m_tree;
    QWidget* m_viewport;
};

// Records the template flags as Windows style bits for later queries. MakeControl applies the same
// flags to the widget separately, so a flag such as "editlabels" has to be kept in step in both:
// InsertItem and EditLabel go by the bits stored here.
DWORD StyleOf(const ControlTemplate& c) {
    DWORD s = WS_CHILD;
    if (!c.Has("hidden")) s |= WS_VISIBLE;
    if (c.kind == "defbutton") s |= BS_DEFPUSHBUTTON;
    if (c.kind == "listview") {
        if (c.Has("report")) s |= LVS_REPORT;
        if (c.Has("singlesel")) s |= LVS_SINGLESEL;
        if (c.Has("showselalways")) s |= LVS_SHOWSELALWAYS;
        if (c.Has("editlabels")) s |= LVS_EDITLABELS;
        if (c.Has("nosortheader")) s |= LVS_NOSORTHEADER;
    }
    return s;
}

// The class decides which typed calls work later; BM_SETSTYLE, for one, acts only on a CButton. A
// kind not listed gets a plain CWnd, matching the blank QWidget that MakeControl makes for it.
CWnd* NewWrapperFor(const std::string& kind) {
    if (kind == "static" || kind == "icon") return new CStatic;
    if (kind == "edit") return new CEdit;
    if (kind == "button" || kind == "defbutton" || kind == "radio" || kind == "checkbox") return new CButton;
    if (kind == "combo" || kind == "combolist") return new CComboBox;
    if (kind == "listview") return new CListCtrl;
    return new CWnd;
}

// Builds the widget of one template line and connects the signals that stand for user actions:
// textEdited, clicked and activated. The group pointer is passed in and out, so consecutive radio
// buttons can join the group begun by an earlier one.
QWidget* MakeControl(const ControlTemplate& c, QWidget* parent, QButtonGroup*& group) {
    QWidget* w = nullptr;
    if (c.kind == "static") {
        auto* l = new QLabel(Utf8ToQt(c.text), parent);
        // A vertically centred text up to 12 units high stays on one line; a taller one wraps, and
        // so does a text without "vcenter".
        l->setWordWrap(!c.Has("vcenter") || c.cy > 12);
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment h = c.Has("center") ? Qt::AlignHCenter : c.Has("right") ? Qt::AlignRight : Qt::AlignLeft;
        l->setAlignment(h | (c.Has("vcenter") ? Qt::AlignVCenter : Qt::AlignTop));
        w = l;
    } else if (c.kind == "icon") {
        auto* l = new QLabel(parent);
        // For an icon the text field holds the resource number in decimal. If no icon can be
        // loaded the label stays blank but still takes its place in the dialog.
        const unsigned id = static_cast<unsigned>(std::strtoul(c.text.c_str(), nullptr, 10));
        const QIcon icon = IconResource(id);
        if (!icon.isNull()) {
            l->setPixmap(icon.pixmap(DuToPxX(c.cx), DuToPxY(c.cy)));
            l->setProperty("zmtIcon", id);
        }
        l->setObjectName("mfc_icon");
        w = l;
    } else if (c.kind == "edit") {
        auto* e = new QLineEdit(Utf8ToQt(c.text), parent);
        if (c.Has("password")) e->setEchoMode(QLineEdit::Password);
        if (c.Has("readonly")) e->setReadOnly(true);
        QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString&) { NotifyCommand(e, EN_CHANGE); });
        w = e;
    } else if (c.kind == "button" || c.kind == "defbutton") {
        auto* b = new QPushButton(Utf8ToQt(c.text), parent);
        // Qt would otherwise let a focused button in a dialog become the default by itself. Here
        // the default comes from the template or from SetButtonStyle.
        b->setAutoDefault(false);
        b->setDefault(c.kind == "defbutton");
        QObject::connect(b, &QPushButton::clicked, b, [b]() { NotifyCommand(b, BN_CLICKED); });
        w = b;
    } else if (c.kind == "radio") {
        auto* r = new QRadioButton(Utf8ToQt(c.text), parent);
        // A "group" flag starts a new set of exclusive buttons, as does the first radio after
        // another kind of control. Four radios with the flag on the first and third give two sets
        // of two.
        if (c.Has("group") || !group) group = new QButtonGroup(parent);
        group->addButton(r);
        QObject::connect(r, &QRadioButton::clicked, r, [r]() { NotifyCommand(r, BN_CLICKED); });
        w = r;
    } else if (c.kind == "checkbox") {
        auto* b = new QCheckBox(Utf8ToQt(c.text), parent);
        QObject::connect(b, &QCheckBox::clicked, b, [b]() { NotifyCommand(b, BN_CLICKED); });
        w = b;
    } else if (c.kind == "combo" || c.kind == "combolist") {
        auto* cb = new LayerCombo(parent);
        cb->setEditable(c.kind == "combo");
        // Without this, Enter in the edit field would add the typed text to the list.
        cb->setInsertPolicy(QComboBox::NoInsert);
        // A user's choice from the list or by the arrow keys; SetCurSel never gets here.
        QObject::connect(cb, &QComboBox::activated, cb, [cb](int) { NotifyCommand(cb, CBN_SELCHANGE); });
        if (QLineEdit* le = cb->lineEdit()) {
            // The edit field takes the text as typed, without completing it from the list.
            cb->setCompleter(nullptr);
            le->setText(Utf8ToQt(c.text));
            QObject::connect(le, &QLineEdit::textEdited, cb, [cb, le](const QString& text) {
                // As in an edit field of a combo box: typing leaves no item selected.
                {
                    Quiet q(cb);
                    // Dropping the selection clears the edit field, so text and cursor are saved
                    // and put back; otherwise the cursor would jump to the end when typing in the
                    // middle of a word.
                    int pos = le->cursorPosition();
                    cb->setCurrentIndex(-1);
                    le->setText(text);
                    le->setCursorPosition(pos);
                }
                // The guard above has to end first, or NotifyCommand would drop this notification
                // as well.
                NotifyCommand(cb, CBN_EDITCHANGE);
            });
        }
        w = cb;
    } else if (c.kind == "listview") {
        auto* t = new QTreeWidget(parent);
        t->setRootIsDecorated(false);
        t->setItemsExpandable(false);
        t->setUniformRowHeights(true);
        t->setSortingEnabled(false);
        // The list starts without columns; they come from InsertColumn.
        t->setColumnCount(0);
        t->setHeaderLabels({});
        t->setSelectionMode(c.Has("singlesel") ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->header()->setSectionsClickable(!c.Has("nosortheader"));
        t->header()->setStretchLastSection(false);
        t->setEditTriggers(c.Has("editlabels") ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                                               : QAbstractItemView::NoEditTriggers);
        t->setItemDelegate(new LabelDelegate(t));
        // The chosen row looks the same whether the list has the focus or not: its text stays
        // readable and the user sees what a button will act on.
        QPalette palette = t->palette();
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
        t->setPalette(palette);
        new ListEvents(t);
        w = t;
    }
    if (!w) w = new QWidget(parent);
    // A combo box's template height is that of its drop-down list; the closed box keeps its own.
    const bool combo = c.kind == "combo" || c.kind == "combolist";
    // With the default base units a combo of 80 units would be 130 pixels high. The smaller of
    // that and the widget's own preferred height is taken, which gives the closed box.
    const int height = combo ? std::min(DuToPxY(c.cy), w->sizeHint().height()) : DuToPxY(c.cy);
    w->setGeometry(DuToPxX(c.x), DuToPxY(c.y), DuToPxX(c.cx), height);
    if (c.Has("disabled")) w->setEnabled(false);
    w->setVisible(!c.Has("hidden"));
    w->setFocusPolicy(c.kind == "static" || c.kind == "icon" ? Qt::NoFocus : Qt::StrongFocus);
    return w;
}

}  // namespace

// Fills a host whose m_state already exists, in three passes: make widgets and wrappers, note the
// default button, set the focus. The host's map owns the wrappers and Qt owns the widgets. If an
// id occurs twice the later wrapper replaces the earlier, whose widget stays on screen but no
// longer notifies.
void CreateControls(CWnd* host, QWidget* hostWidget, const DialogTemplate& tmpl) {
    WndState& hs = *host->m_state;
    QButtonGroup* group = nullptr;
    for (const ControlTemplate& c : tmpl.controls) {
        // Another kind of control ends a run of radio buttons, so the next radio opens a new group
        // even without the "group" flag.
        if (c.kind != "radio") group = nullptr;
        QWidget* w = MakeControl(c, hostWidget, group);
        w->setProperty(kIdProp, c.id);
        // Controls with this shared id get no wrapper, so GetDlgItem cannot find them and they
        // send no notifications.
        if (c.id == IDC_STATIC) continue;
        std::unique_ptr<CWnd> wrapper(NewWrapperFor(c.kind));
        BindWindow(wrapper.get(), w, false);
        wrapper->m_state->owner = host;
        wrapper->m_state->ctrlId = c.id;
        wrapper->m_state->kind = c.kind;
        wrapper->m_state->style = StyleOf(c);
        hs.controls[c.id] = std::move(wrapper);
    }
    for (const ControlTemplate& c : tmpl.controls) {
        // The first default button in template order wins; DialogKey uses its id for Enter.
        if (c.kind == "defbutton") {
            hs.defId = static_cast<UINT>(c.id);
            hs.defIdSet = true;
            break;
        }
    }
    // The first control that takes the focus gets it, as a dialog box starts.
    for (const ControlTemplate& c : tmpl.controls) {
        auto it = hs.controls.find(c.id);
        if (it == hs.controls.end()) continue;
        QWidget* w = it->second->m_state->widget;
        if (w && w->isEnabled() && !c.Has("hidden") && c.kind != "static") {
            w->setFocus();
            break;
        }
    }
}

// Takes a window apart in a fixed order: cut the widgets off from their wrappers, release bound
// members, free the control wrappers, then hide and free the widget if it is owned. A second call
// finds nothing left to do, so the destructor may follow an explicit DestroyWindow.
void DestroyWindowOf(CWnd* wnd) {
    if (!wnd->m_state) return;
    WndState& s = *wnd->m_state;
    QWidget* w = s.widget;
    if (w) {
        // Nothing reaches the handlers from a window that is going away.
        SetWrapper(w, nullptr);
        for (QWidget* child : w->findChildren<QWidget*>()) SetWrapper(child, nullptr);
    }
    for (auto& [id, ctl] : s.controls) {
        // A bound member can outlive the generic wrapper it points to. Its links are cleared
        // before the map is emptied, or its own destructor would later call Detach on a freed
        // wrapper.
        if (CWnd* member = ctl->m_state->attached) {
            member->m_hWnd = nullptr;
            if (member->m_state) {
                member->m_state->widget = nullptr;
                member->m_state->generic = nullptr;
            }
        }
    }
    // Each wrapper's destructor comes back into DestroyWindowOf. As these wrappers do not own
    // their widgets, the widgets remain until their parent goes.
    s.controls.clear();
    s.painted = nullptr;
    s.sysMenu.reset();
    for (QShortcut* sc : s.accels) delete sc;
    s.accels.clear();
    // The deferred deletion below emits destroyed at a time when wnd may already be freed.
    if (s.destroyedConn) QObject::disconnect(s.destroyedConn);
    if (w && s.ownsWidget) {
        // A window may go from inside one of its own handlers: it disappears now and is
        // freed when the event loop next runs.
        w->hide();
        w->deleteLater();
    }
    s.widget = nullptr;
    wnd->m_hWnd = nullptr;
}

// Handles Enter and Escape for a dialog. Escape sends IDCANCEL whether or not such a button
// exists. Enter clicks the focused push button; from any other control it sends the default id, so
// with focus in an edit field and default 1001 the host receives a BN_CLICKED for 1001.
void DialogKey(CWnd* host, bool enter, QWidget* focus) {
    if (!host || !host->m_state) return;
    WndState& s = *host->m_state;
    UINT id = IDCANCEL;
    if (enter) {
        auto* button = qobject_cast<QPushButton*>(focus);
        // The wrapper test leaves out buttons that do not belong to this layer. A click goes the
        // usual way through NotifyCommand; a disabled focused button swallows the key and does not
        // pass it to the default one.
        if (button && WrapperOf(button) && button->isVisible()) {
            if (button->isEnabled()) button->click();
            return;
        }
        // A default id of 0 counts as none and falls back to IDOK. The id need not belong to a
        // control, but if it does and the control is disabled, the key just beeps.
        id = s.defIdSet && s.defId != 0 ? s.defId : IDOK;
        auto it = s.controls.find(static_cast<int>(id));
        if (it != s.controls.end() && it->second->m_state->widget && !it->second->m_state->widget->isEnabled()) {
            MessageBeep(0);
            return;
        }
    }
    Guarded([&] { host->OnCmdMsg(id, MsgKind::Control, BN_CLICKED, nullptr); });
}

}  // namespace mfc

using namespace mfc;

// ---- CWnd ----

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_state(std::make_unique<WndState>()) {}

// A bound member first gives the widget back to its generic wrapper. Detach leaves this object
// without a widget, so the DestroyWindowOf that follows cannot cut the control off from the dialog
// still using it.
CWnd::~CWnd() {
    if (!m_state) return;
    if (m_state->generic) Detach();
    DestroyWindowOf(this);
}

namespace {
// Gives null for a missing wrapper, one never bound, or one whose widget Qt has deleted, which is
// why callers test the result before use.
QWidget* W(const CWnd* w) { return w && w->m_state ? w->m_state->widget.data() : nullptr; }
}  // namespace

// Lets a program's own control object take over a dialog control. It copies the generic wrapper's
// data and becomes the wrapper named on the widget, so reflected notifications reach its class.
// The generic wrapper stays in the owner's map and is found again through the generic link.
void CWnd::AttachTo(CWnd* pGeneric) {
    if (!pGeneric || !pGeneric->m_state || pGeneric == this) return;
    if (pGeneric->m_state->attached == this) return;
    if (m_state->generic) Detach();
    WndState& g = *pGeneric->m_state;
    m_state->owner = g.owner;
    m_state->ctrlId = g.ctrlId;
    m_state->kind = g.kind;
    m_state->style = g.style;
    m_state->columnFormats = g.columnFormats;
    m_state->exStyle = g.exStyle;
    m_state->generic = pGeneric;
    g.attached = this;
    BindWindow(this, g.widget, false);
}

// Reverses AttachTo: the widget names its generic wrapper again, so the control goes on notifying
// its owner after the member has gone.
void CWnd::Detach() {
    CWnd* generic = m_state->generic;
    if (generic && generic->m_state) {
        generic->m_state->attached = nullptr;
        if (QWidget* w = generic->m_state->widget) SetWrapper(w, generic);
    }
    if (m_state->destroyedConn) QObject::disconnect(m_state->destroyedConn);
    m_state->generic = nullptr;
    m_state->widget = nullptr;
    m_hWnd = nullptr;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    auto it = m_state->controls.find(nID);
    if (it == m_state->controls.end()) return nullptr;
    CWnd* ctl = it->second.get();
    // A bound member is preferred to the generic wrapper, so callers get the object whose class
    // the program chose.
    return ctl->m_state->attached ? ctl->m_state->attached : ctl;
}

int CWnd::GetDlgCtrlID() const { return m_state->ctrlId; }

// The recorded owner comes first. Windows without one are resolved through the Qt parents, passing
// over widgets that have no wrapper.
CWnd* CWnd::GetParent() const {
    if (m_state->owner) return m_state->owner;
    for (QWidget* p = W(this) ? W(this)->parentWidget() : nullptr; p; p = p->parentWidget())
        if (CWnd* w = WrapperOf(p)) return w;
    return nullptr;
}

// Follows Qt parents, not owners, and starts one above this window, so a frame never returns
// itself.
CFrameWnd* CWnd::GetParentFrame() const {
    for (QWidget* p = W(this) ? W(this)->parentWidget() : nullptr; p; p = p->parentWidget()) {
        CWnd* w = WrapperOf(p);
        if (w && w->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(w);
    }
    return nullptr;
}

// Tries the window's own controls first, then its widgets at any depth. A widget with the right id
// but no wrapper, such as a plain static, is passed over.
CWnd* CWnd::GetDescendantWindow(int nID) const {
    if (CWnd* c = GetDlgItem(nID)) return c;
    QWidget* w = W(this);
    if (!w) return nullptr;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        QVariant v = child->property("mfc_id");
        if (v.isValid() && v.toInt() == nID)
            if (CWnd* wrapper = WrapperOf(child)) return wrapper;
    }
    return nullptr;
}

// The widget type decides where the text goes: the content of a label, edit field or button, the
// edit field of a combo box, or else the window title. A combo box without an edit field ignores
// the call, and in an editable one the selection does not move.
void CWnd::SetWindowText(const TextArg& text) {
    QWidget* w = W(this);
    if (!w) return;
    Quiet q(w);
    QString t = ToQt(text);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) c->setEditText(t);
    } else {
        w->setWindowTitle(TitleText(t));
    }
}

void CWnd::GetWindowText(std::string& text) const { text = GetWindowText(); }

std::string CWnd::GetWindowText() const {
    QWidget* w = W(this);
    if (!w) return std::string();
    if (auto* l = qobject_cast<QLabel*>(w)) return FromQt(l->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return FromQt(e->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return FromQt(b->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) return FromQt(c->currentText());
    return FromQt(TextOfTitle(w->windowTitle()));
}

// Counts bytes of the ANSI text, not Qt characters.
int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

void CWnd::SetDlgItemText(int nID, const TextArg& text) {
    if (CWnd* c = GetDlgItem(nID)) c->SetWindowText(text);
}

int CWnd::GetDlgItemText(int nID, CString& text) const {
    std::string value;
    int n = GetDlgItemText(nID, value);
    text = value;
    return n;
}

// A missing control gives an empty text and 0, just as an empty control does.
int CWnd::GetDlgItemText(int nID, std::string& text) const {
    CWnd* c = GetDlgItem(nID);
    text = c ? c->GetWindowText() : std::string();
    return static_cast<int>(text.size());
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* w = W(this);
    if (!w) return FALSE;
    BOOL was = w->isVisible();
    if (nCmdShow == SW_HIDE) w->hide();
    else w->show();
    return was;
}

// Returns whether the window was disabled before the call, not whether the call succeeded. A
// control inside a disabled parent also counts as disabled.
BOOL CWnd::EnableWindow(BOOL bEnable) {
    QWidget* w = W(this);
    if (!w) return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return W(this) && W(this)->isEnabled(); }

BOOL CWnd::IsWindowVisible() const {
    // Visible when it and every window it sits in are shown.
    QWidget* w = W(this);
    return w && w->isVisible();
}

CWnd* CWnd::SetFocus() {
    CWnd* old = GetFocus();
    if (QWidget* w = W(this)) w->setFocus(Qt::OtherFocusReason);
    return old;
}

// Climbs from the focused widget to the nearest one with a wrapper, so focus in the inner edit
// field of a combo box is reported as the combo box.
CWnd* CWnd::GetFocus() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (CWnd* c = WrapperOf(w)) return c;
    return nullptr;
}

void CWnd::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (pWndCtrl) pWndCtrl->SetFocus();
}

DWORD CWnd::GetStyle() const {
    DWORD s = m_state->style;
    // Reads the widget's own hidden flag, not whether it can be seen. A control of a dialog not
    // shown yet therefore has WS_VISIBLE here while IsWindowVisible is false.
    if (QWidget* w = W(this)) s = (s & ~WS_VISIBLE) | (w->isHidden() ? 0 : WS_VISIBLE);
    return s;
}

// Moves top-level windows only. Without a parent the primary screen's free area is used, and
// without a screen a fixed 1024 by 768: a 300 by 200 window then goes to (511 - 150, 383 - 100) =
// (361, 283).
void CWnd::CenterWindow(CWnd*) {
    QWidget* w = W(this);
    if (!w || !w->isWindow()) return;
    QWidget* ref = w->parentWidget();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = ref ? ref->geometry() : screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

void CWnd::BringWindowToTop() {
    QWidget* w = W(this);
    if (!w) return;
    // Raising an MDI child does not activate it, so the area is told as well.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    }
    w->raise();
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL) {
    if (QWidget* w = W(this)) w->setGeometry(x, y, cx, cy);
}

// Paints at once, where Invalidate waits for the event loop; a long-running handler needs this to
// show progress. Nothing is painted while SetRedraw has drawing switched off.
void CWnd::UpdateWindow() {
    if (QWidget* w = W(this)) {
        if (w->isVisible() && w->updatesEnabled()) w->repaint();
    }
}

void CWnd::Invalidate(BOOL) {
    if (QWidget* w = W(this)) w->update();
}

void CWnd::RedrawWindow() {
    if (QWidget* w = W(this)) {
        w->update();
        UpdateWindow();
    }
}

void CWnd::SetRedraw(BOOL bRedraw) {
    if (QWidget* w = W(this)) {
        w->setUpdatesEnabled(bRedraw != FALSE);
        if (bRedraw) w->update();
    }
}

// Text drawn on a window is kept in one label laid over it, made at the first call and reused. A
// new call moves the label and replaces its text, so a window shows one painted text at a time.
// The label reaches to the window's edges but is at least 10 pixels each way.
void CWnd::PaintText(int x, int y, const TextArg& text) {
    QWidget* w = W(this);
    if (!w) return;
    if (!m_state->painted) {
        auto* label = new QLabel(w);
        label->setObjectName("mfc_painted");
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setFont(DialogFont());
        m_state->painted = label;
    }
    QLabel* label = m_state->painted;
    label->setGeometry(x, y, std::max(10, w->width() - x), std::max(10, w->height() - y));
    label->setText(ToQt(text));
    label->show();
    UpdateWindow();
}

int CWnd::MessageBox(const TextArg& text, const char* caption, UINT nType) {
    return AfxShowMessageBox(this, text, caption ? std::string(caption) : AfxGetAppName(), nType);
}

// Creates the menu on first request and returns the same one later; TRUE discards the wrapper and
// returns null. The QMenu belongs to the window's widget, hence ownsMenu is false. A chosen item
// goes to the message map first and to OnSysCommand if no entry handles it.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    if (bRevert) {
        m_state->sysMenu.reset();
        return nullptr;
    }
    if (!m_state->sysMenu) {
        m_state->sysMenu = std::make_unique<CMenu>();
        auto* menu = new QMenu(W(this));
        m_state->sysMenu->m_state->menu = menu;
        m_state->sysMenu->m_state->ownsMenu = false;
        CWnd* self = this;
        // Must be set before items are added, because AppendMenu copies the callback into each
        // item's connection.
        m_state->sysMenu->m_state->onCommand = [self](UINT id) {
            SysCommandArgs args{id, 0};
            Guarded([&] {
                if (!self->OnCmdMsg(0, MsgKind::SysCommand, 0, &args)) self->OnSysCommand(id, 0);
            });
        };
    }
    return m_state->sysMenu.get();
}

CMenu* CWnd::GetMenu() const { return nullptr; }

HICON CWnd::SetIcon(HICON hIcon, BOOL) { return hIcon; }

BOOL CWnd::IsIconic() const {
    QWidget* w = W(this);
    return w && w->isMinimized();
}

void CWnd::OnSysCommand(UINT nID, LPARAM) {
    // The low four bits of a system command are not part of its number: 0xF063 masked gives
    // 0xF060, which is SC_CLOSE.
    if ((nID & 0xFFF0) == SC_CLOSE) {
        if (QWidget* w = W(this)) w->close();
    }
}

void CWnd::SetDefID(UINT nID) {
    m_state->defId = nID;
    m_state->defIdSet = true;
}

UINT CWnd::GetDefID() const { return m_state->defIdSet ? m_state->defId : 0; }

// Handles the few messages listed and answers 0 to the rest. For WM_COMMAND the low word of wParam
// is the control id and the high word the code, so 0x030003E9 means id 1001 with EN_CHANGE; 0 is
// returned when a handler took it and 1 otherwise.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_COMMAND: {
            bool handled = false;
            Guarded([&] { handled = OnCmdMsg(LOWORD(wParam), MsgKind::Control, HIWORD(wParam), nullptr); });
            return handled ? 0 : 1;
        }
        case WM_CLOSE:
            if (QWidget* w = W(this)) w->close();
            return 0;
        case DM_SETDEFID:
            SetDefID(static_cast<UINT>(wParam));
            return TRUE;
        case DM_GETDEFID:
            // The high word marks that a default exists and the low word is its id. A stored id of
            // 0 is answered like no default at all.
            return m_state->defIdSet && m_state->defId ? static_cast<LRESULT>((DC_HASDEFID << 16) | m_state->defId) : 0;
        case BM_SETSTYLE:
            if (IsKindOf(RUNTIME_CLASS(CButton))) static_cast<CButton*>(this)->SetButtonStyle(static_cast<UINT>(wParam));
            return 0;
        default:
            return 0;
    }
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// OnDestroy runs while the widget and controls still exist, so it can read them. PostNcDestroy
// comes last because an override may delete the object; no member may be touched after it. Returns
// FALSE when there is no window.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd && !(m_state && m_state->widget)) return FALSE;
    OnDestroy();
    DestroyWindowOf(this);
    PostNcDestroy();
    return TRUE;
}

// ---- controls ----

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

void CEdit::SetSel(int nStart, int nEnd) {
    if (auto* e = qobject_cast<QLineEdit*>(W(this))) {
        // 0 and -1 select the whole text and a start of -1 selects nothing. Otherwise the end
        // position becomes a length: 2 and 5 select three characters from position 2.
        if (nStart == 0 && nEnd == -1) e->selectAll();
        else if (nStart == -1) e->deselect();
        else e->setSelection(nStart, nEnd - nStart);
    }
}

void CEdit::SetLimitText(UINT nMax) {
    // A limit of 0 restores 32767, the usual maximum of a Qt edit field.
    if (auto* e = qobject_cast<QLineEdit*>(W(this))) e->setMaxLength(nMax ? static_cast<int>(nMax) : 32767);
}

void CEdit::SetReadOnly(BOOL bReadOnly) {
    if (auto* e = qobject_cast<QLineEdit*>(W(this))) e->setReadOnly(bReadOnly != FALSE);
}

int CButton::GetCheck() const {
    auto* b = qobject_cast<QAbstractButton*>(W(this));
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// Qt refuses to clear the checked button of an exclusive group, so exclusiveness is lifted for
// that one change. Afterwards the group may have no button checked.
void CButton::SetCheck(int nCheck) {
    auto* b = qobject_cast<QAbstractButton*>(W(this));
    if (!b) return;
    Quiet q(b);
    if (nCheck == BST_UNCHECKED && b->group() && b->group()->exclusive()) {
        b->group()->setExclusive(false);
        b->setChecked(false);
        b->group()->setExclusive(true);
    } else {
        b->setChecked(nCheck != BST_UNCHECKED);
    }
}

UINT CButton::GetButtonStyle() const { return m_state->style & 0xF; }

void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) {
    // The low four bits hold the button kind; the other style bits must survive the change.
    m_state->style = (m_state->style & ~0xFu) | (nStyle & 0xF);
    if (auto* b = qobject_cast<QPushButton*>(W(this))) {
        b->setDefault((nStyle & 0xF) == BS_DEFPUSHBUTTON);
        if (bRedraw) b->update();
    }
}

namespace {
QComboBox* Combo(const CWnd* w) { return qobject_cast<QComboBox*>(W(w)); }

// Qt selects the first item added to an empty box; a list without a selection keeps none, and
// an edit field keeps its text.
void InsertKeepingSelection(QComboBox* c, int index, const QString& text) {
    const QString keep = c->isEditable() ? c->currentText() : QString();
    const int keepIndex = c->currentIndex();
    c->insertItem(index, text);
    // A box that had a selection needs no repair, since Qt moves the index along: with item 2
    // selected, an insertion at 0 leaves the same item selected at 3.
    if (keepIndex < 0) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(keep);
    }
}
}  // namespace

// Adds at the end, or in order when the template gives the box the "sort" flag, which is looked up
// through the owner by control id. The scan passes items that compare equal without case: "ivan"
// added to Ana, Ivan, Petar lands at 2. Callers need the returned index for SetItemData.
int CComboBox::AddString(const TextArg& text) {
    QComboBox* c = Combo(this);
    if (!c) return CB_ERR;
    Quiet q(c);
    int index = c->count();
    if (m_state->kind == "combo" || m_state->kind == "combolist") {
        const auto* tmplOwner = m_state->owner ? m_state->owner->m_state.get() : nullptr;
        const ControlTemplate* ct = tmplOwner && tmplOwner->tmpl ? tmplOwner->tmpl->Find(m_state->ctrlId) : nullptr;
        if (ct && ct->Has("sort")) {
            QString t = ToQt(text);
            index = 0;
            while (index < c->count() && QString::compare(c->itemText(index), t, Qt::CaseInsensitive) <= 0) ++index;
        }
    }
    InsertKeepingSelection(c, index, ToQt(text));
    return index;
}

int CComboBox::InsertString(int nIndex, const TextArg& text) {
    QComboBox* c = Combo(this);
    if (!c) return CB_ERR;
    Quiet q(c);
    // An index out of range, such as -1, appends. The "sort" flag is not consulted here, so the
    // caller decides the place.
    if (nIndex < 0 || nIndex > c->count()) nIndex = c->count();
    InsertKeepingSelection(c, nIndex, ToQt(text));
    return nIndex;
}

int CComboBox::DeleteString(UINT nIndex) {
    QComboBox* c = Combo(this);
    if (!c || static_cast<int>(nIndex) >= c->count()) return CB_ERR;
    Quiet q(c);
    // Deleting the selected item leaves no selection, not its neighbour.
    const bool wasSelected = c->currentIndex() == static_cast<int>(nIndex);
    const QString keep = c->isEditable() ? c->currentText() : QString();
    c->removeItem(static_cast<int>(nIndex));
    if (wasSelected) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(keep);
    }
    return c->count();
}

void CComboBox::ResetContent() {
    QComboBox* c = Combo(this);
    if (!c) return;
    Quiet q(c);
    c->clear();
    if (c->isEditable()) c->setEditText(QString());
}

int CComboBox::GetCount() const { return Combo(this) ? Combo(this)->count() : CB_ERR; }
int CComboBox::GetCurSel() const { return Combo(this) ? Combo(this)->currentIndex() : CB_ERR; }

// An invalid index clears the selection and the edit text and returns CB_ERR. SetCurSel(-1) is
// thus a normal way to select nothing although it answers with the error value.
int CComboBox::SetCurSel(int nSelect) {
    QComboBox* c = Combo(this);
    if (!c) return CB_ERR;
    Quiet q(c);
    if (nSelect < 0 || nSelect >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(QString());
        return CB_ERR;
    }
    c->setCurrentIndex(nSelect);
    return nSelect;
}

void CComboBox::GetLBText(int nIndex, CString& text) const {
    std::string value;
    GetLBText(nIndex, value);
    text = value;
}

void CComboBox::GetLBText(int nIndex, std::string& text) const {
    QComboBox* c = Combo(this);
    text = c && nIndex >= 0 && nIndex < c->count() ? FromQt(c->itemText(nIndex)) : std::string();
}

int CComboBox::GetLBTextLen(int nIndex) const {
    std::string t;
    GetLBText(nIndex, t);
    QComboBox* c = Combo(this);
    // The range is tested again because an empty item and a bad index both give an empty string:
    // the first has length 0, the second CB_ERR.
    return c && nIndex >= 0 && nIndex < c->count() ? static_cast<int>(t.size()) : CB_ERR;
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR data) {
    QComboBox* c = Combo(this);
    if (!c || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    c->setItemData(nIndex, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    QComboBox* c = Combo(this);
    // The error value has the same bits as a stored -1, so a caller that stores -1 cannot tell the
    // two apart.
    if (!c || nIndex < 0 || nIndex >= c->count()) return static_cast<DWORD_PTR>(CB_ERR);
    return static_cast<DWORD_PTR>(c->itemData(nIndex).value<qulonglong>());
}

// Compares whole texts without regard to case, starting after nIndexStart and wrapping round to
// end on it: with four items and start 1 the order is 2, 3, 0, 1. A negative start searches from
// the top. In an empty box the loop does not run, so there is no division by zero.
int CComboBox::FindStringExact(int nIndexStart, const TextArg& text) const {
    QComboBox* c = Combo(this);
    if (!c) return CB_ERR;
    QString t = ToQt(text);
    int n = c->count();
    for (int k = 1; k <= n; ++k) {
        int i = (nIndexStart + k) % n;
        if (nIndexStart < 0) i = k - 1;
        if (QString::compare(c->itemText(i), t, Qt::CaseInsensitive) == 0) return i;
    }
    return CB_ERR;
}

// ---- list control ----

namespace {
QTreeWidget* Tree(const CWnd* w) { return qobject_cast<QTreeWidget*>(W(w)); }

Qt::Alignment AlignOf(int fmt) {
    // The two lowest bits hold the alignment; other format bits are ignored.
    int f = fmt & 3;
    return (f == LVCFMT_RIGHT ? Qt::AlignRight : f == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

std::vector<int>& Formats(CWnd* w) {
    // A bound member and the layer's wrapper share the list's column formats.
    CWnd* g = w->m_state->generic ? w->m_state->generic : w;
    return g->m_state->columnFormats;
}
}  // namespace

// Puts a column at nCol, or at the end if that is out of range. Qt only adds columns at the right,
// so headings are collected, the new one is inserted and the whole header is written again: C
// inserted at 1 into A, B gives A, C, B.
int CListCtrl::InsertColumn(int nCol, const TextArg& heading, int nFormat, int nWidth, int) {
    QTreeWidget* t = Tree(this);
    if (!t) return -1;
    Quiet q(t);
    int count = t->columnCount();
    if (nCol < 0 || nCol > count) nCol = count;
    QTreeWidgetItem* header = t->headerItem();
    std::vector<QString> texts;
    for (int i = 0; i < count; ++i) texts.push_back(header->text(i));
    texts.insert(texts.begin() + nCol, ToQt(heading));
    auto& formats = Formats(this);
    // Brings the list to one format per existing column first, so that the insert position below
    // is valid.
    formats.resize(count, LVCFMT_LEFT);
    formats.insert(formats.begin() + nCol, nFormat);
    t->setColumnCount(count + 1);
    for (int i = 0; i <= count; ++i) {
        header->setText(i, texts[i]);
        header->setTextAlignment(i, AlignOf(formats[i]));
    }
    // Rows move their texts one column on.
    for (int r = 0; r < t->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = t->topLevelItem(r);
        // Goes from right to left so that each text is read before it is overwritten. With three
        // columns and nCol 1, column 2 moves to 3 and 1 to 2, then 1 is emptied. The row's item
        // data is not moved.
        for (int i = count; i > nCol; --i) item->setText(i, item->text(i - 1));
        item->setText(nCol, QString());
    }
    if (nWidth >= 0) t->setColumnWidth(nCol, nWidth);
    return nCol;
}

int CListCtrl::GetColumnCount() const { return Tree(this) ? Tree(this)->columnCount() : 0; }

// Adds a row with its first text and returns where it landed; an index out of range appends. The
// row can be edited only if the list has LVS_EDITLABELS, and its item data starts at 0.
int CListCtrl::InsertItem(int nItem, const TextArg& text) {
    QTreeWidget* t = Tree(this);
    if (!t) return -1;
    Quiet q(t);
    int count = t->topLevelItemCount();
    if (nItem < 0 || nItem > count) nItem = count;
    auto* item = new QTreeWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (m_state->style & LVS_EDITLABELS) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setText(0, ToQt(text));
    auto& formats = Formats(this);
    // Cells take their alignment from the columns present now, so columns should be added before
    // rows.
    for (int i = 0; i < t->columnCount(); ++i)
        item->setTextAlignment(i, AlignOf(i < static_cast<int>(formats.size()) ? formats[i] : LVCFMT_LEFT));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(0));
    t->insertTopLevelItem(nItem, item);
    return nItem;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const TextArg& text) {
    QTreeWidget* t = Tree(this);
    // The column must already exist; texts do not create columns.
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount() || nSubItem < 0 || nSubItem >= t->columnCount())
        return FALSE;
    Quiet q(t);
    t->topLevelItem(nItem)->setText(nSubItem, ToQt(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int nItem, int nSubItem) const {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return std::string();
    return FromQt(t->topLevelItem(nItem)->text(nSubItem));
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data) {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return FALSE;
    Quiet q(t);
    // The value is kept on the row's item, so it stays with the row when SortItems or an insertion
    // moves it.
    t->topLevelItem(nItem)->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return 0;
    return static_cast<DWORD_PTR>(t->topLevelItem(nItem)->data(0, Qt::UserRole).value<qulonglong>());
}

BOOL CListCtrl::DeleteItem(int nItem) {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return FALSE;
    Quiet q(t);
    // Taking the item out passes its ownership to the caller, so it is deleted here. Later rows
    // move up by one, which matters to a loop that deletes by index.
    delete t->takeTopLevelItem(nItem);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    QTreeWidget* t = Tree(this);
    if (!t) return FALSE;
    Quiet q(t);
    t->clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const { return Tree(this) ? Tree(this)->topLevelItemCount() : 0; }

UINT CListCtrl::GetSelectedCount() const {
    QTreeWidget* t = Tree(this);
    return t ? static_cast<UINT>(t->selectedItems().size()) : 0;
}

// Looks for the next row after nItem, so -1 starts at the top. With LVNI_SELECTED unselected rows
// are skipped; other flags have no effect. Returns -1 when no row is left.
int CListCtrl::GetNextItem(int nItem, UINT nFlags) const {
    QTreeWidget* t = Tree(this);
    if (!t) return -1;
    for (int i = std::max(0, nItem + 1); i < t->topLevelItemCount(); ++i) {
        if (!(nFlags & LVNI_SELECTED) || t->topLevelItem(i)->isSelected()) return i;
    }
    return -1;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int first = GetNextItem(-1, LVNI_SELECTED);
    // A position is the row index plus one, so that 0 can mean the end: row 0 is position 1.
    return first < 0 ? 0 : first + 1;
}

// Returns the row held in pos and moves pos to the next selected one. With rows 0 and 3 selected,
// pos 1 returns 0 and becomes 4, then returns 3 and becomes 0. Positions are plain row numbers, so
// deleting rows inside such a loop shifts them.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    int item = static_cast<int>(pos) - 1;
    int next = GetNextItem(item, LVNI_SELECTED);
    pos = next < 0 ? 0 : next + 1;
    return item;
}

// Changes the states named in nMask to the values in nState; row -1 means all rows.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < -1 || nItem >= t->topLevelItemCount()) return FALSE;
    Quiet q(t);
    auto apply = [&](QTreeWidgetItem* item) {
        if (nMask & LVIS_SELECTED) item->setSelected((nState & LVIS_SELECTED) != 0);
        // Focus can be given but not taken away. NoUpdate moves the current row without touching
        // the selection, which has its own bit.
        if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED))
            t->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    };
    if (nItem == -1) {
        for (int i = 0; i < t->topLevelItemCount(); ++i) apply(t->topLevelItem(i));
    } else {
        apply(t->topLevelItem(nItem));
    }
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return 0;
    UINT s = 0;
    if (t->topLevelItem(nItem)->isSelected()) s |= LVIS_SELECTED;
    if (t->currentItem() == t->topLevelItem(nItem)) s |= LVIS_FOCUSED;
    return s & nMask;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL) {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return FALSE;
    t->scrollToItem(t->topLevelItem(nItem));
    return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    // The style is kept on the generic wrapper too, so it survives when the bound member is
    // detached. The new value replaces the old one whole, so a caller adding a bit has to include
    // the present ones.
    CWnd* g = m_state->generic ? m_state->generic : this;
    DWORD old = g->m_state->exStyle;
    g->m_state->exStyle = dwNewStyle;
    m_state->exStyle = dwNewStyle;
    if (QTreeWidget* t = Tree(this)) {
        t->setProperty(kGridProp, (dwNewStyle & LVS_EX_GRIDLINES) != 0);
        t->viewport()->update();
        t->setAllColumnsShowFocus((dwNewStyle & LVS_EX_FULLROWSELECT) != 0);
    }
    return old;
}

DWORD CListCtrl::GetExtendedStyle() const {
    const CWnd* g = m_state->generic ? m_state->generic : this;
    return g->m_state->exStyle;
}

// Sorts by the item data of two rows, not by their indexes, so SetItemData has to be called first.
// Rows that compare equal keep their order. The rows are out of the list while the comparison
// runs, so it must not read them from the control.
BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    QTreeWidget* t = Tree(this);
    if (!t || !pfnCompare) return FALSE;
    Quiet q(t);
    QList<QTreeWidgetItem*> items;
    while (t->topLevelItemCount() > 0) items.append(t->takeTopLevelItem(0));
    auto dataOf = [](QTreeWidgetItem* item) {
        return static_cast<LPARAM>(item->data(0, Qt::UserRole).value<qulonglong>());
    };
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return pfnCompare(dataOf(a), dataOf(b), static_cast<LPARAM>(dwData)) < 0;
    });
    t->addTopLevelItems(items);
    return TRUE;
}

// Opens the editor for the row's label. TRUE means that editing was requested; whether the new
// text stays is decided later through LVN_ENDLABELEDIT.
BOOL CListCtrl::EditLabel(int nItem) {
    QTreeWidget* t = Tree(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount() || !(m_state->style & LVS_EDITLABELS)) return FALSE;
    t->setFocus();
    t->editItem(t->topLevelItem(nItem), 0);
    return TRUE;
}

// ---- menus ----

CMenu::CMenu() : m_state(std::make_unique<MenuState>()) {}

CMenu::~CMenu() {
    // A menu owned by a Qt parent is left to it. The pointer reads null if Qt has deleted the menu
    // already.
    if (m_state->ownsMenu && m_state->menu) delete m_state->menu.data();
}

UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(m_state->items.size()); }

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(m_state->items.size())) return static_cast<UINT>(-1);
    // Separators answer 0 and popups built from a template answer -1, the two values FindItem
    // refuses as commands.
    return m_state->items[nPos].id;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(m_state->items.size())) return nullptr;
    return m_state->items[nPos].sub.get();
}

namespace {
// Finds an item on this level only, by index or by command. Ids 0 and -1 never match as commands,
// since separators and popups carry them; those can be reached by position.
int FindItem(const MenuState& m, UINT nID, UINT nFlags) {
    if (nFlags & MF_BYPOSITION) return nID < m.items.size() ? static_cast<int>(nID) : -1;
    for (size_t i = 0; i < m.items.size(); ++i)
        if (m.items[i].id == nID && nID != 0 && nID != static_cast<UINT>(-1)) return static_cast<int>(i);
    return -1;
}
}  // namespace

// By command, the submenus are searched too, depth first; by position, just this level. Returns
// the former state, or -1 if nothing was found, and that -1 is what makes the recursion go on to
// the next submenu.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    int i = FindItem(*m_state, nIDEnableItem, nEnable);
    if (i < 0) {
        if (nEnable & MF_BYPOSITION) return static_cast<UINT>(-1);
        for (auto& item : m_state->items)
            if (item.sub) {
                UINT r = item.sub->EnableMenuItem(nIDEnableItem, nEnable);
                if (r != static_cast<UINT>(-1)) return r;
            }
        return static_cast<UINT>(-1);
    }
    QAction* a = m_state->items[i].action;
    UINT old = a && !a->isEnabled() ? MF_GRAYED : MF_ENABLED;
    if (a) a->setEnabled(!(nEnable & (MF_GRAYED | MF_DISABLED)));
    return old;
}

// Unlike EnableMenuItem this does not go down into submenus. A separator can be asked for by
// position only.
UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    int i = FindItem(*m_state, nID, nFlags);
    if (i < 0) return static_cast<UINT>(-1);
    const auto& item = m_state->items[i];
    UINT s = 0;
    if (item.id == 0) s |= MF_SEPARATOR;
    if (item.sub) s |= MF_POPUP;
    if (item.action && !item.action->isEnabled()) s |= MF_GRAYED;
    if (item.action && item.action->isChecked()) s |= MF_CHECKED;
    return s;
}

std::string CMenu::GetMenuString(UINT nID, UINT nFlags) const {
    int i = FindItem(*m_state, nID, nFlags);
    if (i < 0 || !m_state->items[i].action) return std::string();
    return FromQt(m_state->items[i].action->text());
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const TextArg& text) {
    MenuState& m = *m_state;
    MenuState::Item item;
    QAction* a = nullptr;
    if (nFlags & MF_SEPARATOR) {
        a = m.menu ? m.menu->addSeparator() : m.bar ? m.bar->addSeparator() : nullptr;
        item.id = 0;
    } else {
        QString t = ToQt(text);
        if (m.menu) a = m.menu->addAction(t);
        else if (m.bar) a = m.bar->addAction(t);
        item.id = nIDNewItem;
        if (a) {
            // The callback is copied when the item is added, so a later change of m.onCommand does
            // not reach existing items.
            auto onCommand = m.onCommand;
            QObject::connect(a, &QAction::triggered, a, [onCommand, nIDNewItem]() {
                if (onCommand) onCommand(nIDNewItem);
            });
            a->setEnabled(!(nFlags & (MF_GRAYED | MF_DISABLED)));
        }
    }
    // With neither a QMenu nor a menu bar behind it nothing is recorded, so the items list stays
    // in step with the Qt actions.
    if (!a) return FALSE;
    item.action = a;
    m.items.push_back(std::move(item));
    return TRUE;
}

namespace mfc {

// Fills a menu from template items, calling itself for popups. Either bar or qmenu must be given;
// submenus always get a QMenu. The callbacks are stored before the first item, because AppendMenu
// reads them.
void BuildMenu(CMenu& menu, const std::vector<MenuItemTemplate>& items, QMenuBar* bar, QMenu* qmenu,
               const std::function<void(UINT)>& onCommand, const std::function<void(CMenu*)>& onPopup) {
    MenuState& m = *menu.m_state;
    m.bar = bar;
    m.menu = qmenu;
    m.onCommand = onCommand;
    m.onPopup = onPopup;
    for (const MenuItemTemplate& it : items) {
        if (it.kind == MenuItemTemplate::Separator) {
            menu.AppendMenu(MF_SEPARATOR);
        } else if (it.kind == MenuItemTemplate::Item) {
            menu.AppendMenu(MF_STRING, it.id, Utf8ToAnsiText(it.text));
        } else {
            QMenu* sub = bar ? bar->addMenu(Utf8ToQt(it.text)) : qmenu->addMenu(Utf8ToQt(it.text));
            MenuState::Item item;
            item.id = static_cast<UINT>(-1);
            item.action = sub->menuAction();
            item.sub = std::make_unique<CMenu>();
            // The submenu lives on the heap, so this pointer stays valid when its item is moved
            // into the list and when the list grows.
            CMenu* subMenu = item.sub.get();
            BuildMenu(*subMenu, it.children, nullptr, sub, onCommand, onPopup);
            // Runs just before the popup appears, which lets the program enable or disable its
            // items by the current state.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [onPopup, subMenu]() {
                if (onPopup) onPopup(subMenu);
            });
            m.items.push_back(std::move(item));
        }
    }
}

}  // namespace mfc
