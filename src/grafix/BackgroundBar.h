// The background-task bar while no main page view shows it: until a page
// view takes the bar over, the facade keeps its shown flag, two lines and
// percentage itself (its queries read back what was set) and logs each
// change of a line.
#pragma once

#include <string>

namespace grafix {

// The bar's line (0 or 1) as last set without a page view ("" before any).
std::string BackgroundTaskLine(int line);
// Hidden, empty and at 0: a new facade starts with it so.
void ResetBackgroundBar();

}  // namespace grafix
