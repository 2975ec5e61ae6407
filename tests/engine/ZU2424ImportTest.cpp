// A converted ZU-2424 project imported on a native volume: broadcast-wave
// files made by libsndfile (a sine per track, a "bext" time reference) are
// planted in "TEMP/RI Zadavivo/<project>/Audio Files", the project is made
// and the files moved in. The song is read back through the controller,
// the moved audio copied out with mcopy and read by libsndfile, and
// fsck.fat -n checks the volume.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ArchiveFixture.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "support/LogCapture.h"
#include "volume/DirMatch.h"

namespace statefilestest {
namespace {

constexpr const char *kFolder = "\\TEMP\\RI Zadavivo\\Demo\\Audio Files";
constexpr long kRate = 48000;
constexpr int kFrames = 4800;

// The first cluster an entry names.
unsigned long ClusterOf(const DirEntry *e) { return (unsigned long)e->Fat32HighCluster() << 16 | e->DosCluster(); }

// The sample a track's sine has at frame i: its own frequency per file.
double Sine(int seed, int i) { return 0.5 * std::sin(2 * M_PI * (200.0 + 37.0 * seed) * i / kRate); }

// A mono broadcast-wave file of kFrames frames made by libsndfile.
std::string MakeWave(const std::string &hostPath, int seed, int bits, unsigned long long timeReference)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    SNDFILE *out = sf_open(hostPath.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
    if (!out)
        return "";
    SF_BROADCAST_INFO bext{};
    std::snprintf(bext.description, sizeof bext.description, "track %d", seed);
    bext.time_reference_low = uint32_t(timeReference);
    bext.time_reference_high = uint32_t(timeReference >> 32);
    EXPECT_EQ(sf_command(out, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    std::vector<double> frames(kFrames);
    for (int i = 0; i < kFrames; ++i)
        frames[size_t(i)] = Sine(seed, i);
    EXPECT_EQ(sf_write_double(out, frames.data(), kFrames), kFrames);
    sf_close(out);
    std::ifstream in(hostPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ZU2424ImportTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        if (HasFatalFailure())
            return;
        // The mount may have made "\\TEMP" already.
        for (const char *dir : {"\\TEMP", "\\TEMP\\RI Zadavivo", "\\TEMP\\RI Zadavivo\\Demo", kFolder}) {
            const err::Code made = vol->CreateDir(dir, 0, true);
            ASSERT_TRUE(made == err::NoError || made == err::DuplicateFilename) << dir << " " << int(made);
        }
    }
    std::string Path() const { return std::string(1, vol->DriveLetter()) + ":TEMP/RI Zadavivo/Demo/Audio Files"; }

    // A sound file of the folder, with its first cluster remembered.
    void Put(const std::string &name, int seed, int bits = 16, unsigned long long timeReference = 0)
    {
        const std::string host = platform::FolderPath(platform::Folder::Devices) + "/made.wav";
        const std::string bytes = MakeWave(host, seed, bits, timeReference);
        ASSERT_FALSE(bytes.empty());
        const std::string path = std::string(kFolder) + "\\" + name;
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, path.c_str(), FileBuffer::kWrite, true, false), 0) << path;
        int done = 0;
        EXPECT_EQ(file->Write(bytes.data(), int(bytes.size()), &done), 0);
        ASSERT_EQ(vol->FileClose(file), 0);
        DirEntry *e = vol->FindFile(path.c_str(), 0);
        ASSERT_NE(e, nullptr) << path;
        seeds[name] = seed;
        firstClusters.push_back(ClusterOf(e));
    }

    // Makes the project and moves the files in; the import's status.
    err::Code Import(const char *projectName = "DEMO")
    {
        EXPECT_EQ(controller.DoMakeZU2424Project(Path().c_str(), projectName, nullptr), err::NoError);
        return controller.DoInjectZU2424AudioFiles(Path().c_str(), nullptr);
    }

    // Track t's one region: its start and file.
    const Region *On(int track)
    {
        const RegionList *list = controller.Song()->RegionList(track);
        if (!list || list->GetCount() != 1)
            return nullptr;
        void *pos = list->GetHeadPosition();
        return list->GetNext(pos);
    }

    // The moved file of a region, copied out with mcopy and read by
    // libsndfile: its samples are the sine of `seed`.
    void ExpectSine(const Region *region, int seed)
    {
        ASSERT_NE(region, nullptr);
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.SND", region->File().ID() & 0xFFFFFFul);
        Flush();
        const std::string out = platform::FolderPath(platform::Folder::Devices) + "/moved.wav";
        int status = 0;
        const std::string said =
            nativetest::Mtools("mcopy -o -n", image, std::string("::/AUDIO/") + name + " " + out, &status);
        ASSERT_EQ(status, 0) << said;
        SF_INFO info{};
        SNDFILE *in = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
        std::vector<double> frames(kFrames);
        EXPECT_EQ(sf_read_double(in, frames.data(), kFrames), kFrames);
        sf_close(in);
        double worst = 0;
        for (int i = 0; i < kFrames; ++i)
            worst = std::max(worst, std::fabs(frames[size_t(i)] - Sine(seed, i)));
        EXPECT_LT(worst, 1.0 / 16384) << name;
    }

    // The audio folder's first clusters, in folder order.
    std::vector<unsigned long> AudioClusters()
    {
        std::vector<unsigned long> clusters;
        DirMatch match(audio, "*.SND", 0, true);
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
            clusters.push_back(ClusterOf(e));
        return clusters;
    }

    std::map<std::string, int> seeds;
    std::vector<unsigned long> firstClusters;
};

// T01 to T24 land on tracks 1 to 24 at their time references with the
// names after the track number; a 25th file is moved in but skipped. Every
// moved file keeps its first cluster and its audio.
TEST_F(ZU2424ImportTest, TrackFilesLandOnTheirTracksAtTheirTimeReferences)
{
    for (int t = 1; t <= 24; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "T%02d Part %c.wav", t, 'A' + t - 1);
        ASSERT_NO_FATAL_FAILURE(Put(name, t, 16, (unsigned long long)t * kRate));
    }
    ASSERT_NO_FATAL_FAILURE(Put("T05 Extra.wav", 25));
    morva::test::LogCapture log;
    ASSERT_EQ(Import(), err::NoError);
    const int project = controller.Prefs()->CurProject();
    EXPECT_STREQ(system.Projects()->GetProject(project)->Name(), "DEMO            ");
    for (int t = 0; t < 24; ++t) {
        SCOPED_TRACE(t + 1);
        const Region *r = On(t);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((long long)r->StartSample(), (long long)SampleNumber((long long)(t + 1) * kRate).Bias());
        char expected[16];
        std::snprintf(expected, sizeof expected, "Part %c", 'A' + t);
        EXPECT_STREQ(controller.Song()->TrackName(t), expected);
        if (t % 7 == 0)
            ExpectSine(r, t + 1);
    }
    EXPECT_EQ(log.Count("Track 5 is taken:  skipping"), 1);
    // All 25 moved, none copied: each file's first cluster is now that of
    // an audio file (the others there are the placing's crossfades).
    const std::vector<unsigned long> inAudio = AudioClusters();
    for (unsigned long c : firstClusters)
        EXPECT_NE(std::find(inAudio.begin(), inAudio.end(), c), inAudio.end()) << "cluster " << c;
    EXPECT_TRUE(Listing("'TEMP/RI Zadavivo/Demo/Audio Files'").empty());
    // The song was saved: the project's file holds the placed tracks.
    EXPECT_EQ(Read(project).RegionList(23)->GetCount(), 1);
    ExpectClean();
}

// Names without a T number follow the previous file's track; a track taken
// moves a file on to the next free one; T00 counts as no number and T99
// wraps round the 24 tracks. The project's name is cut to 16 characters.
TEST_F(ZU2424ImportTest, NamesWithoutNumbersFollowTheTrackBefore)
{
    const char *names[] = {"T07 Snare.wav", "Guitar.wav", "T08 Keys.wav", "T00 Odd.wav", "T99 Wrap.wav"};
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(Put(names[i], i + 1));
    ASSERT_EQ(Import("A PROJECT NAME OF THIRTY CHARS"), err::NoError);
    EXPECT_STREQ(system.Projects()->GetProject(controller.Prefs()->CurProject())->Name(), "A PROJECT NAME O");
    struct Row {
        int track;  // 0-based
        const char *name;
        int seed;
    } rows[] = {
        {6, "Snare", 1}, {7, "Guitar", 2}, {8, "Keys", 3}, {9, "T00 Odd", 4}, {2, "Wrap", 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Region *r = On(row.track);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(controller.Song()->TrackName(row.track), row.name);
        ExpectSine(r, row.seed);
    }
    ExpectClean();
}

// The first file's word length sets the project's audio format.
TEST_F(ZU2424ImportTest, TheFirstFileSetsRateAndFormat)
{
    struct Row {
        int bits;
        int format;
    } rows[] = {{24, 2}, {16, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bits);
        const std::string name = "T01 Bits" + std::to_string(row.bits) + ".wav";
        ASSERT_NO_FATAL_FAILURE(Put(name, 1, row.bits));
        ASSERT_EQ(controller.DoMakeZU2424Project(Path().c_str(), "FORMAT", nullptr), err::NoError);
        EXPECT_EQ(controller.Song()->AudioFormat(), row.format);
        EXPECT_EQ(controller.Song()->SampleRate(), kRate);
        ASSERT_EQ(vol->RemoveFile((std::string(kFolder) + "\\" + name).c_str()), 0);
    }
}

// A path on no volume gives 16 and a full directory 11; neither changes
// the directory or the current project.
TEST_F(ZU2424ImportTest, RefusalsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(Put("T01 One.wav", 1));
    const int current = controller.Prefs()->CurProject();
    EXPECT_EQ(int(controller.DoMakeZU2424Project("no volume here", "X", nullptr)), 16);
    EXPECT_EQ(int(controller.DoInjectZU2424AudioFiles("", nullptr)), 16);
    for (int n = 1; n <= 999; ++n)
        system.Projects()->GetProject(n)->Timestamp();
    EXPECT_EQ(int(controller.DoMakeZU2424Project(Path().c_str(), "FULL", nullptr)), 11);
    EXPECT_EQ(controller.Prefs()->CurProject(), current);
    EXPECT_EQ(Listing("'TEMP/RI Zadavivo/Demo/Audio Files'").size(), 1u);
}

// A file the check refuses ends the import; what came before stays placed.
TEST_F(ZU2424ImportTest, AFileThatIsNoWaveEndsTheImport)
{
    ASSERT_NO_FATAL_FAILURE(Put("T01 Good.wav", 1));
    const std::string path = std::string(kFolder) + "\\T02 Bad.wav";
    FileBuffer *file = nullptr;
    ASSERT_EQ(vol->FileOpen(&file, path.c_str(), FileBuffer::kWrite, true, false), 0);
    const std::string junk(3000, 'x');
    int done = 0;
    EXPECT_EQ(file->Write(junk.data(), int(junk.size()), &done), 0);
    ASSERT_EQ(vol->FileClose(file), 0);
    EXPECT_EQ(int(Import()), int(err::NotAWaveFile));
    ExpectSine(On(0), 1);
    EXPECT_EQ(On(1), nullptr);
    ExpectClean();
}

}  // namespace
}  // namespace statefilestest
