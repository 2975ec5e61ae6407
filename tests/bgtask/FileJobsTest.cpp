// The background task manager's file jobs between host folders of the
// unit's home (drive K:), run on the test's thread under a virtual clock,
// judged by cmp and diff -r of the trees, the copy and delete lists, and
// the bar the facade keeps; and the manager's queue, status words and
// operation texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXQueue.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/CFileManagementData.h"

namespace {

namespace fs = std::filesystem;
constexpr int kK = 20;  // a host volume over the unit's home

bool Same(const std::string &a, const std::string &b, bool tree = false)
{
    const std::string cmd =
        std::string(tree ? "diff -r '" : "cmp -s '") + a + "' '" + b + "'" + (tree ? " >/dev/null 2>&1" : "");
    return std::system(cmd.c_str()) == 0;
}

class FileJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("MORVA_ROOT");
        hadRoot = old != nullptr;
        if (old)
            savedRoot = old;
        home = base.Path();
        setenv("MORVA_ROOT", home.c_str(), 1);
        fs::create_directories(home + "/src/folder/inner");
        fs::create_directories(home + "/dst");
        for (int i = 0; i < 4; ++i)
            morva::test::WriteFile(home + "/src/f" + std::to_string(i), morva::test::SignalBytes(i, 5000 + 977 * i));
        morva::test::WriteFile(home + "/src/folder/a", morva::test::SignalBytes(10, 3000));
        morva::test::WriteFile(home + "/src/folder/inner/b", morva::test::SignalBytes(11, 70000));
        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_NE(theFileSystem->ResetVolume(kK, -1, -1, 5), nullptr);
        ASSERT_NE(Grafix::Create(0), nullptr);
        clock = std::make_unique<morva::test::VirtualClock>();
        RTXClock::DriverThread(RTXTask::ActiveID());
        manager = std::make_unique<BackgroundTaskManager>();
    }
    void TearDown() override
    {
        BackgroundTaskManager::BeforeEntry(nullptr);
        manager.reset();
        clock.reset();
        Grafix::Quit();
        FileSystem::Quit();
        if (hadRoot)
            setenv("MORVA_ROOT", savedRoot.c_str(), 1);
        else
            unsetenv("MORVA_ROOT");
    }

    CFileManagementList &CopyList() { return theFileSystem->FileCopyList(); }
    CFileManagementList &DeleteList() { return theFileSystem->FileDeleteList(); }
    void Add(CFileManagementList &list, int op, const std::string &from, const std::string &to, bool folder = false)
    {
        auto *e = new CFileManagementData(("K:/" + from).c_str(), folder ? 1 : 0, 0);
        if (!to.empty())
            e->DestPath(("K:/" + to).c_str());
        e->Operation(op);
        e->Count(1);
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    std::vector<std::string> Sources(CFileManagementList &list)
    {
        std::vector<std::string> out;
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        for (CFileManagementData *e = list.peekHead(); e; e = list.next(e))
            out.push_back(e->SrcPath());
        return out;
    }
    std::string Line(int line) { return grafix::BackgroundTaskLine(line); }
    bool BarShown() { return theGrafix->BackgroundTaskLCDOnFlag() != 0; }
    void QueueJobs(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(manager->QueueEvent(MorvaEvent(BackgroundTaskManager::kCopy, 0, 0, 0, nullptr), 0), 0);
    }
    std::string H(const std::string &p) { return home + "/" + p; }

    morva::test::TempDir base{"bgjobs"};
    std::string home, savedRoot;
    bool hadRoot = false;
    std::unique_ptr<morva::test::VirtualClock> clock;
    std::unique_ptr<BackgroundTaskManager> manager;
};

TEST_F(FileJobs, ACopyOfFilesAndAFolderEndsComplete)
{
    Add(CopyList(), 25, "src/f0", "dst/f0");
    Add(CopyList(), 25, "src/folder", "dst/folder", true);
    Add(CopyList(), 26, "src/f1", "dst/f1");  // another job's entry: left alone
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_TRUE(Same(H("src/f0"), H("dst/f0")));
    EXPECT_TRUE(Same(H("src/folder"), H("dst/folder"), true));
    EXPECT_FALSE(fs::exists(H("dst/f1")));
    EXPECT_EQ(Line(0), "Copied " + std::to_string(manager->Reporter()->TotalProcessedFiles()) + " file(s)");
    EXPECT_GE(manager->Reporter()->TotalProcessedFiles(), 3) << "a file and the folder's two";
    EXPECT_EQ(Line(1), "Complete");
    EXPECT_EQ(theGrafix->BackgroundTaskPercent(), 100);
    EXPECT_FALSE(BarShown()) << "hidden after the half second";
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(manager->Operation(), 25);
    EXPECT_EQ(Sources(CopyList()).size(), 3u) << "a copy leaves its list as it was";
    EXPECT_FALSE(manager->HoldsVolume(kK));
}

TEST_F(FileJobs, AFailedEntryDoesNotStopTheOthersAndTheBarStays)
{
    for (int watched : {1, 0}) {
        SCOPED_TRACE(watched);
        fs::remove_all(H("dst"));
        fs::create_directories(H("dst"));
        {
            std::lock_guard<std::recursive_mutex> hold(CopyList().Lock());
            while (CFileManagementData *e = CopyList().removeFromHead())
                delete e;
        }
        Add(CopyList(), 25, "src/f0", "dst/f0");
        Add(CopyList(), 25, "src/missing", "dst/missing");
        Add(CopyList(), 25, "src/f2", "dst/f2");
        manager->Status(watched);
        manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
        EXPECT_TRUE(Same(H("src/f0"), H("dst/f0")));
        EXPECT_TRUE(Same(H("src/f2"), H("dst/f2"))) << "the third is copied after the failure";
        EXPECT_FALSE(fs::exists(H("dst/missing")));
        const int error = manager->Error();
        ASSERT_NE(error, 0);
        EXPECT_EQ(Line(0), "Copy failed after " + std::to_string(manager->Reporter()->TotalProcessedFiles()) +
                               " file(s) with error " + std::to_string(error));
        EXPECT_EQ(Line(1), ErrorText(error));
        EXPECT_TRUE(BarShown()) << "a failure stays on the bar";
        EXPECT_EQ(manager->Status(), watched ? BackgroundTaskManager::kFinished : BackgroundTaskManager::kFailed);
        // A failed job nobody watches: the next look hides the bar.
        if (!watched) {
            EXPECT_FALSE(manager->IsTaskRunning());
            EXPECT_FALSE(BarShown());
            EXPECT_EQ(manager->Status(), 0);
        }
    }
}

TEST_F(FileJobs, ACancelStopsTheCopyAndDropsTheQueuedJobs)
{
    for (int i = 0; i < 3; ++i)
        Add(CopyList(), 25, "src/f" + std::to_string(i), "dst/f" + std::to_string(i));
    QueueJobs(2);
    bool heldDuringJob = false;
    BackgroundTaskManager::BeforeEntry([&](int index) {
        heldDuringJob = manager->HoldsVolume(kK);
        if (index == 1)
            manager->RequestCancel();
    });
    manager->Status(1);
    morva::test::LogCapture log;
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_TRUE(heldDuringJob);
    EXPECT_FALSE(manager->HoldsVolume(kK));
    EXPECT_TRUE(Same(H("src/f0"), H("dst/f0")));
    EXPECT_FALSE(fs::exists(H("dst/f1")));
    EXPECT_FALSE(fs::exists(H("dst/f2")));
    EXPECT_EQ(Line(0), "Copy cancelled after 1 file(s)");
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kCancelled);
    EXPECT_EQ(manager->Error(), err::UserCancelled);
    EXPECT_EQ(log.Count("ResetQueue: consume 2 messages"), 1);
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);

    // The next job starts with the cancel flag clear.
    BackgroundTaskManager::BeforeEntry(nullptr);
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_EQ(manager->Reporter()->IsCancelling(), 0);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_TRUE(Same(H("src/f2"), H("dst/f2")));
}

TEST_F(FileJobs, AnEventTakenWhileACancelIsPendingRunsNothing)
{
    Add(CopyList(), 25, "src/f0", "dst/f0");
    Add(DeleteList(), 28, "src/f1", "");
    QueueJobs(1);
    for (unsigned type : {25u, 28u, 30u, 39u, 40u, 41u}) {
        SCOPED_TRACE(type);
        manager->Status(2);
        manager->HandleEvent(type, 0);
        EXPECT_EQ(manager->Status(), BackgroundTaskManager::kCancelled);
        EXPECT_FALSE(BarShown());
    }
    EXPECT_FALSE(fs::exists(H("dst/f0")));
    EXPECT_TRUE(fs::exists(H("src/f1")));
    EXPECT_EQ(manager->Queue()->MessageCount(), 0);
}

TEST_F(FileJobs, AMoveKeepsTheFailedEntryAndEveryLaterOneInTheList)
{
    const std::string f0 = morva::test::SignalBytes(0, 5000), f2 = morva::test::SignalBytes(2, 5000 + 977 * 2);
    Add(CopyList(), 26, "src/f0", "dst/f0");
    Add(CopyList(), 26, "src/missing", "dst/missing");
    Add(CopyList(), 26, "src/f2", "dst/f2");
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kMove, 0);
    EXPECT_EQ(morva::test::ReadFile(H("dst/f0")), f0);
    EXPECT_EQ(morva::test::ReadFile(H("dst/f2")), f2);
    EXPECT_FALSE(fs::exists(H("src/f0"))) << "moved";
    EXPECT_FALSE(fs::exists(H("src/f2"))) << "moved after the failure too";
    EXPECT_EQ(Sources(CopyList()), (std::vector<std::string>{"K:/src/missing", "K:/src/f2"}));
    EXPECT_NE(manager->Error(), 0);
    EXPECT_EQ(Line(0).rfind("Move failed after ", 0), 0u) << Line(0);

    // A move without failure empties its entries out of the list.
    {
        std::lock_guard<std::recursive_mutex> hold(CopyList().Lock());
        while (CFileManagementData *e = CopyList().removeFromHead())
            delete e;
    }
    Add(CopyList(), 26, "src/folder", "dst/folder", true);
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kMove, 0);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_TRUE(fs::exists(H("dst/folder/inner/b")));
    EXPECT_FALSE(fs::exists(H("src/folder")));
    EXPECT_TRUE(Sources(CopyList()).empty());
    EXPECT_EQ(Line(0).rfind("Moved ", 0), 0u) << Line(0);
}

TEST_F(FileJobs, ADeleteRemovesItsEntriesAndEmptiesTheList)
{
    Add(DeleteList(), 28, "src/f0", "");
    Add(DeleteList(), 28, "src/folder", "", true);
    Add(DeleteList(), 25, "src/f1", "");  // not a delete entry
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kDelete, 0);
    EXPECT_FALSE(fs::exists(H("src/f0")));
    EXPECT_FALSE(fs::exists(H("src/folder")));
    EXPECT_TRUE(fs::exists(H("src/f1")));
    EXPECT_EQ(Sources(DeleteList()), (std::vector<std::string>{"K:/src/f1"}));
    EXPECT_EQ(Line(0), "Deleted 2 file(s)");
    EXPECT_EQ(Line(1), "Complete");
    EXPECT_EQ(theGrafix->BackgroundTaskPercent(), 100);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
}

TEST_F(FileJobs, OperationTextsQueueLimitsAndUnknownEvents)
{
    const struct {
        int op;
        const char *text;
    } rows[] = {{0, "NONE"},    {9, " IMG"},    {10, "BURN"},   {25, "COPY"}, {26, "MOVE"}, {28, "DELETE"},
                {32, "IMAGE"},  {33, "EXPORT"}, {34, "IMPORT"}, {36, "SAVE"}, {37, "ZIP"},  {38, "CONVRT"},
                {39, "FORMAT"}, {40, "VERIFY"}, {41, "DSKCPY"}, {21, "????"}, {30, "????"}, {-1, "????"}};
    for (const auto &row : rows) {
        manager->Operation(row.op);
        char text[16];
        manager->OpCode(text);
        EXPECT_STREQ(text, row.text) << row.op;
    }

    EXPECT_FALSE(manager->QueueFull());
    QueueJobs(127);
    EXPECT_FALSE(manager->QueueFull());
    QueueJobs(1);
    EXPECT_TRUE(manager->QueueFull());
    morva::test::LogCapture log;
    manager->ResetQueue();
    EXPECT_EQ(log.Count("ResetQueue: consume 128 messages"), 1);
    EXPECT_FALSE(manager->QueueFull());

    // The queue carries the type and the parameter.
    ASSERT_EQ(manager->QueueEvent(MorvaEvent(41, 0x10203, 7, 8, nullptr), 0), 0);
    RTXMessage m;
    ASSERT_EQ(manager->Queue()->ReceiveMessage(m, -1), 0);
    EXPECT_EQ(m.half[0], 41);
    EXPECT_EQ(m.word[0], 0x10203u);

    for (unsigned type : {27u, 99u}) {
        manager->HandleEvent(type, 0);
        char hex[64];
        std::snprintf(hex, sizeof hex, "Monitor found unknown event type %x", type);
        EXPECT_EQ(log.Count(hex), 1) << type;
    }

    manager->BackgroundTaskFileName("disc image.iso");
    EXPECT_STREQ(manager->BackgroundTaskFileName(), "disc image.iso");
}

}  // namespace
