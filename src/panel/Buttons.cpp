/*
 * Translates button codes into names, ASCII characters and repeat flags, and names back into
 * codes. The lookups share one set of tables indexed by code, which the Tables constructor builds
 * once from the lists below and nothing changes afterwards. A code of kCodes or more is never used
 * as an index: it gets the unknown name, 0 or false.
 */
#include "panel/Buttons.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char *const kUnknown = "?UNKNOWN?";

struct Named {
    uint32_t code;
    const char *name;
};

// The named codes outside the numbered series.
const Named kNames[] = {
    {0, "NULL"},
    {49, "PLAY"},
    {50, "REV-PLAY"},
    {51, "RECORD"},
    {52, "STOP"},
    {53, "REWIND"},
    {54, "FASTFWD"},
    {55, "PLAY (FP)"},
    {56, "REV-PLAY (FP)"},
    {57, "RECORD (FP)"},
    {58, "STOP (FP)"},
    {59, "REWIND (FP)"},
    {60, "FASTFWD (FP)"},
    {61, "MENU/ESC (FP)"},
    {62, "UP"},
    {63, "DOWN"},
    {64, "MARK LOC"},
    {65, "AUTO INPUT"},
    {66, "RECALL LOC"},
    {67, "EXT SYNC (FP)"},
    {68, "VARISPEED"},
    {69, "AUTO PUNCH"},
    {70, "CYCLE"},
    {71, "EDIT LOC"},
    {72, "AUTO PLAY"},
    {73, "UNDO"},
    {74, "MODIFY EDIT"},
    {75, "ERASE"},
    {76, "SLIDE"},
    {77, "LOOP"},
    {78, "CUT"},
    {79, "COPY"},
    {80, "PASTE"},
    {81, "MOVE"},
    {82, "SAFE"},
    {83, "REC CLEAR"},
    {84, "TRACK SOLO"},
    {85, "PREROLL"},
    {86, "MARK IN"},
    {87, "MARK OUT"},
    {88, "MARK SYNC"},
    {89, "MARK SYNC TRIGGER"},
    {90, "ENTER TIME"},
    {91, "GOTO PROJ"},
    {92, "DIG IN"},
    {93, "BACKUP"},
    {94, "CHASE"},
    {95, "LISTEN"},
    {96, "OFFSET"},
    {97, "MENU/PREV"},
    {98, "SYNC"},
    {99, "ENTER"},
    {100, "LEFT"},
    {101, "RIGHT"},
    {102, "CANCEL"},
    {103, "SHIFT"},
    {104, "FOOT 1 (PUNCH IN)"},
    {105, "FOOT 2 (LAST LOC)"},
    {106, "FOOT 3 (PLAY/STOP)"},
    {107, "BACKSPACE"},
    {108, "SPACE"},
    {145, "#"},
    {146, "&"},
    {147, "-"},
    {148, "+"},
    {149, "TRACK SHIFT"},
    {150, "SHUTTLE"},
    {151, "JOG"},
    {152, "WHEEL UP"},
    {153, "WHEEL DOWN"},
    {170, "ARM_ALL"},
    {171, "LINK CANCEL"},
    {172, "LINK YES"},
    {173, "LINK NO"},
    {174, "LINK ACCEPT"},
    {175, "QUIT MORVA"},
    {176, "DEBUG RESET"},
    {177, "GRAFIX DEBUG"},
    {178, "PROFILE"},
    {179, "LIST DEBUG"},
    {180, "MUNGE DEBUG"},
    {181, "FILE DEBUG"},
    {182, "DEBUG"},
    {183, "SYNC DEBUG"},
    {184, "TASK STATUS"},
    {185, "MODEM REDRAW"},
    {186, "MODEM DEBUG"},
    {187, "MODEM VERSION"},
    {380, "SNAP"},
    {381, "DRIVE"},
    {382, "DISK SPACE"},
    {383, "SLIP"},
    {384, "SET SLIP"},
    {385, "RESET SLIP"},
    {386, "EJECT"},
    {387, "PULLUP"},
    {388, "PARK"},
    {389, "FILL"},
    {390, "INSERT SPACE"},
    {391, "LINE IN"},
    {392, "SHIFT (FP)"},
    {393, "BIPHASE RESET"},
    {394, "MOUNT"},
    {411, "RESTORE"},
    {412, "SCAN SCSI"},
    {413, "NEW PROJ"},
    {414, "COPY PROJ"},
    {415, "DEL PROJ"},
    {416, "NAME TRACK"},
    {417, "NAME PROJ"},
    {418, "PROJ NOTES"},
    {419, "DISPLAY"},
    {420, "HORZ ZOOM IN"},
    {421, "HORZ ZOOM OUT"},
    {422, "VERT ZOOM IN"},
    {423, "VERT ZOOM OUT"},
    {424, "SCROLL UP"},
    {425, "SCROLL DOWN"},
    {426, "SPARE GRAFIX"},
    {427, "ZOOM SOLO"},
    {428, "REDO"},
    {429, "TC CAP"},
    {430, "CALC"},
    {431, "TK ARM 49-96"},
    {432, "MVLINK"},
    {433, "MVLINK SOLO"},
    {444, "UNMOUNT"},
    {445, "REVERSE"},
    {455, "CAPS"},
    {456, "PERIOD"},
    {457, "COMMA"},
    {458, "QUESTION"},
    {459, "EXCLAMATION"},
    {460, "SEMICOLON"},
    {461, "COLON"},
    {462, "APOSTROPHE"},
    {463, "QUOTE"},
    // Macro and key-log files hold these two names, although 464 types '('
    // and 465 types ')'.
    {464, "RIGHT BRACKET"},
    {465, "LEFT BRACKET"},
    {466, "GREATER THAN"},
    {467, "LESS THAN"},
    {468, "PERCENT"},
    {469, "AT"},
    {470, "ASTERISK"},
    {471, "DOLLAR"},
    {488, "FILE EXPORT"},
    {489, "CLIP EXPORT"},
    {490, "FILE IMPORT"},
    {491, "CLIP IMPORT"},
    {517, "GAIN/FADE"},
    {518, "PITCH"},
    {519, "ROUTE"},
    {520, "TC PREF"},
    {521, "MCH CTL"},
    {522, "HELP"},
    {523, "FIND"},
    {535, "SLASH"},
    {536, "BACKSLASH"},
    {537, "VERTICAL LINE"},
    {538, "SINGLE QUOTE"},
    {539, "TILDE"},
    {540, "CARAT"},
    {541, "UNDERSCORE"},
    {542, "EQUALS"},
    {543, "LEFT SQUARE BRACKET"},
    {544, "RIGHT SQUARE BRACKET"},
    {545, "LEFT BRACE"},
    {546, "RIGHT BRACE"},
    {547, "ENTER (2)"},
    {548, "SHIFT (2)"},
};

// Numbered series: first code, count, name prefix (a blank, then 1..count).
struct Series {
    // For {188, 48, "INPUT"}, code 188 is "INPUT 1" and 235 is "INPUT 48"; 236 already starts the
    // next series. Ranges must not overlap, or the later entry takes the names of the earlier one.
    uint32_t first;
    uint32_t count;
    const char *prefix;
};
const Series kSeries[] = {
    {1, 48, "TRACK"},  {188, 48, "INPUT"}, {236, 48, "SOLO"},        {284, 48, "ARM"},
    {332, 48, "EDIT"}, {395, 8, "MACRO"},  {403, 8, "RECORD MACRO"},
};

// Characters other than digits and capital letters, which the constructor fills in by itself.
// Codes index the table unchecked, so each must stay below kCodes.
const struct {
    uint32_t code;
    int ch;
} kChars[] = {
    {107, 8},  {108, 32}, {145, 35}, {146, 38}, {147, 45}, {148, 43},  {456, 46},  {457, 44}, {458, 63},
    {459, 33}, {460, 59}, {461, 58}, {462, 39}, {463, 34}, {464, 40},  {465, 41},  {466, 62}, {467, 60},
    {468, 37}, {469, 64}, {470, 42}, {471, 36}, {535, 47}, {536, 92},  {537, 124}, {538, 96}, {539, 126},
    {540, 94}, {541, 95}, {542, 61}, {543, 91}, {544, 93}, {545, 123}, {546, 125},
};

// Codes that repeat without typing a character: front panel rewind and fast forward, and the four
// arrows. Those that type one are added by the constructor.
const uint32_t kRepeats[] = {59, 60, 62, 63, 100, 101};

// The name pointers lead either to string literals or into the names vector, so that vector must
// live as long as the table and stay unchanged. A copy of this struct would still point into the
// original's strings.
struct Tables {
    std::vector<std::string> names;  // owns the generated series names
    const char *name[Buttons::kCodes];
    int ch[Buttons::kCodes];
    bool repeat[Buttons::kCodes];

    Tables()
    {
        std::memset(ch, 0, sizeof ch);
        // Digits take codes 109 to 118 and letters 119 to 144, so 116 types '7' and 121 types 'C'.
        for (uint32_t c = 0; c < 10; ++c)
            ch[109 + c] = int('0' + c);
        for (uint32_t c = 0; c < 26; ++c)
            ch[119 + c] = int('A' + c);
        for (auto &e : kChars)
            ch[e.code] = e.ch;
        std::memset(repeat, 0, sizeof repeat);
        for (uint32_t c : kRepeats)
            repeat[c] = true;
        // Needs the finished character table, as every code that types something repeats. The
        // placeholder name goes in first, so that a code no list mentions still has a string and
        // never a null pointer.
        for (uint32_t c = 0; c < Buttons::kCodes; ++c) {
            if (ch[c])
                repeat[c] = true;
            name[c] = kUnknown;
        }
        // The loops below add 308 names: 256 from the series, 36 digits and letters, and 16
        // segments.
        names.reserve(600);
        for (auto &s : kSeries)
            for (uint32_t i = 0; i < s.count; ++i)
                names.push_back(std::string(s.prefix) + " " + std::to_string(i + 1));
        for (uint32_t c = 0; c < 10; ++c)
            names.push_back(std::string(1, char('0' + c)));
        for (uint32_t c = 0; c < 26; ++c)
            names.push_back(std::string(1, char('A' + c)));
        // Eight names for each of two segments: "SEG A0" to "SEG A6" and "SEG ADOT", then the same
        // for B. They become codes 154 to 161 and 162 to 169.
        for (int seg = 0; seg < 2; ++seg) {
            const char *prefix = seg ? "SEG B" : "SEG A";
            for (int i = 0; i < 7; ++i)
                names.push_back(prefix + std::to_string(i));
            names.push_back(std::string(prefix) + "DOT");
        }
        // The vector no longer grows: its strings stay where they are.
        size_t k = 0;
        // From here k walks the names in the order they were added: series, digits, letters,
        // segments. Changing the order in one place and not the other would shift every later
        // name.
        for (auto &s : kSeries)
            for (uint32_t i = 0; i < s.count; ++i)
                name[s.first + i] = names[k++].c_str();
        for (uint32_t c = 0; c < 10; ++c)
            name[109 + c] = names[k++].c_str();
        for (uint32_t c = 0; c < 26; ++c)
            name[119 + c] = names[k++].c_str();
        for (uint32_t c = 0; c < 16; ++c)
            name[154 + c] = names[k++].c_str();
        // Comes last, so a fixed name would replace a generated one with the same code.
        for (auto &n : kNames)
            name[n.code] = n.name;
    }
};

const Tables &T()
{
    // A local static is built on the first call, and C++ makes other threads wait until it is
    // complete.
    static const Tables tables;
    return tables;
}

}  // namespace

void Buttons::Init() { (void)T(); }  // makes the tables now, before any task reads them

const char *Buttons::Name(uint32_t code) { return code < kCodes ? T().name[code] : kUnknown; }

int Buttons::ToAscii(uint32_t code) { return code < kCodes ? T().ch[code] : 0; }

bool Buttons::IsRepeat(uint32_t code) { return code < kCodes && T().repeat[code]; }

uint32_t Buttons::ButtonValue(const char *name)
{
    if (!name)
        return 0;
    // Needs an exact match, case included, and the lowest code wins. The placeholder text
    // "?UNKNOWN?" therefore finds 434, the first code without a name. The 0 for no match is also
    // the code of "NULL".
    for (uint32_t c = 0; c < kCodes; ++c)
        if (std::strcmp(T().name[c], name) == 0)
            return c;
    return 0;
}

// Gives the macro number from 1, or 0 for other codes. "MACRO 1" is 395 and gives 1; "RECORD MACRO
// 8" is 410 and gives 8.
int Buttons::WhichMacro(uint32_t code)
{
    if (IsPlayMacro(code))
        return int(code - 394);
    if (IsRecordMacro(code))
        return int(code - 402);
    return 0;
}
