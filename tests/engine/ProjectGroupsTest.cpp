// A project spread over two disk groups: the engine installs a second
// native volume (a second simulated disk) as group 1, each group's disk
// holds the piece of the project for its 24 tracks, and a load reads both.
// A later piece at the song's own rate is merged; one at another rate is
// kept out, the log names both rates and the LCD says which one is used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "control/StateFiles.h"
#include "file/FileSystem.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "panel/UserInterface.h"

namespace statefilestest {
namespace {

using morva::test::LogCapture;

constexpr int kSecondID = 4;  // the file system's volume of the second disk
const RecordPaths kProject7{nullptr, "\\PROJECTS\\PROJ07.TXT", "\\PROJECTS\\PROJ07.BIN"};

// An engine with a second disk group whose current volume the test names.
class TwoGroupEngine : public nativeengine::TestEngine {
public:
    FileVolume *Volume(int id) const override
    {
        return second && id == kSecondID ? second : nativeengine::TestEngine::Volume(id);
    }
    void InstallGroup1(FileVolume *volume)
    {
        second = volume;
        groups[1].installed = 1;
        groups[1].currentVolume = kSecondID;
    }
    void RemoveGroup1() { groups[1].installed = 0; }
    FileVolume *second = nullptr;
};

// The LCD messages the load posts.
class MessageLog : public UserInterface {
public:
    int QueueEvent(const MorvaEvent &, int) override { return 0; }
    void Message(const char *line0, const char *line1, int) override
    {
        lines.push_back(std::string(line0) + " / " + (line1 ? line1 : ""));
    }
    bool RootDialogOnTop() const override { return true; }
    std::vector<std::string> lines;
};

class ProjectGroupsTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(24);  // each disk carries 24 tracks
        controller.ConvertMask(0);
        ASSERT_NO_FATAL_FAILURE(InstallSecondDisk());
        theUserInterface = &ui;
    }
    void TearDown() override
    {
        theUserInterface = nullptr;
        StateFilesTest::TearDown();
    }
    std::string MoreDisks(int *count) override { return SecondDisk(count); }
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override
    {
        auto made = std::make_unique<TwoGroupEngine>();
        twoGroups = made.get();
        return made;
    }

    // The second disk as a native volume, installed as group 1.
    void InstallSecondDisk()
    {
        second = FormatSecondDisk(kSecondID);
        ASSERT_NE(second, nullptr);
        twoGroups->InstallGroup1(second);
    }

    // The piece of project 7 for `group` written on that group's disk: a
    // song at `rate` with a take on `track`.
    void WritePiece(int group, long rate, int track)
    {
        Song piece(SampleNumber(0), 0, "");
        piece.SampleRate(rate);
        piece.AudioFormat(controller.TheSong().AudioFormat());
        piece.RegionList(track)->AddTail(new Region(SampleNumber::ZeroBias() + SampleNumber(4800),
                                                    FileID(0x100ul + unsigned(track)), SampleNumber(0),
                                                    SampleNumber(96000)),
                                         DelRegion);
        FileVolume *disk = group == 0 ? vol : second;
        ASSERT_EQ(M_SaveProject(7, &piece, disk, 0, kProject7, ProjectPiece{24, 24 * group}), err::NoError);
        ASSERT_EQ(disk->Update(1), 0);
    }

    static bool HasTake(const Song *song, int track)
    {
        const RegionList *list = song ? song->RegionList(track) : nullptr;
        return list && !list->IsEmpty();
    }

    TwoGroupEngine *twoGroups = nullptr;
    FileVolume *second = nullptr;
    MessageLog ui;
};

TEST_F(ProjectGroupsTest, APieceAtAnotherRateIsKeptOutAndTheRateInUseIsShown)
{
    struct Case {
        const char *name;
        long secondRate;
        bool merged;
    };
    for (const Case &c : {Case{"the same rate", 48000, true}, Case{"another rate", 44100, false}}) {
        ui.lines.clear();
        ASSERT_NO_FATAL_FAILURE(WritePiece(0, 48000, 2));
        ASSERT_NO_FATAL_FAILURE(WritePiece(1, c.secondRate, 30));
        LogCapture log;
        ASSERT_EQ(controller.LoadProject(7, 1, nullptr, 1, 0), err::NoError) << c.name;
        const Song *song = controller.Song();
        EXPECT_EQ(song->SampleRate(), 48000) << c.name;
        EXPECT_TRUE(HasTake(song, 2)) << c.name << ": the first group's piece";
        EXPECT_EQ(HasTake(song, 30), c.merged) << c.name << ": the second group's piece";
        EXPECT_EQ(log.Count("Sample Rate Mismatch: Use 48000, but also found 44100"), c.merged ? 0 : 1) << c.name;
        const std::vector<std::string> shown =
            c.merged ? std::vector<std::string>{} : std::vector<std::string>{"DIFF SAMP RATES / USING 48000 HZ"};
        EXPECT_EQ(ui.lines, shown) << c.name;
    }
    ExpectClean();
}

// Without an installed second group only the first disk is read, as on
// every unit the mount builds.
TEST_F(ProjectGroupsTest, AGroupThatIsNotInstalledIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(WritePiece(0, 48000, 2));
    ASSERT_NO_FATAL_FAILURE(WritePiece(1, 44100, 30));
    twoGroups->RemoveGroup1();
    LogCapture log;
    ASSERT_EQ(controller.LoadProject(7, 1, nullptr, 1, 0), err::NoError);
    EXPECT_TRUE(HasTake(controller.Song(), 2));
    EXPECT_FALSE(HasTake(controller.Song(), 30));
    EXPECT_EQ(log.Count("Sample Rate Mismatch"), 0);
    EXPECT_TRUE(ui.lines.empty());
}

}  // namespace
}  // namespace statefilestest
