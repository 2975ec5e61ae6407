// DialogManager's slice that builds the button filter chain and the
// keypad's character table.
#include "dialog/ButtonFilter.h"
#include "dialog/DialogManager.h"
#include "settings/Options.h"

namespace {

struct KeyPair {
    unsigned from, to;
};

// "MENU/ESC (FP)" held: "MARK LOC" -> "AUTO PUNCH", "AUTO INPUT" ->
// "CYCLE", "RECALL LOC" -> "EDIT LOC", "EXT SYNC (FP)" -> "AUTO PLAY",
// "VARISPEED" -> "UNDO".
constexpr KeyPair kModifierPairs[] = {{64, 69}, {65, 70}, {66, 71}, {67, 72}, {68, 73}};

// "SHIFT" latched, with the remote-unit key translation switch set.
constexpr KeyPair kLatchPairsVeroZadir[] = {
    {395, 403}, {396, 404}, {397, 405}, {398, 406},  // "MACRO n" -> "RECORD MACRO n"
    {399, 407}, {400, 408}, {401, 409}, {402, 410},  //
    {394, 444},                                      // "MOUNT" -> "UNMOUNT"
    {432, 521},                                      // "MVLINK" -> "MCH CTL"
    {522, 523},                                      // "HELP" -> "FIND"
    {82, 83},                                        // "SAFE" -> "REC CLEAR"
    {429, 430},                                      // "TC CAP" -> "CALC"
    {92, 519},                                       // "DIG IN" -> "ROUTE"
    {98, 96},                                        // "SYNC" -> "OFFSET"
    {94, 520},                                       // "CHASE" -> "TC PREF"
    {73, 428},                                       // "UNDO" -> "REDO"
    {75, 390},                                       // "ERASE" -> "INSERT SPACE"
    {81, 76},                                        // "MOVE" -> "SLIDE"
    {77, 445},                                       // "LOOP" -> "REVERSE"
    {489, 491},                                      // "CLIP EXPORT" -> "CLIP IMPORT"
    {79, 78},                                        // "COPY" -> "CUT"
    {80, 95},                                        // "PASTE" -> "LISTEN"
    {517, 518},                                      // "GAIN/FADE" -> "PITCH"
    {151, 150},                                      // "JOG" -> "SHUTTLE"
    {88, 89},                                        // "MARK SYNC" -> "MARK SYNC TRIGGER"
};

// "SHIFT" latched, with the switch clear.
constexpr KeyPair kLatchPairsPlain[] = {
    {98, 96},   // "SYNC" -> "OFFSET"
    {80, 95},   // "PASTE" -> "LISTEN"
    {91, 93},   // "GOTO PROJ" -> "BACKUP"
    {82, 83},   // "SAFE" -> "REC CLEAR"
    {73, 428},  // "UNDO" -> "REDO"
};

template <class Filter, size_t N>
void AddPairs(Filter *filter, const KeyPair (&pairs)[N])
{
    for (const KeyPair &p : pairs)
        filter->AddTranslate(p.from, p.to);
}

}  // namespace

// Any filters in the slots are deleted; then the chain is built in its
// order, each filter into the first free slot.
void DialogManager::ClearFilters()
{
    for (ButtonFilter *&slot : filters) {
        delete slot;
        slot = nullptr;
    }
}

void DialogManager::InitFilters()
{
    ClearFilters();
    AddFilter(new GroupButtonFilter(149, 1, 12, 13));
    AddFilter(new GroupButtonFilter(149, 78, 81, 74));
    auto *modifier = new ModifierButtonFilter(61);
    AddPairs(modifier, kModifierPairs);
    AddFilter(modifier);
    auto *latch = new LatchedButtonFilter(103);
    if (MORVA_veroZadirFlag)
        AddPairs(latch, kLatchPairsVeroZadir);
    else
        AddPairs(latch, kLatchPairsPlain);
    AddFilter(latch);
    AddFilter(new OptionButtonFilter);
}

const int *DialogManager::CharTable()
{
    static const struct Table {
        int chars[kKeyCodes];
        Table() { InitQuelIIButtonToChar(chars); }
    } table;
    return table.chars;
}

int DialogManager::CharOf(unsigned key) { return key < kKeyCodes ? CharTable()[key] : 0; }
