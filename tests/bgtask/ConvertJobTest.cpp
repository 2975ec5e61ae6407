// The background task manager's tape-mode conversion (event 38) through a
// converter double: no converter or no volume ends with 16, a project
// without a track list with 56, a running conversion shows "Importing %s"
// and "%d%% Complete" as the double reports progress, and a cancel during
// it (the engine's conversion runs to its end) ends "Tape Mode convert
// cancelled". Only selected projects convert.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/TapeModeConverter.h"
#include "file/CZU2424ProjectData.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "support/BackgroundJobRig.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// Plays back a fixed list of progress values. The job asks BackupsInProgress before each
// GetBackupStatus; the first tells whether a value is left and the second hands it out and moves
// on. With three values the first is therefore asked four times, at steps 0 to 3, and answers no
// at 3.
class ConverterDouble : public TapeModeConverter {
public:
    bool FindVolume() override { return volume; }
    bool GetProjectList(const std::string &projectId) override
    {
        asked.push_back(projectId);
        return trackList;
    }
    int TapeModeConvertTracks() override
    {
        // Starting a conversion rewinds the playback, so a second run on the same double would
        // begin with the first value again.
        step = 0;
        return 0;
    }
    uint64_t TM_spaceAvailable() override { return 0x12345678; }
    uint64_t TM_spaceRequired() override { return 0x1000; }
    bool BackupsInProgress() override
    {
        // What the bar shows after each progress read.
        seen.push_back(grafix::BackgroundTaskLine(0) + " | " + grafix::BackgroundTaskLine(1));
        // The step counts values already read. A cancelAt of 1 cancels after 25.5 was read and
        // before 50, and -1 matches no step, so it never cancels.
        if (step == cancelAt && onCancel)
            onCancel();
        // The comparison is made in int to match step. It also guards the next call:
        // GetBackupStatus does no range check and would read past the vector if called after a
        // "no" here.
        return step < int(progress.size());
    }
    double GetBackupStatus() override { return progress[size_t(step++)]; }

    bool volume = true;
    bool trackList = true;
    std::vector<double> progress = {25.5, 50, 100};
    int cancelAt = -1;
    std::function<void()> onCancel;
    std::vector<std::string> asked;
    std::vector<std::string> seen;

private:
    int step = 0;
};

class ConvertJob : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileSystem::Init(), 0);
        fs = theFileSystem;
        fs->ClearZU2424ProjectEntries();
        ASSERT_EQ(fs->AddZU2424ProjectEntry("Session A", "id-a", "EDL"), 0);
        // A second project that stays unselected, so a job that converted the whole list would
        // show up in the ids the double was asked for.
        ASSERT_EQ(fs->AddZU2424ProjectEntry("Session B", "id-b", "EDL"), 0);
        for (CZU2424ProjectData *e = fs->ZU2424ProjectList().peekHead(); e; e = fs->ZU2424ProjectList().next(e))
            if (std::string(e->ProjectName()) == "Session A")
                e->Select();
        ASSERT_NO_FATAL_FAILURE(JobsUp());
    }
    void TearDown() override
    {
        // The doubles are locals of the test bodies and are gone by now. The installed pointer is
        // dropped before anything else, so the rig's shutdown cannot reach one.
        TapeModeConverter::Install(nullptr);
        JobsDown();
        FileSystem::Quit();
    }

    morva::test::ScopedUnitHome home;
    FileSystem *fs = nullptr;
};

TEST_F(ConvertJob, EachOutcomeEndsWithItsTextsErrorAndStatus)
{
    // Each row sets up the double and states everything the job must leave. In the cancelled row
    // the cancel comes before 50 is read, yet "Operation 50.00 percent complete" is logged and the
    // bar ends at 100%, which shows that the conversion went on to its end.
    const struct {
        const char *what;
        bool installed, volume, trackList;
        int cancelAt;
        int error;
        const char *line0;
        const char *line1;
        const char *logged;
        int status;
    } rows[] = {
        {"no converter installed", false, true, true, -1, err::NoVolume, "Tape Mode convert failed with error 16",
         ErrorText(err::NoVolume), "Tape mode convert error: can't find destination volume",
         BackgroundTaskManager::kFinished},
        {"no volume", true, false, true, -1, err::NoVolume, "Tape Mode convert failed with error 16",
         ErrorText(err::NoVolume), "Tape mode convert error: can't find destination volume",
         BackgroundTaskManager::kFinished},
        {"no track list", true, true, false, -1, err::NoAudioData, "Tape Mode convert failed with error 56",
         ErrorText(err::NoAudioData), "Tape mode convert error: track query list is empty!",
         BackgroundTaskManager::kFinished},
        {"converted", true, true, true, -1, 0, "Importing Session A", "Complete", "Tape Mode Conversion Complete",
         BackgroundTaskManager::kFinished},
        {"cancelled while it converts", true, true, true, 1, err::UserCancelled, "Tape Mode convert cancelled",
         "100% Complete", "Operation 50.00 percent complete", BackgroundTaskManager::kCancelled},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ConverterDouble converter;
        converter.volume = r.volume;
        converter.trackList = r.trackList;
        converter.cancelAt = r.cancelAt;
        // Called from inside BackupsInProgress, thus in the middle of HandleEvent on this same
        // thread. The cancel can only leave a request that the job acts on later.
        converter.onCancel = [&] { manager->RequestCancel(); };
        TapeModeConverter::Install(r.installed ? &converter : nullptr);
        manager->Status(BackgroundTaskManager::kWatched);
        morva::test::LogCapture log;
        manager->HandleEvent(BackgroundTaskManager::kConvert, 0);
        EXPECT_EQ(manager->Error(), r.error);
        EXPECT_EQ(grafix::BackgroundTaskLine(0), r.line0);
        EXPECT_EQ(grafix::BackgroundTaskLine(1), r.line1);
        EXPECT_EQ(log.Count(r.logged), 1) << log.Text();
        // A conversion that fails still ends as kFinished here. Only the cancel has a status of
        // its own, so a watcher has to read Error() to tell success from failure.
        EXPECT_EQ(manager->Status(), r.status);
        // The track list is asked for only once a converter and a volume were found, so the first
        // two rows have no ids to check.
        if (r.installed && r.volume) {
            EXPECT_EQ(converter.asked, std::vector<std::string>{"id-a"}) << "only the selected project";
        }
        manager->Status(0);
    }
}

TEST_F(ConvertJob, TheBarFollowsTheConvertersProgress)
{
    ConverterDouble converter;
    TapeModeConverter::Install(&converter);
    morva::test::LogCapture log;
    manager->HandleEvent(BackgroundTaskManager::kConvert, 0);
    EXPECT_EQ(manager->Error(), 0);
    // Four entries for three values, because the first is taken before any progress was read and
    // its second line is still empty. The bar cuts 25.5 down to 25, while the log keeps it as
    // 25.50.
    EXPECT_EQ(converter.seen,
              (std::vector<std::string>{"Importing Session A | ", "Importing Session A | 25% Complete",
                                        "Importing Session A | 50% Complete", "Importing Session A | 100% Complete"}));
    EXPECT_EQ(log.Count("Operation 25.50 percent complete"), 1);
    // The sizes are logged as nine hexadecimal digits with leading zeros: the double's 0x12345678
    // becomes 012345678 and 0x1000 becomes 000001000.
    EXPECT_EQ(log.Count("012345678 space available vs 000001000 required"), 1);
    EXPECT_EQ(manager->Status(), 0) << "nobody watched: the job leaves the status as it was";
}

}  // namespace
