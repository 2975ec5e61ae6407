// Flattening projects on a broadcast-wave volume mounted through the engine.
// Takes are written with a pattern of their own, laid out as regions on the
// project's tracks, and the project is flattened in each of the three fill
// modes. The peers judge the result: mdir lists the folder, mcopy brings
// the published files out, soxi counts their samples, sox turns them into
// raw samples compared with the pattern (and with digital silence where the
// flatten filled), sndfile-metadata-get reads the description back, and
// fsck.fat -n checks the volume (the only cross-links allowed are the ones
// between an audio file and its published entry).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "NativeEngine.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "shell/ArchiverPeers.h"
#include "support/FsckTails.h"
#include "support/LogCapture.h"

namespace {

using nativeengine::kBay;
// The number shows up in the expected names in three forms: PROJ007 in a description, P007 in the
// notes file and PROJ07 in the stored project and the log.
constexpr int kProject = 7;
// The 01-24 part is a track range. The layouts flattened here keep their audio on tracks 0 and 1,
// so the first group of 24 is enough.
constexpr const char *kFolder = "USER/MYSONG_01-24_FLAT";

// Sample k of take f: a ramp that differs from take to take and never
// stays at zero.
int16_t Pattern(unsigned long f, long long k) { return int16_t(((long long)f * 7919 + k * 13) % 60000 - 30000); }

// What one stretch of a published file holds: `clusters` clusters of take
// `take` from its cluster `from`, or of silence (take -1).
struct Stretch {
    // An index into the fixture's takes, not a file number. Any negative value means silence, and
    // `from` is then ignored.
    int take;
    int from;
    int clusters;
};

// The values also index the three file lists of a Case, so their order has to match the order in
// which each case writes its lists: none, gaps, all.
enum Mode { NoFill, FillGaps, FillAll };
const char *ModeName(Mode m) { return m == NoFill ? "none" : m == FillGaps ? "gaps" : "all"; }

// Fixture that builds a 16-bit volume and carries a test through one fixed path. Take records
// patterned audio and files its identifier in `takes`, Define lays those takes out as regions and
// saves the project, Flatten runs the controller, and the Expect methods read the result back from
// the image with outside tools. Takes have to exist before Define, because a Lay refers to them by
// index.
class FlattenTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp leaves just that function, so it has to be asked for
        // here before the mount relies on what the base prepared.
        NativeEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        // The sample width is put in place before the mount, and the assertion at the end of SetUp
        // confirms that an audio cluster really holds two bytes per sample. The pattern writer and
        // all size arithmetic below depend on that.
        FileSystem::SampleSize(16);
        storage->SetByteRatio(2);
        controller.TheSong().AudioFormat(0);
        ASSERT_NO_FATAL_FAILURE(MountNative(true));
        (void)engine->TracksPerDisk(48);
        controller.UseSystem(&system);
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        (void)vol->CreateDir("\\USER", 0, false);  // the mount may have made it
        archiver = std::make_unique<Archiver>();
        MORVA_InstallArchiverPeers();
        controller.Prefs()->FileNameOption(0);
        controller.Prefs()->FileNameFormat(0);
        // Both sizes are read from the mounted volume instead of being fixed here. With the 65536
        // samples per cluster that the description test works with, bpc is 131072 bytes.
        spc = (long long)vol->SamplesPerCluster();
        bpc = vol->BytesPerAudioCluster();
        ASSERT_EQ(bpc, (unsigned long)spc * 2);
    }
    void TearDown() override
    {
        // The peers are taken out before the archiver goes, and the controller lets go of `system`
        // while that member still exists. The base then tears down what is left.
        Controller::InstallArchiverPeers({});
        archiver.reset();
        Grafix::Quit();
        controller.UseSystem(nullptr);
        NativeEngineTest::TearDown();
    }

    // A take of `clusters` clusters written with its pattern; its number
    // in `takes`.
    int Take(int clusters)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(
            engine->GetNewVolumeFile({.volume = kBay, .fid = &fid, .track = 0, .start = SampleNumber(0)}));
        EXPECT_NE(file, nullptr);
        // The expectation above does not leave the function, so the null case returns -1. Callers
        // check the result with ASSERT_GE against 0, which stops the test before a bad index
        // reaches Define.
        if (!file)
            return -1;
        std::vector<unsigned long> chain = Record(file.get(), clusters);
        std::vector<uint8_t> data(bpc);
        for (size_t i = 0; i < chain.size(); ++i) {
            // A take of thousands of clusters stays sparse but for its ends.
            if (chain.size() > 64 && i > 0 && i + 1 < chain.size())
                continue;
            for (long long s = 0; s < spc; ++s) {
                // The pattern is keyed by the file number, and the sample index runs on across
                // clusters: sample 0 of cluster 1 is k = spc. A cluster published in the wrong
                // place or from the wrong take therefore differs from what ExpectContent computes.
                const uint16_t v = uint16_t(Pattern(fid.FileNum(), (long long)i * spc + s));
                // Samples are stored low byte first, the order a WAVE file uses, so sox reads back
                // the same values.
                data[size_t(s) * 2] = uint8_t(v);
                data[size_t(s) * 2 + 1] = uint8_t(v >> 8);
            }
            EXPECT_EQ(vol->WriteCluster(data.data(), chain[i]), 0);
        }
        // The length is set on the file object and also passed to UpdateFileInfo, both as whole
        // clusters: a take of 3 clusters is 3 * bpc bytes.
        file->Size((unsigned long)clusters * bpc);
        EXPECT_EQ(engine->UpdateFileInfo(file.get(), {.length = (unsigned long)clusters * bpc, .track = 0}), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        EXPECT_EQ(vol->Update(1), 0);
        // The position in this list is the number tests use in Lay and Stretch, so the order of
        // Take calls decides which take is 0, 1 and so on.
        takes.push_back(fid);
        return int(takes.size()) - 1;
    }

public:
    // A region of take `take` on `track` at cluster `at` of the timeline,
    // from the take's cluster `from`, `clusters` long.
    struct Lay {
        // Track and take count from 0; at, from and clusters are in whole clusters. For example
        // {0, 1, 5, 0, 2} puts the first two clusters of take 1 on the first track at cluster 5,
        // which is sample 327680 when a cluster holds 65536.
        int track, take, at, from, clusters;
    };

protected:
    // Loads the project, replaces its contents and saves it, so that later calls find the layout
    // under the project number. Regions are appended in the order given, so the lays of one track
    // must come in timeline order. Being void with fatal assertions, it is called through
    // ASSERT_NO_FATAL_FAILURE where a test must not go on after a failure.
    void Define(const std::vector<Lay> &lays, const std::function<void(::Song &)> &more = {})
    {
        controller.Prefs()->CurProject(kProject);
        ASSERT_EQ(controller.LoadProject(kProject, 1, nullptr, 0, 0), err::NoError);
        ::Song &song = *controller.Song();
        // Each definition starts from an empty project at 48 kHz.
        for (int t = 0; t < 48; ++t)
            if (::RegionList *list = song.RegionList(t))
                list->DestroyAll();
        song.SampleRate(48000);
        song.FileFlattenMungeRatio(85);
        song.Name("MYSONG");
        song.AudioFormat(0);
        song.TrackName(1, "Vocals");
        // The timeline position is biased while the offset into the take and the length stay plain
        // sample counts. Mixing the two forms would move the region.
        for (const Lay &l : lays)
            song.RegionList(l.track)->AddTail(new Region(SampleNumber(l.at * spc).Bias(), takes[size_t(l.take)],
                                                         SampleNumber(l.from * spc), SampleNumber(l.clusters * spc)),
                                              DelRegion);
        // The hook runs after the regions are in and before the save, so it can change the region
        // lists as well as the song, and its changes are saved with them.
        if (more)
            more(song);
        ASSERT_EQ(controller.SaveProject(kProject, 1, 0), err::NoError);
        system.Projects()->GetProject(kProject)->Name("MYSONG");
        system.Projects()->GetProject(kProject)->Timestamp();
    }

    err::Code Flatten(Mode mode)
    {
        // Two flags express the three modes. FillAll sets both, because filling the front comes on
        // top of filling the gaps; FillGaps leaves a late first region without silence before it.
        controller.FlattenFillFront(mode == FillAll ? 1 : 0);
        controller.FlattenFillGaps(mode == NoFill ? 0 : 1);
        return controller.DoFlattenProjectFiles(kProject, nullptr, 0);
    }

    // The outside tools read the image file, not the engine's memory, so pending changes are
    // written out before one of them is started.
    void Flush() { ASSERT_EQ(vol->Update(1), 0); }

    // cmp of the image against a copy, over its first 256 MiB: the boot
    // area, both tables and every cluster a test writes lie there, and
    // the rest of the sparse image is never touched.
    std::string Compare(const std::string &copy) const { return "cmp -n 268435456 " + copy + " " + image; }
    std::string CopyImage()
    {
        // The copy covers 256 blocks of 1 MiB, exactly the 268435456 bytes that Compare looks at.
        // The caller removes it when done.
        const std::string copy = image + ".before";
        int status = 0;
        nativetest::Run("dd if=" + image + " of=" + copy + " bs=1M count=256 status=none", &status);
        EXPECT_EQ(status, 0);
        return copy;
    }

    // The names in a folder of the volume, by mdir.
    std::set<std::string> Listing(const std::string &folder)
    {
        Flush();
        int status = 0;
        // The path is quoted because folder names such as Audio Files contain a space.
        std::string bare = nativetest::Mtools("mdir -b", image, "\"::/" + folder + "\"", &status);
        std::set<std::string> names;
        // A folder that mdir cannot list gives an empty set, the same answer as a folder with
        // nothing in it.
        if (status != 0)
            return names;
        std::istringstream lines(bare);
        std::string line;
        while (std::getline(lines, line)) {
            // mdir -b ends a folder's path with a slash. Without dropping it the search below
            // would find that last slash and the folder's name would be lost.
            if (!line.empty() && line.back() == '/')
                line.pop_back();  // a folder
            size_t slash = line.rfind('/');
            if (slash != std::string::npos && slash + 1 < line.size())
                names.insert(line.substr(slash + 1));
        }
        return names;
    }

    // A published file copied out by mcopy; its path.
    std::string CopyOut(const std::string &name)
    {
        Flush();
        // The copy keeps the published name behind a prefix, and the overwrite options let a test
        // fetch the same name again after a second flatten without a prompt stopping mcopy.
        const std::string out = platform::FolderPath(platform::Folder::Devices) + "/out_" + name;
        int status = 0;
        std::string said = nativetest::Mtools(
            "mcopy -o -n", image, "\"::/" + std::string(kFolder) + "/Audio Files/" + name + "\" " + out, &status);
        EXPECT_EQ(status, 0) << said;
        return out;
    }

    // The file's samples as sox reads them.
    static std::vector<int16_t> Samples(const std::string &wav)
    {
        // The samples are asked for as signed 16-bit, low byte first and without a header, so on a
        // little-endian machine the bytes can be copied straight into int16_t values.
        const std::string raw = wav + ".raw";
        int status = 0;
        std::string said = nativetest::Run("sox " + wav + " -t raw -e signed -b 16 -L " + raw, &status);
        EXPECT_EQ(status, 0) << said;
        std::ifstream in(raw, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    // Checks a published file against its stretches; `what` names the case.
    void ExpectContent(const std::string &name, const std::vector<Stretch> &stretches, const std::string &what)
    {
        // Three checks build on each other: sndfile-info has to accept the file, soxi has to
        // report the expected length, and then the samples are compared one by one. The length is
        // asserted before the comparison, since the loop indexes `got` without a bound of its own.
        const std::string wav = CopyOut(name);
        int status = 0;
        const std::string info = nativetest::Run("sndfile-info " + wav, &status);
        EXPECT_EQ(status, 0) << what << info;
        long long clusters = 0;
        // The expected length is the sum of the stretches, silence included. Two clusters of
        // audio, three of silence and two of audio make 7 * spc samples.
        for (const Stretch &s : stretches)
            clusters += s.clusters;
        const std::string soxi = nativetest::Run("soxi -s " + wav, &status);
        EXPECT_EQ(std::strtoll(soxi.c_str(), nullptr, 10), clusters * spc) << what << " " << name << ": " << soxi;
        const std::vector<int16_t> got = Samples(wav);
        ASSERT_EQ((long long)got.size(), clusters * spc) << what << " " << name;
        long long at = 0;
        for (const Stretch &s : stretches) {
            // Holds the offset, within the stretch, of the first sample that differs, or -1. The
            // loop stops there, so a misplaced stretch gives one message and not one for each
            // sample.
            long long bad = -1;
            for (long long k = 0; k < s.clusters * spc && bad < 0; ++k) {
                const int16_t want = s.take < 0 ? 0 : Pattern(takes[size_t(s.take)].FileNum(), s.from * spc + k);
                if (got[size_t(at + k)] != want)
                    bad = k;
            }
            EXPECT_EQ(bad, -1) << what << " " << name << ": stretch of take " << s.take << " at sample " << at;
            at += s.clusters * spc;
        }
    }

    std::string Description(const std::string &name)
    {
        int status = 0;
        std::string said = nativetest::Run("sndfile-metadata-get --bext-description " + CopyOut(name), &status);
        EXPECT_EQ(status, 0) << said;
        // Only the label before the first colon is cut off; the colons inside the text, in the
        // time and after Notes, stay.
        size_t colon = said.find(':');
        std::string text = colon == std::string::npos ? said : said.substr(colon + 1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.erase(text.begin());
        // Just line ends are removed at the back. A description without notes ends in "Notes: ",
        // and that last space has to survive for the comparison to hold.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // fsck.fat -n: nothing but the metacluster tails and cross-links
    // between a published file and an audio file.
    void ExpectCleanVolume(const std::string &what)
    {
        Flush();
        int status = 0;
        const std::string out = nativeengine::FsckReport(image, &status);
        // What fsck.fat says of a published file is the cross-link with its
        // audio file and the truncation that follows from it.
        std::istringstream lines(out);
        std::string line, about, kept, pairFirst;
        int badPairs = 0;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] == '/') {
                // fsck.fat names a cross-linked pair on two lines, the first ending in two spaces
                // and "and". That line is held back until the second name arrives.
                if (line.size() > 5 && line.compare(line.size() - 5, 5, "  and") == 0)
                    pairFirst = line;
                else if (!pairFirst.empty()) {
                    // The pair: an audio file and one of the published files.
                    const bool intended =
                        pairFirst.rfind("/AUDIO/", 0) == 0 && line.find("/Audio Files/") != std::string::npos;
                    // The order matters as well: the audio file must come first and the published
                    // one second. Two files of the AUDIO folder sharing clusters count as a bad
                    // pair, and this count is what reports them, because their "share clusters"
                    // line is dropped further down.
                    badPairs += intended ? 0 : 1;
                    pairFirst.clear();
                }
                about = line;
            }
            // The second condition covers the first line of a pair, where the file named is still
            // the audio file and the published one has not been read yet.
            const bool published = about.find("/Audio Files/") != std::string::npos ||
                                   (about.rfind("/AUDIO/", 0) == 0 && line.find(" and") != std::string::npos);
            // Lines that name a file are kept even for published files, so the tail filter still
            // sees which file each remaining detail belongs to. For an empty line, line[0] reads
            // the terminating zero and the comparison is false.
            if (!published || line[0] == '/')
                kept += line + "\n";
        }
        std::istringstream rest(morva::test::FsckBeyondMetaTails(kept));
        std::string left;
        while (std::getline(rest, line))
            if (line.find("share clusters") == std::string::npos)
                left += line + "\n";
        EXPECT_EQ(left, "") << what << "\n" << out;
        EXPECT_EQ(badPairs, 0) << what << "\n" << out;
        EXPECT_EQ(out.find("lost"), std::string::npos) << what << "\n" << out;
        EXPECT_EQ(out.find("Reclaimed"), std::string::npos) << what << "\n" << out;
    }

    System system;
    std::unique_ptr<Archiver> archiver;
    std::vector<FileID> takes;
    long long spc = 0;
    unsigned long bpc = 0;
};

// One layout with the files expected of it in each mode. A track whose first region starts at
// cluster 3 shows the difference between the last two modes: FillGaps publishes just its audio,
// FillAll puts 3 clusters of silence in front.
struct Case {
    const char *name;
    std::vector<int> takes;  // clusters of each take
    std::vector<FlattenTest::Lay> lays;
    // Per mode: the published files of the project, by name, and what
    // each holds.
    std::vector<std::pair<std::string, std::vector<Stretch>>> files[3];
};

// Every case in every mode; the names are the file-name format 0 ones.
const std::vector<Case> &Cases()
{
    // Built on first use, so the table is ready whenever the test framework asks for a test's
    // name, whatever the order in which static objects are set up.
    static const std::vector<Case> cases = {
        {"one region",
         {3},
         {{0, 0, 0, 0, 3}},
         {{{"T01-0001.WAV", {{0, 0, 3}}}}, {{"T01-0001.WAV", {{0, 0, 3}}}}, {{"T01-0001.WAV", {{0, 0, 3}}}}}},
        {"two touching regions",
         {2, 2},
         {{0, 0, 0, 0, 2}, {0, 1, 2, 0, 2}},
         {{{"T01-0001.WAV", {{0, 0, 2}, {1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {1, 0, 2}}}}}},
        {"two regions with a gap",
         {2, 2},
         {{0, 0, 0, 0, 2}, {0, 1, 5, 0, 2}},
         {{{"T01-0001.WAV", {{0, 0, 2}}}, {"T01-0002.WAV", {{1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {-1, 0, 3}, {1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {-1, 0, 3}, {1, 0, 2}}}}}},
        {"a track starting later",
         {2, 2},
         {{0, 0, 0, 0, 2}, {1, 1, 3, 0, 2}},
         {{{"T01-0001.WAV", {{0, 0, 2}}}, {"T02-0001.WAV", {{1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}}}, {"T02-0001.WAV", {{1, 0, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}}}, {"T02-0001.WAV", {{-1, 0, 3}, {1, 0, 2}}}}}},
        // Two pieces of one take with a gap: without fill each run is a file
        // of its own; the take's unused middle cluster is given back.
        {"one take in two pieces",
         {5},
         {{0, 0, 0, 0, 2}, {0, 0, 4, 3, 2}},
         {{{"T01-0001.WAV", {{0, 0, 2}}}, {"T01-0002.WAV", {{0, 3, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {-1, 0, 2}, {0, 3, 2}}}},
          {{"T01-0001.WAV", {{0, 0, 2}, {-1, 0, 2}, {0, 3, 2}}}}}},
    };
    return cases;
}

class FlattenCases : public FlattenTest, public ::testing::WithParamInterface<std::tuple<size_t, Mode>> {};

TEST_P(FlattenCases, PublishesTheRecordedAudioAsContinuousFiles)
{
    const Case &c = Cases()[std::get<0>(GetParam())];
    const Mode mode = std::get<1>(GetParam());
    const std::string what = std::string(c.name) + " / " + ModeName(mode);
    for (int clusters : c.takes)
        ASSERT_GE(Take(clusters), 0);
    ASSERT_NO_FATAL_FAILURE(Define(c.lays));
    ASSERT_EQ(Flatten(mode), err::NoError) << what;

    // The exact set is compared, so a temporary or second folder left beside the result fails the
    // test too.
    EXPECT_EQ(Listing("USER"), (std::set<std::string>{"MYSONG_01-24_FLAT"})) << what;
    std::set<std::string> published;
    for (const auto &[name, stretches] : c.files[mode])
        published.insert(name);
    EXPECT_EQ(Listing(std::string(kFolder) + "/Audio Files"), published) << what;
    for (const auto &[name, stretches] : c.files[mode])
        ASSERT_NO_FATAL_FAILURE(ExpectContent(name, stretches, what));
    ExpectCleanVolume(what);
}

// The range ends at the number of entries in Cases(), so a layout added there needs a higher end
// here to be run. Five layouts in three modes give 15 tests.
INSTANTIATE_TEST_SUITE_P(Layouts, FlattenCases,
                         ::testing::Combine(::testing::Range<size_t>(0, 5),
                                            ::testing::Values(NoFill, FillGaps, FillAll)),
                         [](const auto &info) {
                             std::string name = std::string(Cases()[std::get<0>(info.param)].name) + "_" +
                                                ModeName(std::get<1>(info.param));
                             // The framework accepts only letters, digits and underscores in a
                             // test name, so "one region_gaps" becomes "one_region_gaps".
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// ---- the description ------------------------------------------------------------

TEST_F(FlattenTest, TheDescriptionNamesProjectTrackAndStart)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_GE(Take(2), 0);
    // FillGaps leaves the front of track 2 unfilled, so its file starts at cluster 3, and the
    // description has to give that position and not the start of the song.
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}, {1, 1, 3, 0, 2}}, [](::Song &song) { song.SmpteRate(3); }));
    ASSERT_EQ(Flatten(FillGaps), err::NoError);
    char want[256] = "";
    // The track argument counts from 0 and the text from 1: track 1 reads TRK002. The expected
    // text comes from the same builder the flatten uses, so the prefix check below pins it to
    // fixed values. That prefix stops at the seconds and leaves the frames open.
    controller.BuildBWAVHeaderDescription(want, int(sizeof want), kProject, 1, SampleNumber(3 * spc).Bias());
    EXPECT_EQ(Description("T02-0001.WAV"), want);
    // 3 clusters of 65536 samples at 48 kHz: 4.096 s; 29.97 drop frame.
    EXPECT_EQ(std::string(want).rfind("PROJ007 MYSONG           TRK002 Vocals           00;00;04;", 0), 0u) << want;
    EXPECT_NE(std::string(want).find(" Notes: "), std::string::npos) << want;
}

TEST_F(FlattenTest, AnUnnamedProjectReadsUntitledAndTheRateChoosesTheSeparator)
{
    struct Row {
        int rate;
        char separator;
    };
    for (const Row &row : {Row{0, ':'}, Row{3, ';'}, Row{4, ';'}, Row{5, ':'}, Row{7, ';'}}) {
        controller.TheSong().SmpteRate(row.rate);
        char text[256];
        controller.BuildBWAVHeaderDescription(text, int(sizeof text), 12, 4, SampleNumber(0));
        const std::string time =
            std::string("00") + row.separator + "00" + row.separator + "00" + row.separator + "00.00";
        // Names are padded to 16 columns and followed by a space, so the unnamed track leaves a
        // blank field and the time keeps its column.
        EXPECT_EQ(std::string(text), "PROJ012 UNTITLED         TRK005                  " + time + " Notes: ")
            << row.rate;
    }
    // Long notes are cut so the whole text stays within 249 characters.
    controller.TheSong().TrackNotes(0, std::string(300, 'n').c_str());
    char text[256];
    controller.BuildBWAVHeaderDescription(text, int(sizeof text), 12, 0, SampleNumber(0));
    EXPECT_LE(std::strlen(text), 249u);
}

// ---- the folder --------------------------------------------------------------------

TEST_F(FlattenTest, TheFolderAndItsFilesAreReadOnlyAndHoldTheNotes)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}}));
    ASSERT_EQ(Flatten(NoFill), err::NoError);
    EXPECT_STREQ(system.Flats()->FlatName(kProject), "MYSONG_01-24_FLAT");
    EXPECT_EQ(Listing(kFolder), (std::set<std::string>{"Audio Files", "Project Info Files"}));
    EXPECT_EQ(Listing(std::string(kFolder) + "/Project Info Files"), (std::set<std::string>{"MYSONG_01-48_P007.TXT"}));
    int status = 0;
    for (const std::string &path :
         {std::string(kFolder), std::string(kFolder) + "/Audio Files", std::string(kFolder) + "/Project Info Files",
          std::string(kFolder) + "/Audio Files/T01-0001.WAV"}) {
        const std::string attrib = nativetest::Mtools("mattrib", image, "\"::/" + path + "\"", &status);
        EXPECT_EQ(status, 0) << attrib;
        // The path itself contains capital R, in USER, so just the attribute letters before the
        // first colon are searched.
        EXPECT_NE(attrib.substr(0, attrib.find(':')).find('R'), std::string::npos) << path << ": " << attrib;
    }
    const std::string notes = nativetest::Mtools(
        "mtype", image, "\"::/" + std::string(kFolder) + "/Project Info Files/MYSONG_01-48_P007.TXT\"", &status);
    EXPECT_EQ(status, 0) << notes;
    EXPECT_NE(notes.find("MYSONG"), std::string::npos) << notes;
}

// ---- splitting -----------------------------------------------------------------------

class FlattenSplit : public FlattenTest, public ::testing::WithParamInterface<int> {};

// A region of the largest file is published whole; one cluster more makes
// two pieces, and the piece numbers run on into the next region.
TEST_P(FlattenSplit, PiecesFollowTheWaveSizeLimit)
{
    // With clusters of 131072 bytes, 0x7FFE8000 holds 16383 whole ones. One is the header, which
    // leaves 16382 for audio.
    const int max = int(0x7FFE8000ul / bpc - 1);
    // The parameter is 0 or 1, so the region either fills the largest file exactly or needs one
    // cluster more. The second region starts two clusters after the end, and without fill that gap
    // puts it in a file of its own.
    const int clusters = max + GetParam();
    ASSERT_GE(Take(clusters), 0);
    ASSERT_GE(Take(1), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, clusters}, {0, 1, clusters + 2, 0, 1}}));
    ASSERT_EQ(Flatten(NoFill), err::NoError);
    const std::set<std::string> want = GetParam() == 0
                                           ? std::set<std::string>{"T01-0001.WAV", "T01-0002.WAV"}
                                           : std::set<std::string>{"T01-0001.WAV", "T01-0002.WAV", "T01-0003.WAV"};
    EXPECT_EQ(Listing(std::string(kFolder) + "/Audio Files"), want);
    // The sizes count the header cluster.
    int status = 0;
    const std::string listing =
        nativetest::Mtools("mdir", image, "\"::/" + std::string(kFolder) + "/Audio Files\"", &status);
    // For the full file this is 16383 * 131072 = 2147352576 bytes, just under the limit.
    EXPECT_NE(listing.find(std::to_string((unsigned long long)(max + 1) * bpc)), std::string::npos) << listing;
    if (GetParam() == 1) {
        // The split-off piece is the take's last cluster, one of the two that Take fills for a
        // long take. The big first piece is checked by size alone, since its middle clusters were
        // never written with the pattern.
        ASSERT_NO_FATAL_FAILURE(ExpectContent("T01-0002.WAV", {{0, max, 1}}, "the split-off piece"));
        ASSERT_NO_FATAL_FAILURE(ExpectContent("T01-0003.WAV", {{1, 0, 1}}, "the next region"));
    } else {
        ASSERT_NO_FATAL_FAILURE(ExpectContent("T01-0002.WAV", {{1, 0, 1}}, "the next region"));
    }
    ExpectCleanVolume("split");
}

INSTANTIATE_TEST_SUITE_P(Limit, FlattenSplit, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Max" : "MaxPlusOne"; });

// ---- the check --------------------------------------------------------------------------

// A link whose slaves cannot flatten.
class RefusingLink : public RovazUriz {
public:
    RefusingLink() { Role(true, false, true); }
    int CanSlavesFlatten(int, int, int) override
    {
        // The refusal is given by raising this flag during the call. The test then expects the
        // flag to be down again once the check has returned.
        SlaveCannotFlattenFlag(1);
        return 0;
    }
};

TEST_F(FlattenTest, TheCheckGivesEachReasonWithItsBackupAdvice)
{
    ASSERT_GE(Take(2), 0);
    struct Row {
        const char *what;
        int project;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char *line1;
        const char *line2;
        int backup;
    };
    enginetest::CoarseAudio pairs(2);
    // Returns a function instead of defining at once, because every row rewrites the same project
    // and its layout has to be made when its turn comes. The arguments are captured by value,
    // since they are gone by the time the row runs.
    auto define = [&](std::function<void(::Song &)> more, std::vector<Lay> lays = {{0, 0, 0, 0, 2}}) {
        return [this, more, lays] { Define(lays, more); };
    };
    const Row rows[] = {
        {"a ready disk", 0, [] {}, [] {}, nullptr, nullptr, 0},
        {"mirroring", 0, [] { FileSystem::MirrorActive(1); }, [] { FileSystem::MirrorActive(0); }, " CAN'T FLATTEN  ",
         " IN DISK MIRROR ", 1},
        {"a plain project", kProject, define({}), [] {}, nullptr, nullptr, 0},
        {"no audio", kProject, define({}, {}), [] {}, " CAN'T FLATTEN  ", "    NO AUDIO    ", 0},
        {"96 kHz on a card of pairs", kProject,
         [&] {
             // The card of pairs is installed before the 96 kHz project is defined, and it lives
             // outside the table so that the pointer stays valid until the row's undo clears it.
             theAudio = &pairs;
             Define({{0, 0, 0, 0, 2}}, [](::Song &s) { s.SampleRate(96000); });
         },
         [] { theAudio = nullptr; }, "FLATTEN >48K REQ", "PELLUCOR PLUS   ", 1},
        {"edits under the record-only ratio", kProject, define([](::Song &s) {
             // The pair of rows differs in the ratio alone: with the same edited list, 85 is
             // refused and 100 is accepted.
             s.FileFlattenMungeRatio(85);
             s.RegionList(0)->ContainsEdits(1);
         }),
         [] {}, " CAN'T FLATTEN  ", " CONTAINS EDITS ", 1},
        {"edits allowed by the ratio", kProject, define([](::Song &s) {
             s.FileFlattenMungeRatio(100);
             s.RegionList(0)->ContainsEdits(1);
         }),
         [] {}, nullptr, nullptr, 0},
        {"one take on two tracks", kProject, define({}, {{0, 0, 0, 0, 2}, {1, 0, 0, 0, 2}}), [] {}, " CAN'T FLATTEN  ",
         "  SHARED AUDIO  ", 1},
        {"a project that does not load", 1000, [] {}, [] {}, " CAN'T FLATTEN  ", "CAN'T LOAD PROJ ", 0},
    };
    for (const Row &row : rows) {
        row.arrange();
        // The start values show what was written. On success both lines must still read
        // "untouched", while backup starts at -1 and must be set to 0 or 1 in each row.
        char line1[20] = "untouched", line2[20] = "untouched";
        int backup = -1;
        const int ok = controller.CanFlattenProject(row.project, line1, line2, &backup);
        // Undone straight after the call, so mirroring or the substituted card cannot carry over
        // into the next row.
        row.undo();
        EXPECT_EQ(ok, row.line1 ? 0 : 1) << row.what;
        EXPECT_STREQ(line1, row.line1 ? row.line1 : "untouched") << row.what;
        EXPECT_STREQ(line2, row.line2 ? row.line2 : "untouched") << row.what;
        EXPECT_EQ(backup, row.backup) << row.what;
    }
    // A slave's refusal overrides a local success.
    {
        ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}}));
        // The link is not handed to the controller; constructing it is enough for the check to
        // consult it. The block ends its life before the case without a disk.
        RefusingLink link;
        char line2[20] = "";
        int backup = 0;
        EXPECT_EQ(controller.CanFlattenProject(kProject, nullptr, line2, &backup), 0);
        EXPECT_STREQ(line2, "   ON SLAVES    ");
        EXPECT_EQ(backup, 1);
        EXPECT_EQ(link.SlaveCannotFlattenFlag(), 0);
    }
    // Without a disk.
    ASSERT_EQ(engine->Unmount(0), 0);
    char line2[20] = "";
    int backup = -1;
    EXPECT_EQ(controller.CanFlattenProject(0, nullptr, line2, &backup), 0);
    EXPECT_STREQ(line2, "DISK NOT MOUNTED");
    EXPECT_EQ(backup, 0);
}

TEST_F(FlattenTest, TheSpaceEstimateCountsTheSilence)
{
    // Take 0 and take 1 leave 3 clusters between them on the first track, and take 2 has 4
    // clusters before it on the second. The estimate counts only the silence added: nothing
    // without fill, 3 clusters with gaps filled, and 3 + 4 = 7 with the fronts as well.
    ASSERT_GE(Take(2), 0);
    ASSERT_GE(Take(2), 0);
    ASSERT_GE(Take(2), 0);
    // A gap of 3 clusters on track 1; track 2 starts 4 clusters late.
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}, {0, 1, 5, 0, 2}, {1, 2, 4, 0, 2}}));
    struct Row {
        Mode mode;
        long long clusters;
    };
    for (const Row &row : {Row{NoFill, 0}, Row{FillGaps, 3}, Row{FillAll, 7}}) {
        controller.FlattenFillFront(row.mode == FillAll ? 1 : 0);
        controller.FlattenFillGaps(row.mode == NoFill ? 0 : 1);
        long long bytes = -1;
        EXPECT_EQ(controller.DoFlattenFilesRequiredSpace(kProject, &bytes), err::NoError) << ModeName(row.mode);
        EXPECT_EQ(bytes, row.clusters * (long long)bpc) << ModeName(row.mode);
    }
}

// ---- the life cycle -----------------------------------------------------------------------

TEST_F(FlattenTest, FlatteningAgainReplacesTheFolderAndASaveAfterAChangeRemovesIt)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_GE(Take(2), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}, {0, 1, 5, 0, 2}}));
    ASSERT_EQ(Flatten(NoFill), err::NoError);
    EXPECT_EQ(Listing(std::string(kFolder) + "/Audio Files"), (std::set<std::string>{"T01-0001.WAV", "T01-0002.WAV"}));
    // Again: the previous folder goes (its entries share the chains, so the
    // audio stays) and the new one takes the plain name.
    ASSERT_EQ(Flatten(FillGaps), err::NoError);
    EXPECT_EQ(Listing("USER"), (std::set<std::string>{"MYSONG_01-24_FLAT"}));
    EXPECT_EQ(Listing(std::string(kFolder) + "/Audio Files"), (std::set<std::string>{"T01-0001.WAV"}));
    ASSERT_NO_FATAL_FAILURE(ExpectContent("T01-0001.WAV", {{0, 0, 2}, {-1, 0, 3}, {1, 0, 2}}, "again"));
    ExpectCleanVolume("again");
    // The save right after the flatten kept the folder; a change of the
    // project's audio removes it at the next save.
    controller.FlattenedProjDirty(1);
    // Both marks are set: one says the flattened project's audio changed, the other gives the save
    // something to do.
    controller.MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(Listing("USER"), (std::set<std::string>{}));
    EXPECT_STREQ(system.Flats()->FlatName(kProject), "");
    // The audio is intact: the project's own file still plays the pattern.
    ExpectCleanVolume("after the removal");
}

TEST_F(FlattenTest, AProjectWithoutAudioMakesNoFolderAndReleasesTheLocks)
{
    ASSERT_NO_FATAL_FAILURE(Define({}));
    EXPECT_EQ(Flatten(FillAll), err::NoError);
    EXPECT_EQ(Listing("USER"), (std::set<std::string>{}));
    // The early end with nothing to flatten has to release the song semaphore and the link's
    // command flag just as a full run does.
    EXPECT_EQ(Grafix::SongSem()->Owner(), 0);
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
}

// ---- mends ---------------------------------------------------------------------------------

TEST_F(FlattenTest, OneClusterUsedTwiceIsRefusedAndTheDiskStaysAsItWas)
{
    ASSERT_GE(Take(3), 0);
    // Two regions of one track over the same middle cluster.
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}, {0, 0, 4, 1, 2}}));
    Flush();
    // Taken after a flush, so writes still pending from Define are not mistaken for changes made
    // by the refused flatten. The second flush brings out anything the flatten did leave behind.
    const std::string before = CopyImage();
    int status = 0;
    char line2[20] = "";
    EXPECT_EQ(controller.CanFlattenProject(kProject, nullptr, line2, nullptr), 0);
    EXPECT_STREQ(line2, "  SHARED AUDIO  ");
    EXPECT_EQ(Flatten(FillGaps), err::CantExecuteCommand);
    Flush();
    const std::string said = nativetest::Run(Compare(before), &status);
    EXPECT_EQ(status, 0) << said;
    std::remove(before.c_str());
}

TEST_F(FlattenTest, AStoredFolderNameOutsideTheUserFolderIsIgnored)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}}));
    // Flattening removes the project's previous folder by its stored name. Followed from USER,
    // this name leads to PROJECTS, so the test looks for PROJ07.BIN afterwards to show that the
    // folder was left alone.
    system.Flats()->FlatName(kProject, "..\\PROJECTS");
    morva::test::LogCapture log;
    ASSERT_EQ(Flatten(NoFill), err::NoError);
    EXPECT_EQ(log.Count("Flattened folder '..\\PROJECTS' of PROJ07 refused"), 1) << log.Text();
    EXPECT_EQ(Listing("PROJECTS").count("PROJ07.BIN"), 1u);
    EXPECT_STREQ(system.Flats()->FlatName(kProject), "MYSONG_01-24_FLAT");
}

TEST_F(FlattenTest, AFileThatCannotBePublishedMakesTheResultAFailure)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_GE(Take(2), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}, {0, 1, 5, 0, 2}}));
    // Every file gets the same name: the second cannot be published.
    Controller::ArchiverPeers peers = Controller::InstalledArchiverPeers();
    // Just the one peer is replaced in a copy of the installed set, so the others keep working.
    // TearDown clears the whole set again.
    peers.deviseFileName = [](char *name, int, const ::Song *, int, SampleNumber, int) {
        std::snprintf(name, 64, "SAME.WAV");
        return err::NoError;
    };
    Controller::InstallArchiverPeers(peers);
    morva::test::LogCapture log;
    // The first file is published and stays, but the overall result still has to report the second
    // one's failure.
    EXPECT_NE(Flatten(NoFill), err::NoError);
    EXPECT_EQ(log.Count("Can't publish flattened file SAME.WAV of track 1"), 1) << log.Text();
    EXPECT_EQ(Listing(std::string(kFolder) + "/Audio Files"), (std::set<std::string>{"SAME.WAV"}));
}

TEST_F(FlattenTest, WithEveryFolderVersionTakenNothingChanges)
{
    ASSERT_GE(Take(2), 0);
    ASSERT_NO_FATAL_FAILURE(Define({{0, 0, 0, 0, 2}}));
    Controller::ArchiverPeers peers = Controller::InstalledArchiverPeers();
    // The folder request reports that no version is free, even though it fills in a name; other
    // modes succeed. The flatten has to pass that same error on and stop before it writes to the
    // disk.
    peers.deviseDirName = [](char *name, int, const ::Song *, int mode) {
        std::snprintf(name, 32, mode == Controller::kFlattenFolderMode ? "MYSONG_01-24_FLAT" : "P007_MYSONG");
        return mode == Controller::kFlattenFolderMode ? err::TooManyFiles : err::NoError;
    };
    Controller::InstallArchiverPeers(peers);
    Flush();
    const std::string before = CopyImage();
    int status = 0;
    EXPECT_EQ(Flatten(FillGaps), err::TooManyFiles);
    Flush();
    const std::string said = nativetest::Run(Compare(before), &status);
    EXPECT_EQ(status, 0) << said;
    std::remove(before.c_str());
}

// ---- the archiver's names ------------------------------------------------------------------

TEST(FlattenNames, TheFolderNameTakesTheNextFreeVersion)
{
    std::set<std::string> taken;
    Archiver::DirNameRequest request;
    request.project = 7;
    request.projectName = "My Song";
    request.lastAudioTrack = 30;
    // Refers to `taken` itself, so replacing the set for each row changes the answer without
    // building a new request.
    request.inUse = [&](const char *name) { return taken.count(name) != 0; };
    char name[Archiver::kDirNameSize];
    struct Row {
        std::set<std::string> taken;
        const char *want;
        err::Code rc;
    };
    std::set<std::string> all;
    all.insert("My_Song_01-48_FLAT");
    // The plain name and versions 02 to 99 are 99 names, the complete supply.
    for (int v = 2; v <= 99; ++v) {
        char n[40];
        std::snprintf(n, sizeof n, "My_Song_01-48_FLAT%02d", v);
        all.insert(n);
    }
    // The plain name is used whenever it is free, even with version 99 present. Otherwise
    // numbering goes on after a higher version in use: with the plain name and 03 taken the result
    // is 04, not the unused 02. When nothing is left, the plain name comes back together with the
    // error.
    const Row rows[] = {
        {{}, "My_Song_01-48_FLAT", err::NoError},
        {{"My_Song_01-48_FLAT"}, "My_Song_01-48_FLAT02", err::NoError},
        {{"My_Song_01-48_FLAT", "My_Song_01-48_FLAT03"}, "My_Song_01-48_FLAT04", err::NoError},
        {{"My_Song_01-48_FLAT99"}, "My_Song_01-48_FLAT", err::NoError},
        {all, "My_Song_01-48_FLAT", err::TooManyFiles},
    };
    for (const Row &row : rows) {
        taken = row.taken;
        EXPECT_EQ(Archiver::DeviseDirName(name, request, Archiver::kFlattenFolder), row.rc) << row.want;
        EXPECT_STREQ(name, row.want);
    }
    // The archive file name wins; the link moves the track numbers.
    taken.clear();
    request.archiveFileName = "MIX";
    request.linked = 1;
    // The first track of this machine is 24 counted from 0, so its last audio track 0 falls in the
    // group 25-48.
    request.linkFirstTrack = 24;
    request.lastAudioTrack = 0;
    EXPECT_EQ(Archiver::DeviseDirName(name, request, Archiver::kFlattenFolder), err::NoError);
    EXPECT_STREQ(name, "MIX_25-48_FLAT");
}

TEST(FlattenNames, TrackFileNamesFollowTheFormat)
{
    Archiver::FileNameRequest r;
    r.trackNumber = 5;
    r.projectName = "MIX";
    r.stamp[4] = 1;  // one hour
    struct Row {
        int format;
        const char *trackName;
        int chunk;
        const char *want;
    };
    // The chunk counts from 0 and the name from 1, so chunk 2 reads 0003. In format 1 a track name
    // that already starts with T05- gets no second prefix. The longer GuitarSolo1 takes the time
    // without its unit letters, which makes the name 30 characters instead of 34.
    const Row rows[] = {
        {0, "T05-Vocal", 0, "T05-0001.WAV"},
        {0, "", 1, "T05-0002.WAV"},
        {1, "T05-Vocal", 0, "T05-Vocal-01h00m00s00f00.WAV"},
        {1, "GuitarSolo1", 0, "T05-GuitarSolo1-0100000000.WAV"},
        {1, "", 0, "T05-01h00m00s00f00.WAV"},
        {2, "Vocal", 0, "T05-MIX-01h00m00s00f00.WAV"},
        {3, "Vocal", 2, "T05-0003-Vocal.WAV"},
        {4, "Vocal", 0, "T05-0001-MIX.WAV"},
        {5, "Vocal", 0, "MIX-T05-0001.WAV"},
    };
    char name[Archiver::kFileNameSize];
    for (const Row &row : rows) {
        r.format = row.format;
        r.trackName = row.trackName;
        r.chunk = row.chunk;
        EXPECT_EQ(Archiver::DeviseFileName(name, r), err::NoError);
        EXPECT_STREQ(name, row.want) << row.format << " " << row.trackName;
    }
}

}  // namespace
