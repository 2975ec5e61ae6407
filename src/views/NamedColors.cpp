#include "views/NamedColors.h"

namespace views {

namespace {
rgb_color lcdGreen;     // written by InitNamedColors only
rgb_color calibPurple;  // written by InitNamedColors only
}  // namespace

const rgb_color &LCDGreen = lcdGreen;
const rgb_color &CalibPurple = calibPurple;

void InitNamedColors()
{
    lcdGreen = NGreen;
    calibPurple = KqPurple;
}

}  // namespace views
