/*
 * Turns key names into the lists of key codes that the light and key tests step through. Append
 * and Keys expand short runs of names through Buttons::ButtonValue, and each model's accessor
 * keeps its result in a function-local static, so the names are looked up on the first call and
 * later calls return the same table. The key tables are pieced together from shared blocks, the
 * keypad and two letter groups, with the model's own runs between them. LedTables and ButtonTable
 * then choose between the models.
 */
#include "panel/QuelTables.h"

#include <string>

#include "panel/Buttons.h"
#include "settings/Options.h"

namespace quel {

namespace {

// One run of keys by name: `prefix` alone (last < first), or `prefix`
// followed by each number first .. last ("TRACK " 1 .. 24, "SEG A" 0 .. 6).
struct Run {
    const char *prefix;
    // These defaults put last below first, which marks a single key without a number, so {"SAFE"}
    // needs no bounds. A numbered run must give both bounds.
    int first = 1;
    int last = 0;
};

// Adds codes at the end of the table in the order the runs are written, so that order is the order
// of the test. {"TRACK ", 9, 16} adds eight codes and {"SAFE"} adds one.
void Append(KeyTable &codes, std::initializer_list<Run> runs)
{
    for (const Run &run : runs) {
        if (run.last < run.first) {
            codes.push_back(Buttons::ButtonValue(run.prefix));
            continue;
        }
        // Both bounds are included: SEG A with 0 and 6 gives seven keys, SEG A0 to SEG A6. The
        // number follows the prefix directly, so a name with a blank before its number carries
        // that blank in the prefix, as "TRACK " does.
        for (int n = run.first; n <= run.last; ++n)
            codes.push_back(Buttons::ButtonValue((std::string(run.prefix) + std::to_string(n)).c_str()));
    }
}

KeyTable Keys(std::initializer_list<Run> runs)
{
    KeyTable codes;
    Append(codes, runs);
    return codes;
}

// Both models' key tables take in these blocks, so a change here alters the two of them. They add
// 20 keys here, 10 in kLetters2 and 20 in kKeypad.
const Run kLetters1[] = {{"Q"},         {"W"}, {"E"}, {"R"}, {"T"}, {"Y"}, {"U"}, {"I"}, {"O"}, {"P"},
                         {"BACKSPACE"}, {"A"}, {"S"}, {"D"}, {"F"}, {"G"}, {"H"}, {"J"}, {"K"}, {"L"}};
// Separate from kLetters1 because the second model's table puts ENTER (2) between the two.
const Run kLetters2[] = {{"Z"}, {"X"}, {"C"}, {"V"}, {"B"}, {"N"}, {"M"}, {"#"}, {"&"}, {"SPACE"}};
const Run kKeypad[] = {{"7"},          {"8"},     {"9"},    {"-"},  {"4"},         {"5"},    {"6"},
                       {"+"},          {"1"},     {"2"},    {"3"},  {"MENU/PREV"}, {"0"},    {"ENTER TIME"},
                       {"RECALL LOC"}, {"ENTER"}, {"LEFT"}, {"UP"}, {"DOWN"},      {"RIGHT"}};

// An initializer list cannot be made from an array, so each run is wrapped in a list of its own
// for Append. The end pointer is one past the last run, and an empty range adds nothing.
void AppendAll(KeyTable &codes, const Run *first, const Run *last)
{
    for (const Run *r = first; r != last; ++r)
        Append(codes, {*r});
}

}  // namespace

const LightRows &M_QuelI_LEDTables()
{
    // The rows hold 9, 9, 9, 5, 4, 7 and 14 lights. The language runs this initialiser once, even
    // when two tasks make the first call together.
    static const LightRows rows = {
        Keys({{"TRACK ", 1, 8}, {"SAFE"}}),
        Keys({{"TRACK ", 9, 16}, {"TRACK SOLO"}}),
        Keys({{"TRACK ", 17, 24}, {"AUTO INPUT"}}),
        Keys({{"TC CAP"}, {"VARISPEED"}, {"SYNC"}, {"SHIFT"}, {"CHASE"}}),
        Keys({{"AUTO PLAY"}, {"AUTO PUNCH"}, {"CYCLE"}, {"PREROLL"}}),
        Keys({{"REWIND"}, {"FASTFWD"}, {"PLAY"}, {"STOP"}, {"RECORD"}, {"JOG"}, {"SHUTTLE"}}),
        Keys({{"SEG A", 0, 6}, {"SEG B", 0, 6}}),
    };
    return rows;
}

const LightRows &M_QuelII_LEDTables()
{
    // The rows hold 24, 24, 9, 9, 9, 8, 5, 4, 7 and 14 lights.
    static const LightRows rows = {
        Keys({{"TRACK ", 1, 24}}),
        Keys({{"TRACK ", 25, 48}}),
        Keys({{"MACRO ", 1, 8}, {"SAFE"}}),
        Keys({{"BACKUP"},
              {"RESTORE"},
              {"FILE EXPORT"},
              {"FILE IMPORT"},
              {"MOUNT"},
              {"TK ARM 49-96"},
              {"MVLINK"},
              {"MVLINK SOLO"},
              {"TRACK SOLO"}}),
        Keys({{"GOTO PROJ"},
              {"NEW PROJ"},
              {"COPY PROJ"},
              {"DEL PROJ"},
              {"NAME PROJ"},
              {"NAME TRACK"},
              {"PROJ NOTES"},
              {"HELP"},
              {"AUTO INPUT"}}),
        Keys({{"HORZ ZOOM IN"},
              {"HORZ ZOOM OUT"},
              {"VERT ZOOM IN"},
              {"VERT ZOOM OUT"},
              {"SCROLL UP"},
              {"SCROLL DOWN"},
              {"ZOOM SOLO"},
              {"SHIFT (2)"}}),
        Keys({{"TC CAP"}, {"VARISPEED"}, {"SYNC"}, {"SHIFT"}, {"CHASE"}}),
        Keys({{"AUTO PLAY"}, {"AUTO PUNCH"}, {"CYCLE"}, {"PREROLL"}}),
        Keys({{"REWIND"}, {"FASTFWD"}, {"PLAY"}, {"STOP"}, {"RECORD"}, {"JOG"}, {"MARK SYNC"}}),
        Keys({{"SEG A", 0, 6}, {"SEG B", 0, 6}}),
    };
    return rows;
}

const KeyTable &M_QuelIButtonTable()
{
    // Building inside a lambda lets the table grow in several steps and still be const and made
    // once. The total of 111 is 40 keys here (24 tracks and 16 others), then 20, 12, 20, 10 and 9.
    static const KeyTable table = [] {
        KeyTable codes = Keys({{"TRACK ", 1, 24},
                               {"SAFE"},
                               {"TRACK SOLO"},
                               {"AUTO INPUT"},
                               {"FOOT 1 (PUNCH IN)"},
                               {"FOOT 2 (LAST LOC)"},
                               {"FOOT 3 (PLAY/STOP)"},
                               {"UNDO"},
                               {"VARISPEED"},
                               {"GOTO PROJ"},
                               {"SYNC"},
                               {"SHIFT"},
                               {"CANCEL"},
                               {"MARK LOC"},
                               {"EDIT LOC"},
                               {"CHASE"},
                               {"DIG IN"}});
        AppendAll(codes, std::begin(kKeypad), std::end(kKeypad));
        Append(codes, {{"AUTO PLAY"},
                       {"AUTO PUNCH"},
                       {"CYCLE"},
                       {"PREROLL"},
                       {"MODIFY EDIT"},
                       {"ERASE"},
                       {"SLIDE"},
                       {"LOOP"},
                       {"CUT"},
                       {"COPY"},
                       {"PASTE"},
                       {"MOVE"}});
        AppendAll(codes, std::begin(kLetters1), std::end(kLetters1));
        AppendAll(codes, std::begin(kLetters2), std::end(kLetters2));
        Append(
            codes,
            {{"REWIND"}, {"FASTFWD"}, {"PLAY"}, {"STOP"}, {"RECORD"}, {"JOG"}, {"SHUTTLE"}, {"MARK IN"}, {"MARK OUT"}});
        return codes;
    }();
    return table;
}

const KeyTable &M_QuelIIButtonTable()
{
    // The total of 168 is 93 keys in the first list (48 tracks, 8 macros and 37 others), then 20,
    // 12, 20, 1, 10 and 12.
    static const KeyTable table = [] {
        KeyTable codes =
            Keys({{"TRACK ", 1, 48}, {"MACRO ", 1, 8},  {"BACKUP"},       {"RESTORE"},      {"FILE EXPORT"},
                  {"FILE IMPORT"},   {"MOUNT"},         {"TK ARM 49-96"}, {"MVLINK"},       {"MVLINK SOLO"},
                  {"GOTO PROJ"},     {"NEW PROJ"},      {"COPY PROJ"},    {"DEL PROJ"},     {"NAME PROJ"},
                  {"NAME TRACK"},    {"PROJ NOTES"},    {"HELP"},         {"HORZ ZOOM IN"}, {"HORZ ZOOM OUT"},
                  {"VERT ZOOM IN"},  {"VERT ZOOM OUT"}, {"SCROLL UP"},    {"SCROLL DOWN"},  {"ZOOM SOLO"},
                  {"SHIFT (2)"},     {"SAFE"},          {"TRACK SOLO"},   {"AUTO INPUT"},   {"TC CAP"},
                  {"VARISPEED"},     {"DIG IN"},        {"SYNC"},         {"SHIFT"},        {"CANCEL"},
                  {"MARK LOC"},      {"EDIT LOC"},      {"CHASE"},        {"UNDO"}});
        AppendAll(codes, std::begin(kKeypad), std::end(kKeypad));
        // Follows the first model's block place by place, except that MOVE stands for SLIDE, CLIP
        // EXPORT for CUT and GAIN/FADE for MOVE.
        Append(codes, {{"AUTO PLAY"},
                       {"AUTO PUNCH"},
                       {"CYCLE"},
                       {"PREROLL"},
                       {"MODIFY EDIT"},
                       {"ERASE"},
                       {"MOVE"},
                       {"LOOP"},
                       {"CLIP EXPORT"},
                       {"COPY"},
                       {"PASTE"},
                       {"GAIN/FADE"}});
        AppendAll(codes, std::begin(kLetters1), std::end(kLetters1));
        Append(codes, {{"ENTER (2)"}});
        AppendAll(codes, std::begin(kLetters2), std::end(kLetters2));
        Append(codes, {{"REWIND"},
                       {"FASTFWD"},
                       {"PLAY"},
                       {"STOP"},
                       {"RECORD"},
                       {"JOG"},
                       {"MARK SYNC"},
                       {"MARK IN"},
                       {"MARK OUT"},
                       {"FOOT 1 (PUNCH IN)"},
                       {"FOOT 2 (LAST LOC)"},
                       {"FOOT 3 (PLAY/STOP)"}});
        return codes;
    }();
    return table;
}

// The flag is read on each call and the choice is not kept, so a reference taken before the flag
// changes still names the former model's table.
const LightRows &LedTables() { return MORVA_veroZadirFlag ? M_QuelII_LEDTables() : M_QuelI_LEDTables(); }
const KeyTable &ButtonTable() { return MORVA_veroZadirFlag ? M_QuelIIButtonTable() : M_QuelIButtonTable(); }

}  // namespace quel
