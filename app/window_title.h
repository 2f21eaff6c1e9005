// The main window's title: the program's name and, while a session is open, its database.
// Whatever opens, renames or closes the session sets it again.
#pragma once
#include <string>

// "Програмен продукт Тавик Про", with " - " and the session's database while one is open (ANSI).
std::string SessionTitle();
// Puts SessionTitle() on the main window, when there is one.
void ShowSessionInTitle();
