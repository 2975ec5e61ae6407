#include "views/LeastPanels.h"

#include <algorithm>

#include "platform/view/ViewTypes.h"
#include "views/NamedColors.h"

namespace views {

namespace {
constexpr Rect kPlaceholder{0, 0, 99, 99};
}

HorizontalZoom *gHorizontalZoom = nullptr;
VerticalZoom *gVerticalZoom = nullptr;

LeastPanel::LeastPanel(const std::string &name) : BitmapView(nullptr, kPlaceholder, name) {}

LeastBevelPanel::LeastBevelPanel(const std::string &name, int bevel)
    : BevelBitmapView(nullptr, kPlaceholder, name, bevel, NBlack, nullptr)
{}

std::atomic<int> LabelStatusControls::size{15};
std::atomic<uint32_t> LabelStatusControls::colour{platform::view::WordOf(NBlack)};

void LabelStatusControls::SetControlSize(int s) { size = s; }
int LabelStatusControls::ControlSize() { return size; }
void LabelStatusControls::LabelColor(rgb_color c) { colour = platform::view::WordOf(c); }
rgb_color LabelStatusControls::LabelColor() { return platform::view::ColorOf(colour); }

int HorizontalZoom::Level(int wanted)
{
    level = std::clamp(wanted, 0, maxLevel.load());
    return level;
}

}  // namespace views
