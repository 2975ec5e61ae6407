// Browsing a formatted native audio volume (metaclusters of four 32 KiB
// clusters): damaged entries hidden or flagged, the audio folder's
// recordings listed only by an expert's recursive listing, the selection
// walk with the volume match following it, and the native directory
// browser (MorvaDirExplorerSCSI) with its saved position across a remount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "volume/CFileManagementData.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

using nativetest::FormatSpec;
using nativetest::TestVolume;

namespace {

// The tests' expected counts and orders rest on the tree built here: AUDIO with one recording,
// USER with SONG.PRJ and DSET7, and two files in the root, one of them damaged. A change to SetUp
// shifts those numbers.
class NativeBrowse : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        img = dir / "browse.img";
        FormatSpec spec;
        spec.sectors = kSectors;
        spec.clusterBytes = 32768;
        // Four 32,768-byte clusters make an allocation unit of 131,072 bytes, so each 40,000-byte
        // file from Write fits in one.
        spec.metaClusters = 4;
        spec.audio = true;
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "TAKES", dev, vol));
        ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
        ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
        ASSERT_EQ(vol->CreateDir("\\USER\\DSET7", 0, false), 0);
        Write("\\GOOD.WAV");
        Write("\\BAD.WAV");
        Write("\\AUDIO\\00000001.SND");
        Write("\\USER\\SONG.PRJ");
        Write("\\USER\\DSET7\\DSET07.TXT");
        BreakChain("\\BAD.WAV");
        vol->ClearFileListEntries();
    }
    void TearDown() override
    {
        // The flag is global and would otherwise carry over into the next test. vol is null when a
        // test has handed the volume over.
        MORVA_expertFlag = 0;
        if (vol) {
            vol->ClearFileListEntries();
            (void)vol->Unmount(1);
        }
    }
    void Write(const char *path)
    {
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, path, FileBuffer::kWrite, false, false), 0);
        std::vector<char> data(40000, 'a');
        int done = 0;
        ASSERT_EQ(file->Write(data.data(), int(data.size()), &done), 0);
        ASSERT_EQ(vol->FileClose(file), 0);
    }
    // Frees the link after the file's first cluster: its chain is then no
    // valid metacluster chain.
    void BreakChain(const char *path)
    {
        DirMatch m;
        ASSERT_EQ(vol->InitFindFirst(&m, path, 0), 0);
        DirEntry *e = m.FindFirst(0);
        ASSERT_NE(e, nullptr);
        // A link of 0 marks a cluster free in the FAT; the directory entry keeps its name, size
        // and first cluster, so a search still finds the file.
        vol->FAT()->SetNextCluster(m.Dir()->FirstCluster(e), 0);
    }
    // Renders each entry as path=flags in list order, so comparisons check the order too. In the
    // expected values 0 is a plain file, 1 a damaged one and 2 a folder; DSET7 has 6, which is 2
    // plus 4.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        CFileManagementList *list = theFileSystem->FileList(0);
        for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
            out.push_back(std::string(e->SrcPath()) + "=" + std::to_string(e->Flags()));
        return out;
    }

    // At 64 sectors per cluster this gives about 72,000 clusters, more than the 65,524 a FAT16
    // volume can have, so the volume is FAT32.
    static constexpr uint64_t kSectors = 4613734;
    // Members are destroyed in reverse order: the volume first, then its device, and the folder
    // with the image last.
    morva::test::TempDir dir{"nativebrowse"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(NativeBrowse, DamagedEntriesAndTheAudioFolder)
{
    EXPECT_EQ(vol->LoadFileListEntries("*.*", 0, 0), 3);
    // Folders come before files, and BAD.WAV would sort ahead of GOOD.WAV although it was written
    // later, as the expert listing below shows.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"0:/AUDIO=2", "0:/USER=2", "0:/GOOD.WAV=0"}));

    vol->ClearFileListEntries();
    MORVA_expertFlag = 1;
    EXPECT_EQ(vol->LoadFileListEntries("*.*", 0, 0), 4);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"0:/AUDIO=2", "0:/USER=2", "0:/BAD.WAV=1", "0:/GOOD.WAV=0"}));

    // The audio folder's recordings: only an expert's recursive listing.
    struct Case {
        int expert, recursive;
        bool listsRecording;
    };
    for (const Case &c : {Case{0, 0, false}, Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}}) {
        SCOPED_TRACE("expert " + std::to_string(c.expert) + " recursive " + std::to_string(c.recursive));
        MORVA_expertFlag = c.expert;
        vol->ClearFileListEntries();
        vol->LoadFileListEntries("*.*", c.recursive, 0);
        // Captured before the second load below, which can change the list.
        std::vector<std::string> got = Listed();
        bool has = std::find(got.begin(), got.end(), "0:/AUDIO/00000001.SND=0") != got.end();
        EXPECT_EQ(has, c.listsRecording);
        // Naming the folder in the pattern makes no difference: unless both flags are set, nothing
        // is listed.
        EXPECT_EQ(vol->LoadFileListEntries("/AUDIO/*.*", c.recursive, 0) > 0, c.listsRecording);
        if (c.recursive) {
            EXPECT_NE(std::find(got.begin(), got.end(), "0:/USER/DSET7=6"), got.end());
            EXPECT_NE(std::find(got.begin(), got.end(), "0:/USER/SONG.PRJ=0"), got.end());
        }
    }

    // The entry tests follow the chain test.
    MORVA_expertFlag = 0;
    DirMatch m;
    ASSERT_EQ(vol->InitFindFirst(&m, "\\BAD.WAV", 0), 0);
    DirEntry *bad = m.FindFirst(0);
    EXPECT_TRUE(vol->IsHiddenEntry(&m, bad));
    MORVA_expertFlag = 1;
    // Same match and same entry, only the flag differs: IsHiddenEntry goes by the flag at the time
    // of the call.
    EXPECT_FALSE(vol->IsHiddenEntry(&m, bad));
}

TEST_F(NativeBrowse, SelectionFollowsTheVolumeMatch)
{
    ASSERT_EQ(vol->InitExplorerPath("", 1), 0);
    char name[256];
    unsigned long flags = 99;
    ASSERT_EQ(vol->SelectFirstFile(name, 0, &flags), 0);
    EXPECT_STREQ(name, "AUDIO");
    EXPECT_EQ(flags, 2u);
    EXPECT_TRUE(vol->IsSubdir());
    char text[1024];
    EXPECT_EQ(vol->MakeLongFileName(text), 0);
    EXPECT_STREQ(text, "AUDIO");
    EXPECT_TRUE(vol->RootDirFlag());
    ASSERT_EQ(vol->SelectNextFile(name, 0, &flags, false), 0);
    EXPECT_STREQ(name, "USER");
    ASSERT_EQ(vol->SelectNextFile(name, 0, &flags, false), 0);
    EXPECT_STREQ(name, "GOOD.WAV");
    EXPECT_FALSE(vol->IsSubdir());
    // The walk ends after three entries: BAD.WAV is skipped because the expert flag is off.
    EXPECT_EQ(vol->SelectNextFile(name, 0, &flags, false), HostVolume::kEndOfWalk);

    // Into USER and back: the folder left is selected again.
    char path[256] = "";
    char entered[256] = "USER";
    // Both buffers are rewritten: path grows from empty to /USER, and the entered name becomes the
    // dot.
    ASSERT_EQ(vol->OpenCurrentDirectory(path, entered, &flags), 0);
    EXPECT_STREQ(path, "/USER");
    EXPECT_STREQ(entered, ".");
    EXPECT_FALSE(vol->RootDirFlag());
    ASSERT_EQ(vol->InitFindFirst("*.*", 0x80), 0);
    // The folder name passed in is what ends up selected in the parent, not AUDIO, which comes
    // first there.
    ASSERT_EQ(vol->SetToParentDir(nullptr, "*.*", "USER", &flags), 0);
    EXPECT_EQ(flags, 2u);
    EXPECT_TRUE(vol->IsSubdir());
    EXPECT_EQ(vol->MakeLongFileName(text), 0);
    EXPECT_STREQ(text, "USER");
}

TEST_F(NativeBrowse, DirectoryBrowserOfANativeVolume)
{
    MorvaDirExplorerSCSI fresh(0);
    EXPECT_EQ(fresh.SelectFirstFile(0), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fresh.SelectNextFile('a', 0), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fresh.SelectFile("USER", 0), B_ENTRY_NOT_FOUND);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fresh.InitExplorer("", "", nullptr, 1), B_BAD_VALUE);
        EXPECT_EQ(log.Count("MorvaDirExplorer Could not initialize 0: bad volume"), 1);
    }

    MorvaDirExplorerSCSI b(0);
    {
        morva::test::LogCapture log;
        ASSERT_EQ(b.InitExplorer("", "", vol.get(), 1), 0);
        EXPECT_EQ(log.Count("MorvaDirExplorer Initialized 0:"), 1);
    }
    // The getters set this pointer themselves; the test neither allocates nor frees the text.
    char *text = nullptr;
    EXPECT_EQ(b.GetSelectionName(text), 0);
    EXPECT_STREQ(text, ".");
    EXPECT_EQ(b.GetCurrentDirPath(text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(b.IsMountDir());
    EXPECT_EQ(b.MoveFile("GOOD.WAV", "/USER"), B_ENTRY_NOT_FOUND);

    ASSERT_EQ(b.SelectFile("USER", 0), 0);
    EXPECT_TRUE(b.IsDirectory());
    (void)b.GetSelectionName(text);
    EXPECT_STREQ(text, "USER");
    ASSERT_EQ(b.OpenCurrentDirectory(), 0);
    EXPECT_EQ(b.GetCurrentDirPath(text), 0);
    EXPECT_STREQ(text, "/USER");
    ASSERT_EQ(b.SelectFile("DSET7", 0), 0);
    EXPECT_EQ(b.SelectionFlags(), 6u);
    // Creating a folder also moves the selection from DSET7 to it, and a second attempt is
    // refused.
    EXPECT_EQ(b.CreateDirectory("NEW", 0), 0);
    EXPECT_EQ(b.GetSelectionName(text), 0);
    EXPECT_STREQ(text, "NEW");
    EXPECT_EQ(b.CreateDirectory("NEW", 0), B_FILE_EXISTS);
    ASSERT_EQ(b.SelectFile("NEW", 0), 0);
    EXPECT_TRUE(vol->IsFile("/USER/NEW", 0x20));
    {
        DirMatch m;
        EXPECT_EQ(vol->InitFindFirst(&m, "/USER/NEW/*.*", 0x80), 0);
    }
    ASSERT_EQ(b.OpenCurrentDirectory(), 0);
    EXPECT_EQ(b.GetCurrentDirPath(text), 0);
    EXPECT_STREQ(text, "/USER/NEW");
    ASSERT_EQ(b.OpenParentDirectory(), 0);
    (void)b.GetSelectionName(text);
    EXPECT_STREQ(text, "NEW");

    // The position survives an unmount and a mount.
    ASSERT_EQ(b.SelectFile("SONG.PRJ", 0), 0);
    (void)b.InitSave();
    ASSERT_EQ(vol->Unmount(0), 0);
    ASSERT_EQ(vol->Mount(0), 0);
    ASSERT_EQ(b.InitRestore(vol.get()), 0);
    EXPECT_EQ(b.GetCurrentDirPath(text), 0);
    EXPECT_STREQ(text, "/USER");
    (void)b.GetSelectionName(text);
    EXPECT_STREQ(text, "SONG.PRJ");

    // Up to the root, and once more: the root is shown as "".
    (void)b.OpenParentDirectory();
    (void)b.GetSelectionName(text);
    EXPECT_STREQ(text, "USER");
    (void)b.OpenParentDirectory();
    (void)b.GetSelectionName(text);
    EXPECT_STREQ(text, "");
    // Clearing drops the saved position as well: a restore fails even with a mounted volume, while
    // the path getter still succeeds with an empty string.
    b.InitClear();
    EXPECT_EQ(b.SelectFirstFile(0), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(b.InitRestore(vol.get()), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(b.GetCurrentDirPath(text), 0);
    EXPECT_STREQ(text, "");
}

// A damaged disk whose folder holds its own ancestor lists each folder once.
TEST_F(NativeBrowse, RecursiveListingStopsAtAFolderLoop)
{
    ASSERT_EQ(vol->CreateDir("\\USER\\SUB", 0, false), 0);
    ASSERT_NO_FATAL_FAILURE(morva::test::LinkSubBackToUser(*vol));
    morva::test::LogCapture log;
    // The result counts the root's entries only: AUDIO, USER and GOOD.WAV. The nested ones are in
    // the list but not in this number.
    EXPECT_EQ(vol->LoadFileListEntries("*.*", 1, 0), 3);
    EXPECT_EQ(log.Count("folder loop"), 1);
    std::vector<std::string> got = Listed();
    EXPECT_NE(std::find(got.begin(), got.end(), "0:/USER/SUB/BACK=2"), got.end());
    // BACK is listed but not entered. Following it would repeat USER/SUB/BACK without end; the
    // tree without repeats stays below ten entries.
    EXPECT_LT(got.size(), 20u);
}

// The selection lists refuse to move or delete the USER folder of an audio
// volume or a read-only file in it.
TEST_F(NativeBrowse, UserFolderGuardOnAnAudioVolume)
{
    ASSERT_EQ(vol->AttribFile("\\USER\\SONG.PRJ", 0x01, 1), 0);
    // vol is empty from here on, so TearDown skips its cleanup and this test must clear and
    // unmount through own before the slot gets another volume.
    TestVolume *own = vol.release();
    theFileSystem->ReplaceVolume(0, own);
    CFileManagementList list;
    {
        morva::test::LogCapture log;
        EXPECT_EQ(theFileSystem->AddEntry(&list, "0:/USER/SONG.PRJ", 1, FileSystem::kOpDelete, 0, 0, 0, 0),
                  err::WriteProtected);
        EXPECT_EQ(log.Count("Can't move/delete read-only file"), 1);
    }
    EXPECT_EQ(theFileSystem->AddEntry(&list, "0:/USER", 1, FileSystem::kOpMove, 1, 2, 0, 0), err::WriteProtected);
    EXPECT_TRUE(list.isEmpty());
    // Copying leaves the source in place, so the read-only file in USER is accepted.
    EXPECT_EQ(theFileSystem->AddEntry(&list, "0:/USER/SONG.PRJ", 1, FileSystem::kOpCopy, 0, 0, 0, 0), 0);
    EXPECT_EQ(theFileSystem->AddEntry(&list, "0:/GOOD.WAV", 1, FileSystem::kOpDelete, 0, 0, 0, 0), 0);
    // Only GOOD.WAV is marked for deletion. Both listed files hold 40,000 bytes, so counting the
    // copy as well would give 80,000.
    EXPECT_EQ(theFileSystem->GetEntryTotalSize(&list, FileSystem::kOpDelete), 40000);
    EXPECT_EQ(theFileSystem->GetEntryCount(&list, FileSystem::kOpCopy), 1);
    own->ClearFileListEntries();
    (void)own->Unmount(1);
    theFileSystem->ReplaceVolume(0, new HostVolume(0, -1));
}

}  // namespace
