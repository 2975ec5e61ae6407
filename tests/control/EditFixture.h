// A running controller with a song ready for edits: eight tracks of
// storage in two disk groups of plenty of space, a short playable timeline
// and the helpers that set the pending edit and read the undo ring.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "TimelineModel.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"

namespace controltest {

class EditTest : public ControllerTest {
protected:
    static constexpr long long kZero = SampleNumber::ZeroBias();
    static constexpr int kTracks = 8;

    void SetUp() override
    {
        ControllerTest::SetUp();
        PhysicalChannelMask storage(0xFF, 0);
        engine->InstalledStorage(storage);
        engine->Group(0, storage, 1L << 30);
        engine->Group(1, PhysicalChannelMask(), 1L << 30);
        Start();
        // What the start-up marked changed goes to the engine now, so that
        // an edit's own downloads are all the engine sees afterwards.
        controller->DownloadChanges(controller->CurSample());
        engine->ClearOps();
        song = controller->Song();
        system = controller->System();
        ASSERT_NE(song, nullptr);
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        ControllerTest::TearDown();
    }

    // The timeline ends `span` samples after time zero.
    void Playable(long long span) { engine->LastValidSample(SampleNumber(kZero + span - 1)); }

    // Gives each of the first `count` tracks a list of a few regions
    // between time zero and `span`, and lays them into the model.
    void FillTracks(Timeline &model, int count, long long span, unsigned long &nextFile)
    {
        for (int t = 0; t < count; ++t) {
            RegionList *list = song->RegionList(t);
            if (!list) {
                list = new RegionList(10);
                song->RegionList(t, list);
            }
            list->DestroyAll();
            for (long long at = 0; at + 50 < span; at += 300) {
                long long length = 200 + (at / 300) % 3 * 30;
                unsigned long file = nextFile++;
                list->AddTail(
                    new Region(SampleNumber(kZero + at), FileID(file), SampleNumber(1000), SampleNumber(length)),
                    DelRegion);
                model.Lay(t, kZero + at, length, file, 1000);
            }
        }
    }

    // Sets the pending edit: tracks, range and crossfade length.
    void SetEdit(PhysicalChannelMask tracks, long long from, long long to, int xfadeCount = 0)
    {
        NPEData record;
        controller->NPEGetData(&record);
        record.FromTracks(tracks);
        record.FromStart(SampleNumber(from));
        record.FromEnd(SampleNumber(to));
        record.EditXfadeCount(xfadeCount);
        controller->NPESetData(&record);
    }

    // The slide time of the pending edit, in samples.
    void SetSlideTime(int samples)
    {
        NPEData record;
        controller->NPEGetData(&record);
        record.SlideTime(samples);
        controller->NPESetData(&record);
    }

    int LevelsInEffect() const
    {
        int n = 0;
        for (int level = 0; level < Song::kUndoLevels; ++level)
            n += song->UndoOperation(level) != 0 && !song->UndoFlag(level);
        return n;
    }
    int LevelsUndone() const
    {
        int n = 0;
        for (int level = 0; level < Song::kUndoLevels; ++level)
            n += song->UndoOperation(level) != 0 && song->UndoFlag(level);
        return n;
    }

    // Every track of the model against the song, with its list checked.
    void ExpectSongMatches(const Timeline &model, const std::string &where)
    {
        for (int t = 0; t < model.Tracks(); ++t) {
            const RegionList *list = song->RegionList(t);
            ASSERT_NE(list, nullptr) << where << " track " << t;
            ASSERT_EQ(list->Integrity({.routine = false}), 1) << where << " track " << t;
            long long outside = 0;
            ASSERT_EQ(model.Expand(list, &outside), model.Track(t)) << where << " track " << t;
            ASSERT_EQ(outside, 0) << where << " track " << t;
        }
    }

    // Every clipboard track of the model against the system's clipboard,
    // with its length and reference delta.
    void ExpectClipboardMatches(const Timeline &model, const std::string &where)
    {
        const TimelineState &want = model.State();
        Clipboard *clip = system->Clip();
        for (int t = 0; t < model.Tracks(); ++t) {
            const RegionList *list = clip->List(t);
            const Samples &cells = want.clipboard[size_t(t)];
            ASSERT_EQ(list != nullptr, !cells.empty()) << where << " clipboard track " << t;
            if (!list)
                continue;
            long long outside = 0;
            ASSERT_EQ(model.ExpandAt(list, want.clipOrigin, &outside), cells) << where << " clipboard track " << t;
            ASSERT_EQ(outside, 0) << where << " clipboard track " << t;
        }
        if (!clip->TrackMask().IsZero()) {
            ASSERT_EQ((long long)clip->Length(), want.clipLength) << where;
            ASSERT_EQ((long long)clip->RefDelta(), want.clipRefDelta) << where;
        }
    }

    std::vector<std::string> LinkMessages() const
    {
        return theRovazUriz ? theRovazUriz->EditMessages() : std::vector<std::string>();
    }

    Song *song = nullptr;
    System *system = nullptr;
};

}  // namespace controltest
