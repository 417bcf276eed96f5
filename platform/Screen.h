// The screen the program runs on.
#pragma once

#include <QSize>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// Logical dots per inch of the primary screen, rounded; 96 when there is no
// application or no screen.
int ScreenPixelsPerInch();

// Size of the primary screen in logical pixels; empty when there is none.
QSize ScreenSize();

PLOTEK_PUBLIC_END
