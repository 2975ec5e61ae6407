// A recording session on the whole engine, end to end: the record-take
// unit (RecordTakeFixture.h: the stepped simulated card, the streaming
// engine, a volume formatted and mounted through the file system manager)
// with the controller working on a song of its own, the card's output
// captured while the song plays, and the peers' readings of what the
// session left on the disk.
//
// The volume is one of the two kinds the recorder records on:
//
//   kind            label          metaclusters  table   takes
//   Native          "!MORVA!"      1             FAT16   headerless
//   BroadcastWave   "MORVA_BWAV"   3             FAT32   broadcast-wave files
//
// Session mounts a kind when the test asks (Mount); SessionOn<Case> mounts
// the kind its test parameter names before the test body runs, so a test
// written once runs on each volume of its case table. A case is a
// VolumeKind, or a struct with `kind` and `name` members.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "RecordTakeFixture.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"

namespace sessiontest {

enum class VolumeKind { Native, BroadcastWave };

struct VolumeSpec {
    VolumeKind kind;
    const char *label;
    uint32_t metaClusters;
    int table;  // BootSector::kFAT16 or kFAT32
    const char *name;
};

inline constexpr VolumeSpec kVolumeSpecs[] = {
    {VolumeKind::Native, "!MORVA!", 1, BootSector::kFAT16, "Native"},
    {VolumeKind::BroadcastWave, "MORVA_BWAV", 3, BootSector::kFAT32, "BroadcastWave"},
};

inline const VolumeSpec &SpecOf(VolumeKind kind) { return kVolumeSpecs[kind == VolumeKind::Native ? 0 : 1]; }

// The kind and the test-name part of a case.
inline VolumeKind KindOf(VolumeKind kind) { return kind; }
template <class Case>
VolumeKind KindOf(const Case &c)
{
    return c.kind;
}
inline std::string NameOf(VolumeKind kind) { return SpecOf(kind).name; }
template <class Case>
std::string NameOf(const Case &c)
{
    return c.name;
}
inline void PrintTo(VolumeKind kind, std::ostream *os) { *os << SpecOf(kind).name; }
// Names parameterised tests by their case (".../Native").
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return NameOf(info.param);
    }
};

class Session : public recordtest::RecordTake {
protected:
    static constexpr int kTracks = 2;

    void TearDown() override
    {
        if (engine)
            for (int t = 0; t < kTracks; ++t)
                (void)engine->SetRegionList(t, nullptr);
        controller.UseSystem(nullptr);
        RecordTake::TearDown();
    }

    // Formats and mounts the bay's disk as a volume of `kind`.
    void Mount(VolumeKind kind)
    {
        const VolumeSpec &spec = SpecOf(kind);
        MountVolume(spec.label, spec.metaClusters, spec.table);
    }
    // The controller works on this fixture's song, with five undo levels.
    void UseSong()
    {
        controller.UseSystem(&system);
        controller.TheSong().UndoDimension(5);
    }
    // The engine plays the song's lists on the session's tracks.
    void PlaySong()
    {
        for (int t = 0; t < kTracks; ++t)
            (void)engine->SetRegionList(t, controller.TheSong().RegionList(t));
    }

    // Runs a controller or engine call that may wait for the card.
    template <class Op>
    int Pumped(Op op)
    {
        StartPump();
        int rc = op();
        StopPump();
        Service();
        return rc;
    }

    // Plays `periods` card periods from `cue`, as PLAY does; what each
    // track put out in them, 3 bytes a sample. The immediate pause that ends the run lands
    // while the pump steps the card, after none or one more period as the
    // threads happen to run; what the card plays then is left out, so two
    // plays of the same song give the same bytes.
    std::vector<std::vector<unsigned char>> PlayBack(long long cue, long long periods)
    {
        auto card = Card();
        card->SetCapture(true);
        std::vector<size_t> before;
        for (int t = 0; t < kTracks; ++t)
            before.push_back(card->Capture(t).size());
        // As PLAY does with auto input on (the default): armed tracks stop
        // monitoring their inputs, and every output plays the song.
        if (!engine->MonitorMask().IsZero()) {
            EXPECT_EQ(engine->Arm(engine->ArmMask(), PhysicalChannelMask(), SampleNumber::Immediate()), 0);
        }
        EXPECT_EQ(Pumped([&] { return engine->Cue(SampleNumber(cue)); }), 0);
        EXPECT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
        Service();
        for (long long i = 0; i < periods && !HasFatalFailure(); ++i) {
            EXPECT_TRUE(morva::test::WaitUntil([&] { return card->Transport().rolling; }));
            EXPECT_TRUE(StepOnce());
            Service();
        }
        EXPECT_EQ(Pumped([&] { return engine->PauseAndWait(SampleNumber::Immediate()); }), 0);
        card->SetCapture(false);
        std::vector<std::vector<unsigned char>> out;
        for (int t = 0; t < kTracks; ++t) {
            const std::vector<unsigned char> all = card->Capture(t);
            const size_t asked = size_t(3 * periods * Audio::BufferSamples());
            const size_t from = before[size_t(t)], to = std::min(all.size(), from + asked);
            out.emplace_back(all.begin() + long(from), all.begin() + long(std::max(from, to)));
        }
        return out;
    }

    // The broadcast-wave file `id` copied out of the image and read by
    // libsndfile, which must take it; sndfile-info's report. `path`, when
    // given, receives where the copy lies.
    std::string WaveInfo(FileID id, std::string *path = nullptr)
    {
        const std::string wav = CopyOut(recordtest::Hex8(id.ID()) + ".WAV");
        if (path)
            *path = wav;
        int status = 0;
        const std::string info = nativetest::Run("sndfile-info " + wav, &status);
        EXPECT_EQ(status, 0) << info;
        return info;
    }

    System system;
};

template <class Case>
class SessionOn : public Session, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        Session::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Mount(KindOf(this->GetParam())));
    }
};

// Track t's list holds material and keeps the card's edit grid and its
// cluster fill rules, as a crossfaded edit of the track asserts.
inline void ExpectListKeepsItsRules(const Song &song, int t)
{
    const RegionList *list = song.RegionList(t);
    ASSERT_NE(list, nullptr) << t;
    ASSERT_FALSE(list->IsEmpty()) << t;
    int bad = -1;
    EXPECT_TRUE(list->Integrity({.boundaries = true, .routine = false, .badCount = &bad})) << t;
    EXPECT_EQ(bad, 0) << t;
}

}  // namespace sessiontest
