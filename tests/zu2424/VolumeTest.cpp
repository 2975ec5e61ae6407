// The volume interface: open data sets shared by name, deletes refused for
// open names, the space and backup counters, page alignment, short names,
// the project defaults and the sound-file keys; on the counting test kind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zu2424/AttributeList.h"
#include "zu2424/CountingVolume.h"
#include "zu2424/DataSet.h"
#include "zu2424/Project.h"
#include "zu2424/SoundFileList.h"
#include "zu2424/TLEventListWriter.h"
#include "zu2424/VolumeManager.h"
#include "zu2424rt/EngineConsole.h"

namespace {

using morva::test::CountingVolume;
using morva::test::Pattern;

// The engine console's lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        mOld = EngineConsole::SetSink([this](const std::string &text) {
            std::lock_guard<std::mutex> g(mLock);
            mText += text;
        });
    }
    ~ConsoleCapture() { EngineConsole::SetSink(mOld); }
    std::string Text()
    {
        std::lock_guard<std::mutex> g(mLock);
        return mText;
    }

private:
    std::mutex mLock;
    std::string mText;
    EngineConsole::Sink mOld;
};

TEST(VolumeOpenDataSets, TwoDataSetsOnOneNameShareOneHandleUntilTheLastCloses)
{
    CountingVolume vol;
    const std::vector<unsigned char> take = Pattern(4096, 7);
    vol.AddFile("Take 1", take);

    auto *first = new mxDataSet("Take 1", &vol, 0, 0);
    auto *second = new mxDataSet("Take 1", &vol, 0, 0);
    ASSERT_NE(first->GetDataSetHandle(), nullptr);
    EXPECT_EQ(first->GetDataSetHandle(), second->GetDataSetHandle());
    EXPECT_EQ(vol.opens.load(), 1);  // the second shares; the kind opens once
    EXPECT_EQ(vol.OpenedCount(), 1u);
    EXPECT_EQ(vol.SharersOf("Take 1"), 2u);
    DataSetHandle *shared = second->GetDataSetHandle();

    // The opener goes; the handle now answers for the data set still on it
    // and reaches its file through its own name.
    delete first;
    EXPECT_EQ(vol.closes.load(), 0);
    EXPECT_EQ(vol.SharersOf("Take 1"), 1u);
    EXPECT_EQ(shared->GetDataSet(), second);
    std::vector<unsigned char> back(take.size());
    EXPECT_EQ(second->vDataSetRead(0, 1, back.size(), back.data()), take.size());
    EXPECT_EQ(back, take);
    const std::vector<unsigned char> more = Pattern(512, 9);
    EXPECT_EQ(second->vDataSetWrite(4096, 512, 1, more.data(), false), 1u);
    EXPECT_EQ(second->GetDataSetSize(), 4096 + 512);

    delete second;
    EXPECT_EQ(vol.closes.load(), 1);
    EXPECT_EQ(vol.OpenedCount(), 0u);
    std::vector<unsigned char> expected = take;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(vol.File("Take 1"), expected);

    // Open again: a new handle of the kind.
    mxDataSet again("Take 1", &vol, 0, 0);
    EXPECT_EQ(vol.opens.load(), 2);
    EXPECT_EQ(again.GetDataSetSize(), 4096 + 512);
}

TEST(VolumeOpenDataSets, AnOpenThatLosesTheRaceSharesTheHandleEnteredMeanwhile)
{
    CountingVolume vol;
    vol.AddFile("Take 2", Pattern(128, 2));
    std::unique_ptr<mxDataSet> meanwhile;
    // While the kind opens for the first data set, a second one opens the
    // same name and enters it first.
    vol.duringOpen = [&] { meanwhile = std::make_unique<mxDataSet>("Take 2", &vol, 0, 0); };
    auto late = std::make_unique<mxDataSet>("Take 2", &vol, 0, 0);
    ASSERT_NE(meanwhile, nullptr);
    EXPECT_EQ(vol.opens.load(), 2);
    EXPECT_EQ(vol.closes.load(), 1);  // the late open's handle, closed at once
    EXPECT_EQ(late->GetDataSetHandle(), meanwhile->GetDataSetHandle());
    EXPECT_EQ(vol.OpenedCount(), 1u);
    EXPECT_EQ(vol.SharersOf("Take 2"), 2u);
    meanwhile.reset();
    unsigned char b[128];
    EXPECT_EQ(late->vDataSetRead(0, 1, 128, b), 128u);
    late.reset();
    EXPECT_EQ(vol.closes.load(), 2);
    EXPECT_EQ(vol.OpenedCount(), 0u);
}

TEST(VolumeOpenDataSets, ClosingADataSetCreatedOverAnOpenNameLeavesTheOtherHandle)
{
    CountingVolume vol;
    const std::vector<unsigned char> old = Pattern(64, 4);
    vol.AddFile("Mix", old);
    mxDataSet reader("Mix", &vol, 0, 0);
    auto *writer = new mxDataSet("Mix", &vol, 0, 1);  // the kind makes it anew
    ASSERT_NE(writer->GetDataSetHandle(), nullptr);
    EXPECT_NE(writer->GetDataSetHandle(), reader.GetDataSetHandle());
    delete writer;  // closes its own entry, not the reader's
    EXPECT_EQ(vol.closes.load(), 1);
    ASSERT_NE(reader.GetDataSetHandle(), nullptr);
    EXPECT_EQ(vol.GetOpenedHandle("Mix"), reader.GetDataSetHandle());
    EXPECT_EQ(reader.GetDataSetSize(), 64);
}

TEST(VolumeOpenDataSets, AMissingNameOpensNothingAndEntersNothing)
{
    CountingVolume vol;
    mxDataSet missing("nowhere", &vol, 0, 0);
    EXPECT_EQ(missing.GetDataSetHandle(), nullptr);
    EXPECT_EQ(vol.opens.load(), 1);
    EXPECT_EQ(vol.OpenedCount(), 0u);
}

TEST(VolumeOpenDataSets, ClosingTheVolumeLeavesItsDataSetsHarmless)
{
    auto vol = std::make_unique<CountingVolume>();
    vol->AddFile("a", Pattern(64));
    mxDataSet one("a", vol.get(), 0, 0);
    mxDataSet two("a", vol.get(), 0, 0);
    vol.reset();  // closes the shared handle under both
    unsigned char buf[8];
    EXPECT_EQ(one.GetDataSetHandle(), nullptr);
    EXPECT_EQ(one.GetVolume(), nullptr);
    EXPECT_EQ(two.vDataSetRead(0, 1, 8, buf), 0u);
    EXPECT_EQ(two.vDataSetWrite(0, 1, 8, buf, false), 0u);
    EXPECT_EQ(two.GetDataSetSize(), 0);
}  // their ends close nothing: the volume is gone

TEST(VolumeOpenDataSets, DeletingAnOpenOrMissingNameFailsWithoutTheKind)
{
    struct Case {
        const char *what;
        bool onMedium;
        bool open;
        bool result;
        int kindDeletes;
        const char *report;
    };
    const Case cases[] = {
        {"open", true, true, false, 0, "ERROR: Trying to delete opened file\n"},
        {"missing", false, false, false, 0, ""},
        {"closed", true, false, true, 1, ""},
    };
    for (const Case &c : cases) {
        CountingVolume vol;
        if (c.onMedium)
            vol.AddFile("Song.tl", Pattern(10));
        std::unique_ptr<mxDataSet> holder;
        if (c.open)
            holder = std::make_unique<mxDataSet>("Song.tl", &vol, 0, 0);
        ConsoleCapture console;
        EXPECT_EQ(vol.DeleteDataSet("Song.tl"), c.result) << c.what;
        EXPECT_EQ(vol.deletes.load(), c.kindDeletes) << c.what;
        EXPECT_EQ(console.Text(), c.report) << c.what;
        EXPECT_EQ(vol.HasFile("Song.tl"), c.onMedium && !c.result) << c.what;
    }
}

TEST(VolumeOpenDataSets, ExistenceCountsOpenNamesAndTheMedium)
{
    CountingVolume vol;
    vol.AddFile("on disk", {});
    mxDataSet made("made", &vol, 0, 1);  // created: in the table, and on the kind
    EXPECT_TRUE(vol.DataSetExists("made"));
    EXPECT_TRUE(vol.DataSetExists("on disk"));
    EXPECT_FALSE(vol.DataSetExists("absent"));
    // The base's data-set name of a file under a root is the file name.
    EXPECT_TRUE(vol.DataSetExists("on disk", "Audio Files"));
}

TEST(VolumeSpace, UserSpaceKeepsAFifteenthOfTheTotalInReserve)
{
    struct Case {
        long long available, total, backups;
        long long user, last, lastIgnoringBackups;
    };
    const Case cases[] = {
        {1500, 15000, 0, 500, 500, 500},
        {1000, 15000, 0, 0, 0, 0},
        {999, 15000, 0, 0, 0, 0},
        {1500, 15000, 200, 500, 300, 500},
        {1500, 15000, 500, 500, 0, 500},
        {1500, 15000, 900, 500, 0, 500},
        {7, 14, 0, 7, 7, 7},  // a total under 15 keeps nothing back
    };
    for (const Case &c : cases) {
        CountingVolume vol;
        vol.available = c.available;
        vol.SetSpaceTotal(c.total);
        vol.IncrementBytesToBackup(c.backups);
        EXPECT_EQ(vol.GetUserSpaceAvailable(), c.user) << c.available << "/" << c.backups;
        EXPECT_EQ(vol.GetLastAvailableSpace(0), c.last) << c.available << "/" << c.backups;
        EXPECT_EQ(vol.GetLastAvailableSpace(1), c.lastIgnoringBackups) << c.available << "/" << c.backups;
    }
}

TEST(VolumeSpace, TheBackupCounterNeverGoesBelowZero)
{
    CountingVolume vol;
    vol.IncrementBytesToBackup(1000);
    vol.IncrementBytesToBackup(500);
    vol.DecrementBytesToBackup(400);
    EXPECT_EQ(vol.GetBytesToBackup(), 1100);
    vol.DecrementBytesToBackup(1100);  // not smaller than the counter: 0
    EXPECT_EQ(vol.GetBytesToBackup(), 0);
    vol.IncrementBytesToBackup(300);
    vol.DecrementBytesToBackup(5000);
    EXPECT_EQ(vol.GetBytesToBackup(), 0);
    vol.IncrementBytesToBackup(300);
    vol.ResetBytesToBackup();
    EXPECT_EQ(vol.GetBytesToBackup(), 0);
}

TEST(VolumePaged, AlignmentWidensARequestToTheWholePagesThatCoverIt)
{
    struct Case {
        uint32_t page, minIO;
        long long offset;
        unsigned long size;
        long long alignedOffset;
        unsigned long alignedSize;
    };
    const Case cases[] = {
        {512, 1, 1000, 100, 512, 1024},   // 588 rounded up
        {512, 1, 1024, 512, 1024, 512},   // already whole
        {512, 1, 0, 0, 0, 1},             // nothing still takes the minimum I/O size
        {512, 4096, 512, 10, 512, 4096},  // raised to the minimum I/O size
        {1, 1, 12345, 7, 12345, 7},
    };
    for (const Case &c : cases) {
        CountingVolume vol;
        vol.SetPaging(c.page, c.minIO);
        long long offset = c.offset;
        unsigned long size = c.size;
        EXPECT_EQ(vol.GetDataAlignmentSize(offset, size), 4);
        EXPECT_EQ(offset, c.alignedOffset) << c.offset << "+" << c.size;
        EXPECT_EQ(size, c.alignedSize) << c.offset << "+" << c.size;
    }
}

TEST(VolumeShortNames, EightCharactersWithTheMediumsForbiddenOnesMapped)
{
    struct Case {
        const char *src;
        int outSize;
        int result;
        const char *out;  // null: nothing written
    };
    const Case cases[] = {
        {"ab.cdef ghij", 13, 8, "ab-cdef_"},
        {"ab.cdef ghij", 7, 0, nullptr},
        {"", 13, 1, "~"},
        {".profile", 13, 8, "~profile"},  // a first "-" becomes "~"
        {"a/b\\c", 13, 5, "a%b%c"},
        {"\x01\x7f", 13, 2, "\x22\xde"},                    // below 32: +33; not printable: +95
        {"\xc3\xa9t\xc3\xa9", 13, 5, "\xe4\xcat\xe4\xca"},  // bytes from 128 count as below 32
        {"ab.cdef ghij", 8, 7, "ab-cdef"},                  // eight characters need nine bytes
    };
    for (const Case &c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(Volume::MakeShortFileName(c.src, out, c.outSize), c.result) << c.src;
        if (c.out != nullptr)
            EXPECT_STREQ(out, c.out) << c.src;
        else
            EXPECT_EQ(out[0], '#') << c.src;
        EXPECT_EQ(out[c.outSize < 16 ? c.outSize : 15], '#') << "wrote past the output: " << c.src;
    }
}

// A manager with one counting volume named "Vol", as the project manager
// the project defaults ask.
class VolumeProjects : public ::testing::Test {
protected:
    VolumeProjects()
    {
        vm = std::make_unique<VolumeManager>(100000);
        vol = new CountingVolume("Vol");
        vm->AddDynamicVolume(kNonStdVolume, vol);
        gVolumeManager = vm.get();
        TLEventListWriter::SetUpdateHook([this](mxProject *p) { written.push_back(p); });
    }
    ~VolumeProjects() override
    {
        TLEventListWriter::SetUpdateHook(nullptr);
        gVolumeManager = nullptr;
    }

    std::unique_ptr<VolumeManager> vm;
    CountingVolume *vol;  // the manager's
    std::vector<mxProject *> written;
};

TEST_F(VolumeProjects, ANewProjectIsNamedAfterTheVolumeAndNotYetOnDisk)
{
    std::unique_ptr<mxProject> p(vol->CreateProject(kEDLOpenRI, "Song", nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetProjectId(), "Vol:Song");
    EXPECT_STREQ(p->GetDisplayName(), "Song");
    FileSpec *spec = p->GetFirstFileSpec();
    ASSERT_NE(spec, nullptr);
    EXPECT_STREQ(spec->GetVolumeName(), "Vol");
    EXPECT_STREQ(spec->GetDataSetName(), "Vol:Song");
    ASSERT_NE(spec->GetAttributeList(), nullptr);
    EXPECT_EQ(spec->GetAttributeList()->Size(), 0u);
    EXPECT_EQ(spec->OnDisk(), 0);
}

TEST_F(VolumeProjects, OnlyAChangedProjectWithTracksOnAWritableVolumeIsWritten)
{
    struct Case {
        const char *what;
        bool dirty;
        uint32_t tracks;
        bool protect;
        bool result;
    };
    const Case cases[] = {
        {"changed", true, 3, false, true},
        {"unchanged", false, 3, false, false},
        {"no tracks", true, 0, false, false},
        {"write protected", true, 3, true, false},
    };
    for (const Case &c : cases) {
        written.clear();
        std::unique_ptr<mxProject> p(vol->CreateProject(kEDLOpenRI, "Song", nullptr, nullptr));
        p->SetDirty(c.dirty ? 1 : 0);
        p->SetNumTracks(c.tracks);
        vol->SetWriteProtect(c.protect ? 1 : 0);
        FileSpec *spec = p->GetFirstFileSpec();
        EXPECT_EQ(vol->UpdateProject(p.get(), spec), c.result) << c.what;
        EXPECT_EQ(written.size(), c.result ? 1u : 0u) << c.what;
        EXPECT_EQ(spec->OnDisk(), c.result ? 1 : 0) << c.what;
    }
    vol->SetWriteProtect(0);
    EXPECT_FALSE(vol->UpdateProject(nullptr, nullptr));
}

TEST_F(VolumeProjects, DeletingAProjectRemovesItsFileOnlyOnItsOwnVolume)
{
    auto *here = new mxProject("Vol:Song", "Song", new FileSpec("Vol", "Song.tl", new AttributeList, 1));
    auto *there = new mxProject("Other:Song", "Song", new FileSpec("Other", "Song.tl", new AttributeList, 1));
    vm->AddProject(here);
    vm->AddProject(there);
    vol->AddFile("Song.tl", Pattern(100));

    EXPECT_FALSE(vol->DeleteProject(kEDLOpenRI, "Vol:Nothing"));
    EXPECT_FALSE(vol->DeleteProject(kEDLOpenRI, "Other:Song"));  // not this volume's
    EXPECT_EQ(there->GetFirstFileSpec()->OnDisk(), 1);

    {
        // An open project file cannot go: the project stays on disk.
        mxDataSet reader("Song.tl", vol, 0, 0);
        EXPECT_FALSE(vol->DeleteProject(kEDLOpenRI, "VOL:song"));
        EXPECT_TRUE(vol->HasFile("Song.tl"));
        EXPECT_EQ(here->GetFirstFileSpec()->OnDisk(), 1);
    }
    EXPECT_TRUE(vol->DeleteProject(kEDLOpenRI, "VOL:song"));  // identifiers ignore case
    EXPECT_FALSE(vol->HasFile("Song.tl"));
    EXPECT_EQ(here->GetFirstFileSpec()->OnDisk(), 0);
    // The file is gone already: still true, nothing more to delete.
    const int deletes = vol->deletes.load();
    EXPECT_TRUE(vol->DeleteProject(kEDLOpenRI, "Vol:Song"));
    EXPECT_EQ(vol->deletes.load(), deletes);
}

TEST(VolumeSoundFileKeys, StampsThatDifferInTheLastBitMeetAndTheCallersStampStays)
{
    char stamp7[] = "0787443127";
    char key7[SoundFileInfo::kHashKeySize];
    char key6[SoundFileInfo::kHashKeySize];
    SoundFileInfo::MakeHashKey(key7, "Take 1", stamp7, 100, 0, nullptr);
    SoundFileInfo::MakeHashKey(key6, "Take 1", "0787443126", 999, 0, nullptr);  // sizes take no part
    EXPECT_STREQ(key7, "Take 1-0787443126");
    EXPECT_STREQ(key6, key7);
    EXPECT_STREQ(stamp7, "0787443127");  // the caller's string is unchanged

    // A sound without a stamp hands in constant text, kept in read-only
    // memory: the key is made without writing to it.
    const char *noTime = "NO-TIME";
    SoundFileInfo::MakeHashKey(key7, "Take 1", noTime, 0, 1, "Mac 2");
    EXPECT_STREQ(key7, "TAKE 1-NO-TIMD-MAC 2");
    EXPECT_STREQ(noTime, "NO-TIME");

    // A key longer than the buffer is cut, not written past it.
    const std::string longId(2000, 'x');
    SoundFileInfo::MakeHashKey(key7, longId.c_str(), "1", 0, 0, "V");
    EXPECT_EQ(std::strlen(key7), SoundFileInfo::kHashKeySize - 1);
}

TEST(VolumeSoundFileKeys, ListsFindByKeyAndCopiesDropTheVolumeName)
{
    SoundFileList list(1);
    list.AddSoundFileInfo("Take 1", "16:Take 1", "Mac 2", "0787443127", 4096, 1);
    list.AddSoundFileInfo("Take 2", "16:Take 2", "Mac 2", "0787443130", 8192, 0);
    EXPECT_EQ(list.Size(), 2u);

    SoundFileInfo *withVolume = list.FindSoundFileInfo("take 1", "0787443126", 0, "mac 2");
    ASSERT_NE(withVolume, nullptr);
    EXPECT_STREQ(withVolume->GetKey(), "TAKE 1-0787443126-MAC 2");
    EXPECT_STREQ(withVolume->GetTimeStamp(), "0787443127");  // kept as given
    EXPECT_EQ(list.FindSoundFileInfo("Take 1", "0787443127", 0, nullptr), nullptr);
    EXPECT_NE(list.FindSoundFileInfo("Take 2", "0787443130", 0, nullptr), nullptr);
    EXPECT_EQ(list.FindSoundFileInfo("Take 2", "0787443130", 0, "Mac 2"), nullptr);

    std::unique_ptr<SoundFileList> copy(list.Copy());
    EXPECT_EQ(copy->UpperCaseKeys(), 1);
    EXPECT_EQ(copy->Size(), 2u);
    SoundFileInfo *copied = copy->FindSoundFileInfo("Take 1", "0787443127", 0, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->GetVolumeName(), "Mac 2");
    EXPECT_STREQ(copied->GetDataSetName(), "16:Take 1");
    EXPECT_EQ(copied->GetSize(), 4096);
    EXPECT_EQ(copy->FindSoundFileInfo("Take 1", "0787443127", 0, "Mac 2"), nullptr);

    ConsoleCapture console;
    copied->ShowSoundFileInfo();
    EXPECT_EQ(console.Text(), "  dataSet: 16:Take 1, soundId: Take 1, timeStamp: 0787443127, size: 0000004096\n");
}

TEST(VolumeSoundFileKeys, TheDefaultListsAreNewAndEmpty)
{
    CountingVolume vol;
    std::unique_ptr<SoundFileList> sounds(vol.GetSoundFileList());
    std::unique_ptr<SoundFileList> inRoot(vol.GetSoundFileListInRootDir("Audio Files"));
    std::unique_ptr<FileList> files(vol.GetFileListInRootDir("Audio Files"));
    EXPECT_EQ(sounds->Size(), 0u);
    EXPECT_EQ(sounds->UpperCaseKeys(), 0);
    EXPECT_EQ(inRoot->Size(), 0u);
    EXPECT_EQ(files->Size(), 0u);
}

// Eight threads open and close one name over and over. While a thread
// holds its data set, the table holds exactly one entry of the name and
// its handle is the thread's; at the end every handle the kind made is
// closed.
TEST(VolumeConcurrency, ThreadsOpeningOneNameAlwaysEndOnOneHandle)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 10000;
    CountingVolume vol;
    vol.slowOpen = true;
    vol.AddFile("shared", Pattern(256));
    std::atomic<int> splitRounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&vol, &splitRounds, t] {
            unsigned char b = 0;
            for (int r = 0; r < kRounds; ++r) {
                mxDataSet ds("shared", &vol, 0, 0);
                DataSetHandle *mine = ds.GetDataSetHandle();
                if (mine == nullptr || vol.OpenedCount() != 1 || vol.GetOpenedHandle("shared") != mine ||
                    ds.vDataSetRead(t, 1, 1, &b) != 1)
                    ++splitRounds;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(splitRounds.load(), 0);
    EXPECT_EQ(vol.OpenedCount(), 0u);
    EXPECT_EQ(vol.closes.load(), vol.opens.load());
}

}  // namespace
