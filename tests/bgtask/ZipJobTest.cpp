// The background task manager's zip job with the real zip: 120 files from
// two folders (more than the 99 the job once cut the list to), names that
// begin with "-" stored as names and never read as options, an old archive
// of the same name replaced by a whole new one and kept whole when the new
// one fails, and a name with a line break refused. Judged by unzip -tq,
// zipinfo -1 and cmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/CFileManagementData.h"

namespace {

// A peer's output (its errors joined) for a check that only reads it.
std::string Output(const std::string &command)
{
    // The exit status is dropped, so a command that fails shows itself here only through the text
    // it returns.
    int status = 0;
    return morva::test::Shell(command, &status);
}

constexpr int kK = 20;  // a host volume over the unit's home

// A test marks source paths, puts them on the file copy list with QueueMarked, then calls the
// manager's kZip event itself and reads the result straight after, with no wait in between.
class ZipJob : public ::testing::Test, protected morva::test::BackgroundJobRig {
protected:
    void SetUp() override
    {
        // getenv returns null for an unset variable and a std::string must not be assigned from
        // null, so MORVA_ROOT has to be set before SetUp runs.
        home = std::getenv("MORVA_ROOT");
        for (const char *folder : {"/out", "/src1", "/src2"})
            std::filesystem::create_directories(home + folder);
        for (int folder = 1; folder <= 2; ++folder)
            for (int i = 0; i < 60; ++i) {
                // The folder number is part of the name because the archive stores bare names:
                // without it, file 0 of both folders would clash.
                const std::string name = "take " + std::to_string(folder) + "-" + std::to_string(i) + ".txt";
                // Each file in a folder gets its own length and a filler letter: for i = 59 the
                // name is followed by 100 + 59 * 37 = 2283 times 'h'.
                morva::test::WriteFile(home + "/src" + std::to_string(folder) + "/" + name,
                                       name + std::string(size_t(100 + i * 37), char('a' + i % 26)));
                // The same file under its K: path, the form the job is given, while the test
                // writes it through the home folder.
                Mark("K:/src" + std::to_string(folder) + "/" + name);
            }
        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_NE(theFileSystem->ResetVolume(kK, -1, -1, 5), nullptr);
        controller = std::make_unique<Controller>(Controller::Bare{});
        controller->ZipFileName("TAKES");
        // A fatal failure inside JobsUp ends just that function; the wrapper makes it end SetUp
        // too, so the test body is skipped.
        ASSERT_NO_FATAL_FAILURE(JobsUp());
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the jobs stop before the controller goes, and
        // the file system goes last.
        JobsDown();
        controller.reset();
        FileSystem::Quit();
    }
    void Mark(const std::string &source) { marked.push_back(source); }
    void QueueMarked(const std::string &destinationFolder = "K:/out")
    {
        CFileManagementList &list = theFileSystem->FileCopyList();
        for (const std::string &source : marked) {
            auto *e = new CFileManagementData(source.c_str(), 0, 0);
            // The last part "x" is a filler: the tests look for the archive in this folder under
            // the controller's zip name, TAKES.ZIP.
            e->DestPath((destinationFolder + "/x").c_str());
            e->Operation(BackgroundTaskManager::kZip);
            e->Count(1);
            // The entry is complete before the lock is taken, so whoever else holds the list never
            // sees it half filled.
            std::lock_guard<std::recursive_mutex> hold(list.Lock());
            list.addToTail(e);
        }
    }
    std::set<std::string> Listed(const std::string &archive)
    {
        // A set compares well with the marked paths because their bare names all differ; equal
        // sizes then mean that no name is lost.
        std::set<std::string> names;
        std::istringstream lines(Output("zipinfo -1 '" + archive + "'"));
        for (std::string line; std::getline(lines, line);)
            names.insert(line);
        return names;
    }
    std::string Archive() const { return home + "/out/TAKES.ZIP"; }

    std::string home;
    morva::test::ScopedUnitHome unitHome;
    std::vector<std::string> marked;
    std::unique_ptr<Controller> controller;
};

TEST_F(ZipJob, EveryMarkedFileIsZippedAndNoNameIsReadAsAnOption)
{
    // Read as options, "-TT" would hand zip a test command to run, and "-TTtouch WITNESS" would
    // leave a file named WITNESS behind.
    for (const char *name : {"-T", "-TT echo x", "-TTtouch WITNESS", "--help"}) {
        morva::test::WriteFile(home + "/src1/" + name, std::string("a file named ") + name);
        Mark(std::string("K:/src1/") + name);
    }
    // An old archive of the same name, whose entry must not survive.
    morva::test::WriteFile(home + "/out/OLD.TXT", "old");
    // Running zip inside the folder stores the entry as plain OLD.TXT, the name looked up further
    // down.
    ASSERT_EQ(std::system(("cd '" + home + "/out' && zip -q TAKES.ZIP OLD.TXT").c_str()), 0);
    QueueMarked();
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kZip, 0);
    EXPECT_EQ(manager->Error(), 0) << ErrorText(manager->Error());
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Zipped 1 file(s)");
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Complete");
    // Starts at -1 so that the 0 expected below can come only from Shell.
    int status = -1;
    morva::test::Shell("unzip -tq '" + Archive() + "'", &status);
    EXPECT_EQ(status, 0);
    const std::set<std::string> listed = Listed(Archive());
    EXPECT_EQ(listed.size(), marked.size()) << "all 124, none dropped";
    for (const std::string &source : marked)
        EXPECT_EQ(listed.count(source.substr(source.find_last_of('/') + 1)), 1u) << source;
    EXPECT_EQ(listed.count("OLD.TXT"), 0u) << "replaced, not added to";
    // unzip takes its names as patterns: a class keeps the "-" from reading as an option.
    EXPECT_EQ(Output("unzip -p '" + Archive() + "' '[-]TT echo x'"), "a file named -TT echo x");
    // A touch would write to its working folder, so the places where the job might run are all
    // searched.
    for (const std::string &folder : {home, home + "/src1", home + "/src2", home + "/out"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/WITNESS")) << "no command ran";
    EXPECT_FALSE(std::filesystem::exists(Archive() + ".part"));
}

TEST_F(ZipJob, AFailedZipLeavesTheOldArchiveWhole)
{
    morva::test::WriteFile(home + "/out/OLD.TXT", "old");
    ASSERT_EQ(std::system(("cd '" + home + "/out' && zip -q TAKES.ZIP OLD.TXT").c_str()), 0);
    // Read once before the loop, so both rows are held to the same bytes.
    const std::string before = morva::test::ReadFile(Archive());
    const struct {
        const char *what;
        const char *program;
        const char *destination;
    } rows[] = {
        {"zip fails", "false", "K:/out"},
        {"a destination folder that is not there", "zip", "K:/nowhere"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Written anew for each row: the first needs a program that just exits with a failure, the
        // second needs the real zip back.
        morva::test::WriteFile(platform::UnitConfigPath(), std::string("zip_program = ") + r.program + "\n");
        {
            CFileManagementList &list = theFileSystem->FileCopyList();
            std::lock_guard<std::recursive_mutex> hold(list.Lock());
            // Whatever the last run left on the list must go, or it would be zipped with this
            // row's files; an entry taken off is deleted by the taker.
            while (CFileManagementData *e = list.removeFromHead())
                delete e;
        }
        QueueMarked(r.destination);
        manager->Status(1);
        manager->HandleEvent(BackgroundTaskManager::kZip, 0);
        EXPECT_EQ(manager->Error(), int(err::FileWriteError));
        EXPECT_EQ(grafix::BackgroundTaskLine(0), "Zip failed after 1 file(s) with error 19");
        EXPECT_EQ(grafix::BackgroundTaskLine(1), ErrorText(err::FileWriteError));
        EXPECT_EQ(morva::test::ReadFile(Archive()), before);
        EXPECT_FALSE(std::filesystem::exists(Archive() + ".part"));
    }
}

TEST_F(ZipJob, ANameWithALineBreakIsRefusedAndTheOthersZipped)
{
    morva::test::WriteFile(home + "/src1/two\nlines", "x");
    Mark("K:/src1/two\nlines");
    QueueMarked();
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kZip, 0);
    EXPECT_EQ(manager->Error(), int(err::FileWriteError));
    const std::set<std::string> listed = Listed(Archive());
    // With the bad name 121 files are marked and 120 must be listed, so one refused name sets the
    // error but does not stop the rest.
    EXPECT_EQ(listed.size(), marked.size() - 1);
    EXPECT_EQ(listed.count("two\nlines"), 0u);
}

}  // namespace
