/*
 * Turns line-based text descriptions of dialogs, menus, accelerator tables and strings into tables
 * looked up by id. The text is split into tokens per line, then block parsers walk the lines with
 * one shared position, each leaving it just past its own "end". A process-wide store holds the
 * result; lookups lock it and fill it from the embedded resources on first use. Text registered at
 * run time takes the same path into the same store, where a later definition replaces an earlier
 * one with the same id. Malformed text throws UiDataError naming its source and line.
 */
#include "platform/mfc/uidata.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/win/resource.h"

namespace mfc {
namespace {

// tokens and quoted grow together, so quoted[i] tells whether tokens[i] was written in quotes,
// which the token itself no longer shows.
struct Line {
    int number = 0;
    std::vector<std::string> tokens;
    std::vector<bool> quoted;
};

// Builds messages such as "DIALOG 130:5: unterminated text". Being noreturn, it lets a parser end
// in a Fail call without returning a value.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& why) {
    throw UiDataError(source + ":" + std::to_string(line) + ": " + why);
}

// Lines holding only blanks or a comment yield no entry, so each Line returned has at least one
// token and the parsers may read tokens[0] unchecked. Numbering still counts the skipped lines,
// starting at 1.
std::vector<Line> Tokenize(const std::string& text, const std::string& source) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        Line line;
        line.number = number;
        size_t i = 0;
        while (i < raw.size()) {
            char c = raw[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                // Drops the rest of the line; inside quotes a # is ordinary text.
                break;
            } else if (c == '"') {
                std::string tok;
                ++i;
                bool closed = false;
                while (i < raw.size()) {
                    char d = raw[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d == '\\' && i < raw.size()) {
                        char e = raw[i++];
                        if (e == 't') tok += '\t';
                        else if (e == 'n') tok += '\n';
                        else tok += e;
                    } else {
                        tok += d;
                    }
                }
                if (!closed) Fail(source, number, "unterminated text");
                // An empty pair of quotes still counts as a token, which keeps the fields after it
                // in their places.
                line.tokens.push_back(tok);
                line.quoted.push_back(true);
            } else {
                // A bare token ends only at a blank or a #, so ab"c" is one token with its quotes
                // kept.
                size_t start = i;
                while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '#') ++i;
                line.tokens.push_back(raw.substr(start, i - start));
                line.quoted.push_back(false);
            }
        }
        if (!line.tokens.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

int ToInt(const std::string& s, const std::string& source, int line) {
    char* end = nullptr;
    // Base 0 reads the prefix: 0x10 gives 16, and 010 is octal and gives 8.
    long v = std::strtol(s.c_str(), &end, 0);
    // The empty case needs its own test, because strtol would stop at the terminator and let it
    // pass as 0. Trailing characters, as in 12a, fail through *end.
    if (s.empty() || *end != '\0') Fail(source, line, "expected a number, got '" + s + "'");
    return static_cast<int>(v);
}

// "icon": a static picture, its text the id of an ICON resource.
const std::set<std::string> kControlKinds = {"static", "icon",     "edit",      "button",  "defbutton",
                                             "radio",  "checkbox", "combo", "combolist", "listview"};

// Parses one block beginning at lines[pos]; pos ends after its "end".
DialogTemplate ParseDialog(const std::vector<Line>& lines, size_t& pos, const std::string& source) {
    const Line& head = lines[pos];
    if (head.tokens.size() < 2) Fail(source, head.number, "dialog needs an id");
    DialogTemplate dlg;
    dlg.id = static_cast<unsigned>(ToInt(head.tokens[1], source, head.number));
    if (head.tokens.size() > 2) dlg.caption = head.tokens[2];
    for (++pos; pos < lines.size(); ++pos) {
        const Line& l = lines[pos];
        const std::string& key = l.tokens[0];
        if (key == "end") {
            // Steps over "end", so the caller continues at the next block.
            ++pos;
            return dlg;
        } else if (key == "size") {
            if (l.tokens.size() != 3) Fail(source, l.number, "size needs width and height");
            dlg.cx = ToInt(l.tokens[1], source, l.number);
            dlg.cy = ToInt(l.tokens[2], source, l.number);
        } else if (key == "font") {
            if (l.tokens.size() != 3) Fail(source, l.number, "font needs a name and a size");
            dlg.fontName = l.tokens[1];
            dlg.fontSize = ToInt(l.tokens[2], source, l.number);
        } else if (key == "style") {
            // Repeated style lines add up, while a second size or font line overwrites the first.
            dlg.style.insert(l.tokens.begin() + 1, l.tokens.end());
        } else if (key == "control") {
            // Eight tokens are the keyword, kind, id, text, x, y, width and height; whatever
            // follows becomes a flag.
            if (l.tokens.size() < 8) Fail(source, l.number, "control needs kind, id, text and a rectangle");
            ControlTemplate c;
            c.kind = l.tokens[1];
            if (!kControlKinds.count(c.kind)) Fail(source, l.number, "unknown control kind '" + c.kind + "'");
            c.id = ToInt(l.tokens[2], source, l.number);
            // Catches a forgotten text, where the next field would otherwise slide into its place.
            if (!l.quoted[3]) Fail(source, l.number, "control text must be quoted");
            c.text = l.tokens[3];
            c.x = ToInt(l.tokens[4], source, l.number);
            c.y = ToInt(l.tokens[5], source, l.number);
            c.cx = ToInt(l.tokens[6], source, l.number);
            c.cy = ToInt(l.tokens[7], source, l.number);
            c.flags.insert(l.tokens.begin() + 8, l.tokens.end());
            // Controls without an id of their own share -1 and may repeat. The check comes before
            // push_back, so a control is compared only with the earlier ones.
            if (c.id != -1 && dlg.Find(c.id)) Fail(source, l.number, "duplicate control id");
            dlg.controls.push_back(std::move(c));
        } else {
            Fail(source, l.number, "unexpected '" + key + "' in dialog");
        }
    }
    // Names the line that opened the block, since the end of the text would not tell which dialog
    // is unclosed.
    Fail(source, head.number, "dialog without end");
}

// Reads items up to the matching "end" and calls itself for pop-ups, so nesting follows the
// recursion. openedAt is the line of the menu or popup keyword, used when that "end" is absent.
std::vector<MenuItemTemplate> ParseMenuItems(const std::vector<Line>& lines, size_t& pos,
                                             const std::string& source, int openedAt) {
    std::vector<MenuItemTemplate> items;
    for (; pos < lines.size(); ++pos) {
        const Line& l = lines[pos];
        const std::string& key = l.tokens[0];
        MenuItemTemplate item;
        if (key == "end") {
            ++pos;
            return items;
        } else if (key == "separator") {
            item.kind = MenuItemTemplate::Separator;
        } else if (key == "item") {
            if (l.tokens.size() != 3) Fail(source, l.number, "item needs an id and a text");
            item.id = static_cast<unsigned>(ToInt(l.tokens[1], source, l.number));
            item.text = l.tokens[2];
        } else if (key == "popup") {
            if (l.tokens.size() != 2) Fail(source, l.number, "popup needs a text");
            item.kind = MenuItemTemplate::Popup;
            item.text = l.tokens[1];
            ++pos;
            item.children = ParseMenuItems(lines, pos, source, l.number);
            // The nested call has already passed its own "end", and the loop advances once more.
            // With that "end" at 6 the call returns 7; stepping back to 6 makes the loop resume at
            // 7, not 8.
            --pos;
        } else {
            Fail(source, l.number, "unexpected '" + key + "' in menu");
        }
        items.push_back(std::move(item));
    }
    Fail(source, openedAt, "menu without end");
}

// Templates are held by pointer, so an address handed out survives the adding of other ids. It
// ends when its own id is defined again, because the old template is then destroyed.
struct Store {
    std::mutex mutex;
    bool loaded = false;
    std::map<unsigned, std::unique_ptr<DialogTemplate>> dialogs;
    std::map<unsigned, std::unique_ptr<MenuTemplate>> menus;
    std::map<unsigned, std::vector<AccelEntry>> accels;
    std::map<unsigned, std::string> strings;
};

Store& TheStore() {
    static Store store;
    return store;
}

// Stores each block as soon as it is complete, so blocks read before a failure remain in the
// store. Block kinds may be mixed freely in one text.
void ParseInto(Store& store, const std::string& text, const std::string& source) {
    auto lines = Tokenize(text, source);
    size_t pos = 0;
    while (pos < lines.size()) {
        const Line& l = lines[pos];
        const std::string& key = l.tokens[0];
        if (key == "dialog") {
            auto dlg = std::make_unique<DialogTemplate>(ParseDialog(lines, pos, source));
            store.dialogs[dlg->id] = std::move(dlg);
        } else if (key == "menu") {
            if (l.tokens.size() != 2) Fail(source, l.number, "menu needs an id");
            auto menu = std::make_unique<MenuTemplate>();
            menu->id = static_cast<unsigned>(ToInt(l.tokens[1], source, l.number));
            ++pos;
            menu->items = ParseMenuItems(lines, pos, source, l.number);
            store.menus[menu->id] = std::move(menu);
        } else if (key == "accelerators") {
            if (l.tokens.size() != 2) Fail(source, l.number, "accelerators need an id");
            unsigned id = static_cast<unsigned>(ToInt(l.tokens[1], source, l.number));
            std::vector<AccelEntry> entries;
            for (++pos;; ++pos) {
                if (pos >= lines.size()) Fail(source, l.number, "accelerators without end");
                const Line& e = lines[pos];
                // The first token alone decides, so an accelerator entry cannot use "end" as its
                // keys.
                if (e.tokens[0] == "end") break;
                if (e.tokens.size() != 2) Fail(source, e.number, "accelerator needs keys and a command");
                entries.push_back({e.tokens[0], static_cast<unsigned>(ToInt(e.tokens[1], source, e.number))});
            }
            ++pos;
            store.accels[id] = std::move(entries);
        } else if (key == "strings") {
            for (++pos;; ++pos) {
                if (pos >= lines.size()) Fail(source, l.number, "strings without end");
                const Line& e = lines[pos];
                if (e.tokens[0] == "end") break;
                if (e.tokens.size() != 2 || !e.quoted[1]) Fail(source, e.number, "string needs an id and a quoted text");
                // Ids are compared as numbers: 0xE000 and 57344 name the same string, and the
                // later text wins.
                store.strings[static_cast<unsigned>(ToInt(e.tokens[0], source, e.number))] = e.tokens[1];
            }
            ++pos;
        } else {
            Fail(source, l.number, "unexpected '" + key + "'");
        }
    }
}

// Takes the length from the entry, so the data needs no terminating zero.
std::string ResourceText(const win::ResourceEntry* e) {
    return std::string(reinterpret_cast<const char*>(e->data), e->size);
}

// Does not lock; for the shared store the caller must already hold its mutex.
void LoadEmbedded(Store& store) {
    if (store.loaded) return;
    // Set before parsing, so if a resource throws, later calls do not parse again and work with
    // what was stored until then.
    store.loaded = true;
    for (const char* type : {"DIALOG", "MENU", "ACCEL", "STRINGS"}) {
        for (size_t i = 0; i < win::CountResources(type); ++i) {
            const win::ResourceEntry* e = win::ResourceAt(type, i);
            ParseInto(store, ResourceText(e), std::string(type) + " " + std::to_string(e->id));
        }
    }
}

}  // namespace

// Returns the first match, so -1 finds just the first control without an id. The pointer is good
// only until controls changes.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
    for (const auto& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

// Works on a private store and leaves the shared one alone. Results come in ascending id order,
// not text order, and a repeated id appears once, with its last definition.
std::vector<DialogTemplate> ParseDialogs(const std::string& text, const std::string& source) {
    Store store;
    store.loaded = true;
    ParseInto(store, text, source);
    std::vector<DialogTemplate> out;
    for (auto& [id, d] : store.dialogs) out.push_back(*d);
    return out;
}

std::vector<MenuTemplate> ParseMenus(const std::string& text, const std::string& source) {
    Store store;
    store.loaded = true;
    ParseInto(store, text, source);
    std::vector<MenuTemplate> out;
    for (auto& [id, m] : store.menus) out.push_back(*m);
    return out;
}

// Null for an unknown id. The template stays owned by the store, and the lock covers the lookup
// but not the later use of the pointer.
const DialogTemplate* FindDialogTemplate(unsigned id) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadEmbedded(s);
    auto it = s.dialogs.find(id);
    return it == s.dialogs.end() ? nullptr : it->second.get();
}

const MenuTemplate* FindMenuTemplate(unsigned id) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadEmbedded(s);
    auto it = s.menus.find(id);
    return it == s.menus.end() ? nullptr : it->second.get();
}

// Returns a copy; an unknown id and an empty table look the same to the caller.
std::vector<AccelEntry> FindAccelerators(unsigned id) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadEmbedded(s);
    auto it = s.accels.find(id);
    return it == s.accels.end() ? std::vector<AccelEntry>{} : it->second;
}

// When the id is unknown, utf8 keeps its former value.
bool FindStringResource(unsigned id, std::string& utf8) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadEmbedded(s);
    auto it = s.strings.find(id);
    if (it == s.strings.end()) return false;
    utf8 = it->second;
    return true;
}

void RegisterUiData(const std::string& text, const std::string& source) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The embedded data must go in first. Otherwise the first lookup would load it later and
    // overwrite the definitions registered here under the same ids.
    LoadEmbedded(s);
    ParseInto(s, text, source);
}

// A fresh store forces a full parse even when the shared one is already loaded. The result is
// dropped; only the exception for the first malformed line matters.
void ValidateEmbeddedUiData() {
    Store store;
    LoadEmbedded(store);
}

}  // namespace mfc
