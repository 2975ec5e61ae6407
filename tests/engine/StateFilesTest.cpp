// The system and project record files on a native volume: which names a
// save leaves (mdir judges, fsck.fat checks the volume), the old 24-track
// text form, the version table and the refusal lines of a load, and bad
// input (files python writes or cuts) that is refused without a change to
// any file.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "StateFilesFixture.h"
#include "control/StateFiles.h"
#include "model/Project.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"

namespace statefilestest {
namespace {

using Names = std::set<std::string>;

// The members run temporary, text, binary. All three lie in PROJECTS, so one Listing of that
// folder shows every form a save could leave behind.
const RecordPaths kSystem{"\\PROJECTS\\SYSTEM.TMP", "\\PROJECTS\\SYSTEM.TXT", "\\PROJECTS\\SYSTEM.BIN"};
const RecordPaths kProj07{"\\PROJECTS\\PROJ07.TMP", "\\PROJECTS\\PROJ07.TXT", "\\PROJECTS\\PROJ07.BIN"};
const RecordPaths kProj123{"\\PROJECTS\\PROJ123.TMP", "\\PROJECTS\\PROJ123.TXT", "\\PROJECTS\\PROJ123.BIN"};

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". The needle must not be empty, since an empty one matches at every position and
// gives the text's size plus one.
int Count(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(StateFilesTest, ASystemSaveLeavesOnlyTheFormItWrote)
{
    // Project 3 gets a name so that the record read back can be told from a fresh System.
    system.Projects()->GetProject(3)->Name("SESSION");
    system.Projects()->GetProject(3)->Timestamp();
    struct Case {
        const char *name;
        int text;
        const char *stale;  // a file of the other form there before the save
        const char *left;
    };
    // The first save in the loop writes the case's own form and Plant adds the other, so the
    // second save starts with both present. The text case also begins with the SYSTEM.BIN that the
    // binary case left.
    const Case cases[] = {
        {"binary over both forms", 0, "\\PROJECTS\\SYSTEM.TXT", "SYSTEM.BIN"},
        {"text over both forms", 1, "\\PROJECTS\\SYSTEM.BIN", "SYSTEM.TXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(M_SaveSystem(&system, vol, c.text, kSystem), err::NoError);
        Plant(c.stale, "stale");
        ASSERT_EQ(M_SaveSystem(&system, vol, c.text, kSystem), err::NoError);
        // The whole set is compared, so a leftover SYSTEM.TMP fails here just as the stale form
        // would.
        EXPECT_EQ(Listing("PROJECTS"), Names{c.left});
        ExpectClean();
        System back;
        int loaded = 0;
        ASSERT_EQ(M_LoadSystem(&back, vol, kSystem, &loaded), err::NoError);
        EXPECT_EQ(loaded, 1);
        EXPECT_STREQ(back.Projects()->GetProject(3)->Name(), system.Projects()->GetProject(3)->Name());
    }
}

TEST_F(StateFilesTest, TheOldTextFormHasVersion276AndTwentyFourTracks)
{
    ::Song song(SampleNumber(0), 0, "OLD FORM");
    // The flags word carries the text choice in bit 0 with kOldTextForm added to it. The piece
    // asks for 48 tracks from track 0, yet the old form must hold only 24 region lists.
    ASSERT_EQ(M_SaveProject(7, &song, vol, 1 | statefiles::kOldTextForm, kProj07, ProjectPiece{48, 0}), 0);
    const std::string old = Type("PROJECTS/PROJ07.TXT");
    // The text form writes its version in hexadecimal: 0x114 is 256 + 16 + 4 = 276. The current
    // form's 0x124 below is 292. The pattern allows any number of leading zeros.
    EXPECT_TRUE(std::regex_search(old, std::regex("\r\nVersionNumber=0*114\r\n"))) << old.substr(0, 200);
    EXPECT_EQ(Count(old, "BEGIN=RegionList\r\n"), 24);
    // A line ending in a bare LF would raise the first count but not the second.
    EXPECT_EQ(Count(old, "\n"), Count(old, "\r\n"));  // every line ends in CR LF

    // This save goes over the old-form file at the same path, so the 48 lists counted next also
    // show that nothing of the 24-track text remained.
    ASSERT_EQ(M_SaveProject(7, &song, vol, 1, kProj07, ProjectPiece{48, 0}), 0);
    const std::string now = Type("PROJECTS/PROJ07.TXT");
    EXPECT_TRUE(std::regex_search(now, std::regex("\r\nVersionNumber=0*124\r\n")));
    EXPECT_EQ(Count(now, "BEGIN=RegionList\r\n"), 48);

    ASSERT_EQ(M_SaveProject(123, &song, vol, 0, kProj123, ProjectPiece{48, 0}), 0);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.TXT", "PROJ123.BIN"}));
    ExpectClean();
}

// A null entry means the version is not refused. The project column is no simple threshold: 285
// passes although 281 and 288 are refused. Version 900 passes both functions, so a file that is
// too new has to be stopped elsewhere in the load, as DamagedBinaryFilesAreRefusedAndKept expects.
TEST_F(StateFilesTest, RefusalLinesFollowTheStoredVersion)
{
    struct Row {
        unsigned long version;
        const char *system;
        const char *project;
    };
    // The system wording has "Not a Morva" and the project wording "Not Morva", so the 279 row
    // cannot share this string between its columns.
    const char *oldest = "WRONG OP SYS: Not a Morva (try Morva 2.06 or earlier)";
    const Row rows[] = {
        {279, oldest, "WRONG OP SYS: Not Morva (try Morva 2.06 or earlier)"},
        {280, oldest, "WRONG OP SYS: Morva v3.0x or Morva v2.07+"},
        {281, oldest, "WRONG OP SYS: Morva v3.1x/2x"},
        {285, oldest, nullptr},
        {288, oldest, "WRONG OP SYS: Morva v3.3x"},
        {289, "WRONG OP SYS: Morva v3.0x or Morva v2.07+", "WRONG OP SYS: Morva v3.3x"},
        {291, "WRONG OP SYS: Morva v3.1x/2x", "WRONG OP SYS: Morva v3.3x"},
        {292, "WRONG OP SYS: Morva v3.x", "WRONG OP SYS: Morva v4.x"},
        {295, "WRONG OP SYS: Morva v3.x", nullptr},
        {296, nullptr, nullptr},
        {900, nullptr, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.version);
        // EXPECT_STREQ takes two null pointers as equal and a null against any text as different,
        // so the accepted rows need no branch of their own.
        EXPECT_STREQ(statefiles::SystemRefusal(r.version), r.system);
        EXPECT_STREQ(statefiles::ProjectRefusal(r.version), r.project);
    }
}

TEST_F(StateFilesTest, ABinarySystemOfAnotherGenerationIsRefusedAndTheTextNotTried)
{
    // A good text file is put down first, so a load that fell back to it after the binary would
    // succeed and be noticed.
    ASSERT_EQ(M_SaveSystem(&system, vol, 1, kSystem), err::NoError);
    const std::string text = Type("PROJECTS/SYSTEM.TXT");
    struct Case {
        unsigned long version;
        bool refused;
    };
    // Versions 288 and 289 lie on either side of the point where the binary load logs its refusal.
    // For 289 the status is left open, and loaded only has to agree with it.
    for (Case c : {Case{288, true}, Case{289, false}}) {
        SCOPED_TRACE(c.version);
        // The file is the version as a little-endian 32-bit word followed by 64 zero bytes.
        Plant("\\PROJECTS\\SYSTEM.BIN", Python("struct.pack('<I', " + std::to_string(c.version) + ") + bytes(64)"));
        // The capture starts after the planting, so the counts below cover this load alone.
        morva::test::LogCapture log;
        System back;
        int loaded = 0;
        err::Code status = M_LoadSystem(&back, vol, kSystem, &loaded);
        EXPECT_EQ(log.Count("WRONG OP SYS"), c.refused ? 1 : 0) << log.Text();
        if (c.refused) {
            EXPECT_EQ(status, err::WrongOpSystem);
            EXPECT_EQ(log.Count("WRONG OP SYS: Not a Morva (try Morva 2.06 or earlier)"), 1);
        }
        // The binary file answered: the text file is not read.
        EXPECT_EQ(loaded, status == err::NoError ? 1 : 0);
        EXPECT_EQ(log.Count("SYSTEM.TXT"), 0) << log.Text();
        EXPECT_EQ(Type("PROJECTS/SYSTEM.TXT"), text);
    }
}

TEST_F(StateFilesTest, AnOldTextSystemMarksTheDisksForConversionEvenWhenItsImportFails)
{
    // The version is hexadecimal again, 0x113 or 275. The System section then has a line without
    // an equals sign and no END line, so the import breaks after the version has been read.
    Plant("\\PROJECTS\\SYSTEM.TXT",
          Python("b'\\r\\nBEGIN=VersionRecord\\r\\nVersionNumber=00000113\\r\\nEND=VersionRecord\\r\\n"
                 "\\r\\nBEGIN=System\\r\\nno equals sign here\\r\\n'"));
    // Cleared first, so that the bits checked below can only come from this load.
    controller.ConvertMask(0);
    System back;
    int loaded = 0;
    (void)M_LoadSystem(&back, vol, kSystem, &loaded);
    // 0x5 is bits 0 and 2; both must be set, and other bits are ignored.
    EXPECT_EQ(controller.ConvertMask() & 0x5, 0x5);
}

TEST_F(StateFilesTest, ALaterPieceAtAnotherRateHandsItsRateBack)
{
    ::Song first(SampleNumber(0), 0, "PIECES");
    first.SampleRate(48000);
    ::Song second(SampleNumber(0), 0, "PIECES");
    second.SampleRate(44100);
    // The temporary path is null here, and the saves and loads below must work without one.
    const RecordPaths a{nullptr, "\\PROJECTS\\PROJ05.TXT", "\\PROJECTS\\PROJ05.BIN"};
    const RecordPaths b{nullptr, "\\PROJECTS\\PROJ06.TXT", "\\PROJECTS\\PROJ06.BIN"};
    ASSERT_EQ(M_SaveProject(5, &first, vol, 0, a, ProjectPiece{24, 0}), 0);
    ASSERT_EQ(M_SaveProject(6, &second, vol, 0, b, ProjectPiece{24, 24}), 0);

    ::Song into(SampleNumber(0), 0, "");
    ProjectLoadState state;
    ASSERT_EQ(M_LoadProject(&into, 5, vol, a, ProjectPiece{24, 0}, -1, &state), err::NoError);
    EXPECT_EQ(state.firstPiece, 0);
    EXPECT_EQ(into.SampleRate(), 48000);
    // Reset by hand while the rest of the state carries over, so the 1 expected afterwards comes
    // from the second load.
    state.loadedHere = 0;
    // The second piece fills tracks 24 to 47 of the same song. Its 44100 is reported in otherRate,
    // and the song stays at the first piece's 48000.
    EXPECT_EQ(M_LoadProject(&into, 5, vol, b, ProjectPiece{24, 24}, -1, &state), err::NoError);
    EXPECT_EQ(state.otherRate, 44100);
    EXPECT_EQ(state.loadedHere, 1);
    EXPECT_EQ(into.SampleRate(), 48000);
}

// A binary file cut short, with flipped bytes or of a newer generation:
// a clear error, the error text in the log, and no file changed.
TEST_F(StateFilesTest, DamagedBinaryFilesAreRefusedAndKept)
{
    ::Song song(SampleNumber(0), 0, "DAMAGED");
    ASSERT_EQ(M_SaveSystem(&system, vol, 0, kSystem), err::NoError);
    ASSERT_EQ(M_SaveProject(7, &song, vol, 0, kProj07, ProjectPiece{48, 0}), err::NoError);
    const std::string systemBytes = Type("PROJECTS/SYSTEM.BIN");
    const std::string projectBytes = Type("PROJECTS/PROJ07.BIN");
    // The sizes are checked so that the cuts below really shorten the files; the project one keeps
    // 40 bytes.
    ASSERT_GT(systemBytes.size(), 64u);
    ASSERT_GT(projectBytes.size(), 64u);

    struct Case {
        const char *name;
        bool project;
        std::string bytes;
        err::Code expected;  // NoError: any failure
    };
    // Inverts bytes 4, 7, 10 and so on. The first four hold the version and stay intact, so the
    // load has to notice the damage in the body and cannot simply refuse the version.
    auto flipped = [](std::string b) {
        for (size_t i = 4; i < b.size(); i += 3)
            b[i] = char(~b[i]);
        return b;
    };
    const Case cases[] = {
        {"system cut short", false, systemBytes.substr(0, systemBytes.size() / 2), err::NoError},
        {"system flipped", false, flipped(systemBytes), err::NoError},
        {"system of a newer generation", false, Python("struct.pack('<I', 296 + 513) + bytes(64)"), err::DataCorrupted},
        {"project cut short", true, projectBytes.substr(0, 40), err::NoError},
        {"project flipped", true, flipped(projectBytes), err::NoError},
        {"project of a newer generation", true, Python("struct.pack('<I', 292 + 513) + bytes(64)"), err::DataCorrupted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = c.project ? kProj07.bin : kSystem.bin;
        Plant(path, c.bytes);
        // Listed after the planting, so any file the failed load adds or removes shows as a
        // difference.
        const Names before = Listing("PROJECTS");
        morva::test::LogCapture log;
        err::Code status;
        if (c.project) {
            ::Song into(SampleNumber(0), 0, "");
            ProjectLoadState state;
            status = M_LoadProject(&into, 7, vol, kProj07, ProjectPiece{48, 0}, -1, &state);
            EXPECT_EQ(state.loaded, 0);
        } else {
            System back;
            // Starts at 1, so the load must clear it itself when it fails.
            int loaded = 1;
            status = M_LoadSystem(&back, vol, kSystem, &loaded);
            EXPECT_EQ(loaded, 0);
        }
        EXPECT_NE(status, err::NoError);
        if (c.expected != err::NoError) {
            EXPECT_EQ(status, c.expected);
        }
        EXPECT_EQ(log.Count(std::string("Can't load ") + vol->DriveLetter() + ":" + path + " ["), 1) << log.Text();
        EXPECT_EQ(Listing("PROJECTS"), before);
        EXPECT_EQ(Type(c.project ? "PROJECTS/PROJ07.BIN" : "PROJECTS/SYSTEM.BIN"), c.bytes);
    }
    ExpectClean();
}

}  // namespace
}  // namespace statefilestest
