/*
 * Both constructors pass a null first argument and the same placeholder frame to their bases; the
 * bevelled one adds its bevel and black.
 */
#include "views/LeastPanels.h"

#include <algorithm>

#include "platform/view/ViewTypes.h"
#include "views/NamedColors.h"

namespace views {

namespace {
constexpr Rect kPlaceholder{0, 0, 99, 99};
}

LeastPanel::LeastPanel(const std::string &name) : BitmapView(nullptr, kPlaceholder, name) {}

LeastBevelPanel::LeastBevelPanel(const std::string &name, int bevel)
    : BevelBitmapView(nullptr, kPlaceholder, name, bevel, NBlack, nullptr)
{}

}  // namespace views
