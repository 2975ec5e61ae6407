// The orphan-file scan of the project-recovery pages on a broadcast-wave
// volume mounted through the engine: takes of projects 3 and 4, and takes
// whose header names no project or no track. The scan lists the takes of
// one project with the date, time and start its headers hold; sndfile-info
// reads the same headers off the disk image as the peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "dialog/Dialog.h"
#include "file/COrphanFileData.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "rtx/RTXSemaphore.h"
#include "support/LogCapture.h"
#include "volume/DirMatch.h"

namespace {

// A recovery page that takes every file as a candidate.
class RecoveryPage : public Dialog {
public:
    RecoveryPage() : Dialog(0, 0, 0) {}
    // Accepting each entry leaves the selection to the headers: what the scan drops below is
    // dropped for its project or track number, not by the page.
    int IsOrphanFile(DirEntry *) const override { return 1; }
};

// Project and track are the numbers written into the header, counted from 1; 0 stands for a header
// without that number. The start is in samples.
struct Take {
    const char *name;
    int project;
    int track;
    unsigned long long start;
};

// The order matters, because the tests index this table and the any-project scan settles on the
// project it meets first. Entries 0 and 1 are the complete takes of project 3, entries 2 and 3
// those of project 4, and the last two each lack one number.
const Take kTakes[] = {
    {"00000011.SND", 3, 1, 48000},  {"00000012.SND", 3, 2, 96000},  {"00000013.SND", 4, 1, 144000},
    {"00000014.SND", 4, 5, 192000}, {"00000015.SND", 0, 3, 240000}, {"00000016.SND", 3, 0, 288000},
};

class OrphanFilesTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so the flag has
        // to be checked before the volume is used.
        if (HasFatalFailure())
            return;
        MountNative(true);
        if (HasFatalFailure())
            return;
        for (const Take &t : kTakes)
            Write(t);
        // PeerDateTime reads the image from outside the engine, so the volume is updated once the
        // last take is written.
        ASSERT_EQ(vol->Update(1), 0);
    }
    void Write(const Take &t)
    {
        const std::string path = std::string("\\AUDIO\\") + t.name;
        ASSERT_EQ(vol->CreateFile(path.c_str(), 0), 0);
        DirMatch match;
        ASSERT_EQ(vol->InitFindFirst(&match, path.c_str(), 0), 0);
        DirEntry *e = match.FindFirst(0);
        ASSERT_NE(e, nullptr);
        AudioFile take(vol, match.Dir(), e);
        char desc[BwavHeaderInfo::kDescriptionSize] = {};
        // The fields have fixed widths: "PROJ003 " takes 8 characters, the padded name 16 and a
        // space 1, so "TRK" starts at character 25 in each take. The scan's project and track
        // numbers come from this text or the header fields beside it.
        std::snprintf(desc, sizeof desc, "PROJ%03d %-16s TRK%03d %-16s Notes: ", t.project, "UNTITLED", t.track,
                      "TAKE");
        take.CreateBWAVHeader((unsigned long)match.Index(), 48000, 3, t.start, 0, 0, t.track, 0, desc);
        const unsigned long C = vol->BytesPerCluster();
        std::vector<uint8_t> audio(C, 0);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = uint8_t(i * 7 + t.start);
        // An ID of 0 means no cluster was reserved. AddCluster gets the address of the ID, and the
        // write below uses the value as it stands after that call.
        unsigned long id = vol->ReservedAudioCluster().ID();
        ASSERT_NE(id, 0u);
        int flags = RFATFile::kMustBeReserved;
        ASSERT_EQ(take.AddCluster(&id, C, &flags), 0);
        ASSERT_EQ(vol->WriteCluster(audio.data(), vol->LogicalCluster(id)), 0);
        take.UpdateBWAVHeader(t.start, 0, C, t.track, 0, desc, 0);
    }
    struct Listed {
        int project, track;
        std::string date, time;
        long long start;
        std::string name;
    };
    // The project is passed in and out: 0 lets the scan choose and receive the project it found,
    // another value restricts it. The entries are copied to plain values while the semaphore is
    // held, so the result stays usable after the lock is gone. The check is an EXPECT because an
    // ASSERT can't return from a function with a result.
    std::vector<Listed> Scan(int *project)
    {
        RecoveryPage page;
        EXPECT_EQ(page.BuildOrphanFileList(project), 0);
        std::vector<Listed> listed;
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        CDList<COrphanFileData> &list = fs->OrphanFileList();
        for (COrphanFileData *o = list.peekHead(); o; o = list.next(o))
            listed.push_back({o->Project(), o->Track(), o->Date(), o->Time(), o->Sample().Sample(),
                              o->Entry() ? o->Entry()->GetFilename() : ""});
        return listed;
    }
    // "Origination date" and "Origination time" as sndfile-info reads the
    // take off the image.
    std::string PeerDateTime(const std::string &name)
    {
        std::string wav = name.substr(0, 8) + ".WAV";
        const std::string copy = platform::FolderPath(platform::Folder::Devices) + "/" + wav;
        int status = 0;
        (void)nativetest::Mtools("mcopy -n", image, "::/AUDIO/" + wav + " " + copy, &status);
        // The take may be stored under either extension, so a failed copy of 00000011.WAV is tried
        // again as 00000011.SND. The local copy ends in .WAV both times.
        if (status != 0)
            (void)nativetest::Mtools("mcopy -n", image, "::/AUDIO/" + name + " " + copy, &status);
        EXPECT_EQ(status, 0) << name;
        const std::string info = nativetest::Run("sndfile-info --broadcast " + copy, &status);
        auto field = [&](const std::string &key) {
            size_t at = info.find(key);
            if (at == std::string::npos)
                return std::string();
            // Only the first colon after the key separates it from its value, so the colons inside
            // a time such as 12:34:56 are kept. A missing key gives an empty string.
            at = info.find(':', at) + 1;
            while (info[at] == ' ')
                ++at;
            return info.substr(at, info.find('\n', at) - at);
        };
        return field("Origination date") + " " + field("Origination time");
    }
    morva::test::LogCapture log;
};

TEST_F(OrphanFilesTest, AnyProjectListsOnlyTheProjectMetFirstAndSkipsHeadersWithoutNumbers)
{
    int project = 0;
    // The six takes are all accounted for: two listed, two from project 4, one without a project
    // and one of project 3 without a track.
    const std::vector<Listed> listed = Scan(&project);
    EXPECT_EQ(project, 3);
    ASSERT_EQ(listed.size(), 2u) << log.Text();
    const Take *expected[] = {&kTakes[0], &kTakes[1]};
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].name);
        EXPECT_EQ(listed[i].project, 3);
        // The header counts tracks from 1 and the list from 0, so track 2 is listed as 1.
        EXPECT_EQ(listed[i].track, expected[i]->track - 1);
        EXPECT_EQ((unsigned long long)listed[i].start, expected[i]->start);
        EXPECT_EQ(listed[i].date + " " + listed[i].time, PeerDateTime(listed[i].name));
        // The comparison above would also hold if both sides were blank; the two lengths rule that
        // out.
        EXPECT_EQ(listed[i].date.size(), 10u);
        EXPECT_EQ(listed[i].time.size(), 8u);
    }
    EXPECT_EQ(log.Count("(no project number)"), 1) << log.Text();
    EXPECT_EQ(log.Count("(no track number)"), 1) << log.Text();
    EXPECT_EQ(log.Count("(from project 4 not 3)"), 2) << log.Text();
    EXPECT_EQ(log.Count("2 orphan files marked"), 1);
}

TEST_F(OrphanFilesTest, AGivenProjectListsOnlyItsTakes)
{
    int project = 4;
    const std::vector<Listed> listed = Scan(&project);
    EXPECT_EQ(project, 4);
    ASSERT_EQ(listed.size(), 2u) << log.Text();
    // Tracks 1 and 5 of project 4, counted from 0.
    EXPECT_EQ(listed[0].track, 0);
    EXPECT_EQ(listed[1].track, 4);
    EXPECT_EQ((unsigned long long)listed[1].start, kTakes[3].start);
    // A second scan starts from an empty list.
    EXPECT_EQ(Scan(&project).size(), 2u);
}

}  // namespace
