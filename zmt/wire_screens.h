// The screens of the program, from the libraries above the shell, registered with it.
#pragma once
#include "app/screens.h"

void WireScreens(ScreenRegistry& screens);
