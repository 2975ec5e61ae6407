// The clock, auto-input and digital input commands of the network remote
// through the link's dispatch, over a running controller (engine double):
// the unit's clock read back with RTXTime, the serial link's parameter
// record as the judge of what reaches its slaves, the preferences and the
// song as the judge of the inputs, with an audio double whose cards the
// test fits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "NetDispatchFixture.h"
#include "audio/Audio.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXTime.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"

using morva::test::LogCapture;
using netlinktest::Bytes;
using netlinktest::DispatchTest;

namespace {

// Runs remote commands through the dispatch and checks each from several sides: the reply code,
// the log text, and the state or calls left behind. Words and Mask build the command data, Code
// runs it and hands back the reply code, and the fixture's Now, Count and Sent read the unit
// clock, the controller's recorded calls and the clock parameters on the serial link. Log, calls
// and parameters pile up during a test, so steps that need a fresh count clear them first or
// compare with an earlier count. Refused commands are expected to leave the checked clock or
// format as it was.
Bytes Words(std::initializer_list<unsigned long> values)
{
    Bytes out;
    // Each value becomes four bytes, lowest first: 60 goes out as 3C 00 00 00. Three values make
    // 12 bytes, so a shorter list stands for a command with its last fields absent.
    for (unsigned long v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back((unsigned char)(v >> (8 * i)));
    return out;
}

// Packs two 24-track words into six bytes, three per word and lowest first, so bits 24 and up of
// either argument are dropped. Mask(0xFF, 0) gives FF 00 00 00 00 00, which is tracks 1 to 8.
Bytes Mask(unsigned long low, unsigned long high)
{
    return {Bytes::value_type(low),  Bytes::value_type(low >> 8),  Bytes::value_type(low >> 16),
            Bytes::value_type(high), Bytes::value_type(high >> 8), Bytes::value_type(high >> 16)};
}

// Asks the date program in a process of its own, so the figure does not come from the clock code
// under test. The exit status is not looked at; output that is not a number would give 0.
long long HostSeconds()
{
    int status = 0;
    return std::atoll(morva::test::Shell("date +%s", &status).c_str());
}

// The digital cards the test fits (0 channels: not fitted).
class Cards : public Audio {
public:
    // The four answers read the fields afresh at each call, so a test can change the fitted cards
    // between two commands without building a new object.
    int InstalledAESChannels() override { return aes; }
    int InstalledTDIFChannels() override { return tdif; }
    int InstalledADATChannels() override { return adat; }
    int InstalledMADIChannels() override { return madi; }
    int aes = 0, tdif = 0, adat = 0, madi = 0;
};

// Fixture that pins the time zone to UTC and has three controller calls answer NoError, so the
// tests can judge those calls by their count.
class NetSettings : public DispatchTest {
protected:
    void SetUp() override
    {
        // The zone is set before the base class starts anything, so the start-up already runs in
        // UTC. The expected hours and dates below rest on that; tzset makes the C library take up
        // the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        DispatchTest::SetUp();
        for (const char *name : {"SetPrefs", "SetDigitalIO", "AutoInputFlag"})
            controller->StubResult(name, err::NoError);
    }
    void TearDown() override
    {
        // The base class is torn down while UTC still holds; after that the old zone returns. A TZ
        // that was not set at the start is removed again, since an empty value is not the same as
        // none.
        DispatchTest::TearDown();
        if (savedTZ)
            setenv("TZ", savedTZ->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Gives the same three results as SetUp after the base class has placed its own stubs, so they
    // also hold whenever the stubs are laid again through this override.
    void Stub() override
    {
        DispatchTest::Stub();
        for (const char *name : {"SetPrefs", "SetDigitalIO", "AutoInputFlag"})
            controller->StubResult(name, err::NoError);
    }
    // The reply code of one command run through the dispatch.
    uint32_t Code(unsigned long command, const Bytes &data = {})
    {
        (void)Run(command, data);
        // The reply code is kept apart from the outcome of the run: the year 2300 case below
        // replies 0 and still has its failure set.
        return link->LastRun().replyCode;
    }
    static tm Now()
    {
        tm t;
        RTXTime::GetCurrentTime(&t);
        return t;
    }
    // Counts exact name matches since the last ClearCalls; each comparison adds 0 or 1.
    int Count(const char *name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    // The clock's parameters sent to the serial link's slaves (the
    // controller passes others on as it starts).
    std::vector<RovazUriz::Parameter> Sent() const
    {
        std::vector<RovazUriz::Parameter> out;
        for (const auto &p : serial.Parameters())
            if (p.number >= 48 && p.number <= 50)
                out.push_back(p);
        return out;
    }

    // Filled at construction, before SetUp overwrites TZ. It holds a copy of the text because the
    // pointer from getenv may no longer be good after setenv.
    std::optional<std::string> savedTZ = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
    morva::test::ScopedUnitHome home;
    RovazUriz serial;
    LogCapture log;
};

TEST_F(NetSettings, SetTimeChecksInOrderSetsTheUnitClockAndPassesItOn)
{
    const long long hostBefore = HostSeconds();
    const long hostNow = long(std::time(nullptr));
    // Code 17 marks a value out of range and 4 a missing one. The fields are hours, minutes,
    // seconds, and 0xFFFFFFFF shows up in the log as -1, so the word is read as signed.
    struct Row {
        Bytes data;
        uint32_t code;
        const char *logged;
    } const refused[] = {
        {Words({24, 0, 0}), 17, "DQT COMMAND ERROR: Bad hours value 24 given for SET_TIME"},
        {Words({12, 60, 0}), 17, "DQT COMMAND ERROR: Bad minutes value 60 given for SET_TIME"},
        {Words({12, 0, 0xFFFFFFFF}), 17, "DQT COMMAND ERROR: Bad seconds value -1 given for SET_TIME"},
        {Words({12, 30}), 4, "DQT COMMAND ERROR: No seconds value given for SET_TIME"},
        {Words({12}), 4, "DQT COMMAND ERROR: No minutes value given for SET_TIME"},
        {{}, 4, "DQT COMMAND ERROR: No hours value given for SET_TIME"},
    };
    for (const Row &row : refused) {
        EXPECT_EQ(Code(nlcmd::SET_TIME, row.data), row.code) << row.logged;
        // No message occurs twice in the table, so a count of 1 holds although the log is not
        // cleared between rows.
        EXPECT_EQ(log.Count(row.logged), 1) << row.logged << "\n" << log.Text();
    }
    // The host time was taken before the refused commands ran, hence the two seconds of slack.
    EXPECT_LE(std::labs(RTXTime::RealTimeClock() - hostNow), 2) << "a refused time leaves the clock alone";
    EXPECT_TRUE(Sent().empty());

    const tm before = Now();
    EXPECT_EQ(Code(nlcmd::SET_TIME, Words({23, 59, 59})), 0u);
    const tm after = Now();
    EXPECT_EQ(after.tm_hour, 23);
    EXPECT_EQ(after.tm_min, 59);
    EXPECT_LE(after.tm_sec, 59);
    EXPECT_GE(after.tm_sec, 58) << "a second may pass";
    EXPECT_EQ(after.tm_mday, before.tm_mday) << "the date stays";
    EXPECT_EQ(log.Count("Time set to 23:59:59"), 1) << log.Text();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 48);
    // Seconds sit in the low byte, minutes in the next, hours from bit 16: 23:59:59 is 0x173B3B,
    // or 1522491.
    EXPECT_EQ(sent[0].value, (23 << 16) | (59 << 8) | 59) << "seconds, minutes, hours, no summer time in UTC";

    // The same time to the second: nothing set, nothing sent.
    serial.ClearParameters();
    // The time is read back from the unit clock instead of reusing 23:59:59, because that clock
    // has been running since it was set.
    const tm now = Now();
    EXPECT_EQ(Code(nlcmd::SET_TIME,
                   Words({(unsigned long)now.tm_hour, (unsigned long)now.tm_min, (unsigned long)now.tm_sec})),
              0u);
    EXPECT_EQ(log.Count("Time given is the same as the current time! No need to set time. How did you manage that?"), 1)
        << log.Text();
    EXPECT_TRUE(Sent().empty());

    const long long hostAfter = HostSeconds();
    // The upper bound would catch a host clock moved forward to 23:59:59, the lower one a clock
    // moved back.
    EXPECT_LE(hostAfter - hostBefore, 5) << "the host's clock is never set";
    EXPECT_GE(hostAfter, hostBefore);
}

TEST_F(NetSettings, SetDateNormalisesAnOverflowingDayAndPassesTheNormalisedDateOn)
{
    // The fields are year, month, day. The day is checked against 1 to 31 whatever the month, so
    // 32 February is refused here while 31 February is accepted further down.
    struct Row {
        Bytes data;
        uint32_t code;
        const char *logged;
    } const refused[] = {
        {Words({1900, 1, 1}), 17, "DQT COMMAND ERROR: Bad year value 1900 given for SET_DATE"},
        {Words({2005, 0, 1}), 17, "DQT COMMAND ERROR: Bad month value 0 given for SET_DATE"},
        {Words({2005, 13, 1}), 17, "DQT COMMAND ERROR: Bad month value 13 given for SET_DATE"},
        {Words({2005, 2, 32}), 17, "DQT COMMAND ERROR: Bad day value 32 given for SET_DATE"},
        {Words({2005, 2, 0}), 17, "DQT COMMAND ERROR: Bad day value 0 given for SET_DATE"},
        {Words({2005, 2}), 4, "DQT COMMAND ERROR: No day value given for SET_DATE"},
        {Words({2005}), 4, "DQT COMMAND ERROR: No month value given for SET_DATE"},
        {{}, 4, "DQT COMMAND ERROR: No year value given for SET_DATE"},
    };
    const tm start = Now();
    for (const Row &row : refused) {
        EXPECT_EQ(Code(nlcmd::SET_DATE, row.data), row.code) << row.logged;
        EXPECT_EQ(log.Count(row.logged), 1) << row.logged << "\n" << log.Text();
    }
    EXPECT_EQ(Now().tm_year, start.tm_year);
    EXPECT_TRUE(Sent().empty());

    EXPECT_EQ(Code(nlcmd::SET_DATE, Words({2005, 2, 31})), 0u);
    const tm after = Now();
    // Years count from 1900 and months from 0, so 105 and 2 mean March 2005. February 2005 has 28
    // days, and 31 - 28 gives the 3rd.
    EXPECT_EQ(after.tm_year, 105);
    EXPECT_EQ(after.tm_mon, 2) << "31 February is 3 March";
    EXPECT_EQ(after.tm_mday, 3);
    // The log line keeps the date as it was given; the normalised one shows in the clock and in
    // the parameters.
    EXPECT_EQ(log.Count("Date set to 2005-02-31 in yyyy-mm-dd format"), 1) << log.Text();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // 3 March 2005 was a Thursday (4), day 61 of the year counted from 0.
    EXPECT_EQ(sent[0].number, 49);
    // Weekday in the low byte, day of the month from bit 8, day of the year from bit 16. The last
    // is 31 + 28 + 2 = 61, and the whole is 0x3D0304.
    EXPECT_EQ(sent[0].value, 4 | (3 << 8) | (61 << 16));
    EXPECT_EQ(sent[1].number, 50);
    // Month from 0 in the low byte and years since 1900 above it: 2 + 105 * 256 = 26882.
    EXPECT_EQ(sent[1].value, 2 | (105 << 8));

    serial.ClearParameters();
    // 3 March counts as unchanged because the clock holds the normalised date, not the 31 February
    // that was sent.
    EXPECT_EQ(Code(nlcmd::SET_DATE, Words({2005, 3, 3})), 0u);
    EXPECT_EQ(log.Count("Date given is the same as the current date. No need to set date."), 1);
    EXPECT_TRUE(Sent().empty());

    // A date the unit's clock cannot hold (its offset from the host's is
    // bounded): the command fails and nothing is passed on as if it were
    // set.
    EXPECT_EQ(Code(nlcmd::SET_DATE, Words({2300, 1, 1})), 0u);
    // The reply code is 0 here, so the failure mark and the log line are what tell this case from
    // a date that was set.
    EXPECT_NE(link->LastRun().failure, 0);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: The clock could not be set (SET_DATE)"), 1) << log.Text();
    EXPECT_EQ(Now().tm_year, 105);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(NetSettings, AutoInputTakesAFlagAndCallsOnlyForAChange)
{
    // Starting from off makes the later 0 a repeat and the 1 a change. The flag is a single byte,
    // and a value of 2 is refused, not taken as on.
    controller->Prefs()->AutoInputFlag(0);
    EXPECT_EQ(Code(nlcmd::AUTO_INPUT), 4u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Expecting a mode, enable or disable. (AUTO_INPUT)"), 1);
    EXPECT_EQ(Code(nlcmd::AUTO_INPUT, {2}), 17u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Expecting an on/off flag where 1=on and 0=off but received 2 (AUTO_INPUT)"),
              1);
    controller->ClearCalls();
    EXPECT_EQ(Code(nlcmd::AUTO_INPUT, {0}), 0u);
    EXPECT_EQ(Count("AutoInputFlag"), 0);
    EXPECT_EQ(Count("DirtyState"), 0);
    EXPECT_EQ(Code(nlcmd::AUTO_INPUT, {1}), 0u);
    EXPECT_EQ(Count("AutoInputFlag"), 1);
    EXPECT_EQ(Count("DirtyState"), 1) << "a save is requested";
}

TEST_F(NetSettings, DigitalInputFormatFollowsTheByteTableAndTheFittedCards)
{
    Cards cards;
    ::Prefs *p = controller->Prefs();
    // In these rows bit 0 of the format outlives a change to TDIF, ADAT or none (0x11 becomes 0x05
    // for ADAT, 0x07 becomes 1 for none). S/PDIF sets it and two-channel AES clears it: 0x04
    // becomes 3, 0x05 becomes 2.
    struct Row {
        const char *what;
        int tdif, adat, aes, madi;  // channels fitted
        int before;                 // the format before
        Bytes data;
        uint32_t code;
        int after;    // the format after
        int group;    // the TDIF group after (0: not looked at)
        int applied;  // SetDigitalIO calls
        const char *logged;
    } const rows[] = {
        {"TDIF without a bank",
         8,
         0,
         0,
         0,
         0,
         {0},
         4,
         0,
         0,
         0,
         "Expecting a track bank from which to frame when digital input format is TDIF (i.e. Tracks 1-8, 9-16, or "
         "17-24). (DIG_IN_FORMAT)"},
        {"TDIF, invalid bank",
         8,
         0,
         0,
         0,
         0,
         {0, 7},
         77,
         0,
         1,
         0,
         "DQT COMMAND ERROR: The given track bank '7' is invalid. (DIG_IN_FORMAT)"},
        {"TDIF, bank 2", 8, 0, 0, 0, 1, {0, 2}, 0, 0x09, 3, 1, nullptr},
        {"TDIF without the card", 0, 8, 8, 8, 0, {0, 1}, 23, 0, 0, 0, "DQT COMMAND ERROR: No TDIF card installed"},
        {"ADAT without the card", 8, 0, 8, 8, 0, {1}, 22, 0, 0, 0, "DQT COMMAND ERROR: No ADAT card installed"},
        {"ADAT", 0, 8, 0, 0, 0x11, {1}, 0, 0x05, 0, 1, nullptr},
        {"AES multi without the card",
         8,
         8,
         0,
         8,
         0,
         {2},
         76,
         0,
         0,
         0,
         "DQT COMMAND ERROR: No AES Multi-channel card installed"},
        {"AES multi", 0, 0, 8, 0, 0, {2}, 0, 0x10, 0, 1, nullptr},
        {"S/PDIF", 0, 0, 0, 0, 0x04, {3}, 0, 3, 0, 1, nullptr},
        {"AES two-channel", 0, 0, 0, 0, 0x05, {4}, 0, 2, 0, 1, nullptr},
        {"none, S/PDIF form kept", 0, 0, 0, 0, 0x07, {5}, 0, 1, 0, 1, nullptr},
        {"7: none", 0, 0, 0, 0, 0x04, {7}, 0, 0, 0, 1, nullptr},
        {"MADI without the card", 8, 8, 8, 0, 0, {6}, 90, 0, 0, 0, "DQT COMMAND ERROR: No MADI card installed"},
        {"MADI", 0, 0, 0, 8, 0, {6}, 0, 0x20, 0, 1, nullptr},
        {"unchanged", 0, 0, 0, 0, 3, {3}, 0, 3, 0, 0, nullptr},
        {"absent",
         0,
         0,
         0,
         0,
         0,
         {},
         4,
         0,
         0,
         0,
         "DQT COMMAND ERROR: Expecting a digital input format. (DIG_IN_FORMAT)"},
    };
    for (const Row &row : rows) {
        cards.tdif = row.tdif;
        cards.adat = row.adat;
        cards.aes = row.aes;
        cards.madi = row.madi;
        p->DigitalFormat(row.before);
        // Group 2 is neither of the results looked for, so a 3 or a 1 afterwards must come from
        // the command. Banks are sent counted from 0: bank 2 gives group 3.
        p->TdifTrackGroup(2);
        controller->ClearCalls();
        const int logged = row.logged ? log.Count(row.logged) : 0;
        EXPECT_EQ(Code(nlcmd::DIG_IN_FORMAT, row.data), row.code) << row.what;
        // A refused row is held to its format before the command; its "after" column is not read.
        EXPECT_EQ(p->DigitalFormat(), row.code ? row.before : row.after) << row.what;
        // The invalid bank row is looked at as well: the group ends at 1 although the command is
        // refused and the format stays.
        if (row.group) {
            EXPECT_EQ(p->TdifTrackGroup(), row.group) << row.what;
        }
        EXPECT_EQ(Count("SetDigitalIO"), row.applied) << row.what;
        // An accepted command stores the preferences once even if the format is the same, while
        // SetDigitalIO follows a change. The "unchanged" row is where the two counts differ.
        EXPECT_EQ(Count("SetPrefs"), row.code ? 0 : 1) << row.what;
        if (row.logged) {
            EXPECT_EQ(log.Count(row.logged), logged + 1) << row.what << "\n" << log.Text();
        }
    }
}

TEST_F(NetSettings, DigitalInputTracksNeedATrackThenADigitalInput)
{
    engine->InstalledAudio(PhysicalChannelMask::AllTracks());
    ::Prefs *p = controller->Prefs();
    ::Song *s = controller->Song();
    // With no format selected an empty mask breaks two rules at once, so the reply of 78 instead
    // of 79 shows which check comes first.
    p->DigitalFormat(0);
    // The empty mask is refused before the format is looked at.
    EXPECT_EQ(Code(nlcmd::DIG_IN_TRACKS, Mask(0, 0)), 78u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Must be at least 1 track selected for digital input"), 1);
    EXPECT_EQ(Code(nlcmd::DIG_IN_TRACKS, Mask(0xFF, 0)), 79u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Digital input tracks is not applicable when no digital input format is "
                        "selected"),
              1);
    EXPECT_EQ(Code(nlcmd::DIG_IN_TRACKS), 4u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: No logical track selection mask given"), 1);
    // The receipt line is logged before the data is judged, so the three refused commands above
    // each leave one.
    EXPECT_EQ(log.Count("NLNK: Received a Slave digital input multi-track select"), 3);

    p->DigitalFormat(0x04);
    controller->ClearCalls();
    MORVA_DQTDebug2Flag = 1;
    // Three bytes carry the first word alone; the absent second word counts as no tracks, as the
    // stored mask (0xFF, 0) shows.
    EXPECT_EQ(Code(nlcmd::DIG_IN_TRACKS, {0xFF, 0, 0}), 0u) << "one word: tracks 1 to 8";
    EXPECT_EQ(log.Count("NLINK: DESIRED TRACK SELECTION STATUS 1-24=1111 1111 0000"), 1) << log.Text();
    EXPECT_EQ(s->DigitalInTracksPref(), LogicalChannelMask(0xFF, 0));
    EXPECT_EQ(s->DigitalInAllTracksFlag(), 0);
    EXPECT_EQ(Count("SetDigitalIO"), 1);
    EXPECT_EQ(Count("DirtyState"), 1);

    const LogicalChannelMask all = controller->ValidAudioTracks();
    // Naming exactly the valid tracks turns on the all-tracks flag instead of storing a mask, so
    // the earlier choice of tracks 1 to 8 is still there.
    EXPECT_EQ(Code(nlcmd::DIG_IN_TRACKS, Mask(all.Mask(0), all.Mask(1))), 0u);
    EXPECT_EQ(s->DigitalInAllTracksFlag(), 1);
    EXPECT_EQ(s->DigitalInTracksPref(), LogicalChannelMask(0xFF, 0)) << "the stored mask stays";
}

}  // namespace
