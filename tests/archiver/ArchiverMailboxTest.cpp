// The archiver's mailbox, its TAPE-to-DISK translation and its status line,
// without its task running.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ArchiverTask.h"
#include "archiver/Archiver.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;

namespace {

struct Taken {
    std::string title, text;
};

Taken Take(Archiver &a)
{
    char title[Archiver::kMessageLineSize] = "junk", text[Archiver::kMessageLineSize] = "junk";
    a.GetMessage(title, text);
    return {title, text};
}

TEST(ArchiverMailbox, NineMessagesWithoutAReaderLoseTheFirst)
{
    LogCapture log;
    Archiver a;
    for (int i = 1; i <= 9; ++i)
        a.Message("TITLE %d\nTEXT %d", i, i);
    EXPECT_EQ(log.Count("Archiver::Message(): [TITLE 1] [TEXT 1] LOST!"), 1);
    EXPECT_EQ(log.Count("LOST!"), 1);
    EXPECT_EQ(a.MessageCount(), 8);
    for (int i = 2; i <= 9; ++i) {
        Taken m = Take(a);
        EXPECT_EQ(m.title, "TITLE " + std::to_string(i));
        EXPECT_EQ(m.text, "TEXT " + std::to_string(i));
    }
    EXPECT_EQ(a.MessageCount(), 0);
}

TEST(ArchiverMailbox, LinesSplitAtTheFirstLineFeedAndAreCut)
{
    struct Row {
        const char *posted;
        const char *title;
        const char *text;
    } rows[] = {
        {"ALL TITLE", "ALL TITLE", ""},
        {"ONE\nTWO\nTHREE", "ONE", "TWO\nTHREE"},
        {"\nSECOND ONLY", "", "SECOND ONLY"},
        // Each line holds 19 characters.
        {"ABCDEFGHIJ\n0123456789012345678901", "ABCDEFGHIJ", "0123456789012345678"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ\n0123", "ABCDEFGHIJKLMNOPQRS", "0123"},
        // The whole text holds 43 characters: cut there before the split.
        {"0123456789012345678901234567890123456789\nXYZ", "0123456789012345678", "XY"},
    };
    Archiver a;
    for (const Row &r : rows) {
        a.Message("%s", r.posted);
        Taken m = Take(a);
        EXPECT_EQ(m.title, r.title) << r.posted;
        EXPECT_EQ(m.text, r.text) << r.posted;
    }
}

TEST(ArchiverMailbox, AnEmptyMailboxGivesEmptyLinesAndSaysSo)
{
    LogCapture log;
    Archiver a;
    Taken m = Take(a);
    EXPECT_EQ(m.title, "");
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(log.Count("Archiver::GetMessage() NO MESSAGES!"), 1);
    a.Message("A\nB");
    a.MessageReset();
    EXPECT_EQ(a.MessageCount(), 0);
    EXPECT_EQ(Take(a).title, "");
}

// The disk-backup flag is set until a tape drive is chosen; a reset with a
// tape drive clears it. The test reaches it through the reset of a device
// the file system does not know (not a tape: the flag stays set) and an
// archiver whose flag a tape reset would clear (TAPE stays).
TEST(ArchiverTranslation, TapeBecomesDiskWhileTheDeviceIsADisk)
{
    Archiver a;
    ASSERT_EQ(a.DiskBackupFlag(), 1);
    struct Row {
        const char *text;
        const char *translated;
    } rows[] = {
        {"INSERT TAPE %d", "INSERT DISK %d"},
        {"TAPE %d IS FULL!", "DISK %d IS FULL!"},
        {"TAPE TO TAPE", "DISK TO DISK"},
        {"NO SUCH WORD", "NO SUCH WORD"},
        {"TAP", "TAP"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(a.TranslateText(r.text), r.translated) << r.text;
    // A text without TAPE comes back itself, not a copy.
    const char *plain = "PLAIN";
    EXPECT_EQ(a.TranslateText(plain), plain);
    // Formatted through the translation: the message and the status line.
    a.Message("INSERT TAPE %d\nTAPE %d IS FULL!", 2, 3);
    Taken m = Take(a);
    EXPECT_EQ(m.title, "INSERT DISK 2");
    EXPECT_EQ(m.text, "DISK 3 IS FULL!");
    a.Status("TAPE %02d", 7);
    EXPECT_STREQ(a.Status().c_str(), "DISK 07");
}

TEST(ArchiverTranslation, WithTheFlagClearTextsStayAsTheyAre)
{
    Archiver a;
    // A reset with a tape drive clears the flag; without a file system the
    // test clears it as that reset would.
    ArchiverTestAccess::DiskBackupFlag(a, 0);
    const char *text = "INSERT TAPE %d";
    EXPECT_EQ(a.TranslateText(text), text);
    a.State(Archiver::kWaitingForTape);
    EXPECT_STREQ(a.Status().c_str(), " INSERT TAPE  ");
}

// Each thread translates its own text many times at once with the others;
// the ring of four is the thread's own, so no thread reads another's text.
TEST(ArchiverTranslation, EightThreadsTranslatingAtOnceEachGetTheirOwnText)
{
    Archiver a;
    constexpr int kThreads = 8;
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string text = "TAPE " + std::string(size_t(t + 1), char('A' + t)) + " TAPE";
            const std::string want = "DISK " + std::string(size_t(t + 1), char('A' + t)) + " DISK";
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < 20000; ++i) {
                const char *first = a.TranslateText(text.c_str());
                // Still valid after three further translations on this thread.
                for (int k = 0; k < 3; ++k)
                    (void)a.TranslateText(text.c_str());
                if (want != first)
                    wrong.fetch_add(1);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ArchiverStatus, StatesShowTheirStatusTextPausedKeepsTheLastOne)
{
    struct Row {
        int state;
        const char *name;
        const char *status;
    } rows[] = {
        {Archiver::kIdle, "IDLE", "              "},
        {Archiver::kReady, "READY", "    READY     "},
        {Archiver::kPreparing, "PREPARING", "  PREPARING   "},
        {Archiver::kBackingUpFiles, "BACKINGUP_FILES", "  BACKING UP  "},
        {Archiver::kRestoringFiles, "RESTORING_FILES", "  RESTORING   "},
        {Archiver::kExportingFiles, "EXPORTING_FILES", "  EXPORTING   "},
        {Archiver::kImportingFiles, "IMPORTING_FILES", "  IMPORTING   "},
        {Archiver::kDiscardingFiles, "DISCARDING_FILES", "   DELETING   "},
        {Archiver::kSalvagingFiles, "SALVAGING_FILES", "  RECOVERING  "},
        {Archiver::kWaitingForTape, "WAITING_FOR_TAPE", " INSERT DISK  "},
        {Archiver::kLoadingTape, "LOADING_TAPE", " LOADING DISK "},
        {Archiver::kChangingPartitions, "CHANGING_PARTITIONS", "   LOCATING   "},
        {Archiver::kFormatting, "FORMATTING", "  FORMATTING  "},
        {Archiver::kInitializing, "INITIALIZING", " INITIALIZING "},
        {Archiver::kChecking, "CHECKING", "CHECKING DISK "},
        {Archiver::kConfirming, "CONFIRMING", "  CONFIRMING  "},
        {Archiver::kRewindingTape, "REWINDING_TAPE", "  REWINDING   "},
        {Archiver::kUnloadingTape, "UNLOADING_TAPE", "  UNLOADING   "},
    };
    Archiver a;
    for (const Row &r : rows) {
        a.State(r.state);
        EXPECT_EQ(a.State(), r.state);
        EXPECT_STREQ(Archiver::StateName(r.state), r.name);
        EXPECT_EQ(std::strlen(Archiver::StateStatus(r.state)), 14u) << r.name;
        EXPECT_STREQ(a.Status().c_str(), r.status) << r.name;
        a.State(Archiver::kPaused);
        EXPECT_STREQ(a.Status().c_str(), r.status) << "PAUSED after " << r.name;
    }
    const char *modes[] = {"BACKUP", "RESTORE", "EXPORT", "IMPORT", "DELETE", "RECOVER"};
    for (int m = 0; m < Archiver::NumModes; ++m)
        EXPECT_STREQ(Archiver::ModeName(m), modes[m]);
    // The status line holds 19 characters.
    a.Status("%s", "0123456789ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(a.Status().c_str(), "0123456789ABCDEFGHI");
}

TEST(ArchiverStatus, StateChangesAreLoggedUnderTheIODebugFlag)
{
    LogCapture log;
    Archiver a;
    a.Mode(Archiver::kRestore);
    MORVA_ioDebugFlag = 1;
    a.State(Archiver::kRestoringFiles);
    MORVA_ioDebugFlag = 0;
    a.State(Archiver::kIdle);
    EXPECT_EQ(log.Count("0: RESTORE: RESTORING_FILES"), 1);
    EXPECT_EQ(log.Count("RESTORE: IDLE"), 0);
}

}  // namespace
