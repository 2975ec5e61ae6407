/*
 * Keeps a table of choice texts with an index into it, and turns keys, wheel steps and strip
 * positions into a new index passed to the virtual SetValue. Initialize cuts the choice string
 * into that table and then seats the wheel counter on the starting index. The vari-speed variant
 * shares one process-wide listener among its instances and informs it after the base class has
 * finished.
 */
#include "dialog/ValueField.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "dialog/PanelKey.h"
#include "panel/Buttons.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

const char kEmpty[] = "";

std::atomic<VariSpeedUnits *> gVariSpeedUnits{nullptr};

}  // namespace

ValueField::ValueField(int id, int x, int y, int w, const char *choices, int initial, int editFlag)
    : EditField(id, x, y, w, editFlag), current(initial), choices(choices)
{
    // Name() can then return a valid text even before a choice is added or when the index lies
    // past the last one.
    for (const char *&v : values)
        v = kEmpty;
}

void ValueField::CounterRange() { counter.MinMax(0, count - 1); }

void ValueField::InitValues()
{
    if (!choices)
        return;
    // The copy holds the choice texts the entries point into.
    const size_t length = std::strlen(choices);
    NewText(length + 1);
    std::memcpy(text.get(), choices, length + 1);
    // "&OFF&ON" gives entries at offsets 1 and 5 of the copy; each "&" becomes the terminator of
    // the text before it.
    for (char *p = text.get(); *p; ++p)
        if (*p == '&') {
            *p = 0;
            AddValue(p + 1);
        }
}

void ValueField::ResetValues()
{
    count = 0;
    CounterRange();
}

void ValueField::AddValue(const char *value)
{
    if (count >= kMaxValues) {
        RTXDebug::Printf("ValueField(): TOO MANY VALUES!\n");
        return;
    }
    values[count++] = value ? value : kEmpty;
    CounterRange();
}

void ValueField::Initialize(Dialog *owner)
{
    EditField::Initialize(owner);
    InitValues();
    CounterRange();
    counter.Value(current);
}

void ValueField::SetValue(int index)
{
    // The upper limit goes first: with no choices it yields -1, which the next test raises to 0.
    int clamped = index > count - 1 ? count - 1 : index;
    if (clamped < 0)
        clamped = 0;
    current = clamped;
    // Keeps the wheel counter in step with key and strip changes, so the next turn starts from the
    // shown choice.
    counter.Value(current);
    Show();
    onChange(dialog, index);
}

int ValueField::ButtonPress(unsigned key)
{
    if (const int c = Buttons::IsAscii(key); c != 0) {
        const int wanted = std::toupper(c);
        // From the choice after the current one round to the one before it.
        for (int step = 1; step < count; ++step) {
            // With 4 choices and current 2 this visits 3, 0, 1.
            const int i = (current + step) % count;
            if (std::toupper((unsigned char)values[i][0]) == wanted) {
                SetValue(i);
                break;
            }
        }
        return 0;
    }
    if (key == kUp) {
        if (current < count - 1)
            SetValue(current + 1);
        return 0;
    }
    if (key == kDown) {
        if (current > 0)
            SetValue(current - 1);
        return 0;
    }
    return Field::ButtonPress(key);
}

void ValueField::Wheel(int delta)
{
    counter.Add(delta);
    if (counter.Value() != current)
        SetValue(counter.Value());
}

void ValueField::Strip(unsigned, unsigned position)
{
    const int index = Map::Strip(int(position), 0, count - 1);  // a negative position is the first
    if (index != current)
        SetValue(index);
}

void ValueField::Show() const
{
    // Clears what a longer previous text would leave behind.
    const std::string blanks(size_t(w > 0 ? w : 0), ' ');
    Write(x, blanks.c_str());
    Write(x, Name());
}

std::unique_ptr<char[]> ValueField::Selection() const
{
    if (!choices || current < 0)
        return nullptr;
    const char *p = choices;
    // Searches the caller's string, since the copy has lost its "&" marks; index 1 takes two
    // passes.
    for (int n = 0; n <= current; ++n) {
        p = std::strchr(p, '&');
        if (!p)
            return nullptr;
        ++p;
    }
    const char *end = std::strchr(p, '&');
    const size_t length = end ? size_t(end - p) : std::strlen(p);
    if (length == 0)
        return nullptr;
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), p, length);
    copy[length] = 0;
    return copy;
}

// ---- VariSpeedUnitsField ----

VariSpeedUnitsField::VariSpeedUnitsField(int id, int x, int y, int w, const char *choices, int initial)
    : ValueField(id, x, y, w, choices, initial, 1)
{}

void VariSpeedUnitsField::SetValue(int index)
{
    ValueField::SetValue(index);
    // Value() is already clamped here, unlike the index the change callback received.
    if (VariSpeedUnits *listener = Listener())
        listener->SetUnits(Value());
}

// The pointer is borrowed, so a listener must be removed before it is destroyed.
void VariSpeedUnitsField::Listener(VariSpeedUnits *listener) { gVariSpeedUnits.store(listener); }

VariSpeedUnits *VariSpeedUnitsField::Listener() { return gVariSpeedUnits.load(); }
