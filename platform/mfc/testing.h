// Test hooks of the window layer: message boxes go to a recording sink, modal dialogs and
// file dialogs are answered by drivers, and user actions are simulated on the real widgets,
// so whole flows run headless (QT_QPA_PLATFORM=offscreen). Texts here are UTF-8.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"

namespace mfc::testing {

// Creates the Qt application object once (offscreen unless a platform is set).
void EnsureApplication();

struct MessageBoxRecord {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    UINT type = 0;
    CWnd* parent = nullptr;  // the window the box is centred on
    UINT Icon() const { return type & MB_ICONMASK; }
    UINT Buttons() const { return type & MB_TYPEMASK; }
};

struct FileDialogRequest {
    bool open = true;
    std::string defExt, fileName, filter;  // UTF-8
    DWORD flags = 0;
};

// While a scope lives, every message box is recorded and answered, every modal dialog
// needs a driver (one without is recorded in UnexpectedDialogs and returns -1), and file
// dialogs are answered by the file-dialog driver (cancelled without one).
class UiTestScope {
public:
    UiTestScope();
    ~UiTestScope();
    UiTestScope(const UiTestScope&) = delete;
    UiTestScope& operator=(const UiTestScope&) = delete;

    const std::vector<MessageBoxRecord>& MessageBoxes() const;
    // Answer for the next boxes in turn; afterwards the first button (IDOK or IDYES).
    void QueueAnswers(std::vector<int> answers);
    // Runs inside the dialog's modal loop after OnInitDialog; it must end the dialog.
    void SetDialogDriver(unsigned templateId, std::function<void(CDialog&)> driver);
    // nullopt cancels; a path is returned as chosen.
    void SetFileDialogDriver(std::function<std::optional<std::string>(const FileDialogRequest&)> driver);
    const std::vector<FileDialogRequest>& FileDialogs() const;
    const std::vector<unsigned>& UnexpectedDialogs() const;
    // Dialogs whose driver returned with the dialog still open (ended with -1).
    const std::vector<unsigned>& DialogsLeftOpen() const;
    int Beeps() const;
};

// User actions: they notify as a user's would.
void Click(CWnd& owner, int id);
void TypeText(CWnd& owner, int id, const std::string& utf8);  // replaces the field's text
void ChooseItem(CWnd& owner, int id, int index);              // combo box selection
void PressEnter(CWnd& window);                                 // at the focused control
void PressEscape(CWnd& window);
void CloseBox(CWnd& window);
void FocusControl(CWnd& owner, int id);
void DoubleClickItem(CWnd& owner, int listId, int item);
void SelectListItem(CWnd& owner, int listId, int item);
// Edits the label of a row as a user would: typed characters pass PreTranslateMessage;
// commit with Enter or cancel with Escape.
void EditLabel(CWnd& owner, int listId, int item, const std::string& utf8, bool commit);
void InvokeSystemMenuItem(CWnd& window, UINT id);

// Reading the screen.
std::string TextOf(CWnd& owner, int id);
std::string TextOf(CWnd& window);
std::string PaintedText(CWnd& window);
bool IsVisible(CWnd& owner, int id);
bool IsEnabled(CWnd& owner, int id);
int FocusedControlId(CWnd& owner);
bool IsPasswordField(CWnd& owner, int id);
std::vector<std::string> ComboItems(CWnd& owner, int id);
std::vector<std::string> ListHeadings(CWnd& owner, int id);
// Texts of all static controls of a dialog or form, ids or not, in template order.
std::vector<std::string> StaticTexts(CWnd& owner);
// The ICON resources a dialog shows in its picture controls (drawn, not empty).
std::vector<unsigned> IconsShown(CWnd& owner);

// The menu of a frame: its item texts in order (pop-ups as "text>" followed by their items
// and "<"); whether an item is enabled after the frame's update of its pop-up.
std::vector<std::string> MenuLayout(CFrameWnd& frame);
bool IsMenuItemEnabled(CFrameWnd& frame, UINT id);
bool MenuItemExists(CFrameWnd& frame, UINT id);
// Runs a command's update without a menu item and tells the result.
bool QueryCommandEnabled(CFrameWnd& frame, UINT id);
// Sends a command as the menu would.
void SendCommand(CFrameWnd& frame, UINT id);

int WaitCursorDepth();

// The application's main window goes, with its screens, and what Qt deletes later is deleted.
void DestroyMainWindow();

// Pixels of the chosen row of a list as drawn: in each cell (its edges left out), the pixels
// that stand out from the cell's own background, i.e. its text. Counted as the list shows the
// row now (`chosen`) and with the row drawn unselected (`plain`); -1 without a chosen row.
struct RowInk {
    int chosen = -1;
    int plain = -1;
};
RowInk ChosenRowInk(CWnd& owner, int listId);
// Gives the window that holds a control the activation and the control the focus, or takes
// the activation away from that window (another window of the program gets it).
void ActivateWithFocus(CWnd& owner, int id);
void DeactivateWindowOf(CWnd& owner);

// Rectangles in screen pixels; right and bottom are exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(const PixelRect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
std::string Describe(const PixelRect& r);
// A window's outer rectangle (frame and caption included as far as the platform draws them).
PixelRect WindowRect(CWnd& window);
// The part of an MDI frame that shows its child frames, and the part its scroll bars can bring
// into view (the same while nothing reaches beyond it).
PixelRect MdiClientRect(CMDIFrameWnd& frame);
PixelRect MdiScrollableRect(CMDIFrameWnd& frame);
// The work area of the screen the window is on.
PixelRect ScreenWorkArea(CWnd& window);
// A message box built as the program builds it (text UTF-8), shown without waiting for an
// answer, then closed: where its window, its buttons and the screen's work area are, and whether
// its whole text can be read (shown whole inside the box, or in a text area that scrolls down to
// its last line).
struct ShownMessageBox {
    PixelRect window, workArea;
    std::vector<PixelRect> buttons;
    bool scrolls = false;            // the text is in a scrolling area
    bool wholeText = false;          // the text held is the text given
    bool lastLineReachable = false;  // its end is inside the box, or scrolls into view
};
ShownMessageBox ShowMessageBox(const std::string& utf8Text, UINT type, CWnd* owner = nullptr);
// A shown top-level window made from that dialog template (a modeless one, say), or null.
CWnd* ShownWindowOf(unsigned templateId);

// Renders the window (and, for a frame, its menu bar and the given pop-ups) into a PNG.
bool SaveScreenshot(CWnd& window, const std::string& path);
bool SaveMenuScreenshot(CFrameWnd& frame, int popupIndex, const std::string& path);

}  // namespace mfc::testing
