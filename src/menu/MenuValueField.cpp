/*
 * Keeps an index into a row of text pointers and redraws its LCD line when the index is set. Keys,
 * wheel and strip each work out a target and hand it to SetValue, which clamps, stores and draws
 * it; constructing the field or adding texts draws nothing.
 */
#include "menu/MenuValueField.h"

#include <algorithm>
#include <string>

#include "dialog/PanelKey.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

// The initial index is stored unclamped because no texts exist yet; Name() gives "" until enough
// are added.
MenuValueField::MenuValueField(int column, int line, int w, int initial)
    : x(column), y(line), width(w), current(initial)
{}

void MenuValueField::AddValue(const char *text)
{
    if (count >= kMaxValues) {
        RTXDebug::Printf("ValueField(): TOO MANY VALUES!\n");
        return;
    }
    values[count++] = text ? text : "";
}

const char *MenuValueField::Name() const { return current >= 0 && current < count ? values[current] : ""; }

void MenuValueField::SetValue(int index)
{
    current = count > 0 ? std::clamp(index, 0, count - 1) : 0;
    Show();
}

int MenuValueField::ButtonPress(unsigned key)
{
    if (key == panelkey::kUp && current < count - 1)
        SetValue(current + 1);
    else if (key == panelkey::kDown && current > 0)
        SetValue(current - 1);
    return 0;
}

void MenuValueField::Wheel(int delta)
{
    // std::clamp needs a high bound not below the low one, hence the max for an empty field.
    const long target = std::clamp<long>(long(current) + delta, 0, std::max(count - 1, 0));
    if (target != current)
        SetValue(int(target));
}

// Position 0 .. 127 spread evenly over the texts: index = count * position / 128.
void MenuValueField::Strip(unsigned, unsigned position)
{
    const int clamped = int(std::min(position, 127u));
    // With 4 texts, position 31 gives 124 / 128 = 0, 32 gives 1 and 127 gives 508 / 128 = 3, so
    // the index stays below count.
    const int index = count * clamped / 128;
    if (index != current)
        SetValue(index);
}

void MenuValueField::Show() const
{
    Display *display = theDisplay;
    if (!display)
        return;
    LCD *lcd = display->Lcd();
    // Without the blanks, a shorter text would leave the tail of a longer one standing.
    lcd->WriteString(x, y, std::string(size_t(width), ' ').c_str(), 0);
    lcd->WriteString(x, y, std::string(Name()).substr(0, size_t(width)).c_str(), 1);
}
