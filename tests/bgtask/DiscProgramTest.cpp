// The disc programs' lines and ends as the application object's messages:
// the line table against the burner error table and the stand-in's line
// forms; real genisoimage measuring and making the image of a staged tree
// (judged by isoinfo and the image's size); real wodim refusing a drive
// that is not there; and programs that fail, die or never start, which
// still end with their error and end messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bgtask/DiscProgram.h"
#include "bgtask/DiscProgramLines.h"
#include "platform/Message.h"
#include "platform/ProgramRunner.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

// A peer's output (its errors joined) for a check that only reads it.
std::string Output(const std::string &command)
{
    int status = 0;
    return morva::test::Shell(command, &status);
}

using platform::FourCC;
using Messages = std::vector<std::pair<std::string, int>>;

// Turns a message code back into its four characters, highest byte first, so 0x69454E44 reads
// "iEND". Failed comparisons then print names instead of numbers.
std::string Code(uint32_t what)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(what >> (24 - 8 * i));
    return s;
}

// Records the messages posted through the hook.
class Recorder {
public:
    Recorder()
    {
        // The hook holds a pointer to this recorder, so the destructor has to remove it. Messages
        // can be posted from another thread while the test waits, which is why each access to the
        // list takes the lock.
        discprogram::InstallPost([this](uint32_t what, int32_t wParam) {
            std::lock_guard<std::mutex> g(lock);
            got.emplace_back(Code(what), wParam);
        });
    }
    ~Recorder() { discprogram::InstallPost(nullptr); }
    // The messages of the next run: those after the last run's end, up to
    // and with this run's end message (waited for, a give-up bound only).
    Messages UntilEnd(const char *end)
    {
        // Declared outside the lambda because the position found is needed after the wait. If the
        // wait gives up, it equals the list's size and everything still unread is returned.
        size_t at = 0;
        EXPECT_TRUE(morva::test::WaitUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            // The search starts behind the last run's end, not at 0, or the second run of a test
            // would match the first run's "iEND" at once.
            for (at = taken; at < got.size(); ++at)
                if (got[at].first == end)
                    return true;
            return false;
        }));
        std::lock_guard<std::mutex> g(lock);
        // The end message is included, hence the + 1. With nothing taken yet and "iEND" at index
        // 4, five messages are returned and the next search starts at 5. The min keeps the range
        // inside the list after a wait that gave up.
        Messages run(got.begin() + long(taken), got.begin() + long(std::min(at + 1, got.size())));
        taken = std::min(at + 1, got.size());
        return run;
    }

private:
    std::mutex lock;
    Messages got;
    size_t taken = 0;
};

TEST(DiscProgramLines, EveryErrorLineReadsBackAsItsText)
{
    // The loop leaves out index 0, which the programs' ends use for a failure without a known
    // cause. Texts are compared instead of indices, so two indices that share one text would both
    // pass.
    for (int i = 1; i < disclines::kErrorCount; ++i) {
        const disclines::Line l = disclines::ReadBurnerLine(disclines::BurnerErrorLine(i));
        ASSERT_EQ(l.says, disclines::Says::Failure) << i;
        EXPECT_STREQ(disclines::ErrorText(int(l.value)), disclines::ErrorText(i)) << i;
    }
    // Outside the table an index is unspecified.
    for (int outside : {-1, 54, 99})
        EXPECT_EQ(disclines::ErrorIndex(outside), disclines::kUnspecified);
    // An index outside the table still yields a text, so callers can show whatever they get. The
    // blank at the end of "File read error " below belongs to the table's text.
    EXPECT_STREQ(disclines::ErrorText(99), "Press any button");
    EXPECT_STREQ(disclines::ErrorText(42), "Task incomplete");
    EXPECT_STREQ(disclines::ErrorText(39), "File read error ");
}

TEST(DiscProgramLines, TheStandInsFormsAndTheProgramsOwnLinesSayWhatTheyMean)
{
    using disclines::Says;
    // What the value means depends on the kind of line: MB for a track's size and for what was
    // written, hundredths of a percent for the image maker (45.12 becomes 4512), sectors for a
    // size. The track is 0 where a line names none. The rows saying Nothing matter as much, since
    // a harmless line read as a failure would spoil a good run.
    const struct {
        bool burner;
        std::string line;
        Says says;
        long value;
        int track;
    } rows[] = {
        {true, disclines::BurnerStartLine(false, false), Says::Start, 0, 0},
        {true, disclines::BurnerTrackLine(2, true, 41), Says::TrackSize, 41, 2},
        {true, disclines::BurnerTrackLine(1, false, 4480), Says::TrackSize, 4480, 1},
        {true, disclines::BurnerTrackStartLine(0), Says::TrackStart, 0, 0},
        {true, disclines::BurnerWrittenLine(3, 17, 41), Says::Written, 17, 3},
        {true, disclines::BurnerFixatingLine(), Says::Fixating, 0, 0},
        // wodim's own words.
        {true, "Track 01:    3 of   10 MB written (fifo 100%) [buf  99%]   4.0x.", Says::Written, 3, 1},
        {true, "Cannot open SCSI driver!", Says::Failure, disclines::kDriveNotFound, 0},
        {true, "wodim: No such file or directory. ", Says::Nothing, 0, 0},
        {true, "TOC Type: 1 = CD-ROM", Says::Nothing, 0, 0},
        // genisoimage's.
        {false, " 45.12% done, estimate finish Thu Dec 17 01:30:00 2026", Says::Percent, 4512, 0},
        {false, "100.00% done, estimate finish Thu Dec 17 01:30:00 2026", Says::Percent, 10000, 0},
        {false, "Total extents scheduled to be written = 1649", Says::Size, 1649, 0},
        {false, "1649 extents written (3 MB)", Says::Size, 1649, 0},
        {false, "1649", Says::Nothing, 0, 0},
        {false, "I: -input-charset not specified, using utf-8 (detected in locale settings)", Says::Nothing, 0, 0},
        {false, "genisoimage: Warning: Creating ISO-9660:1999 (version 2) filesystem.", Says::Nothing, 0, 0},
        {false, "genisoimage: No such file or directory. Invalid node - '/x'.", Says::Failure,
         disclines::kBurnerFileReadError, 0},
        {false, "genisoimage: Unable to open disc image file '/x/y.img'.", Says::Failure,
         disclines::kBurnerFileWriteError, 0},
        {false, "/usr/bin/genisoimage: No such file or directory. Invalid node - '/x'.", Says::Failure,
         disclines::kBurnerFileReadError, 0},
        {false, "genisoimage: something new", Says::Failure, 0, 0},
        {false, "notgenisoimage: No such file or directory.", Says::Nothing, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        // The two programs have readers of their own. "wodim: No such file or directory. " says
        // nothing to the burner's reader, whereas the same words behind "genisoimage:", with or
        // without a folder in front, are a failure to the other.
        const disclines::Line l = r.burner ? disclines::ReadBurnerLine(r.line) : disclines::ReadImagerLine(r.line);
        EXPECT_EQ(l.says, r.says);
        EXPECT_EQ(l.value, r.value);
        EXPECT_EQ(l.track, r.track);
    }
}

class DiscProgramRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = dir / "stage";
        // Long names with blanks, which plain ISO 9660 names cannot hold. They come back unchanged
        // only if the image really carries the Rock Ridge names that the listing is compared by.
        std::filesystem::create_directories(stage + "/Session notes/Mixes of the second day");
        std::filesystem::create_directories(stage + "/takes");
        morva::test::WriteFile(stage + "/Session notes/a rather long name for a text file.txt", "notes\n");
        morva::test::WriteFile(stage + "/Session notes/Mixes of the second day/mix.txt", "mix\n");
        std::string big(10 << 20, '\0');
        // A fixed start value gives the same 10 MB in each run. The multiplication wraps in
        // unsigned arithmetic, which is well defined, and the top byte is taken because the low
        // bits of such a generator repeat after short periods.
        unsigned v = 7;
        for (char &c : big) {
            v = v * 1664525u + 1013904223u;
            c = char(v >> 24);
        }
        morva::test::WriteFile(stage + "/takes/take 1.bin", big);
    }

    morva::test::TempDir dir{"discprogram"};
    std::string stage;
    Recorder recorder;
};

TEST_F(DiscProgramRuns, GenisoimageMeasuresAndMakesTheImageOfAStagedTree)
{
    const std::string image = dir / "SESSION.IMG";
    // With "-print-size" the program only computes. The second run uses the same list without that
    // option, so the two sizes can be compared.
    ASSERT_GT(discprogram::Start(discprogram::Kind::Imager, {"/usr/bin/genisoimage", "-print-size", "-r", "-J", "-V",
                                                             "SESSION", "-o", image, stage}),
              0);
    Messages measured = recorder.UntilEnd("iEND");
    // At least a start, a size, a completion and an end. The check comes before front() and the
    // index from the back, which need entries to be there.
    ASSERT_GE(measured.size(), 4u);
    EXPECT_EQ(measured.front().first, "iSTR");
    // The -1 stays if no size message arrives and then fails the check below. If several arrive,
    // the last one counts.
    int sectors = -1;
    for (const auto &[code, value] : measured)
        if (code == "iTSZ")
            sectors = value;
    // The big file alone fills 10485760 / 2048 = 5120 sectors, and directories and volume
    // descriptors come on top, so the measure has to be larger.
    EXPECT_GT(sectors, (10 << 20) / 2048);
    // The result is the message just before the end: "iCOM" for success, "iCEN" with an error
    // index for failure. The other tests read it from the same place.
    EXPECT_EQ(measured[measured.size() - 2], std::make_pair(std::string("iCOM"), 0));
    EXPECT_FALSE(std::filesystem::exists(image)) << "a measurement makes no image";

    ASSERT_GT(discprogram::Start(discprogram::Kind::Imager,
                                 {"/usr/bin/genisoimage", "-r", "-J", "-V", "SESSION", "-o", image, stage}),
              0);
    Messages made = recorder.UntilEnd("iEND");
    EXPECT_EQ(made[made.size() - 2].first, "iCOM");
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(std::filesystem::file_size(image), uintmax_t(sectors) * 2048) << "the measured size";

    const std::string info = Output("isoinfo -d -i '" + image + "'");
    EXPECT_NE(info.find("Volume id: SESSION"), std::string::npos) << info;
    EXPECT_NE(info.find("Rock Ridge signatures version"), std::string::npos) << info;
    EXPECT_NE(info.find("Joliet with UCS level"), std::string::npos) << info;
    // The Rock Ridge listing names exactly the staged tree.
    std::set<std::string> listed;
    // The listing prints one path per line, each beginning with a slash, so the staged names get
    // one too. Sets are compared because the two walks need not visit the tree in the same order.
    std::istringstream lines(Output("isoinfo -R -f -i '" + image + "'"));
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    std::set<std::string> staged;
    for (const auto &e : std::filesystem::recursive_directory_iterator(stage))
        staged.insert("/" + std::filesystem::relative(e.path(), stage).string());
    EXPECT_EQ(listed, staged);
}

TEST_F(DiscProgramRuns, AFailingDyingOrMissingProgramStillEnds)
{
    // The image maker refuses a source that is not there.
    ASSERT_GT(discprogram::Start(discprogram::Kind::Imager,
                                 {"/usr/bin/genisoimage", "-r", "-J", "-V", "X", "-o", dir / "X.IMG", dir / "gone"}),
              0);
    Messages failed = recorder.UntilEnd("iEND");
    // The first letter tells the kind of program, "i" for the image maker and "c" for the burner.
    // Here the error index comes from the message the program printed.
    EXPECT_EQ(failed[failed.size() - 2], std::make_pair(std::string("iCEN"), disclines::kBurnerFileReadError));

    // A program killed before its end.
    pid_t pid = discprogram::Start(discprogram::Kind::Burner, {"/bin/sleep", "60"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::ProgramRunner::Current().Kill(pid));
    Messages killed = recorder.UntilEnd("cEND");
    EXPECT_EQ(killed[killed.size() - 2], std::make_pair(std::string("cCEN"), 0));

    // One that cannot start.
    EXPECT_EQ(discprogram::Start(discprogram::Kind::Burner, {"/no/such/burner", "-v"}), -1);
    Messages never = recorder.UntilEnd("cEND");
    EXPECT_EQ(never[never.size() - 2], std::make_pair(std::string("cCEN"), 0));
}

TEST_F(DiscProgramRuns, RealWodimRefusesADriveThatIsNotThere)
{
    // Checked first, because a program that cannot start also ends with "cCEN", only with index 0,
    // and the failure below would then point to the wrong cause.
    ASSERT_EQ(std::system("command -v wodim >/dev/null"), 0) << "wodim is a listed test peer";
    const std::string image = dir / "X.IMG";
    // The image exists and is 16 whole sectors long, so the drive's address is the one thing left
    // for the program to refuse.
    morva::test::WriteFile(image, std::string(2048 * 16, 'x'));
    // The dummy data burn's argument list, at an address that names no drive.
    ASSERT_GT(discprogram::Start(discprogram::Kind::Burner,
                                 {"/usr/bin/wodim", "-v", "-dummy", "-eject", "-ignsize", "driveropts=burnproof",
                                  "dev=7,9,0", "speed=12", "-data", image}),
              0);
    Messages m = recorder.UntilEnd("cEND");
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[m.size() - 2], std::make_pair(std::string("cCEN"), disclines::kDriveNotFound));
    EXPECT_STREQ(disclines::ErrorText(disclines::kDriveNotFound), "Drive not found");
}

}  // namespace
