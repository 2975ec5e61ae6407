// Controller: the edits whose result is new audio, rendered by the engine
// into new files: reverse (of the clipboard) and gain change (of a range
// of the selected tracks).
//
// Reverse turns every clipboard track around in time; the song's tracks do
// not change. The clipboard's lists carry xf samples of handle before and
// after the clip (xf: the 9999 ms crossfade limit at the controller's
// rate); the list is moved back by xf for the render, which mirrors it
// about the clip, and forward again after. The undo level keeps the
// clipboard as it was (REVERSE is a clipboard operation).
//
// Gain change renders FromStart - H .. FromEnd + H (H = X/2) of each track
// with a ramp from GainStart to GainEnd (hundredths of a dB) and merges the
// result over FromStart .. FromEnd with crossfades of X at both joins.
// Each track's crossfades are rendered before the next track is taken.
//
// A render that comes back shorter than its source (the engine found no
// file or no free clusters) is not installed: the track or clipboard track
// keeps the material it had, the files the short render made are deleted
// (nothing names them), the tracks after it are not taken, and the edit
// answers err::Failed (-1) with the link told of the failure. Tracks
// finished before it keep their new material and the level stays, so one
// undo brings all of them back.
#include <cstdint>
#include <memory>
#include <new>
#include <set>

#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kReverse = 9;
constexpr int kGain = 12;
constexpr unsigned long kSameAsFadeIn = 0xFFFFFFFFul;
// The longest crossfade, in ms: the clipboard's handles are this long.
constexpr int kLongestXfadeMs = 9999;

long long Samples(const RegionList *list)
{
    long long n = 0;
    for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;)
        if (const Region *r = list->GetNext(pos))
            n += (long long)r->Length();
    return n;
}

}  // namespace

// ---- a render's outcome -------------------------------------------------------

bool Controller::RenderIsWhole(const char *what, int track, err::Code status, const ::RegionList *source,
                               ::RegionList *rendered)
{
    const long long want = Samples(source), got = Samples(rendered);
    if (status == err::NoError && got == want)
        return true;
    RTXDebug::Printf("%s: TR%02d rendered %lld of %lld samples (%s): the track keeps its material\n", what, track, got,
                     want, ErrorText(status));
    // The files of the short render: a source file the engine handed back
    // as it was stays; a new one nothing names goes.
    std::set<unsigned long> deleted;
    for (void *pos = rendered->GetHeadPosition(); pos;) {
        const Region *r = rendered->GetNext(pos);
        if (!r)
            continue;
        const FileID id = r->File();
        if (id.ID() == 0 || id.IsLib() || deleted.count(id.ID()) || source->IsFileUsed(id) ||
            song->IsFileUsed(id, -1) || system->Clip()->IsFileUsed(id))
            continue;
        deleted.insert(id.ID());
        if (theRI8)
            PrintError(theRI8->DeleteFile(id, 1), what);
    }
    M_DestroyList(rendered);
    renderCameShort = true;
    return false;
}

// The work of reverse and gain change: the tracks of `tracks` in order, up
// to a failure of the work or to a render that came back short.
err::Code Controller::RenderTracks(PhysicalChannelMask tracks, LongOpBlock *block,
                                   const std::function<err::Code(int track)> &perTrack)
{
    renderCameShort = false;
    const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
    for (int track = 0; track < 48; ++track) {
        if (!tracks.Track(track))
            continue;
        if (block)
            block->Printf("    TRACK%2d     ", track / perLogical + 1);
        const err::Code result = perTrack(track);
        if (renderCameShort)
            return err::NoError;
        if (result != err::NoError)
            return result;
    }
    return err::NoError;
}

// ---- reverse ------------------------------------------------------------------

err::Code Controller::DoNPEReverse(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    Clipboard *clip = system->Clip();
    EditSteps steps;
    // The reversed copy needs as much room as the material it reverses.
    steps.spaceCheck = [this, clip] {
        return GroupSpaceCheck(kReverse, clip->TrackMask(), [clip](int track, int group) {
            const RegionList *list = clip->List(track);
            return (unsigned long)Fade::MungeSpaceRequired(
                       NPEData::MungeCount(kReverse), theRI8->Volume(theRI8->CurrentVolume(group)), SampleNumber(0)) +
                   (list ? list->DiskSpace() : 0ul);
        });
    };
    steps.prepare = [clip] {
        // No project's files any more, and the group copies would still
        // hold the old material.
        clip->SourceProjNum(-1);
        clip->ResetGroups();
    };
    steps.work = [this, block, clip] {
        const err::Code result =
            RenderTracks(clip->TrackMask(), block, [this](int track) { return NPEReverse(track); });
        if (OverviewsOn())
            theRI8->BufferWaveClusterData(1);
        return result;
    };
    steps.shortfall = [this] { return renderCameShort ? err::Failed : err::NoError; };
    return EditFrame(kReverse, block, steps);
}

err::Code Controller::NPEReverse(int track)
{
    Clipboard *clip = system->Clip();
    ::RegionList *source = clip->List(track);
    if (!source)
        return err::NoError;
    const SampleNumber handle((long long)M_XfadeTime2Count(kLongestXfadeMs, int(SampleRate())) & 0xFFFFFFFFll);
    source->MoveRegionsBackward(handle);
    ::RegionList *reversed = new (std::nothrow)::RegionList(10);
    if (!reversed) {
        RTXDebug::Printf("NULL REVERSE REGION LIST!\n");
        source->MoveRegionsForward(handle);
        return err::NoMemory;
    }
    const err::Code status = theRI8 ? theRI8->ReverseAudio(track, source, reversed) : err::NoSCSIDevice;
    if (!RenderIsWhole("REVERSE", track, status, source, reversed)) {
        source->MoveRegionsForward(handle);
        return err::Failed;
    }
    reversed->MoveRegionsForward(handle);
    clip->List(track, reversed);
    ReverseClipOverview(track);
    M_DestroyList(source);
    return err::NoError;
}

// ---- gain change --------------------------------------------------------------

err::Code Controller::DoNPEGainChange(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    const NPEData *npe = system->NPE();
    EditSteps steps;
    steps.tracks =
        npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    steps.work = [this, block, tracks = steps.tracks] {
        return RenderTracks(tracks, block, [this](int track) {
            Fade::InitMunge();
            err::Code result = NPEGainChange(track);
            ::RegionList *list = song->RegionList(track);
            if (list && song->FileFlattenMungeRatio() <= 99)
                list->ContainsEdits(1);
            if (result == err::NoError)
                result = Fade::PerformMunge();
            if (result == err::NoError && OverviewsOn())
                theRI8->SaveTrackWaveClusterData(track);
            return result;
        });
    };
    steps.shortfall = [this] { return renderCameShort ? err::Failed : err::NoError; };
    return EditFrame(kGain, block, steps);
}

err::Code Controller::NPEGainChange(int track)
{
    const NPEData *npe = system->NPE();
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
    const double startGain = npe->GainStart() * 0.01, endGain = npe->GainEnd() * 0.01;
    if (startGain == 0.0 && endGain == 0.0)
        return err::NoError;
    SaveUndo(track);
    ::RegionList *live = song->RegionList(track);
    ::RegionList *copy = live ? live->Duplicate() : nullptr;
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const long long half = (long long)(count / 2), from = npe->FromStart(), to = npe->FromEnd();
    ::RegionList *gainList =
        copy ? copy->ExtractRegions(track, SampleNumber(from - half), SampleNumber(to + half - 1), 0, 0, 0) : nullptr;
    M_DestroyList(copy);
    if (!gainList) {
        RTXDebug::Printf("NPEGainChange : NULL gainList REGION LIST!\n");
        return err::NoError;
    }
    ::RegionList *changed = new (std::nothrow)::RegionList(10);
    if (!changed) {
        RTXDebug::Printf("NPEGainChange : NULL changedList REGION LIST!\n");
        M_DestroyList(gainList);
        ChangeTrack(track);
        return err::NoMemory;
    }
    // Crossfades still queued go to the engine ahead of the gain render.
    err::Code result = Fade::FlushMunge();
    if (result == err::NoError) {
        const err::Code status =
            theRI8 ? theRI8->GainChange(track, gainList, changed, startGain, endGain) : err::NoSCSIDevice;
        if (!RenderIsWhole("GainChange", track, status, gainList, changed)) {
            M_DestroyList(gainList);
            return err::Failed;
        }
        result = live->MungeRegions(track, changed, SampleNumber(from), SampleNumber(to - 1), count, kSameAsFadeIn, 0,
                                    false);
        if (result == err::NoError)
            GainOverview(track, startGain, endGain);
    }
    M_DestroyList(changed);
    M_DestroyList(gainList);
    ChangeTrack(track);
    return result;
}
