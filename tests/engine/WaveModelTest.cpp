// The waveform overview after edits, judged against the audio itself: two
// tracks recorded on the stepped simulated card from inputs of steady
// blocks of a 12 kHz sine (every block's peak is its amplitude, whatever
// its phase) and silences, their levels made from the take files and
// loaded into the cache. After each edit of a sequence (copy, paste at
// three points, cut, erase, insert, move, loop, reverse, gain, slides both
// ways, undo and redo) a python3 model (data/overview_model.py) reads each
// track's audio back from the disk image through its region list and gives
// the peak of every 512-sample block of the timeline; through the
// recorder's level rule that is the overview the track must show. Where
// the audio's level changes, a level may stand up to one block off (see
// Differences). The clipboard's overview is judged the same way against
// the clipboard's material.
//
// On the 512 grid the overview is the model's exactly: 16-bit takes, whose
// clusters of 32,768 samples put their levels on the timeline's grid,
// punched in on it, with inputs, edit points, lengths and slides on it and
// no edit crossfade. Every byte but a join's crossfade bytes must be the
// level of its block's audio, also after a slide that takes audio before
// the timeline's start and after going to another project and back.
//
// An automatic punch over a take shows the levels the card's meters read
// of the punch's audio, and keeps them through a project switch.
//
// A gain ramp from 0 to -40 dB has its own take: every overview byte
// inside the range is within one level of the level numpy gives the
// rendered audio there, and the crossfades at its edges blend from the
// old level into the new.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClipboardFixture.h"
#include "CrossfadeFixture.h"
#include "WaveSessionFixture.h"
#include "control/EditPrimitives.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "remote/Display.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "volume/FileBuffer.h"

namespace {

using recordtest::Take;

int Index(long long unbiased) { return WaveFormCache::SampleToIndex(SampleNumber(unbiased), 1); }

constexpr double kFullScale = 0x7FFFFF;

// Steady blocks of a 12 kHz sine (four samples a cycle: 0, A, 0, -A) of
// the given amplitudes (0: silence) and lengths, repeated.
std::shared_ptr<const std::vector<int32_t>> Blocks(const std::vector<std::pair<double, int>> &blocks)
{
    auto out = std::make_shared<std::vector<int32_t>>();
    for (const auto &[amplitude, length] : blocks)
        for (int k = 0; k < length; ++k) {
            const int q = k % 4;
            const int32_t a = int32_t(std::lround(amplitude * kFullScale));
            out->push_back(q == 1 ? a : q == 3 ? -a : 0);
        }
    return out;
}

// The model's overview of a list: each block's level, and the least and
// greatest level a block of 512 samples starting within one block of it
// has (the level shown may take either where the audio's level changes
// inside that span).
struct Levels {
    std::vector<unsigned char> level, low, high;
};

class WaveModel : public sessiontest::WaveSession {
protected:
    // Records the tracks' inputs from `in` to `out` (unbiased), lays the
    // takes on the song's tracks, makes their levels from the take files
    // and loads the overview from the volume.
    // With `pcm16` the project records 16-bit samples, so a cluster holds
    // 32,768 of them (64 KiB clusters) and its levels lie on the
    // timeline's 512 grid when the take starts on it; the inputs then
    // start at the punch-in, so their blocks lie on the take's grid.
    void RecordAndMakeWaves(const std::vector<std::shared_ptr<const std::vector<int32_t>>> &inputs, long long in,
                            long long out, bool pcm16 = false)
    {
        MountVolume("!MORVA!", 1, BootSector::kFAT16, true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(cache.Active(), 1);
        if (pcm16) {
            ASSERT_EQ(engine->SetAudioFormat(0), 0);
            controller.TheSong().AudioFormat(0);
        }
        UseSong();
        inputOf = [&](int t) {
            sim::ChannelInput input{sim::ChannelInput::File};
            input.samples = inputs.at(size_t(t));
            input.loop = true;
            if (pcm16)
                input.origin = zero + in;
            return input;
        };
        ASSERT_NO_FATAL_FAILURE(Record(kTracks, zero + in - 640, zero + in, zero + out));
        const std::vector<Take> takes = Takes();
        ASSERT_EQ(takes.size(), size_t(kTracks));
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        engine->SaveWaveEntries(0);
        Song &song = controller.TheSong();
        for (const Take &take : takes) {
            song.RegionList(take.track)->AddTail(new Region(take.region), DelRegion);
            Region r(take.region);
            ASSERT_EQ(engine->MarkRegion(&r, pcm16 ? 0 : 2, 7, nullptr), 0);
        }
        PlaySong();
        ASSERT_EQ(engine->MakeWaves(nullptr, 0), 0);
        cache.Reset();
        engine->GetWaveData();
        spc = (long long)vol->SamplesPerCluster();
        bps = int(vol->BytesPerAudioCluster() / (unsigned long)spc);
    }

    // The model's levels of each named list over indices [from, to).
    std::map<std::string, Levels> ModelLevels(const std::vector<std::pair<std::string, const RegionList *>> &lists,
                                              int from, int to)
    {
        std::ostringstream lines;
        lines << "image " << image << "\nformat " << spc << " " << bps << "\nrange " << from << " " << to << "\nzero "
              << zero << "\n";
        for (const auto &[name, list] : lists) {
            lines << "list " << name << "\n";
            if (list)
                lines << crossfadetest::DescribeList(name.c_str(), *list, {}, [this](FileID fid) {
                    return crossfadetest::FileClusterBytes(*engine, vol, fid);
                });
        }
        const std::string job = home.Path() + "/overview.job";
        std::ofstream(job) << lines.str();
        int status = 0;
        const std::string report = nativetest::Run(
            "/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/overview_model.py < " + job, &status);
        EXPECT_EQ(status, 0) << report;
        std::map<std::string, Levels> out;
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string word, name;
            words >> word >> name;
            std::vector<unsigned char> *levels = word == "peaks"  ? &out[name].level
                                                 : word == "low"  ? &out[name].low
                                                 : word == "high" ? &out[name].high
                                                                  : nullptr;
            if (!levels)
                continue;
            for (int peak; words >> peak;)
                levels->push_back(Level(peak));
            EXPECT_EQ(levels->size(), size_t(to - from)) << word << " " << name;
        }
        EXPECT_EQ(out.size(), lists.size()) << report;
        return out;
    }
    // The model's levels of the live song's two tracks over [from, to).
    std::map<std::string, Levels> TrackLevels(int from, int to)
    {
        const Song &song = *controller.Song();  // a project switch installs another song
        return ModelLevels({{"t0", song.RegionList(0)}, {"t1", song.RegionList(1)}}, from, to);
    }
    // How many of the levels are heard (neither silent nor empty).
    static long Heard(const std::vector<unsigned char> &levels)
    {
        return std::count_if(levels.begin(), levels.end(), [](unsigned char c) { return c > 0 && c < 255; });
    }
    // The recorder's level of a block peak; a block no region covers has
    // no level.
    unsigned char Level(int peak) const
    {
        if (peak < 0)
            return WaveFormCache::kEmpty;
        return peak > cache.NoiseFloorThreshold() ? EmbeddedFileBuffer::Level(peak) : 0;
    }
    // Where an overview differs from the model, as "index:got/low,level,high".
    // A byte must lie between the least and the greatest level of a block
    // starting within one block of its own: where the audio's level
    // changes, the take's levels (made on its clusters' grid, which need
    // not be the timeline's), a clipboard's levels (its handle is not on
    // the 512 grid) and a join's crossfade may each stand a part of a block
    // off. With `slack` it may also stand that many levels off. A byte may
    // be empty where such a block is silent: an edit that renders the
    // track anew writes silence where it leaves a gap, which the overview
    // keeps as a gap.
    static std::string Differences(const std::vector<unsigned char> &got, const Levels &model, int from, int slack = 0)
    {
        std::string out;
        auto audible = [](int v) { return v == WaveFormCache::kEmpty ? 0 : v; };
        const size_t n = std::min({got.size(), model.level.size(), model.low.size(), model.high.size()});
        for (size_t i = 0; i < n; ++i) {
            const int g = got[i], lo = audible(model.low[i]), hi = audible(model.high[i]);
            const bool fits = g == WaveFormCache::kEmpty ? lo == 0 : g + slack >= lo && g <= hi + slack;
            if (!fits)
                out += std::to_string(from + int(i)) + ":" + std::to_string(g) + "/" + std::to_string(lo) + "," +
                       std::to_string(model.level[i]) + "," + std::to_string(hi) + " ";
        }
        if (got.size() != n || model.level.size() != n)
            out += "sizes " + std::to_string(got.size()) + " and " + std::to_string(model.level.size());
        return out;
    }
    // The crossfade windows of a list: the level either side of every
    // region's start and end (a join's crossfade bytes lie there).
    std::set<int> Joins(const RegionList &list) const
    {
        std::set<int> out;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            for (long long edge : {(long long)r->StartSample() - zero, (long long)r->EndSample() + 1 - zero}) {
                const int k = int(edge >= 0 ? edge / 512 : -((-edge + 511) / 512));
                for (int i = k - 1; i <= k + (edge % 512 != 0); ++i)
                    out.insert(i);
            }
        }
        return out;
    }
    // Where an overview is not the model's exactly outside `windows`, as
    // "index:got/model": for audio whose levels, clusters and edits all lie
    // on the 512 grid. An empty byte stands for silence, as above.
    static std::string ExactDifferences(const std::vector<unsigned char> &got, const Levels &model, int from,
                                        const std::set<int> &windows)
    {
        std::string out;
        const size_t n = std::min(got.size(), model.level.size());
        for (size_t i = 0; i < n; ++i) {
            if (windows.count(from + int(i)))
                continue;
            const int g = got[i], m = model.level[i];
            const bool same = g == m || (g == WaveFormCache::kEmpty && m == 0);
            if (!same)
                out += std::to_string(from + int(i)) + ":" + std::to_string(g) + "/" + std::to_string(m) + " ";
        }
        if (got.size() != model.level.size())
            out += "sizes " + std::to_string(got.size()) + " and " + std::to_string(model.level.size());
        return out;
    }
    // The edits on track 0 both sequences begin with, on ranges and points
    // in units of `unit` levels from `editFrom` (biased), with the edit's
    // shortest crossfade (inside one level): copy, paste in at three
    // points, cut, erase, insert, move and loop +2. `clip` marks the edits
    // that change the clipboard's overview.
    struct RangeEdit {
        const char *name;
        std::function<err::Code()> edit;
        bool clip = false;
    };
    void Range(int a, int b)
    {
        clipboardtest::SetRange(system.NPE(), 0, editFrom + a * unit * 512, editFrom + b * unit * 512, 0);
    }
    void Points(const std::vector<int> &at, int mode)
    {
        NPEData *npe = system.NPE();
        clipboardtest::SetTarget(npe, 0, editFrom + at[0] * unit * 512);
        npe->EditMode(mode);
        npe->PointCount(int(at.size()));
        for (size_t i = 0; i < at.size(); ++i) {
            npe->PastePoint(int(i), SampleNumber(editFrom + at[i] * unit * 512));
            npe->PasteType(int(i), 0);
        }
    }
    // A slide session started on [a, b) and one slide of it by `by` samples.
    err::Code Slide(int a, int b, long long by)
    {
        Range(a, b);
        const err::Code rc = controller.DoNPESlideStart(nullptr);
        if (rc != err::NoError)
            return rc;
        system.NPE()->SlideTime(by);
        return controller.DoNPESlide(nullptr);
    }
    std::vector<RangeEdit> RangeEdits()
    {
        auto ranged = [this](int a, int b, err::Code (Controller::*op)(LongOpBlock *)) {
            return [this, a, b, op] {
                Range(a, b);
                return (controller.*op)(nullptr);
            };
        };
        return {
            {"copy", ranged(0, 1, &Controller::DoNPECopy), true},
            {"paste in at three points",
             [this] {
                 Points({2, 4, 7}, 0);
                 return controller.DoNPEPaste(nullptr);
             },
             true},
            {"cut", ranged(1, 2, &Controller::DoNPECut), true},
            {"erase", ranged(3, 4, &Controller::DoNPEErase)},
            {"insert", ranged(0, 1, &Controller::DoNPEInsert)},
            {"move",
             [this] {
                 Range(2, 3);
                 Points({5}, 1);
                 return controller.DoNPEMove(nullptr);
             }},
            {"loop +2",
             [this] {
                 Range(1, 2);
                 system.NPE()->LoopCount(2);
                 system.NPE()->EditMode(1);
                 return controller.DoNPELoop(nullptr);
             }},
        };
    }
    long long editFrom = 0;
    int unit = 1;
    const long long zero = (long long)SampleNumber(0).Bias();
    long long spc = 0;
    int bps = 3;
};

// Each sequence runs in two parts on takes of its own, so that neither
// runs long: the range edits (and, on the grid, the loops and a project
// switch), and a copy followed by the clipboard's reverse and paste, the
// gain change and the slides.
struct Part {
    bool rangeEdits;
    const char *name;
};
void PrintTo(const Part &part, std::ostream *os) { *os << part.name; }
class WaveModelSequence : public WaveModel, public ::testing::WithParamInterface<Part> {};

TEST_P(WaveModelSequence, EverySteppedEditKeepsTheOverviewOfTheAudio)
{
    // Punched in on the 512 grid, a little over six clusters long; the
    // blocks' lengths are not all on the 512 grid.
    const long long in = 96256, out = in + 6 * 21840 + 3232;
    const auto blocks0 =
        Blocks({{0.5, 5120}, {0.0, 3000}, {0.12, 4096}, {0.9, 7168}, {0.03, 2600}, {0.3, 6144}, {0.0, 2048}});
    const auto blocks1 = Blocks({{0.2, 9000}, {0.7, 4096}, {0.0, 5000}});
    ASSERT_NO_FATAL_FAILURE(RecordAndMakeWaves({blocks0, blocks1}, in, out));
    Song &song = controller.TheSong();
    NPEData *npe = system.NPE();
    MORVA_grafixWaveFlag = 1;

    const int n = 30;  // levels an edit works on
    unit = n;
    editFrom = (long long)theAudio->EditBoundary(SampleNumber(zero + in + 20 * 512), 0);
    ASSERT_EQ((editFrom - zero) % 512, 0);
    const int from = Index(in) - 96, to = Index(out) + 8 * n;
    auto range = [&](int a, int b) { Range(a, b); };
    auto points = [&](std::vector<int> at, int mode) { Points(at, mode); };
    struct Step {
        const char *name;
        std::function<err::Code()> edit;
        bool clip = false;  // the step changes the clipboard's overview
        int slack = 0;      // levels the overview may stand from the model
    };
    std::vector<Step> steps;
    for (RangeEdit &e : RangeEdits())
        if (GetParam().rangeEdits || steps.empty())
            steps.push_back({e.name, std::move(e.edit), e.clip});
    if (!GetParam().rangeEdits)
        steps.insert(steps.end(), {
                                      {"reverse", [&] { return controller.DoNPEReverse(nullptr); }, true},
                                      {"paste the reversed clipboard over",
                                       [&] {
                                           points({8}, 1);
                                           return controller.DoNPEPaste(nullptr);
                                       }},
                                      {"gain -12 dB",
                                       [&] {
                                           range(1, 4);
                                           npe->GainStart(-1200);
                                           npe->GainEnd(-1200);
                                           return controller.DoNPEGainChange(nullptr);
                                       },
                                       false, 1},
                                      {"slide 1 s later", [&] { return Slide(4, 5, 48000); }, false, 1},
                                      {"undo the slide", [&] { return err::Code(controller.DoUndoEdit()); }, false, 1},
                                      {"undo the gain", [&] { return err::Code(controller.DoUndoEdit()); }},
                                      {"redo the gain", [&] { return err::Code(controller.DoRedoEdit()); }, false, 1},
                                      {"undo the gain again", [&] { return err::Code(controller.DoUndoEdit()); }},
                                      {"slide 1 s earlier", [&] { return Slide(6, 7, -48000); }},
                                  });
    auto judge = [&](const char *when) {
        const std::map<std::string, Levels> model = TrackLevels(from, to);
        for (int t = 0; t < kTracks; ++t) {
            const Levels &levels = model.at("t" + std::to_string(t));
            ASSERT_GT(Heard(levels.level), 4 * n) << "the track is heard";
            EXPECT_EQ(Differences(Overview(t, from, to), levels, from), "")
                << when << ", track " << t << ", as index:got/model";
        }
    };
    ASSERT_NO_FATAL_FAILURE(judge("as made"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(Pumped(step.edit), 0);
        const std::map<std::string, Levels> model = TrackLevels(from, to);
        for (int t = 0; t < kTracks; ++t)
            EXPECT_EQ(Differences(Overview(t, from, to), model.at("t" + std::to_string(t)), from, step.slack), "")
                << "track " << t << ", as index:got/model";
        if (step.clip) {
            // The clipboard's overview is its material's, handles included.
            const WaveFormCache::Clipboard &clip = cache.WaveClipboard(0);
            const int size = int(
                ((long long)system.Clip()->Length() + 2 * (long long)M_XfadeTime2Count(9999, int(song.SampleRate()))) /
                512);
            ASSERT_LE(size_t(size), clip.size());
            const Levels want = ModelLevels({{"clip", system.Clip()->List(0)}}, 0, size)["clip"];
            ASSERT_GT(Heard(want.level), n / 2);
            EXPECT_EQ(Differences(std::vector<unsigned char>(clip.begin(), clip.begin() + size), want, 0), "")
                << "the clipboard's overview, as index:got/model";
        }
    }
}

TEST_P(WaveModelSequence, OnTheGridEveryEditKeepsTheOverviewOfTheAudioExactly)
{
    // 16-bit takes punched in on the 512 grid: their clusters of 32,768
    // samples, and so their levels, lie on the timeline's grid, as do the
    // inputs' blocks, every edit point, length and slide, and the edits
    // have no crossfade.
    const long long in = 96256, out = in + 4 * 32768 + 4096;
    const auto blocks0 =
        Blocks({{0.5, 5120}, {0.0, 3072}, {0.12, 4096}, {0.9, 7168}, {0.03, 2560}, {0.3, 6144}, {0.0, 2048}});
    const auto blocks1 = Blocks({{0.2, 9216}, {0.7, 4096}, {0.0, 5120}});
    ASSERT_NO_FATAL_FAILURE(RecordAndMakeWaves({blocks0, blocks1}, in, out, true));
    ASSERT_EQ(spc % 512, 0);
    ASSERT_EQ(bps, 2);
    Song &song = controller.TheSong();
    for (int t = 0; t < kTracks; ++t) {
        const Region &r = *song.RegionList(t)->GetHead();
        ASSERT_EQ(((long long)r.StartSample() - zero) % 512, 0) << "track " << t;
        ASSERT_EQ((long long)r.FileOffset() % 512, 0) << "track " << t;
    }
    NPEData *npe = system.NPE();
    MORVA_grafixWaveFlag = 1;

    const int n = 24;  // levels an edit works on
    unit = n;
    editFrom = zero + in + 16 * 512;
    const int from = 0, to = Index(out) + 8 * n;
    auto points = [&](std::vector<int> at, int mode) { Points(at, mode); };
    // An edit that renders its joins into a new file leaves no region edge
    // there: its joins' crossfade windows are named by the step, as levels
    // from the edit's start in units of n.
    const int k0 = Index(editFrom - zero);
    struct Step {
        const char *name;
        std::function<err::Code()> edit;
        std::vector<int> joins = {};  // in units of n from k0, or levels with `shift`
        int shift = 0;                // levels added to every join
        bool undo = false;            // the step takes back the last slide's joins
    };
    std::vector<Step> steps;
    for (RangeEdit &e : RangeEdits())
        if (GetParam().rangeEdits || steps.empty())
            steps.push_back({e.name, std::move(e.edit)});
    if (GetParam().rangeEdits) {
        steps.back().joins = {2, 3, 4};  // loop +2: its copies' joins and the far join
        steps.push_back({"loop -2",
                         [&] {
                             Range(6, 7);
                             npe->LoopCount(-2);
                             npe->EditMode(1);
                             return controller.DoNPELoop(nullptr);
                         },
                         {4, 5, 6}});
    } else {
        steps.insert(steps.end(),
                     {
                         {"reverse", [&] { return controller.DoNPEReverse(nullptr); }},
                         {"paste the reversed clipboard over",
                          [&] {
                              points({8}, 1);
                              return controller.DoNPEPaste(nullptr);
                          }},
                         {"slide later", [&] { return Slide(4, 5, 92 * 512); }, {4, 5}, 92},
                         {"undo the slide", [&] { return err::Code(controller.DoUndoEdit()); }, {}, 0, true},
                         {"slide earlier", [&] { return Slide(6, 7, -92 * 512); }, {6, 7}, -92},
                         {"undo the slide again", [&] { return err::Code(controller.DoUndoEdit()); }, {}, 0, true},
                         // The take's first three ranges 3 s earlier: the slid
                         // audio starts about 0.8 s before the timeline's start.
                         {"slide before the timeline's start", [&] { return Slide(0, 3, -3 * 48128); }},
                     });
    }
    std::set<int> joins, slideJoins;
    auto judge = [&](const char *when) {
        const std::map<std::string, Levels> model = TrackLevels(from, to);
        for (int t = 0; t < kTracks; ++t) {
            const Levels &levels = model.at("t" + std::to_string(t));
            ASSERT_GT(Heard(levels.level), 4 * n) << "the track is heard";
            std::set<int> windows = Joins(*controller.Song()->RegionList(t));
            if (t == 0)
                for (int j : joins)
                    windows.insert({j - 1, j});
            ASSERT_LT(windows.size(), size_t(to - from) / 5) << "most of the overview is judged";
            EXPECT_EQ(ExactDifferences(Overview(t, from, to), levels, from, windows), "")
                << when << ", track " << t << ", as index:got/model";
        }
    };
    ASSERT_NO_FATAL_FAILURE(judge("as made"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(Pumped(step.edit), 0);
        if (step.undo) {
            for (int j : slideJoins)
                joins.erase(j);
            slideJoins.clear();
        }
        for (int j : step.joins) {
            const int at = k0 + j * n + step.shift;
            if (step.shift != 0 && !joins.count(at))
                slideJoins.insert(at);
            joins.insert(at);
        }
        ASSERT_NO_FATAL_FAILURE(judge(step.name));
    }
    if (!GetParam().rangeEdits)
        return;
    // Going to another project and back loads the overview anew from the
    // volume's waveform file, with the levels the edits saved for the files
    // they rendered. The song was laid out here, not loaded, so a switch
    // would not save it: it is saved as the current project first.
    ASSERT_EQ(controller.SaveProject(7, 1, 1), err::NoError);
    ASSERT_EQ(Pumped([&] { return err::Code(controller.DoGotoProject(21, "OTHER")); }), err::NoError);
    ASSERT_EQ(controller.Prefs()->CurProject(), 21);
    EXPECT_EQ(Overview(0, from, to), std::vector<unsigned char>(size_t(to - from), WaveFormCache::kEmpty))
        << "the other project's empty song shows no overview";
    ASSERT_EQ(Pumped([&] { return err::Code(controller.DoGotoProject(7, nullptr)); }), err::NoError);
    ASSERT_EQ(controller.Prefs()->CurProject(), 7);
    ASSERT_NO_FATAL_FAILURE(judge("back in the first project"));
}

const Part kParts[] = {{true, "RangeEdits"}, {false, "ClipboardAndSlides"}};
INSTANTIATE_TEST_SUITE_P(, WaveModelSequence, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<Part> &info) { return std::string(info.param.name); });

// An automatic punch over a take, with the card's meters feeding the
// overview as the unit's display does. The record path writes one level a
// meter reading (the peak of the last 512 samples, at the reading's index
// and back over the indexes since the last one); the stepped card is read
// once a period of 8,192 samples, so each level stands for up to 16
// blocks, and the blocks from the punch-in (and after the last reading)
// to the first reading (the punch-out) keep what they showed. So: outside
// the punch the overview is the audio's; inside, from the first reading to
// the last, each level is that of a block of the punch's audio within the
// period before it. A switch to another project and back reloads it byte
// for byte from the levels the punch saved for its take.
TEST_F(WaveModel, APunchShowsTheLevelsItRecordedAndKeepsThemThroughAProjectSwitch)
{
    const long long in = 96256, out = in + 3 * 21840;
    const auto blocks0 = Blocks({{0.5, 5120}, {0.0, 3000}, {0.9, 7168}, {0.03, 2600}});
    const auto blocks1 = Blocks({{0.2, 9000}, {0.7, 4096}});
    ASSERT_NO_FATAL_FAILURE(RecordAndMakeWaves({blocks0, blocks1}, in, out));
    MORVA_grafixWaveFlag = 1;
    Display display{nullptr};
    theDisplay = &display;
    display.Meters()->BallisticsFlag(1);
    // Track 0 records other blocks (levels 204, 247 and silence: none of
    // them a level of the take beneath).
    const auto punch = Blocks({{0.25, 3072}, {0.8, 2048}, {0.0, 1024}});
    inputOf = [&](int) {
        sim::ChannelInput input{sim::ChannelInput::File};
        input.samples = punch;
        input.loop = true;
        return input;
    };
    ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    const long long pin = in + 40 * 512, pout = pin + 60 * 512, cue = pin - 3200;
    Record(1, zero + cue, zero + pin, zero + pout);
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), PhysicalChannelMask(), SampleNumber::Immediate()), 0);
    ASSERT_EQ(Pumped([&] { return controller.NPEPunchIn(); }), err::NoError);
    theDisplay = nullptr;
    ASSERT_FALSE(HasFatalFailure());
    Song &song = controller.TheSong();
    ASSERT_GT(song.RegionList(0)->GetCount(), 1) << "the punch is on the track";
    const int from = Index(in) - 16, to = Index(out) + 16;
    const std::map<std::string, Levels> model = TrackLevels(from, to);
    const long long period = Audio::BufferSamples();
    const int p0 = Index(pin), p1 = Index(pout);
    const int firstRead =
        WaveFormCache::SampleToIndex(SampleNumber(cue + (pin - cue + period - 1) / period * period), 0);
    const int lastRead = WaveFormCache::SampleToIndex(SampleNumber(cue + (pout - cue) / period * period), 0);
    ASSERT_LT(firstRead + 16, lastRead);
    const std::vector<unsigned char> got = Overview(0, from, to);
    const Levels &audio = model.at("t0");
    // Outside the punch and its edges: the audio's levels.
    Levels outside = audio;
    std::vector<unsigned char> gotOutside = got;
    for (int i = p0 - 1; i <= p1 + 1; ++i)
        outside.level[size_t(i - from)] = outside.low[size_t(i - from)] = outside.high[size_t(i - from)] =
            gotOutside[size_t(i - from)] = 0;
    EXPECT_EQ(Differences(gotOutside, outside, from), "") << "track 0 outside the punch, as index:got/model";
    EXPECT_EQ(Differences(Overview(1, from, to), model.at("t1"), from), "") << "track 1, as index:got/model";
    // Inside: the level of a block of the punch's audio in the period up
    // to the reading that wrote it.
    std::string wrong;
    int heard = 0;
    for (int i = firstRead - 1; i <= lastRead; ++i) {
        std::set<int> seen;
        for (int k = i - 17; k <= i + 1; ++k)
            if (k >= p0 && k < p1)
                seen.insert(audio.level[size_t(k - from)]);
        const int g = got[size_t(i - from)];
        heard += g > 0;
        if (!seen.count(g))
            wrong += std::to_string(i) + ":" + std::to_string(g) + " ";
    }
    EXPECT_EQ(wrong, "") << "punch levels not of its audio, as index:got";
    EXPECT_GT(heard, (lastRead - firstRead) / 2);

    // The switch saves the song with the punch, and the way back loads the
    // overview from the volume: the punch's levels from its take's slots.
    const std::vector<unsigned char> got1 = Overview(1, from, to);
    ASSERT_EQ(controller.SaveProject(7, 1, 1), err::NoError);
    ASSERT_EQ(Pumped([&] { return err::Code(controller.DoGotoProject(21, "OTHER")); }), err::NoError);
    EXPECT_EQ(Overview(0, from, to), std::vector<unsigned char>(size_t(to - from), WaveFormCache::kEmpty));
    ASSERT_EQ(Pumped([&] { return err::Code(controller.DoGotoProject(7, nullptr)); }), err::NoError);
    EXPECT_EQ(Overview(0, from, to), got) << "track 0";
    EXPECT_EQ(Overview(1, from, to), got1) << "track 1";
}

TEST_F(WaveModel, GainRampLevelsAreThoseOfTheRenderedAudio)
{
    const long long in = 96256, out = in + 8 * 21840;
    const auto sine = Blocks({{0.5, 4096}});
    ASSERT_NO_FATAL_FAILURE(RecordAndMakeWaves({sine, sine}, in, out));
    NPEData *npe = system.NPE();
    MORVA_grafixWaveFlag = 1;
    // Two seconds from inside the take, 0 to -40 dB, with crossfades of
    // eight levels at its edges.
    const long long x = 8 * 512;
    const long long a = (long long)theAudio->EditBoundary(SampleNumber(zero + in + 40 * 512), 0);
    const long long b = a + 2 * 48000;
    ASSERT_EQ((a - zero) % 512, 0);
    clipboardtest::SetRange(npe, 0, a, b, x);
    npe->GainStart(0);
    npe->GainEnd(-4000);
    const int s = Index(a - zero), e = s + WaveFormCache::SampleToIndex(SampleNumber(b - a), 0);
    const int from = s - 40, to = e + 40;
    const std::vector<unsigned char> before = Overview(0, from, to);
    ASSERT_EQ(Pumped([&] { return controller.DoNPEGainChange(nullptr); }), 0);
    const std::vector<unsigned char> after = Overview(0, from, to);
    std::map<std::string, Levels> model = TrackLevels(from, to);
    const std::vector<unsigned char> &levels = model["t0"].level;
    ASSERT_EQ(levels.size(), after.size());
    // The ramp of the linear gain falls through most of its 40 dB in the
    // range's last part: well over 50 levels before the end's crossfade.
    EXPECT_GT(int(levels[size_t(s + 4 - from)]) - int(levels[size_t(e - 5 - from)]), 50);
    const int h = int(x / 2 / 512), w = int(x / 512);
    std::string wrong;
    for (int i = s + h; i < e - h; ++i)
        if (std::abs(int(after[size_t(i - from)]) - int(levels[size_t(i - from)])) > 1)
            wrong += std::to_string(i - s) + ":" + std::to_string(after[size_t(i - from)]) + "/" +
                     std::to_string(levels[size_t(i - from)]) + " ";
    EXPECT_EQ(wrong, "") << "inside the range, as level:got/model";
    // Outside the range and its crossfades the overview is as it was.
    for (int i = from; i < to; ++i)
        if (i < s - h || i >= e - h + w) {
            ASSERT_EQ(after[size_t(i - from)], before[size_t(i - from)]) << "index " << i - s;
        }
    // The edges blend: each byte of a crossfade lies between the old level
    // and the new one there.
    for (int i = s - h; i < e - h + w; ++i) {
        if (i >= s + h && i < e - h)
            continue;
        const int lo = std::min(before[size_t(i - from)], levels[size_t(i - from)]),
                  hi = std::max(before[size_t(i - from)], levels[size_t(i - from)]);
        EXPECT_TRUE(after[size_t(i - from)] + 1 >= lo && after[size_t(i - from)] <= hi + 1)
            << "crossfade byte " << i - s << ": " << int(after[size_t(i - from)]) << " not within " << lo << " to "
            << hi;
    }
    // The other track is left alone and matches its audio.
    EXPECT_EQ(Differences(Overview(1, from, to), model["t1"], from), "");
}

}  // namespace
