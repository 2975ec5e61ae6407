// The symbols of the on-screen keys whose label is one character of the
// symbol font: no free font maps those characters to the same shapes, so
// the keys draw each of them themselves, in the label's colour, inside a
// box as tall as 0.7 of the given size with its bottom on the baseline:
//   "4" a right-pointing triangle (play, right arrow)   "<" a square (stop)
//   "7" "8" double triangles (rewind, fast forward)
//   "3" "5" "6" left, up and down arrows
//   "C" "[" up arrows and "D" "\" down arrows ("[" and "\" with a bar: by five)
//   "p" "q" zoom in and out                            "t" cycle arrows
//   "l" "i" expand left and right, "k" "j" contract left and right
//   "u" "v" show and hide controls                     "w" a power symbol
#pragma once

#include "platform/view/View.h"

namespace views {

// Whether `c` is one of the 21 symbol characters.
bool IsButtonSymbol(char c);
// The symbol's width for `size` (0 for a character that is none).
float ButtonSymbolWidth(char c, float size);
// Draws the symbol with its box's left end at `x` and its bottom on
// `baseline`, in the view's high colour; false (nothing drawn) for a
// character that is none.
bool DrawButtonSymbol(platform::view::View *view, char c, float x, float baseline, float size);

}  // namespace views
