// Test screens of the window layer, described as the program's own are.
#pragma once
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"

namespace mfctest {

// These values must equal the ids written in the template text below, which is a string literal
// and cannot refer to them.
constexpr unsigned kProbeDialog = 9001;
constexpr unsigned kNestedDialog = 9002;
constexpr unsigned kProgressWindow = 9003;
constexpr unsigned kClosesAtOnce = 9004;

inline void RegisterTestTemplates() {
    // A static of an inline function is one object for the whole program, so the templates are
    // registered once however many test files and tests call this.
    static bool done = false;
    if (done) return;
    done = true;
    // A control line gives kind, id, text, position, size and flags. The list tests rely on 1006
    // having editlabels and singlesel.
    mfc::RegisterUiData(R"(
dialog 9001 "Проба"
  size 220 150
  style popup caption sysmenu modalframe
  control static 1000 "Етикет" 7 7 100 8
  control edit 1001 "" 7 20 100 12 border tabstop
  control edit 1002 "" 7 35 100 12 border tabstop password
  control combo 1003 "" 7 50 100 60 tabstop
  control combolist 1004 "" 7 65 100 60 tabstop
  control button 1005 "Действие" 120 20 60 14 tabstop
  control defbutton 1 "OK" 120 50 60 14 hidden
  control listview 1006 "" 7 82 200 40 report singlesel editlabels nosortheader border tabstop
  control radio 1007 "От" 120 65 40 10 group tabstop
  control radio 1008 "За целия период" 120 75 90 10
  control button 1009 "Изключен" 120 130 60 14 disabled
end
dialog 9002 "Вложен"
  size 120 50
  style popup caption sysmenu modalframe
  control edit 1001 "" 7 7 100 12 border tabstop
  control defbutton 1 "OK" 60 30 50 14 tabstop
end
dialog 9003 ""
  size 198 66
  style popup visible centered modalframe
end
dialog 9004 "Затваря се"
  size 100 40
  style popup caption sysmenu
end
)",
                       "test templates");
}

}  // namespace mfctest
