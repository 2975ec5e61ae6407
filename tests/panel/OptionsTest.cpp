/*
 * Feeds option words such as /BULK or /WAVE24 to MORVA_ParseOption and checks which globals
 * change, what is logged and which callbacks run. The options write to process-wide globals, so
 * the fixture saves them before a test and puts them back after it; the loops over cases call the
 * same TearDown between cases. Changed gives the difference from the saved values and Bare reduces
 * the captured log to its message text, so a case can state the whole effect of an option. The
 * later tests cover repeated options, the key-log and menu callbacks, and words read from an
 * environment variable.
 */
#include "panel/OptionParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "settings/Options.h"
#include "support/LogCapture.h"

namespace {

// Every option global, so each case starts from the built-in values.
std::vector<RelaxedInt *> AllGlobals()
{
    // The fixture sees only what is listed here. The global of a new option has to be added, or
    // its change would neither show in Changed nor be undone before the next test.
    std::vector<RelaxedInt *> v = {
        &MORVA_bulkDebugFlag,      &MORVA_buttonsFlag,       &MORVA_clusterDebug,      &MORVA_cftDebug,
        &MORVA_checkListFlag,      &MORVA_clapperFlag,       &MORVA_seamlessCycle,     &MORVA_errorFlag,
        &MORVA_expertFlag,         &MORVA_ftpDebugFlag,      &MORVA_gamesFlag,         &MORVA_grafixPerfFlag,
        &MORVA_grafixStyle,        &MORVA_grafixWaveFlag,    &MORVA_ioDebugFlag,       &MORVA_jogDeadband,
        &MORVA_jogGearTicks,       &MORVA_jogRangeSwitch,    &MORVA_jogSlipError,      &MORVA_jogSlipLimit,
        &MORVA_jogSyncFactor,      &MORVA_jogSamplesPerTick, &MORVA_jogWheelFilter,    &MORVA_showListFlag,
        &MORVA_lowMemLimit,        &MORVA_mungeDebug,        &MORVA_machineLinkFlag,   &MORVA_mousePortNum,
        &MORVA_networkDebugFlag,   &MORVA_tagsFlag,          &MORVA_pauseDebugFlag,    &MORVA_showProjsFlag,
        &MORVA_playTicks,          &MORVA_remoteBaudRate,    &MORVA_rbusFlag,          &MORVA_veroZadirFlag,
        &MORVA_readOnlyFlag,       &MORVA_regionFlag,        &MORVA_linkCommDebugFlag, &MORVA_mvlinkFastFlag,
        &MORVA_mvlinkJogDelay,     &MORVA_mvlinkJogTick,     &MORVA_mvlinkPollFreq,    &MORVA_mv48JogDelay,
        &MORVA_DQTDebugFlag,       &MORVA_DQTDebug2Flag,     &MORVA_DQTDebug3Flag,     &MORVA_DQTDebug4Flag,
        &MORVA_scsiSync,           &MORVA_scsiUltra,         &MORVA_scsiWide,          &MORVA_screenCaptureFlag,
        &MORVA_seemlessTracks,     &MORVA_slipFlag,          &MORVA_sonyDampFlag,      &MORVA_sonyDebugLevel,
        &MORVA_soundMasterFlag,    &MORVA_syncRecoverTicks,  &MORVA_stressFlag,        &MORVA_stressSize,
        &MORVA_stressTracks,       &MORVA_superDebugFlag,    &MORVA_syncResetFlag,     &MORVA_96kHz,
        &MORVA_laserFlag,          &MORVA_waveDither,        &FILESYS_DebugFlag,       &FILESCSI_defectsFlag,
        &FILESCSI_writeVerifyFlag, &SYNC_quorvaneDebugFlag,  &SYNC_thresholdAdjust,    &Tovel_overlapDebugFlag,
    };
    for (int i = 0; i < 10; ++i)
        v.push_back(&MORVA_debugFlag[i]);
    for (int i = 0; i < 4; ++i) {
        v.push_back(&MORVA_jogA[i]);
        v.push_back(&MORVA_jogB[i]);
    }
    return v;
}

// The logged text without each line's task name and time stamp.
std::string Bare(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // end moves past the line break so that the break stays in the output; a last line without
        // one stops at the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        // The first "]: " ends the prefix, and its 3 characters go with it. A line without it is
        // kept whole, so an unexpected message still shows up in the comparison.
        size_t stamp = line.find("]: ");
        out += stamp == std::string::npos ? line : line.substr(stamp + 3);
        pos = end;
    }
    return out;
}

// Keeps one test's options from reaching the next. saved_ is filled in SetUp and is the baseline
// for both the restore and Changed, so no option may be parsed before SetUp has run.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (RelaxedInt *g : AllGlobals())
            saved_[g] = *g;
    }
    // Leaves saved_ as it is, so a test can call this between cases and the framework can still
    // call it at the end.
    void TearDown() override
    {
        for (auto &[g, v] : saved_)
            *g = v;
        // Left installed, these callbacks would be run by the options of the next case or test.
        MORVA_keylogToggle = nullptr;
        MORVA_InstallOptionMenuHooks({});
    }
    // The globals that differ from the saved values.
    std::map<RelaxedInt *, int> Changed() const
    {
        // An option that stores the value a global already has leaves no entry: /WAVE16 would give
        // an empty map, as 16 is the built-in value.
        std::map<RelaxedInt *, int> out;
        for (auto &[g, v] : saved_)
            if (*g != v)
                out[g] = *g;
        return out;
    }
    std::map<RelaxedInt *, int> saved_;
};

// One option with its complete effect. An empty map and an empty log mean that the option must
// change and report nothing, as with the unknown /NOSUCH or with /DEBUG10, whose index is past the
// ten flags.
struct Case {
    const char *text;
    std::map<RelaxedInt *, int> changes;  // every global that must change, and to what
    std::string log;                      // the whole log output
};

TEST_F(OptionsTest, EveryOptionOfTheTable)
{
    // A flag that is flipped ends at 0 when it is on by default, as with /BUTTONS. With a number,
    // some options report twice: /SLIP5 logs 1 and then 5, while /MLCDB4 logs only 4. /REGION and
    // /STRESS read their number as hex, so 1F gives 31 and a0 gives 160, and the log adds an H.
    // /ERRORS changes two flags, and /DEBUG takes an index from 0 to 9, or 0 when none is given.
    const std::vector<Case> cases = {
        {"/BULK", {{&MORVA_bulkDebugFlag, 1}}, "MORVA_bulkDebugFlag = 1\n"},
        {"/bulk", {{&MORVA_bulkDebugFlag, 1}}, "MORVA_bulkDebugFlag = 1\n"},
        {"/BUTTONS", {{&MORVA_buttonsFlag, 0}}, "MORVA_buttonsFlag = 0\n"},
        {"/CDB12", {{&MORVA_clusterDebug, 12}}, "MORVA_clusterDebug = 12\n"},
        {"/CFTDEBUG", {{&MORVA_cftDebug, 1}}, "MORVA_cftDebug = 1\n"},
        {"/CHECK", {{&MORVA_checkListFlag, 0}}, "MORVA_checkListFlag = 0\n"},
        {"/CLAP", {{&MORVA_clapperFlag, 1}}, "MORVA_clapperFlag = 1\n"},
        {"/CYCLE", {{&MORVA_seamlessCycle, 1}}, "MORVA_seamlessCycle = 1\n"},
        {"/DEBUG", {{&MORVA_debugFlag[0], 1}}, "MORVA_debugFlag[ 0 ] = 1\n"},
        {"/DEBUG9", {{&MORVA_debugFlag[9], 1}}, "MORVA_debugFlag[ 9 ] = 1\n"},
        {"/DEBUG10", {}, ""},
        {"/DEBUG-1", {}, ""},
        {"/ERRORS",
         {{&MORVA_checkListFlag, 0}, {&MORVA_errorFlag, 0}},
         "MORVA_checkListFlag = 0\nMORVA_errorFlag = 0\n"},
        {"/EXPERT", {{&MORVA_expertFlag, 1}}, "MORVA_expertFlag = 1\n"},
        {"/FSD", {{&FILESYS_DebugFlag, 1}}, "FILESYS_DebugFlag = 1\n"},
        {"/FTPDEBUG", {{&MORVA_ftpDebugFlag, 0}}, "MORVA_ftpDebugFlag = 0\n"},
        {"/GAMES", {{&MORVA_gamesFlag, 1}}, "MORVA_gamesFlag = 1\n"},
        {"/GFXPERF", {{&MORVA_grafixPerfFlag, 1}}, "MORVA_grafixPerfFlag = 1\n"},
        {"/GFXSTYLE3", {{&MORVA_grafixStyle, 3}}, "MORVA_grafixStyle = 3\n"},
        {"/GFXWAVE", {{&MORVA_grafixWaveFlag, 1}}, "MORVA_grafixWaveFlag = 1\n"},
        {"/HELP", {}, ""},
        {"/IODEBUG", {{&MORVA_ioDebugFlag, 1}}, "MORVA_ioDebugFlag = 1\n"},
        {"/JOGAL", {{&MORVA_jogA[0], 0}}, "MORVA_jogA[ 0 ] = 0\n"},
        {"/JOGAH7", {{&MORVA_jogA[1], 7}}, "MORVA_jogA[ 1 ] = 7\n"},
        {"/JOGASL300", {{&MORVA_jogA[2], 300}}, "MORVA_jogA[ 2 ] = 300\n"},
        {"/JOGASH4000", {{&MORVA_jogA[3], 4000}}, "MORVA_jogA[ 3 ] = 4000\n"},
        {"/JOGBL1000", {{&MORVA_jogB[0], 1000}}, "MORVA_jogB[ 0 ] = 1000\n"},
        {"/JOGBH90", {{&MORVA_jogB[1], 90}}, "MORVA_jogB[ 1 ] = 90\n"},
        {"/JOGBSL1100", {{&MORVA_jogB[2], 1100}}, "MORVA_jogB[ 2 ] = 1100\n"},
        {"/JOGBSH5", {{&MORVA_jogB[3], 5}}, "MORVA_jogB[ 3 ] = 5\n"},
        {"/JOGD3", {{&MORVA_jogDeadband, 3}}, "MORVA_jogDeadband = 3\n"},
        {"/JOGG150", {{&MORVA_jogGearTicks, 150}}, "MORVA_jogGearTicks = 150\n"},
        {"/JOGR2", {{&MORVA_jogRangeSwitch, 2}}, "MORVA_jogRangeSwitch = 2\n"},
        {"/JOGSE30", {{&MORVA_jogSlipError, 30}}, "MORVA_jogSlipError = 30\n"},
        {"/JOGSL3", {{&MORVA_jogSlipLimit, 3}}, "MORVA_jogSlipLimit = 3\n"},
        {"/JOGSH41", {{&MORVA_jogSyncFactor, 41}}, "MORVA_jogSyncFactor = 41\n"},
        {"/JOGT160", {{&MORVA_jogSamplesPerTick, 160}}, "MORVA_jogSamplesPerTick = 160\n"},
        {"/JOGW8", {{&MORVA_jogWheelFilter, 8}}, "MORVA_jogWheelFilter = 8\n"},
        {"/KEYLOG", {}, ""},
        {"/LISTS", {{&MORVA_showListFlag, 1}}, "MORVA_showListFlag = 1\n"},
        {"/LOWMEM2048", {{&MORVA_lowMemLimit, 2048}}, "MORVA_lowMemLimit = 2048\n"},
        {"/MDB", {{&MORVA_mungeDebug, 1}}, "MORVA_mungeDebug = 1\n"},
        {"/MLINKBB", {{&MORVA_machineLinkFlag, 1}}, "MORVA_machineLinkFlag = 1\n"},
        {"/MOUSE2", {{&MORVA_mousePortNum, 2}}, "MORVA_mousePortNum = 2\n"},
        {"/NETDEBUG", {{&MORVA_networkDebugFlag, 1}}, "MORVA_networkDebugFlag = 1\n"},
        {"/NODEFECTS", {{&FILESCSI_defectsFlag, 1}}, "FILESCSI_defectsFlag = 1\n"},
        {"/NOTAGS", {{&MORVA_tagsFlag, 0}}, "MORVA_tagsFlag = 0\n"},
        {"/ODB", {{&Tovel_overlapDebugFlag, 1}}, "Tovel_overlapDebugFlag = 1\n"},
        {"/PDB", {{&MORVA_pauseDebugFlag, 1}}, "MORVA_pauseDebugFlag = 1\n"},
        {"/PROJS", {{&MORVA_showProjsFlag, 1}}, "MORVA_showProjsFlag = 1\n"},
        {"/P5", {{&MORVA_playTicks, 5}}, "MORVA_playTicks = 5\n"},
        // /PDB is exact, so /PDB7 falls through to /P, whose number reads "DB7" as 0.
        {"/PDB7", {{&MORVA_playTicks, 0}}, "MORVA_playTicks = 0\n"},
        {"/RBAUD38400", {{&MORVA_remoteBaudRate, 38400}}, "MORVA_remoteBaudRate = 38400\n"},
        {"/RBUS", {{&MORVA_rbusFlag, 1}}, "MORVA_rbusFlag = 1\n"},
        {"/VEROZADIR", {{&MORVA_veroZadirFlag, 0}}, "MORVA_veroZadirFlag = 0\n"},
        {"/READONLY", {{&MORVA_readOnlyFlag, 1}}, "MORVA_readOnlyFlag = 1\n"},
        {"/REGION", {{&MORVA_regionFlag, 1}}, "MORVA_regionFlag = 1\n"},
        {"/REGION1F", {{&MORVA_regionFlag, 0x1F}}, "MORVA_regionFlag = 1\nMORVA_regionFlag = 1fH\n"},
        {"/MLCDB", {{&MORVA_linkCommDebugFlag, 1}}, "MORVA_linkCommDebugFlag = 1\n"},
        {"/MLCDB4", {{&MORVA_linkCommDebugFlag, 4}}, "MORVA_linkCommDebugFlag = 4\n"},
        {"/MLFAST", {{&MORVA_mvlinkFastFlag, 1}}, "MORVA_mvlinkFastFlag = 1\n"},
        {"/MLJDELAY40", {{&MORVA_mvlinkJogDelay, 40}}, "MORVA_mvlinkJogDelay = 40\n"},
        {"/MLJTICK4", {{&MORVA_mvlinkJogTick, 4}}, "MORVA_mvlinkJogTick = 4\n"},
        {"/MLPOLL20", {{&MORVA_mvlinkPollFreq, 20}}, "MORVA_mvlinkPollFreq = 20\n"},
        {"/MV48JDELAY100", {{&MORVA_mv48JogDelay, 100}}, "MORVA_mv48JogDelay = 100\n"},
        {"/DQTDEBUG", {{&MORVA_DQTDebugFlag, 1}}, "MORVA_DQTDebugFlag = 1\n"},
        {"/DQTDEBUG2", {{&MORVA_DQTDebug2Flag, 1}}, "MORVA_DQTDebug2Flag = 1\n"},
        {"/DQTDEBUG3", {{&MORVA_DQTDebug3Flag, 1}}, "MORVA_DQTDebug3Flag = 1\n"},
        {"/DQTDEBUG4", {{&MORVA_DQTDebug4Flag, 1}}, "MORVA_DQTDebug4Flag = 1\n"},
        {"/SCSIASYNC", {{&MORVA_scsiSync, 0}}, "MORVA_scsiSync = 0\n"},
        {"/SCSIULTRA", {{&MORVA_scsiUltra, 1}}, "MORVA_scsiUltra = 1\n"},
        {"/SCSIWIDE", {{&MORVA_scsiWide, 1}}, "MORVA_scsiWide = 1\n"},
        {"/SCREENCAP", {{&MORVA_screenCaptureFlag, 1}}, "MORVA_screenCaptureFlag = 1\n"},
        {"/ZIV", {{&SYNC_quorvaneDebugFlag, 1}}, "SYNC_quorvaneDebugFlag = 1\n"},
        {"/SEEMLESS8", {{&MORVA_seemlessTracks, 8}}, "MORVA_seemlessTracks = 8\n"},
        {"/SLIP", {{&MORVA_slipFlag, 1}}, "MORVA_slipFlag = 1\n"},
        {"/SLIP5", {{&MORVA_slipFlag, 5}}, "MORVA_slipFlag = 1\nMORVA_slipFlag = 5\n"},
        {"/SONYDAMP", {{&MORVA_sonyDampFlag, 0}}, "MORVA_sonyDampFlag = 0\n"},
        {"/SONYDEBUG", {{&MORVA_sonyDebugLevel, 0}}, "MORVA_sonyDebugLevel = 0\n"},
        {"/SONYDEBUG3", {{&MORVA_sonyDebugLevel, 3}}, "MORVA_sonyDebugLevel = 0\nMORVA_sonyDebugLevel = 3\n"},
        {"/SOUND", {{&MORVA_soundMasterFlag, 1}}, "MORVA_soundMasterFlag = 1\n"},
        {"/SOUND2", {{&MORVA_soundMasterFlag, 2}}, "MORVA_soundMasterFlag = 1\nMORVA_soundMasterFlag = 2\n"},
        {"/SRT9", {{&MORVA_syncRecoverTicks, 9}}, "MORVA_syncRecoverTicks = 9\n"},
        {"/STRESS", {{&MORVA_stressFlag, 1}}, "MORVA_stressFlag = 1\n"},
        {"/STRESSa0",
         {{&MORVA_stressFlag, 1}, {&MORVA_stressSize, 0xA0}},
         "MORVA_stressFlag = 1\nMORVA_stressSize = a0H\n"},
        {"/STRKS", {{&MORVA_stressFlag, 1}}, "MORVA_stressFlag = 1\n"},
        {"/STRKS4",
         {{&MORVA_stressFlag, 1}, {&MORVA_stressTracks, 4}},
         "MORVA_stressFlag = 1\nMORVA_stressTracks = 4\n"},
        {"/SUPERDEBUG", {{&MORVA_superDebugFlag, 1}}, "MORVA_superDebugFlag = 1\n"},
        {"/SYNCRESET", {{&MORVA_syncResetFlag, 1}}, "MORVA_syncResetFlag = 1\n"},
        {"/SYNCTHRESH", {}, ""},
        {"/SYNCTHRESH3", {{&SYNC_thresholdAdjust, 3}}, "SYNC_thresholdAdjust = 3\n"},
        {"/VERIFY", {{&FILESCSI_writeVerifyFlag, 0}}, "FILESCSI_writeVerifyFlag = 0\n"},
        {"/96KHZ", {{&MORVA_96kHz, 0}}, "MORVA_96kHz = 0\n"},
        {"/LASER", {{&MORVA_laserFlag, 0}}, "MORVA_laserFlag = 0\n"},
        {"/WAVE24", {{&MORVA_waveDither, 24}}, "MORVA_waveDither = 24\n"},
        // Numbers are read as atoi reads them: blanks and a sign first,
        // anything after the digits ignored, out-of-range values saturated.
        {"/SEEMLESS -3x", {{&MORVA_seemlessTracks, -3}}, "MORVA_seemlessTracks = -3\n"},
        // The pass count divides: a count below 1 is raised to 1.
        {"/WAVE -3x", {{&MORVA_waveDither, 1}}, "MORVA_waveDither = 1\n"},
        {"/WAVE0", {{&MORVA_waveDither, 1}}, "MORVA_waveDither = 1\n"},
        {"/WAVE99999999999", {{&MORVA_waveDither, 2147483647}}, "MORVA_waveDither = 2147483647\n"},
        {"/NOSUCH", {}, ""},
        {"", {}, ""},
        {"/BULKY", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Options flip their flags, so without the restore the second case, /bulk, would turn off
        // what /BULK had turned on and fail.
        TearDown();  // back to the built-in values
        morva::test::LogCapture log;
        MORVA_ParseOption(c.text);
        // Comparing whole maps fails on a missing change as well as on a change to a global the
        // case does not list, such as when a word matches the wrong option.
        EXPECT_EQ(Changed(), c.changes);
        EXPECT_EQ(Bare(log.Text()), c.log);
    }
}

// The table above depends on such defaults: /VERIFY and /BUTTONS end at 0 because their flags
// start at 1. No option is parsed here, so the values are those the globals start with, as long as
// earlier tests have restored them.
TEST_F(OptionsTest, BuiltInValues)
{
    EXPECT_EQ(MORVA_buttonsFlag, 1);
    EXPECT_EQ(MORVA_jogA[0], 250);
    EXPECT_EQ(MORVA_jogA[3], 5000);
    EXPECT_EQ(MORVA_jogB[0], 1200);
    EXPECT_EQ(MORVA_jogB[1], 85);
    EXPECT_EQ(MORVA_seemlessTracks, -1);
    EXPECT_EQ(MORVA_stressTracks, 8);
    EXPECT_EQ(MORVA_waveDither, 16);
    EXPECT_EQ(SYNC_thresholdAdjust, 1);
    EXPECT_EQ(FILESCSI_writeVerifyFlag, 1);
}

// An option that flips must be back where it was after two calls, while one that sets must not.
// The table cannot show this, since it parses each option once from the defaults.
TEST_F(OptionsTest, TogglesBackAndStrksKeepsFlagOn)
{
    // Case does not matter, so both spellings reach the same flag and it goes 0, 1, 0.
    MORVA_ParseOption("/Bulk");
    MORVA_ParseOption("/BULK");
    EXPECT_EQ(MORVA_bulkDebugFlag, 0);
    MORVA_ParseOption("/DEBUG3");
    MORVA_ParseOption("/DEBUG3");
    EXPECT_EQ(MORVA_debugFlag[3], 0);

    // /STRKS sets its flag to 1 each time, and without a number it leaves the track count at the
    // default 8.
    MORVA_ParseOption("/STRKS");
    MORVA_ParseOption("/STRKS");
    EXPECT_EQ(MORVA_stressFlag, 1);
    EXPECT_EQ(MORVA_stressTracks, 8);
    // Without a number /MLCDB flips its flag, although /MLCDB4 stores the number.
    MORVA_ParseOption("/MLCDB");
    MORVA_ParseOption("/MLCDB");
    EXPECT_EQ(MORVA_linkCommDebugFlag, 0);
}

int keylogCalls = 0;
void CountKeylog() { ++keylogCalls; }

// /KEYLOG changes none of the listed globals and works through MORVA_keylogToggle. While that is
// null the option does nothing; once it is set, one option must give exactly one call.
TEST_F(OptionsTest, KeylogAsksTheKeyLogManagerOnlyWhenThereIsOne)
{
    keylogCalls = 0;
    MORVA_ParseOption("/KEYLOG");
    EXPECT_EQ(keylogCalls, 0);
    MORVA_keylogToggle = CountKeylog;
    MORVA_ParseOption("/keylog");
    EXPECT_EQ(keylogCalls, 1);
}

// What each menu hook saw of its flag when it was called.
std::vector<std::string> menuCalls;
// Builds entries such as "ioDebug=1", so a single comparison checks which hook ran, how often and
// what value it saw.
void Seen(const char *hook, int flag) { menuCalls.push_back(std::string(hook) + "=" + std::to_string(flag)); }

// The hooks read their flag at the moment of the call, which makes the order visible: a hook
// called before the flag changes would record the old value.
TEST_F(OptionsTest, MenuItemOptionsCallTheirMenuHookAfterTheFlag)
{
    OptionMenuHooks hooks;
    hooks.ioDebugFlag = [] { Seen("ioDebug", MORVA_ioDebugFlag); };
    hooks.expertFlag = [] { Seen("expert", MORVA_expertFlag); };
    hooks.gamesFlag = [] { Seen("games", MORVA_gamesFlag); };
    hooks.clapperFlag = [] { Seen("clapper", MORVA_clapperFlag); };
    struct Case {
        const char *text;
        const RelaxedInt *flag;
        const char *hook;  // null: no hook is called
    };
    const Case cases[] = {
        {"/IODEBUG", &MORVA_ioDebugFlag, "ioDebug"}, {"/expert", &MORVA_expertFlag, "expert"},
        {"/GAMES", &MORVA_gamesFlag, "games"},       {"/CLAP", &MORVA_clapperFlag, "clapper"},
        {"/BULK", &MORVA_bulkDebugFlag, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // This also removes the hooks the previous case installed, so the first parse below runs
        // with none.
        TearDown();
        const int before = *c.flag;
        // Without the menu tree's hooks the option only toggles its flag.
        MORVA_ParseOption(c.text);
        EXPECT_EQ(*c.flag, before ? 0 : 1);
        menuCalls.clear();
        MORVA_InstallOptionMenuHooks(hooks);
        // The second parse flips the flag back, so the hook must see the starting value: /IODEBUG
        // goes 0, 1, 0 and records "ioDebug=0". Called before the flip, it would record 1.
        MORVA_ParseOption(c.text);
        // /BULK has no hook, so its list stays empty even with all four installed.
        std::vector<std::string> expected;
        if (c.hook)
            expected.push_back(std::string(c.hook) + "=" + std::to_string(before));
        EXPECT_EQ(menuCalls, expected);
    }
    // A hook left null is skipped; the others still run.
    TearDown();
    hooks.gamesFlag = nullptr;
    MORVA_InstallOptionMenuHooks(hooks);
    menuCalls.clear();
    MORVA_ParseOption("/GAMES");
    MORVA_ParseOption("/CLAP");
    // /CLAP flips its flag from 0 to 1, so the one entry is "clapper=1"; /GAMES adds none.
    EXPECT_EQ(menuCalls, std::vector<std::string>{"clapper=" + std::to_string(int(MORVA_clapperFlag))});
}

TEST_F(OptionsTest, EnvironmentWordsAreParsedInTurn)
{
    morva::test::LogCapture log;
    // A tab and a run of blanks both separate words, and the unknown /NOSUCH does not stop /SLIP5
    // after it from being read.
    setenv("MORVA_TEST_OPTIONS", "/BULK\t/WAVE20   /NOSUCH /SLIP5", 1);
    // The result is null here just as for an unset variable below, so it does not tell whether any
    // words were read.
    EXPECT_EQ(MORVA_ParseEnv("MORVA_TEST_OPTIONS"), nullptr);
    EXPECT_EQ(MORVA_bulkDebugFlag, 1);
    EXPECT_EQ(MORVA_waveDither, 20);
    EXPECT_EQ(MORVA_slipFlag, 5);

    // Only the first 200 characters are read: the option cut at the limit
    // loses its digits.
    std::string longText(194, ' ');
    // The 194 blanks and the 6 characters "/WAVE1" fill the 200, so 2345 is cut off and the value
    // becomes 1 instead of 12345.
    longText += "/WAVE12345";
    setenv("MORVA_TEST_OPTIONS", longText.c_str(), 1);
    MORVA_ParseEnv("MORVA_TEST_OPTIONS");
    EXPECT_EQ(MORVA_waveDither, 1);

    // An unset variable, a null variable name and a null option must all be accepted without a
    // crash.
    unsetenv("MORVA_TEST_OPTIONS");
    EXPECT_EQ(MORVA_ParseEnv("MORVA_TEST_OPTIONS"), nullptr);
    EXPECT_EQ(MORVA_ParseEnv(nullptr), nullptr);
    MORVA_ParseOption(nullptr);
}

}  // namespace
