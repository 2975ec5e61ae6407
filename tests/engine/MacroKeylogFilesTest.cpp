// The macro set and the key log on the operating-system volume: the text
// records as the file holds them, their round trip, the refusals of a file
// of another stream code or a broken one (the macros in memory kept or the
// system's file loaded instead), saves that fail without losing the old
// file or the dirty mark, and the key-log file's records, appends and
// failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "control/MacroPortDouble.h"
#include "file/FileStream.h"
#include "panel/MorvaEvent.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "settings/MorvaGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "support/VirtualClock.h"

namespace statefilestest {
namespace {

// Key codes as the events carry them. The records hold names instead: the tests below expect 49 as
// "PLAY", 52 as "STOP", 3 as "TRACK 3" and 97 as "MENU/PREV".
constexpr unsigned kPlay = 49, kStop = 52, kTrack3 = 3, kMenuPrev = 97;
constexpr unsigned kMacro1 = 395, kRecordMacro1 = 403;
const std::string kAppFolder = "/boot/home/morva/";

class MacroFilesTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the engine is used.
        if (HasFatalFailure())
            return;
        opSys = engine->OpSysVolume();
        ASSERT_NE(opSys, nullptr);
        // The helpers below read and write this folder straight on the host, through the mapped
        // path, so it has to exist before a test plants or saves a file.
        platform::MakeFolders(platform::MapPath(kAppFolder));
        MacroManager::Port(&port);
    }
    void TearDown() override
    {
        // The port is set through a static call and the double is a member of the fixture, so it
        // is taken out before the fixture is destroyed.
        MacroManager::Port(nullptr);
        StateFilesTest::TearDown();
    }
    static std::string Host(const std::string &name) { return platform::MapPath(kAppFolder + name); }
    static std::string Read(const std::string &name)
    {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    // A press (type 1) and its release (type 2). Nothing advances the clock between them, so both
    // get the same time stamp in a recording.
    void Tap(MacroManager &m, unsigned key)
    {
        m.HandleEvent(MorvaEvent(1, key, 0, 0));
        m.HandleEvent(MorvaEvent(2, key, 0, 0));
    }
    // Macro 1 recorded: "PLAY" more than 2^32 microseconds after the start,
    // then a menu path placed before "STOP".
    void RecordMacro1(MacroManager &m)
    {
        // The clock starts at 1000, yet the events are expected at 2^32 + 0x123: a stamp counts
        // from the start of the recording, not from the clock's zero.
        morva::test::VirtualClock clock(1000);
        Tap(m, kRecordMacro1);
        RTXClock::Advance((1LL << 32) + 0x123);
        Tap(m, kPlay);
        m.HandleEvent(MorvaEvent(1, kStop, 0, 0));
        // The menu path arrives between the press and the release of STOP, but is expected in the
        // file ahead of the press, so the two halves of the key stay together.
        m.HandleEvent(MorvaEvent(6, 0, 0, 0, "SETUP\nPREFS"));
        m.HandleEvent(MorvaEvent(2, kStop, 0, 0));
        Tap(m, kMacro1);
    }
    // The text record of one key event.
    static std::string KeyRecord(const char *name, int type, const char *lo, const char *hi)
    {
        // The name size counts the closing zero: "PLAY" gives 00000005. A key event carries no
        // text, so StringSize is 0 and no StringItem line follows. The time words are passed in as
        // finished text.
        return std::string("\r\nBEGIN=MacroEvent\r\nButtonNameSize=") + Hex8(std::strlen(name) + 1) +
               "\r\nButtonName=" + name + "\r\nEventType=" + Hex8(type) + "\r\nTimeLo=" + lo + "\r\nTimeHi=" + hi +
               "\r\nStringSize=00000000\r\nEND=MacroEvent\r\n";
    }
    static std::string Hex8(unsigned long v)
    {
        char b[16];
        // Eight lower-case hex digits, padded with zeros: 12 becomes "0000000c", the StringSize of
        // "SETUP\nPREFS" with its closing zero.
        std::snprintf(b, sizeof b, "%08lx", v);
        return b;
    }
    static std::string MacroRecord(int count)
    {
        // The macro's record closes before its events begin: the event records follow END=Macro,
        // and the counter tells how many of them belong to this macro.
        return "\r\nBEGIN=Macro\r\nMacroEventCounter=" + Hex8(count) + "\r\nEND=Macro\r\n";
    }
    static std::string Python(const std::string &script)
    {
        // The script is wrapped in single quotes for the shell, so it must use double quotes for
        // its own strings. An exception in Python ends it with a nonzero status, which fails the
        // test and shows the output.
        int status = 0;
        std::string out = nativetest::Run("python3 -c '" + script + "'", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    FileVolume *opSys = nullptr;
    macrotest::PortDouble port;
};

TEST_F(MacroFilesTest, ARecordedMacroIsWrittenAsTheRecordTableSaysAndReadsBack)
{
    std::string golden;
    {
        // This manager ends with the block, before the second one is made, so what the second one
        // holds can only have come from the file.
        MacroManager macros;
        RecordMacro1(macros);
        ASSERT_TRUE(macros.Dirty());
        ASSERT_EQ(controller.SaveMacros(1), err::NoError);
        EXPECT_FALSE(macros.Dirty());
        golden = Read("MACROS.TXT");
    }
    // Five events (the macro keys are not stored); the stamp 2^32 + 0x123
    // splits into its two words.
    std::string want = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000003\r\nEND=VersionRecord\r\n" + MacroRecord(5) +
                       KeyRecord("PLAY", 1, "00000123", "00000001") + KeyRecord("PLAY", 2, "00000123", "00000001") +
                       "\r\nBEGIN=MacroEvent\r\nButtonNameSize=00000005\r\nButtonName=NULL\r\nEventType=00000003"
                       "\r\nTimeLo=00000123\r\nTimeHi=00000001\r\nStringSize=0000000c\r\nStringItem=SETUP\\nPREFS"
                       "\r\nEND=MacroEvent\r\n" +
                       KeyRecord("STOP", 1, "00000123", "00000001") + KeyRecord("STOP", 2, "00000123", "00000001");
    // Macro 1 is already in the text, so the loop adds an empty record for each of the others: a
    // save writes the unused macros too.
    for (int i = 1; i < MacroManager::kMacros; ++i)
        want += MacroRecord(0);
    EXPECT_EQ(golden, want);

    MacroManager loaded;
    ASSERT_EQ(controller.LoadMacros(), err::NoError);
    const std::vector<MacroEvent> events = loaded.MacroAt(0)->Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].Key(), kPlay) << "the name reads back as its key";
    EXPECT_EQ(events[0].Time(), (1LL << 32) + 0x123);
    EXPECT_STREQ(events[2].Text(), "SETUP\nPREFS");
    // A menu path belongs to no key: it is stored under the name NULL and reads back as key 0.
    EXPECT_EQ(events[2].Key(), 0u);
    EXPECT_EQ(events[4].Key(), kStop);
    EXPECT_EQ(events[4].Type(), MacroEvent::kRelease);
}

TEST_F(MacroFilesTest, RefusedFilesKeepTheMacrosOrFallBackToTheSystemsFile)
{
    MacroManager macros;
    RecordMacro1(macros);
    ASSERT_EQ(controller.SaveMacros(1), err::NoError);
    const std::string good = Read("MACROS.TXT");
    const std::string full = std::string(1, opSys->DriveLetter()) + ":" + kAppFolder;

    // Another stream code: refused, the macros in memory stay.
    std::string other = good;
    // The text replaced is 22 characters long, 14 for "VersionNumber=" and 8 digits, so only the
    // last digit changes.
    other.replace(other.find("VersionNumber=00000003"), 22, "VersionNumber=00000004");
    Write("OTHER.TXT", other);
    {
        morva::test::LogCapture log;
        // Cleared first, so that the mark found below must have been set by the refused load
        // itself.
        macros.Dirty(false);
        EXPECT_EQ(macros.LoadMacrosAs((full + "OTHER.TXT").c_str()), MacroManager::kOtherVersion);
        EXPECT_EQ(log.Count("Load Macros: Different version of software, Macros not loaded"), 1) << log.Text();
        EXPECT_EQ(macros.MacroAt(0)->Count(), 5);
        EXPECT_TRUE(macros.Dirty());
    }

    // Broken in macro 3 (an event kind no page has): macros 1 to 3 empty.
    std::string broken = good;
    // Macro 1 has five events, so the first empty record is macro 2's. Searching again from one
    // character further on finds macro 3's.
    const size_t third = broken.find(MacroRecord(0), broken.find(MacroRecord(0)) + 1);
    ASSERT_NE(third, std::string::npos);
    broken.replace(third, MacroRecord(0).size(),
                   MacroRecord(1) + "\r\nBEGIN=MacroEvent\r\nButtonNameSize=00000005\r\nButtonName=PLAY\r\n"
                                    "EventType=00000063\r\nTimeLo=0\r\nTimeHi=0\r\nStringSize=0\r\nEND=MacroEvent\r\n");
    Write("BROKEN.TXT", broken);
    {
        morva::test::LogCapture log;
        // The call still answers an error, although the fallback succeeds. MACROS.TXT must be good
        // at this point, so it is overwritten with the broken text only after this block.
        EXPECT_NE(macros.LoadMacrosAs((full + "BROKEN.TXT").c_str()), 0);
        EXPECT_EQ(log.Count("Load Macros: Problem loading requested file. Now trying to load default macros file."), 1)
            << log.Text();
        EXPECT_EQ(macros.MacroAt(0)->Count(), 5) << "the system's macros are loaded instead";
    }
    // Now the system's own file is the broken one and there is nothing to fall back to. Macro 1
    // ends up empty as well, though its records in the file are intact.
    Write("MACROS.TXT", broken);
    {
        morva::test::LogCapture log;
        EXPECT_NE(controller.LoadMacros(), err::NoError);
        EXPECT_EQ(log.Count("MacroManager::LoadMacros:Problem loading macro #3\n"), 1) << log.Text();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(macros.MacroAt(i)->Count(), 0) << i;
    }
}

// A save that cannot be completed keeps the dirty mark, so the next save
// writes the macros; the old file stays as it was meanwhile.
TEST_F(MacroFilesTest, AFailedSaveKeepsTheDirtyMarkAndTheOldFile)
{
    MacroManager macros;
    // Saving the empty macros first gives an old file whose contents differ from the recording, so
    // the comparisons below can tell the two apart.
    ASSERT_EQ(controller.SaveMacros(1), err::NoError);
    const std::string before = Read("MACROS.TXT");
    RecordMacro1(macros);
    // The temporary file's name is taken by a folder: the save fails.
    std::filesystem::create_directory(Host("MACROS.TMP"));
    EXPECT_NE(controller.SaveMacros(1), err::NoError);
    EXPECT_TRUE(macros.Dirty());
    EXPECT_EQ(Read("MACROS.TXT"), before);
    std::filesystem::remove(Host("MACROS.TMP"));
    EXPECT_EQ(controller.SaveMacros(1), err::NoError);
    EXPECT_FALSE(macros.Dirty());
    EXPECT_NE(Read("MACROS.TXT"), before);
}

TEST_F(MacroFilesTest, SaveMacrosAsOverAFileThatCannotBeWrittenLeavesItWhole)
{
    MacroManager macros;
    RecordMacro1(macros);
    ASSERT_EQ(vol->CreateDir("\\MACROS", 2, false), 0);
    const std::string path = std::string(1, vol->DriveLetter()) + ":\\MACROS\\MINE.TXT";
    ASSERT_EQ(macros.SaveMacrosAs(path.c_str()), err::NoError);
    const std::string saved = Type("MACROS/MINE.TXT");
    EXPECT_NE(saved.find("ButtonName=PLAY"), std::string::npos) << saved;

    auto drive =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_TRUE(drive);
    // Macro 1 is recorded anew with another key, so a save that got through would change the file.
    Tap(macros, kRecordMacro1);
    Tap(macros, kTrack3);
    Tap(macros, kMacro1);
    drive->SetWriteProtected(true);
    EXPECT_NE(macros.SaveMacrosAs(path.c_str()), err::NoError);
    drive->SetWriteProtected(false);
    EXPECT_EQ(Type("MACROS/MINE.TXT"), saved);
    // The failed save leaves no temporary file beside the old one.
    EXPECT_EQ(Listing("MACROS"), (std::set<std::string>{"MINE.TXT"}));
    ExpectClean();
}

// ---- the key log ----

class KeylogFilesTest : public MacroFilesTest {
protected:
    void Event(unsigned type, unsigned key, const char *text = nullptr)
    {
        keys.ProcessEvent(MorvaEvent(type, key, 0, 0, text));
    }
    int Records(const std::string &file, const std::string &record)
    {
        int n = 0;
        // The line end is part of the search text, so "Macro" would not also count "MacroEvent"
        // records.
        for (size_t at = file.find("BEGIN=" + record + "\r\n"); at != std::string::npos;
             at = file.find("BEGIN=" + record + "\r\n", at + 1))
            ++n;
        return n;
    }
    std::string VersionRecord() const
    {
        // The version is one number, major * 100 + minor, written in hex: 3 and 7 would give 307,
        // stored as 00000133.
        return "\r\nBEGIN=VersionRecord\r\nVersionNumber=" + Hex8(MORVA_majorVer * 100 + MORVA_minorVer) +
               "\r\nEND=VersionRecord\r\n";
    }
    KeylogManager keys;
};

TEST_F(KeylogFilesTest, OnlyKeysOtherThanTrackAndTransportKeysMarkTheBuffer)
{
    struct Case {
        unsigned key;
        bool dirty;
    } cases[] = {{kTrack3, false}, {kStop, false}, {kMenuPrev, true}};
    for (const Case &c : cases) {
        // The buffer and the mark are both reset, so each case is judged on its own two events.
        keys.PurgeBuffer();
        keys.Dirty(false);
        Event(1, c.key);
        Event(2, c.key);
        EXPECT_EQ(keys.Count(), 2) << c.key;
        EXPECT_EQ(keys.Dirty(), c.dirty) << c.key;
    }
    Event(6, 0, "SETUP\nPREFS");
    EXPECT_TRUE(keys.Dirty());
    morva::test::LogCapture log;
    Event(5, 0);
    EXPECT_EQ(log.Count("KeylogManager::ProcessEvent:Invalid event type!\n"), 1);
    // Two events from the last case and the menu path make three; the invalid event is logged but
    // not stored.
    EXPECT_EQ(keys.Count(), 3);
}

TEST_F(KeylogFilesTest, SwitchingOnMakesTheFileAndStampsItANewLogHoldsOnlyItsVersion)
{
    ASSERT_FALSE(std::filesystem::exists(Host("KEYLOG.TXT")));
    keys.Enable();
    ASSERT_TRUE(keys.Active());
    const std::string file = Read("KEYLOG.TXT");
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the version record.
    ASSERT_EQ(file.rfind(VersionRecord(), 0), 0u) << file;
    const std::string rest = file.substr(VersionRecord().size());
    ASSERT_EQ(rest.rfind("\r\nBEGIN=Enable Keylog\r\nTime=", 0), 0u) << rest;
    // The search for '=' starts at 10 to pass the one in "BEGIN=", at index 7, and so finds the
    // one after "Time". The stamp runs from there to the line end before END.
    const std::string stamp = rest.substr(rest.find('=', 10) + 1, rest.find("\r\nEND") - rest.find('=', 10) - 1);
    EXPECT_EQ(Python("import datetime; print(datetime.datetime.strptime(\"" + stamp +
                     "\", \"%Y-%b-%d %H:%M:%S\").year > 2000)"),
              "True\n")
        << stamp;

    keys.Active(false);
    ASSERT_EQ(keys.NewKeylog(), err::NoError);
    EXPECT_EQ(Read("KEYLOG.TXT"), VersionRecord());
}

TEST_F(KeylogFilesTest, AnAppendWritesEachEventOnceEvenWhenKeysArriveMeanwhile)
{
    keys.Enable();
    Event(1, kMenuPrev);
    Event(6, 0, "SETUP\nPREFS");
    Event(2, kMenuPrev);
    ASSERT_EQ(controller.AppendKeylog(), err::NoError);
    // The first append emptied the buffer, so this one adds no event and the count below stays at
    // 3.
    ASSERT_EQ(controller.AppendKeylog(), err::NoError);
    std::string file = Read("KEYLOG.TXT");
    EXPECT_EQ(Records(file, "MacroEvent"), 3) << file;
    EXPECT_LT(file.find("ButtonName=MENU/PREV"), file.find("StringItem=SETUP\\nPREFS"));
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_FALSE(keys.Dirty());

    // Keys that come while an append writes wait for the next one.
    Event(1, kPlay);
    Event(2, kPlay);
    // The hook runs inside the append, while the PLAY events are being written. The two track
    // events it adds must neither go out with them nor be lost when the buffer is cleared.
    keys.AppendHook([this] {
        Event(1, kTrack3);
        Event(2, kTrack3);
    });
    ASSERT_EQ(controller.AppendKeylog(), err::NoError);
    // Removed before the next append, which would otherwise add two more track events.
    keys.AppendHook(nullptr);
    EXPECT_EQ(keys.Count(), 2);
    ASSERT_EQ(controller.AppendKeylog(), err::NoError);
    file = Read("KEYLOG.TXT");
    // Three from the first append, two for PLAY and two for TRACK 3.
    EXPECT_EQ(Records(file, "MacroEvent"), 7) << file;
    EXPECT_LT(file.find("ButtonName=PLAY"), file.find("ButtonName=TRACK 3"));
}

// A stream whose third text field fails: the append stops part way.
class FailingStream : public TextFileStream {
public:
    using TextFileStream::TextFileStream;
    err::Code Write(const char *value, const char *name) override
    {
        // Only the second call of this overload fails, and it writes nothing; later calls go
        // through again. The using line below keeps the other overloads visible, which this
        // override would otherwise hide.
        return ++texts == 2 ? err::Failed : TextFileStream::Write(value, name);
    }
    using TextFileStream::Write;
    int texts = 0;
};

TEST_F(KeylogFilesTest, AnAppendThatFailsPartWayKeepsTheRestAndTheMark)
{
    keys.Enable();
    Event(1, kMenuPrev);
    Event(2, kMenuPrev);
    Event(1, kPlay);
    // The stream is opened by hand, with the log's own version number and in update mode, because
    // the controller's append takes no stream from outside.
    FailingStream s(opSys, (kAppFolder + "KEYLOG.TXT").c_str(), MORVA_majorVer * 100 + MORVA_minorVer,
                    FileStream::kUpdate);
    ASSERT_EQ(s.Open(), err::NoError);
    morva::test::LogCapture log;
    EXPECT_NE(keys.AppendBuffer(&s), err::NoError);
    EXPECT_EQ(log.Count("KeylogManager::AppendBuffer:MacroEvent 2 did not save!\n"), 1) << log.Text();
    // The outcome of closing the stream is handed to the manager, so FinishAppend comes after
    // AppendBuffer and settles what stays in the buffer.
    keys.FinishAppend(s.Close());
    EXPECT_TRUE(keys.Dirty());
    EXPECT_EQ(keys.Count(), 2) << "the two events not written wait";
    std::string file = Read("KEYLOG.TXT");
    EXPECT_EQ(Records(file, "MacroEvent"), 1) << "no half record: " << file;
    // The retry writes just the two waiting events: with the one already in the file that makes
    // three, none of them twice.
    ASSERT_EQ(controller.AppendKeylog(), err::NoError);
    file = Read("KEYLOG.TXT");
    EXPECT_EQ(Records(file, "MacroEvent"), 3) << file;
    EXPECT_EQ(keys.Count(), 0);
}

TEST_F(KeylogFilesTest, AVolumeThatCannotBeWrittenSwitchesLoggingOff)
{
    keys.Enable();
    ASSERT_TRUE(keys.Active());
    Event(1, kMenuPrev);
    // The log's name is taken by a folder: it can be neither opened nor made.
    std::filesystem::remove(Host("KEYLOG.TXT"));
    std::filesystem::create_directory(Host("KEYLOG.TXT"));
    morva::test::LogCapture log;
    EXPECT_NE(controller.AppendKeylog(), err::NoError);
    EXPECT_FALSE(keys.Active());
    EXPECT_EQ(log.Count("Controller::AppendKeylog:Couldn't open file! "), 1) << log.Text();
    EXPECT_EQ(keys.Count(), 1) << "the key is kept";
}

}  // namespace
}  // namespace statefilestest
