// The background task manager's disc image jobs with the real image maker
// (genisoimage): a size measurement and an image of a staged folder, their
// events handled as the application object hands them on, judged by the
// bar's lines, the LCD messages, the status and error words and the image
// itself; a failure while a dialog watches keeps its error.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "bgtask/DiscProgramLines.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "panel/UserInterface.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "rtx/RTXClock.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/RecordingUserInterface.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace {

using platform::FourCC;

class ImageJobs : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        stage = platform::MapPath("/boot/home/stage");
        std::filesystem::create_directories(stage + "/Session notes");
        std::filesystem::create_directories(platform::MapPath("/boot/home/images"));
        morva::test::WriteFile(stage + "/Session notes/a long name of the first day.txt", "notes\n");
        std::string take(3 << 20, '\0');
        unsigned v = 99;
        for (char &c : take) {
            v = v * 1664525u + 1013904223u;
            c = char(v >> 24);
        }
        morva::test::WriteFile(stage + "/take.bin", take);
        ASSERT_NO_FATAL_FAILURE(JobsUp());
        theUserInterface = &ui;
    }
    void TearDown() override
    {
        JobsDown();
        theUserInterface = nullptr;
    }
    // Hands the run's messages to the task as the application object does:
    // each becomes its event.
    void Pump()
    {
        for (int event : messages.HandUntilEnd(*manager, FourCC("iEND")))
            handled.push_back(unsigned(event));
    }

    morva::test::ScopedUnitHome home;
    std::string stage;
    morva::test::DiscMessages messages;
    std::vector<unsigned> handled;
    morva::test::RecordingUserInterface ui;
};

TEST_F(ImageJobs, AMeasurementThenTheImageOfTheSameFolder)
{
    morva::test::LogCapture log;
    ASSERT_EQ(manager->GetISOImageSize("C:/boot/home/stage", "C:/boot/home/images", "SESSION"), 0);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kWatched);
    Pump();
    EXPECT_EQ(handled, (std::vector<unsigned>{8, 16, 12, 20}));
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(manager->Error(), 0);
    const int mb = manager->BackgroundTaskTotalMB();
    EXPECT_EQ(mb, 3);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Creating SESSION.IMG ISO file 3 MB");
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Task complete...");
    EXPECT_EQ(log.Count("get ISO image size from C:/boot/home/stage"), 1);
    EXPECT_EQ(log.Count("ISO file size 3 MB"), 1);
    const std::string image = platform::MapPath("/boot/home/images/SESSION.IMG");
    EXPECT_FALSE(std::filesystem::exists(image));

    // Made with nobody watching: " IMAGE COMPLETE " on the LCD, the bar gone.
    handled.clear();
    manager->Status(0);
    ASSERT_EQ(manager->MakeISOImage("C:/boot/home/stage", "C:/boot/home/images", "SESSION"), 0);
    Pump();
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(std::filesystem::file_size(image) / (1 << 20), uintmax_t(mb));
    EXPECT_EQ(manager->Error(), 0);
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages().back().first, " IMAGE COMPLETE ");
    EXPECT_FALSE(theGrafix->BackgroundTaskLCDOnFlag());
    EXPECT_EQ(log.Count("make ISO image SESSION.IMG from C:/boot/home/stage"), 1);
}

TEST_F(ImageJobs, SizesBelowAMegabyteAndAboveIt)
{
    manager->BackgroundTaskFileName("DISC.IMG");
    const struct {
        unsigned sectors;
        const char *line;
    } rows[] = {{511, "Creating DISC.IMG ISO file <1 MB"}, {1024, "Creating DISC.IMG ISO file 2 MB"}};
    for (const auto &r : rows) {
        manager->HandleEvent(BackgroundTaskManager::kImagerSize, r.sectors);
        EXPECT_EQ(grafix::BackgroundTaskLine(0), r.line);
    }
    manager->HandleEvent(BackgroundTaskManager::kImagerProgress, 4512);
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Writing file  45.12% Complete");
    EXPECT_EQ(theGrafix->BackgroundTaskPercent(), 45);
}

TEST_F(ImageJobs, AFailureKeepsItsErrorForTheWatcherAndTellsTheLcdOtherwise)
{
    // Watched: status 5 with the image maker's error kept.
    ASSERT_EQ(manager->GetISOImageSize("C:/boot/home/gone", "C:/boot/home/images", "X"), 0);
    Pump();
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFailed);
    EXPECT_EQ(manager->Error(), disclines::kBurnerFileReadError) << "the watcher reads why";
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "File read error ");

    // Unwatched: the LCD says so with the text cut to 16 characters.
    manager->Status(0);
    morva::test::LogCapture log;
    ASSERT_EQ(manager->MakeISOImage("C:/boot/home/gone", "C:/boot/home/images", "X"), 0);
    Pump();
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages().back(), std::make_pair(std::string("  IMAGE FAILED  "), std::string("FILE READ ERROR ")));
    EXPECT_EQ(log.Count("*** ERROR:  IMAGE FAILED  File read error "), 1);
    EXPECT_FALSE(theGrafix->BackgroundTaskLCDOnFlag());

    // A path that leaves the unit's home is never handed to the program.
    manager->Status(1);
    ASSERT_EQ(manager->GetISOImageSize("C:/../../etc", "C:/boot/home/images", "X"), -1);
    Pump();
    EXPECT_EQ(manager->Error(), disclines::kUnspecified);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFailed);
}

}  // namespace
