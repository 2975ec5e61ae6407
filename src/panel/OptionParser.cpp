/*
 * Applies option strings such as /DEBUG3 to the program's global settings. MORVA_ParseEnv splits
 * an environment variable into words and feeds each to MORVA_ParseOption, which offers it to
 * RTXSystem first and then looks for the first row of kOptions that Matches accepts. Apply carries
 * out that row's action, which in most cases logs the new value, and for a few rows calls a menu
 * hook so that the menu tree can follow the flag. An option parsed before the hooks are installed
 * still changes its flag, but makes no menu call.
 */
#include "panel/OptionParser.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "util/NonAnsi.h"

// While this is null, /KEYLOG is accepted and does nothing.
void (*MORVA_keylogToggle)() = nullptr;

namespace {

OptionMenuHooks gMenuHooks;

// Matches only tells Exact from the rest: the other three all accept any text after the name.
// Whether that text is read as decimal or hex depends on the row's Action, so the two columns must
// be kept in agreement.
enum class Match { Exact, Number, OptionalNumber, Hex };

enum class Action {
    Toggle,         // toggle and log
    Set,            // set to the number and log
    SetCount,       // set to the number, raised to 1 when below, and log
    Debug,          // toggle one of the ten debug flags
    Errors,         // toggle the list check and error flags
    Help,           // the console summary of an embedded unit
    Keylog,         // key logging on/off
    ToggleThenHex,  // toggle and log; text read as hex into the global
    SetOrToggle,    // set with text, else toggle; one line
    ToggleThenSet,  // toggle and log; with text set and log again
    StressHex,      // toggle the stress flag; text read as hex into the size
    StressTracks,   // stress flag on; with text set the tracks per disk
    SetIfText,      // with text set and log, else nothing
};

// Actions that work through global and label use them unchecked, so their rows must fill both.
// Rows for Debug, Errors, Help, Keylog, StressHex and StressTracks leave them null because those
// actions name their variables themselves. The last field points to a member of OptionMenuHooks,
// not to a function, so a row can name a hook before one is installed.
struct Option {
    const char *name;
    Match match;
    Action action;
    RelaxedInt *global;
    const char *label;
    void (*OptionMenuHooks::*then)();  // the menu tree's call after the flag changed
};

// Fills two columns at once, the variable's address and its name as the log label. The jog array
// rows write both out to get their spaced labels.
#define G(var) &var, #var

// Order matters, because the first match wins and every match other than Exact is by prefix. /PDB
// and /PROJS stand before /P, which would otherwise take them as its own name followed by "DB" or
// "ROJS". A new option starting with /P must go above /P too. /DQTDEBUG needs no such care: it is
// Exact, so /DQTDEBUG2 passes it by.
const Option kOptions[] = {
    {"/BULK", Match::Exact, Action::Toggle, G(MORVA_bulkDebugFlag), nullptr},
    {"/BUTTONS", Match::Exact, Action::Toggle, G(MORVA_buttonsFlag), nullptr},
    {"/CDB", Match::Number, Action::Set, G(MORVA_clusterDebug), nullptr},
    {"/CFTDEBUG", Match::Exact, Action::Toggle, G(MORVA_cftDebug), nullptr},
    {"/CHECK", Match::Exact, Action::Toggle, G(MORVA_checkListFlag), nullptr},
    {"/CLAP", Match::Exact, Action::Toggle, G(MORVA_clapperFlag), &OptionMenuHooks::clapperFlag},
    {"/CYCLE", Match::Exact, Action::Toggle, G(MORVA_seamlessCycle), nullptr},
    {"/DEBUG", Match::OptionalNumber, Action::Debug, nullptr, nullptr, nullptr},
    {"/ERRORS", Match::Exact, Action::Errors, nullptr, nullptr, nullptr},
    {"/EXPERT", Match::Exact, Action::Toggle, G(MORVA_expertFlag), &OptionMenuHooks::expertFlag},
    {"/FSD", Match::Exact, Action::Toggle, G(FILESYS_DebugFlag), nullptr},
    {"/FTPDEBUG", Match::Exact, Action::Toggle, G(MORVA_ftpDebugFlag), nullptr},
    {"/GAMES", Match::Exact, Action::Toggle, G(MORVA_gamesFlag), &OptionMenuHooks::gamesFlag},
    {"/GFXPERF", Match::Exact, Action::Toggle, G(MORVA_grafixPerfFlag), nullptr},
    {"/GFXSTYLE", Match::Number, Action::Set, G(MORVA_grafixStyle), nullptr},
    {"/GFXWAVE", Match::Exact, Action::Toggle, G(MORVA_grafixWaveFlag), nullptr},
    {"/HELP", Match::Exact, Action::Help, nullptr, nullptr, nullptr},
    {"/IODEBUG", Match::Exact, Action::Toggle, G(MORVA_ioDebugFlag), &OptionMenuHooks::ioDebugFlag},
    {"/JOGAL", Match::Number, Action::Set, &MORVA_jogA[0], "MORVA_jogA[ 0 ]", nullptr},
    {"/JOGAH", Match::Number, Action::Set, &MORVA_jogA[1], "MORVA_jogA[ 1 ]", nullptr},
    {"/JOGASL", Match::Number, Action::Set, &MORVA_jogA[2], "MORVA_jogA[ 2 ]", nullptr},
    {"/JOGASH", Match::Number, Action::Set, &MORVA_jogA[3], "MORVA_jogA[ 3 ]", nullptr},
    {"/JOGBL", Match::Number, Action::Set, &MORVA_jogB[0], "MORVA_jogB[ 0 ]", nullptr},
    {"/JOGBH", Match::Number, Action::Set, &MORVA_jogB[1], "MORVA_jogB[ 1 ]", nullptr},
    {"/JOGBSL", Match::Number, Action::Set, &MORVA_jogB[2], "MORVA_jogB[ 2 ]", nullptr},
    {"/JOGBSH", Match::Number, Action::Set, &MORVA_jogB[3], "MORVA_jogB[ 3 ]", nullptr},
    {"/JOGD", Match::Number, Action::Set, G(MORVA_jogDeadband), nullptr},
    {"/JOGG", Match::Number, Action::Set, G(MORVA_jogGearTicks), nullptr},
    {"/JOGR", Match::Number, Action::Set, G(MORVA_jogRangeSwitch), nullptr},
    {"/JOGSE", Match::Number, Action::Set, G(MORVA_jogSlipError), nullptr},
    {"/JOGSL", Match::Number, Action::Set, G(MORVA_jogSlipLimit), nullptr},
    {"/JOGSH", Match::Number, Action::Set, G(MORVA_jogSyncFactor), nullptr},
    {"/JOGT", Match::Number, Action::Set, G(MORVA_jogSamplesPerTick), nullptr},
    {"/JOGW", Match::Number, Action::Set, G(MORVA_jogWheelFilter), nullptr},
    {"/KEYLOG", Match::Exact, Action::Keylog, nullptr, nullptr, nullptr},
    {"/LISTS", Match::Exact, Action::Toggle, G(MORVA_showListFlag), nullptr},
    {"/LOWMEM", Match::Number, Action::Set, G(MORVA_lowMemLimit), nullptr},
    {"/MDB", Match::Exact, Action::Toggle, G(MORVA_mungeDebug), nullptr},
    {"/MLINKBB", Match::Exact, Action::Toggle, G(MORVA_machineLinkFlag), nullptr},
    {"/MOUSE", Match::Number, Action::Set, G(MORVA_mousePortNum), nullptr},
    {"/NETDEBUG", Match::Exact, Action::Toggle, G(MORVA_networkDebugFlag), nullptr},
    {"/NODEFECTS", Match::Exact, Action::Toggle, G(FILESCSI_defectsFlag), nullptr},
    {"/NOTAGS", Match::Exact, Action::Toggle, G(MORVA_tagsFlag), nullptr},
    {"/ODB", Match::Exact, Action::Toggle, G(Tovel_overlapDebugFlag), nullptr},
    {"/PDB", Match::Exact, Action::Toggle, G(MORVA_pauseDebugFlag), nullptr},
    {"/PROJS", Match::Exact, Action::Toggle, G(MORVA_showProjsFlag), nullptr},
    {"/P", Match::Number, Action::Set, G(MORVA_playTicks), nullptr},
    {"/RBAUD", Match::Number, Action::Set, G(MORVA_remoteBaudRate), nullptr},
    {"/RBUS", Match::Exact, Action::Toggle, G(MORVA_rbusFlag), nullptr},
    {"/VEROZADIR", Match::Exact, Action::Toggle, G(MORVA_veroZadirFlag), nullptr},
    {"/READONLY", Match::Exact, Action::Toggle, G(MORVA_readOnlyFlag), nullptr},
    {"/REGION", Match::Hex, Action::ToggleThenHex, G(MORVA_regionFlag), nullptr},
    {"/MLCDB", Match::OptionalNumber, Action::SetOrToggle, G(MORVA_linkCommDebugFlag), nullptr},
    {"/MLFAST", Match::Exact, Action::Toggle, G(MORVA_mvlinkFastFlag), nullptr},
    {"/MLJDELAY", Match::Number, Action::Set, G(MORVA_mvlinkJogDelay), nullptr},
    {"/MLJTICK", Match::Number, Action::Set, G(MORVA_mvlinkJogTick), nullptr},
    {"/MLPOLL", Match::Number, Action::Set, G(MORVA_mvlinkPollFreq), nullptr},
    {"/MV48JDELAY", Match::Number, Action::Set, G(MORVA_mv48JogDelay), nullptr},
    {"/DQTDEBUG", Match::Exact, Action::Toggle, G(MORVA_DQTDebugFlag), nullptr},
    {"/DQTDEBUG2", Match::Exact, Action::Toggle, G(MORVA_DQTDebug2Flag), nullptr},
    {"/DQTDEBUG3", Match::Exact, Action::Toggle, G(MORVA_DQTDebug3Flag), nullptr},
    {"/DQTDEBUG4", Match::Exact, Action::Toggle, G(MORVA_DQTDebug4Flag), nullptr},
    {"/SCSIASYNC", Match::Exact, Action::Toggle, G(MORVA_scsiSync), nullptr},
    {"/SCSIULTRA", Match::Exact, Action::Toggle, G(MORVA_scsiUltra), nullptr},
    {"/SCSIWIDE", Match::Exact, Action::Toggle, G(MORVA_scsiWide), nullptr},
    {"/SCREENCAP", Match::Exact, Action::Toggle, G(MORVA_screenCaptureFlag), nullptr},
    {"/ZIV", Match::Exact, Action::Toggle, G(SYNC_quorvaneDebugFlag), nullptr},
    {"/SEEMLESS", Match::Number, Action::Set, G(MORVA_seemlessTracks), nullptr},
    {"/SLIP", Match::OptionalNumber, Action::ToggleThenSet, G(MORVA_slipFlag), nullptr},
    {"/SONYDAMP", Match::Exact, Action::Toggle, G(MORVA_sonyDampFlag), nullptr},
    {"/SONYDEBUG", Match::OptionalNumber, Action::ToggleThenSet, G(MORVA_sonyDebugLevel), nullptr},
    {"/SOUND", Match::OptionalNumber, Action::ToggleThenSet, G(MORVA_soundMasterFlag), nullptr},
    {"/SRT", Match::Number, Action::Set, G(MORVA_syncRecoverTicks), nullptr},
    {"/STRESS", Match::Hex, Action::StressHex, nullptr, nullptr, nullptr},
    {"/STRKS", Match::OptionalNumber, Action::StressTracks, nullptr, nullptr, nullptr},
    {"/SUPERDEBUG", Match::Exact, Action::Toggle, G(MORVA_superDebugFlag), nullptr},
    {"/SYNCRESET", Match::Exact, Action::Toggle, G(MORVA_syncResetFlag), nullptr},
    {"/SYNCTHRESH", Match::OptionalNumber, Action::SetIfText, G(SYNC_thresholdAdjust), nullptr},
    {"/VERIFY", Match::Exact, Action::Toggle, G(FILESCSI_writeVerifyFlag), nullptr},
    {"/96KHZ", Match::Exact, Action::Toggle, G(MORVA_96kHz), nullptr},
    {"/LASER", Match::Exact, Action::Toggle, G(MORVA_laserFlag), nullptr},
    {"/WAVE", Match::Number, Action::SetCount, G(MORVA_waveDither), nullptr},
};

#undef G

// Decimal the way atoi reads it (leading blanks, a sign, digits; anything
// else ends it, no digits give 0), saturated at the int range instead of
// overflowing.
int DecimalValue(const char *text)
{
    // strtoll itself stops at the long long limits, so even a very long digit string reaches the
    // clamps below: 3000000000 becomes 2147483647, and "12abc" gives 12.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// Hexadecimal as " %x " reads it; false (value untouched) when no digits.
bool HexValue(const char *text, RelaxedInt *value)
{
    char *end = nullptr;
    // Values above 32 bits are held at FFFFFFFF, which is stored as -1 in the int.
    unsigned long long v = std::strtoull(text, &end, 16);
    if (end == text)
        return false;
    *value = int(unsigned(v > UINT_MAX ? UINT_MAX : v));
    return true;
}

// Any non-zero value counts as on: 5 goes to 0 and the next toggle gives 1, not 5 again.
void Toggle(RelaxedInt *v) { *v = *v == 0 ? 1 : 0; }

void Log(const char *label, int value) { Printf("%s = %d\n", label, value); }

// On success `rest` points at what follows the name: "/debug3" against /DEBUG gives "3". For an
// Exact row it points at the terminator, so Apply sees no text. Case is ignored both ways.
bool Matches(const Option &o, const char *text, const char **rest)
{
    if (o.match == Match::Exact) {
        *rest = text + std::strlen(text);
        return _stricmp(text, o.name) == 0;
    }
    size_t n = std::strlen(o.name);
    if (strnicmp(text, o.name, int(n)) != 0)
        return false;
    *rest = text + n;
    return true;
}

// Each case ends in break rather than return, because the menu hook call after the switch must
// still be reached.
void Apply(const Option &o, const char *rest)
{
    const bool hasText = *rest != '\0';
    switch (o.action) {
    case Action::Toggle:
        Toggle(o.global);
        Log(o.label, *o.global);
        break;
    // The number has to follow the name directly: /MOUSE2 sets 2, while /MOUSE alone sets 0.
    case Action::Set:
        *o.global = DecimalValue(rest);
        Log(o.label, *o.global);
        break;
    case Action::SetCount:
        // A count that divides (a modulo by it follows): 0 or less would
        // divide by zero, so the least count, 1, is taken.
        *o.global = std::max(1, DecimalValue(rest));
        Log(o.label, *o.global);
        break;
    case Action::Debug: {
        // Plain /DEBUG means flag 0. The range test keeps the index inside the ten flags, so
        // /DEBUG12 changes nothing and prints nothing.
        int n = hasText ? DecimalValue(rest) : 0;
        if (n >= 0 && n <= 9) {
            Toggle(&MORVA_debugFlag[n]);
            Printf("MORVA_debugFlag[ %d ] = %d\n", n, int(MORVA_debugFlag[n]));
        }
        break;
    }
    case Action::Errors:
        // The two flags are flipped separately, not set alike: if /CHECK has left them at 1 and 0,
        // this gives 0 and 1.
        Toggle(&MORVA_checkListFlag);
        Toggle(&MORVA_errorFlag);
        Log("MORVA_checkListFlag", MORVA_checkListFlag);
        Log("MORVA_errorFlag", MORVA_errorFlag);
        break;
    case Action::Help:
        // On a unit that is not embedded the option is still consumed, without output.
        if (RTXSystem::IsEmbedded())
            RTXSystem::Help();
        break;
    case Action::Keylog:
        if (MORVA_keylogToggle)
            MORVA_keylogToggle();
        break;
    case Action::ToggleThenHex:
        Toggle(o.global);
        Log(o.label, *o.global);
        if (hasText) {
            // Text without hex digits leaves the toggled value in place. From 0, /REGION1F logs 1,
            // then stores 31 and prints 1fH.
            HexValue(rest, o.global);
            Printf("%s = %xH\n", o.label, unsigned(*o.global));
        }
        break;
    case Action::SetOrToggle:
        // /MLCDB3 sets 3 whatever the value was; a plain /MLCDB then turns it to 0.
        if (hasText)
            *o.global = DecimalValue(rest);
        else
            Toggle(o.global);
        Log(o.label, *o.global);
        break;
    case Action::ToggleThenSet:
        // With text the toggle is only a passing step: from 0, /SLIP5 logs 1 and then 5.
        Toggle(o.global);
        Log(o.label, *o.global);
        if (hasText) {
            *o.global = DecimalValue(rest);
            Log(o.label, *o.global);
        }
        break;
    case Action::StressHex:
        // The flag flips even when a size is given, so /STRESS100 entered twice leaves the size at
        // 256 but the flag back where it began.
        Toggle(&MORVA_stressFlag);
        Log("MORVA_stressFlag", MORVA_stressFlag);
        if (hasText) {
            HexValue(rest, &MORVA_stressSize);
            Printf("MORVA_stressSize = %xH\n", unsigned(MORVA_stressSize));
        }
        break;
    case Action::StressTracks:
        // Set, not toggled, so repeating /STRKS with another count keeps the stress flag on.
        MORVA_stressFlag = 1;
        Log("MORVA_stressFlag", MORVA_stressFlag);
        if (hasText) {
            MORVA_stressTracks = DecimalValue(rest);
            Log("MORVA_stressTracks", MORVA_stressTracks);
        }
        break;
    case Action::SetIfText:
        if (hasText) {
            *o.global = DecimalValue(rest);
            Log(o.label, *o.global);
        }
        break;
    }
    // Runs after the switch so that the hook finds the new flag value. The first test is for rows
    // without a hook, the second for a hook not installed. The parentheses in the call are needed
    // because a call binds tighter than the member-pointer operator.
    if (o.then && gMenuHooks.*o.then)
        (gMenuHooks.*o.then)();
}

}  // namespace

// The struct is copied, so the caller's own may go away afterwards. A later install replaces the
// whole set, including any hooks it leaves null.
void MORVA_InstallOptionMenuHooks(const OptionMenuHooks &hooks) { gMenuHooks = hooks; }

const OptionMenuHooks &MORVA_OptionMenuHooks() { return gMenuHooks; }

// The option is one word with its leading slash. A null is ignored, and a word that no row matches
// ends without a message.
void MORVA_ParseOption(const char *option)
{
    if (!option)
        return;
    // Called for each option before the table is searched, whether or not a row matches it.
    RTXSystem::ParseOption(option);
    for (const Option &o : kOptions) {
        const char *rest = nullptr;
        if (Matches(o, option, &rest)) {
            Apply(o, rest);
            return;
        }
    }
}

// Options are applied from left to right, so a later word overrides an earlier one that sets the
// same variable. The result is null in every case and tells the caller nothing.
char *MORVA_ParseEnv(const char *name)
{
    if (!name)
        return nullptr;
    const char *value = RTXSystem::GetEnv(name);
    if (!value)
        return nullptr;
    // strtok_r writes terminators into the string it splits, so it works on a copy and the
    // environment's own text stays whole. Only the first 200 characters are used; a word that
    // crosses that limit is parsed in its shortened form.
    char copy[201];
    std::strncpy(copy, value, 200);
    // strncpy adds no terminator when the value has 200 characters or more.
    copy[200] = '\0';
    char *save = nullptr;
    // Blanks separate options, so a number can't stand apart from its name: "/MOUSE 2" is parsed
    // as /MOUSE, which sets 0, and then as "2", which matches no row. The position is kept in the
    // local `save`, so a parse on another task does not disturb this one.
    for (char *word = strtok_r(copy, " \t", &save); word; word = strtok_r(nullptr, " \t", &save))
        MORVA_ParseOption(word);
    return nullptr;
}
