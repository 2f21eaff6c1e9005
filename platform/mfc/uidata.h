// Dialog templates, menus, accelerators and strings are data: text resources under
// resources/ui/, embedded through resources/manifest.txt as DIALOG <id>, MENU <id>,
// ACCEL <id> and STRINGS <n>. Texts in the files are UTF-8; this reader keeps them so.
//
//   dialog 145 "Caption"
//     size 186 62                      dialog units
//     font "MS Shell Dlg" 8
//     style popup caption sysmenu modalframe appwindow child visible centered
//     control edit 1001 "" 7 20 172 14 border tabstop autohscroll
//   end
//   menu 128
//     popup "&File"
//       item 57601 "&Open...\tCtrl+O"
//       separator
//     end
//   end
//   accelerators 128
//     "Ctrl+O" 57601
//   end
//   strings
//     101 "&About..."
//   end
//
// Control kinds: static, edit, button, defbutton, radio, checkbox, combo (with edit field),
// combolist (drop-down list), listview. Flags: hidden, disabled, border, tabstop, group,
// autohscroll, password, multiline, readonly, center, right, vcenter, sort, report,
// singlesel, showselalways, editlabels, nosortheader.
#pragma once
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace mfc {

struct ControlTemplate {
    std::string kind;
    int id = -1;
    std::string text;  // UTF-8
    int x = 0, y = 0, cx = 0, cy = 0;
    std::set<std::string> flags;
    bool Has(const char* flag) const { return flags.count(flag) != 0; }
};

struct DialogTemplate {
    unsigned id = 0;
    std::string caption;  // UTF-8
    int cx = 0, cy = 0;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::set<std::string> style;
    std::vector<ControlTemplate> controls;
    bool Has(const char* s) const { return style.count(s) != 0; }
    const ControlTemplate* Find(int id) const;
};

struct MenuItemTemplate {
    enum Kind { Item, Separator, Popup } kind = Item;
    unsigned id = 0;
    std::string text;  // UTF-8
    std::vector<MenuItemTemplate> children;
};

struct MenuTemplate {
    unsigned id = 0;
    std::vector<MenuItemTemplate> items;
};

struct AccelEntry {
    std::string keys;  // "Ctrl+O"
    unsigned command = 0;
};

class UiDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parsed from the given text; `source` names it in errors ("file:line: reason").
std::vector<DialogTemplate> ParseDialogs(const std::string& text, const std::string& source);
std::vector<MenuTemplate> ParseMenus(const std::string& text, const std::string& source);

// Looked up among the embedded resources (and the test registrations); nullptr when missing.
// A damaged resource throws UiDataError.
const DialogTemplate* FindDialogTemplate(unsigned id);
const MenuTemplate* FindMenuTemplate(unsigned id);
std::vector<AccelEntry> FindAccelerators(unsigned id);
// UTF-8 text of a string resource; false when there is none.
bool FindStringResource(unsigned id, std::string& utf8);

// Adds data that is not embedded (tests describe their own screens this way); replaces
// entries with the same id.
void RegisterUiData(const std::string& text, const std::string& source);

// Parses every embedded UI resource; throws on the first damaged one (used by tests).
void ValidateEmbeddedUiData();

}  // namespace mfc
