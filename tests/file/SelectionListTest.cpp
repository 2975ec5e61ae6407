// The file system manager's selection lists and found-item lists: order of
// insertion, the USER-folder guard, re-adding, sizes and counts, destination
// paths, conflicts, copies, and the lists' own locks under two threads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "file/COrphanFileData.h"
#include "file/CZU2424ProjectData.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "volume/CFileManagementData.h"

namespace {

using filetest::LogCapture;

// Fixture with a small tree on the host, reached through the file system as volume 15. Tests name
// an entry by Host() to change it directly and by Drive() to pass it to the file system.
class SelectionList : public filetest::HostFolder {
protected:
    // A host folder's own bytes, as stat gives them.
    long long FolderBytes(const std::string &relative)
    {
        // A folder's own size depends on the host's file system, so expected totals ask for it
        // here and do not fix a number.
        struct stat st {};
        EXPECT_EQ(::stat(Host(relative).c_str(), &st), 0);
        return (long long)st.st_size;
    }
    void SetUp() override
    {
        HostFolder::SetUp();
        fs = theFileSystem;
        ::mkdir(Host("sel").c_str(), 0755);
        ::mkdir(Host("sel/A").c_str(), 0755);
        ::mkdir(Host("other").c_str(), 0755);
        // The sizes 10, 2, 5 and 7 differ, so a wrong total shows which entry was left out or
        // counted twice.
        WriteAll(Host("sel/b10"), std::string(10, 'x'));
        WriteAll(Host("sel/b2"), std::string(2, 'x'));
        WriteAll(Host("sel/five"), std::string(5, 'x'));
        WriteAll(Host("sel/A/inner"), std::string(7, 'x'));
    }
    void TearDown() override
    {
        // The flag is global and the valid-entry test leaves it at 1. Without this, later tests
        // would see names that are normally hidden.
        MORVA_expertFlag = 0;
        HostFolder::TearDown();
    }
    // The drive path of an entry of the home folder on volume 15.
    static std::string Drive(const std::string &name) { return "F:" + Path(name); }
    // Walks the list from the head and keeps the last part of each source path, so a test can
    // compare the order of a whole list at once.
    static std::vector<std::string> Names(CFileManagementList &list)
    {
        std::vector<std::string> out;
        for (CFileManagementData *e = list.peekHead(); e; e = list.next(e)) {
            std::string p = e->SrcPath();
            out.push_back(p.substr(p.rfind('/') + 1));
        }
        return out;
    }

    FileSystem *fs = nullptr;
};

TEST_F(SelectionList, OrdersPutFoldersAndFilesInNaturalOrder)
{
    struct Case {
        const char *name;
        int order;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ascending: folders first, natural order", FileSystem::kOrderAscending, {"A", "b2", "b10"}},
        {"descending: files first, reverse natural order", FileSystem::kOrderDescending, {"b10", "b2", "A"}},
        {"at the head: the reverse of adding", FileSystem::kOrderHead, {"A", "b2", "b10"}},
        {"any other order: appended", 7, {"b10", "b2", "A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFileManagementList list;
        // After the path come the current mark, operation, directory mark, flags, sequence and
        // order. With the current mark at 0 a new entry is not measured.
        ASSERT_EQ(fs->AddEntry(&list, Drive("sel/b10").c_str(), 0, 0, 0, 0, 0, c.order), 0);
        ASSERT_EQ(fs->AddEntry(&list, Drive("sel/b2").c_str(), 0, 0, 0, 0, 0, c.order), 0);
        ASSERT_EQ(fs->AddEntry(&list, Drive("sel/A").c_str(), 0, 0, 1, 2, 0, c.order), 0);
        EXPECT_EQ(Names(list), c.expected);
    }
    // A longer mix keeps both groups sorted whatever the adding order.
    CFileManagementList list;
    // Digits compare as numbers and letter case is ignored, so f3 comes before f20 and d1 before
    // D2. These paths need not exist, since nothing here is measured.
    for (const char *n : {"f3", "D2", "f20", "d10", "F1", "d1", "f100"})
        EXPECT_EQ(fs->AddEntry(&list, (std::string("F:/x/") + n).c_str(), 0, 0, n[0] == 'd' || n[0] == 'D', 0, 0, 0),
                  err::NoError);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"d1", "D2", "d10", "F1", "f3", "f20", "f100"}));
}

TEST_F(SelectionList, UserFolderOfAnAudioVolumeIsNeitherMovedNorDeleted)
{
    // The guard needs volume 0 set up this way; the test replaces the volume again at its end,
    // because the change is made to the file system and not to the list.
    fs->ReplaceVolume(0, new HostVolume(0, 0));
    CFileManagementList list;
    {
        LogCapture log;
        EXPECT_EQ(fs->AddEntry(&list, "0:/USER", 1, FileSystem::kOpDelete, 1, 2, 0, 0), err::WriteProtected);
        EXPECT_TRUE(log.Has("Can't move/delete the USER folder"));
        EXPECT_TRUE(log.Has("AddEntry 0:/USER"));
    }
    EXPECT_EQ(fs->AddEntry(&list, "0:/USER", 1, FileSystem::kOpMove, 1, 2, 0, 0), err::WriteProtected);
    // A refused add must leave nothing behind, or a later run over the list would still act on the
    // folder.
    EXPECT_TRUE(list.isEmpty());
    // Copying leaves the source in place, so the guard lets it through.
    EXPECT_EQ(fs->AddEntry(&list, "0:/USER", 1, FileSystem::kOpCopy, 1, 2, 0, 0), 0);
    EXPECT_EQ(list.numberOfItems(), 1);
    // On a host volume the folder name means nothing.
    EXPECT_EQ(fs->AddEntry(&list, "F:/USER", 0, FileSystem::kOpDelete, 1, 2, 0, 0), 0);
    fs->ReplaceVolume(0, new HostVolume(0, -1));
}

TEST_F(SelectionList, ReAddingACurrentEntryOnlyChangesOperationSequenceAndKind)
{
    CFileManagementList list;
    std::string b10 = Drive("sel/b10");
    ASSERT_EQ(fs->AddEntry(&list, b10.c_str(), 1, FileSystem::kOpCopy, 0, 8, 1, 0), 0);
    // The pointer is kept through the re-adds below. That works because a path already listed is
    // changed in place: the list still has one item and e shows the new values.
    CFileManagementData *e = fs->GetEntry(&list, b10.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Size(), 10);
    EXPECT_EQ(e->Count(), 1);
    // Change the size behind its back: a re-add as not current does not
    // measure again.
    WriteAll(Host("sel/b10"), std::string(99, 'x'));
    // The new operation, sequence and directory mark are taken over. The flags stay 8 although 0
    // is passed, and the entry stays current although the current mark is 0.
    ASSERT_EQ(fs->AddEntry(&list, b10.c_str(), 0, FileSystem::kOpMove, 1, 0, 5, 1), 0);
    EXPECT_EQ(list.numberOfItems(), 1);
    EXPECT_EQ(e->Operation(), FileSystem::kOpMove);
    EXPECT_EQ(e->Sequence(), 5);
    EXPECT_EQ(e->IsDirectory(), 1);
    EXPECT_EQ(e->Flags(), 8);
    EXPECT_EQ(e->Size(), 10);
    EXPECT_EQ(e->IsCurrent(), 1);
    // Not current any more: the next add measures and makes it current.
    fs->ResetEntry(&list);
    EXPECT_EQ(e->IsCurrent(), 0);
    // The current mark passed is 0 here as well; what counts is that the entry itself was no
    // longer current, so its size goes from 10 to 99.
    ASSERT_EQ(fs->AddEntry(&list, b10.c_str(), 0, FileSystem::kOpCopy, 0, 0, 2, 0), 0);
    EXPECT_EQ(e->Size(), 99);
    EXPECT_EQ(e->IsCurrent(), 1);
    // A current folder is counted with the folder itself, its own bytes
    // too, as du counts a folder.
    ASSERT_EQ(fs->AddEntry(&list, Drive("sel/A").c_str(), 1, FileSystem::kOpCopy, 1, 2, 0, 0), 0);
    CFileManagementData *folder = fs->GetEntry(&list, Drive("sel/A").c_str());
    // The two items are the folder and the file inner.
    EXPECT_EQ(folder->Count(), 2);
    EXPECT_EQ(folder->Size(), 7 + FolderBytes("sel/A"));
}

TEST_F(SelectionList, TotalsAndCounts)
{
    CFileManagementList list;
    EXPECT_EQ(fs->AddEntry(&list, Drive("sel/b10").c_str(), 1, FileSystem::kOpCopy, 0, 0, 0, 0), err::NoError);
    EXPECT_EQ(fs->AddEntry(&list, Drive("sel/A").c_str(), 0, FileSystem::kOpCopy, 1, 2, 0, 0),
              err::NoError);  // unknown
    EXPECT_EQ(fs->AddEntry(&list, Drive("sel/five").c_str(), 1, FileSystem::kOpCopy, 0, 0, 0, 0), err::NoError);
    // One unmeasured entry makes the whole total unknown: the answer is -1, not the 15 bytes known
    // from b10 and five. An operation that no entry has gives 0.
    EXPECT_EQ(fs->GetEntryTotalSize(&list, FileSystem::kOpCopy), -1);
    EXPECT_EQ(fs->GetEntryTotalSize(&list, FileSystem::kOpDelete), 0);
    // The count has no such mark for unknown: the unmeasured folder adds nothing, leaving b10 and
    // five.
    EXPECT_EQ(fs->GetEntryCount(&list, FileSystem::kOpCopy), 2);
    EXPECT_EQ(fs->GetEntryOperation(&list), FileSystem::kOpCopy);
    // Setting the operation counts what is still unknown.
    fs->SetEntryOperation(&list, FileSystem::kOpDelete, FileSystem::kOpCopy);
    // Measuring the folder adds the 7 bytes of inner to 10 and 5, which makes 22, plus the
    // folder's own bytes. The count becomes 4: two files, the folder and inner.
    EXPECT_EQ(fs->GetEntryTotalSize(&list, FileSystem::kOpDelete), 22 + FolderBytes("sel/A"));
    EXPECT_EQ(fs->GetEntryCount(&list, FileSystem::kOpDelete), 4);
    // The third argument picks entries by their present operation. With 0 the change also reaches
    // the entries just set to delete.
    fs->SetEntryOperation(&list, FileSystem::kOpNone, 0);
    EXPECT_EQ(fs->GetEntryOperation(&list), FileSystem::kOpNone);
    // Once no entry has an operation left, there is no source volume to report.
    EXPECT_EQ(fs->GetEntrySrcVolume(&list), nullptr);
}

TEST_F(SelectionList, DestinationsConflictsAndCopies)
{
    CFileManagementList list, conflicts;
    std::string b10 = Drive("sel/b10");
    EXPECT_EQ(fs->AddEntry(&list, b10.c_str(), 1, FileSystem::kOpCopy, 0, 0, 0, 0), err::NoError);
    // This entry has no operation, so setting the destination must pass it over and leave its path
    // null.
    EXPECT_EQ(fs->AddEntry(&list, Drive("sel/b2").c_str(), 1, FileSystem::kOpNone, 0, 0, 0, 0), err::NoError);

    // The buffer has to be writable and of full name size, because a failing call puts a file name
    // into it.
    char folder[FileSystem::kNameSize];
    snprintf(folder, sizeof folder, "%s", Drive("other").c_str());
    EXPECT_EQ(fs->SetEntryDestPath(&list, folder), 0);
    // The destination is the given folder joined with the last part of the source path.
    EXPECT_STREQ(fs->GetEntryDestPath(&list), Drive("other/b10").c_str());
    EXPECT_EQ(fs->GetEntry(&list, Drive("sel/b2").c_str())->DestPath(), nullptr);
    EXPECT_EQ(fs->GetEntryDestVolume(&list), fs->Volume(15));
    EXPECT_EQ(fs->GetEntrySrcVolume(&list), fs->Volume(15));

    // Nothing in the way yet.
    EXPECT_EQ(fs->EntryCheck(&list, &conflicts), 0);
    EXPECT_TRUE(conflicts.isEmpty());
    // Now the destination exists: it becomes a conflict to delete.
    WriteAll(Host("other/b10"), "old");
    {
        LogCapture log;
        EXPECT_EQ(fs->EntryCheck(&list, &conflicts), 1);
        EXPECT_TRUE(log.Has("already on file"));
    }
    ASSERT_EQ(conflicts.numberOfItems(), 1);
    // The conflict entry names the existing destination as its source, so the list can be handed
    // on as things to delete.
    EXPECT_STREQ(conflicts.peekHead()->SrcPath(), Drive("other/b10").c_str());
    EXPECT_EQ(conflicts.peekHead()->Operation(), FileSystem::kOpDelete);

    // Onto its own folder: 34 and the file's name in the buffer.
    snprintf(folder, sizeof folder, "%s", Drive("sel").c_str());
    {
        LogCapture log;
        EXPECT_EQ(fs->SetEntryDestPath(&list, folder), err::DuplicateFilename);
        EXPECT_TRUE(log.Has("Err: copy file"));
    }
    // The folder given has been overwritten, so a caller must fill the buffer again before another
    // try.
    EXPECT_STREQ(folder, "b10");

    // A copy keeps everything but the destinations.
    CFileManagementList copy;
    // An entry already in the target shows that copying replaces the old content: two entries are
    // found afterwards, not three.
    EXPECT_EQ(fs->AddEntry(&copy, "F:/stale", 0, 0, 0, 0, 0, 0), err::NoError);
    EXPECT_EQ(fs->ListCopy(&copy, &list), 0);
    ASSERT_EQ(copy.numberOfItems(), 2);
    EXPECT_EQ(Names(copy), Names(list));
    CFileManagementData *copied = fs->GetEntry(&copy, b10.c_str());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Size(), 10);
    EXPECT_EQ(copied->Operation(), FileSystem::kOpCopy);
    EXPECT_EQ(copied->IsCurrent(), 1);
    EXPECT_EQ(copied->DestPath(), nullptr);

    // Deleting.
    CFileManagementList empty;
    // The last argument 1 removes every entry, and 0 removes the one with the given path. The
    // result is the number removed, so an empty list or an unknown path gives 0 and is no error.
    EXPECT_EQ(fs->DelEntry(&empty, "", 1), 0);
    EXPECT_EQ(fs->DelEntry(&copy, "F:/none", 0), 0);
    EXPECT_EQ(fs->DelEntry(&copy, b10.c_str(), 0), 1);
    EXPECT_EQ(copy.numberOfItems(), 1);
    EXPECT_EQ(fs->DelEntry(&copy, "", 1), 1);
    EXPECT_TRUE(copy.isEmpty());
}

TEST_F(SelectionList, ValidEntriesOfAFileSelection)
{
    struct Case {
        const char *path;
        int isDir;
        int flags;
        bool kind0, kind1, kind2;
    };
    // Names that begin with a dot or with the byte E5 are the hidden ones. In the last row the hex
    // escape ends before the g, which is not a hex digit.
    const Case cases[] = {
        {"F:/x/take.wav", 0, 0, true, true, false},      {"F:/x/Folder", 1, 2, true, false, true},
        {"F:/x/Plain", 1, 0, true, false, false},        {"F:/x/.x", 0, 0, false, false, false},
        {"F:/x/.hidden.txt", 0, 0, false, false, false}, {"F:/x/\xE5gone.txt", 0, 0, false, false, false},
    };
    for (int expert : {0, 1}) {
        MORVA_expertFlag = expert;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.path) + (expert ? " expert" : ""));
            CFileManagementData e(c.path, c.isDir, c.flags);
            // Expert mode lifts only the hiding by name. Kind 1 still wants a file and kind 2
            // still wants flag 2, so F:/x/Plain, a folder without that flag, passes for kind 0
            // alone.
            bool shown = c.kind0 || expert;
            EXPECT_EQ(e.IsValidEntry(0), shown);
            EXPECT_EQ(e.IsValidEntry(1), shown && !c.isDir);
            EXPECT_EQ(e.IsValidEntry(2), shown && (c.flags & 2) != 0);
            // A kind outside 0 to 2 matches nothing, even in expert mode.
            EXPECT_FALSE(e.IsValidEntry(3));
        }
    }
    CFileManagementData e("F:/x/DSET7", 1, 6);
    char name[256];
    int flags = 0;
    // The name comes back without its path, and the flags given at construction come back through
    // the pointer; the result is 6 as well.
    EXPECT_EQ(e.GetValidEntry(name, &flags), 6);
    EXPECT_STREQ(name, "DSET7");
    EXPECT_EQ(flags, 6);
}

TEST_F(SelectionList, FoundItemListsKeepTheirOrders)
{
    // This list belongs to the file system and not to the test, so it is emptied before and after
    // use.
    fs->ClearOrphanFileEntries();
    struct Orphan {
        int project, track;
        const char *date, *time;
    };
    // The rows are added out of order so that each key matters in turn: project, track, date, then
    // time. The last two are equal, and both must stay in the list.
    const Orphan adds[] = {{2, 1, "2024-01-01", "10:00"},
                           {1, 5, "2024-01-01", "10:00"},
                           {1, 2, "b", "x"},
                           {1, 2, "a", "y"},
                           {1, 2, "a", "x"},
                           {1, 2, "a", "x"}};
    for (const Orphan &o : adds)
        ASSERT_EQ(fs->AddOrphanFileEntry(o.project, o.track, o.date, o.time, SampleNumber(0), nullptr), 0);
    std::vector<std::string> got;
    for (COrphanFileData *e = fs->OrphanFileList().peekHead(); e; e = fs->OrphanFileList().next(e))
        got.push_back(std::to_string(e->Project()) + "/" + std::to_string(e->Track()) + "/" + e->Date() + "/" +
                      e->Time());
    EXPECT_EQ(got, (std::vector<std::string>{"1/2/a/x", "1/2/a/x", "1/2/a/y", "1/2/b/x", "1/5/2024-01-01/10:00",
                                             "2/1/2024-01-01/10:00"}));
    fs->ClearOrphanFileEntries();
    EXPECT_TRUE(fs->OrphanFileList().isEmpty());

    fs->ClearZU2424ProjectEntries();
    // Projects are kept in order of name whatever the order of adding, and a new one starts
    // unselected.
    for (const char *n : {"Mix", "Alpha", "Zeta", "Beta"})
        ASSERT_EQ(fs->AddZU2424ProjectEntry(n, "id", "EDL"), 0);
    std::vector<std::string> names;
    for (CZU2424ProjectData *e = fs->ZU2424ProjectList().peekHead(); e; e = fs->ZU2424ProjectList().next(e)) {
        names.push_back(e->ProjectName());
        EXPECT_EQ(e->Selected(), 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Mix", "Zeta"}));
    fs->ClearZU2424ProjectEntries();
    EXPECT_TRUE(fs->ZU2424ProjectList().isEmpty());

    EXPECT_FALSE(fs->IsPotentialZU2424Volume(15));
    EXPECT_FALSE(fs->IsPotentialZU2424Volume(99));
}

// A dialog thread edits the copy list while the background task reads
// totals, counts and the destination; run under ThreadSanitizer too.
TEST_F(SelectionList, DialogEditsWhileTheBackgroundTaskReads)
{
    // The copy list is shared through the file system, so it is cleared here and again at the end.
    CFileManagementList &list = fs->FileCopyList();
    fs->DelEntry(&list, "", 1);
    // Both threads use these variables without the list's lock, so they are atomic; plain ones
    // would be a data race of the test's own.
    std::atomic<bool> done{false};
    std::atomic<long long> reads{0}, during{0};
    std::thread dialog([&] {
        // The edits must meet reads: wait for the reader's first round, then
        // edit until both 300 rounds and 100 reads made meanwhile are done
        // (a loaded machine may run one thread long before the other).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The time limit covers this wait and the loop below together, so a reader that never gets
        // going cannot hang the test.
        while (reads.load() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        // Reads made before the first edit are subtracted, since they show nothing about the two
        // threads meeting.
        const long long before = reads.load();
        // The 300 rounds are run even when the limit has passed; only the wait for 100 reads is
        // cut short by it.
        for (int round = 0; round < 300 || (reads.load() - before < 100 && std::chrono::steady_clock::now() < limit);
             ++round) {
            // Seven paths in turn make most adds meet an entry already listed, while the removals
            // below make others insert anew. The order argument runs through 0, 1 and 2, so
            // different ways of inserting are used.
            std::string path = Drive("sel/b" + std::to_string(round % 7));
            EXPECT_EQ(fs->AddEntry(&list, path.c_str(), 0, FileSystem::kOpCopy, 0, 0, round, round % 3), err::NoError);
            if (round % 5 == 0)
                fs->DelEntry(&list, path.c_str(), 0);
            if (round % 50 == 0)
                fs->DelEntry(&list, "", 1);
            // The buffer is filled again in each round because the call may write to it. Right
            // after the list was emptied, as in round 0, setting the destination must still
            // succeed.
            char folder[FileSystem::kNameSize];
            snprintf(folder, sizeof folder, "%s", Drive("other").c_str());
            EXPECT_EQ(fs->SetEntryDestPath(&list, folder), err::NoError);
        }
        during = reads.load() - before;
        done = true;
    });
    while (!done) {
        long long total = fs->GetEntryTotalSize(&list, FileSystem::kOpCopy);
        // -1 is a fair answer here, because the dialog adds its entries unmeasured.
        EXPECT_GE(total, -1);
        EXPECT_GE(fs->GetEntryCount(&list, FileSystem::kOpCopy), 0);
        // The path returned belongs to an entry that the dialog may delete at any moment, so the
        // lock is held until the text has been checked. The mutex is recursive, so a call that
        // takes it again on this thread does not block.
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        if (const char *dest = fs->GetEntryDestPath(&list)) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix. The file name is left open, since it changes with the dialog's rounds.
            EXPECT_EQ(std::string(dest).rfind(Drive("other/"), 0), 0u);
        }
        ++reads;
    }
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope.
    dialog.join();
    // Fails when the limit ran out first, so a run in which the threads hardly overlapped does not
    // pass.
    EXPECT_GE(during.load(), 100);
    fs->DelEntry(&list, "", 1);
}

}  // namespace
