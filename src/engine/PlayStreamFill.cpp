// PlayStream: filling entries forward and in reverse, and stress mode.
// Nothing here allocates: entries are filled in place, chains are followed
// one step per entry through the file table, silence is counted.
#include <algorithm>

#include "engine/PlayStream.h"
#include "engine/RI8.h"
#include "filelib/AudioFile.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

void Assert(bool ok, const char *text)
{
    if (!ok)
        AssertFailedLine(text, __FILE__, __LINE__, 0);
}

// Stress mode's module tables: a counter per track, a volume and a cycle
// size per disk group.
struct StressTables {
    unsigned long counter[RI8::kTracks] = {};
    FileVolume *volume[RI8::kGroups] = {};
    unsigned long cycleSize[RI8::kGroups] = {};
};
StressTables stress;

}  // namespace

void PlayStream::ResetStressTables() { stress = StressTables(); }

void PlayStream::FillCache(int first)
{
    SetState();
    if (MORVA_stressFlag && first && list)
        StressInit(cueSample);
    if (direction == 1) {
        for (int i = 0; i < 4; ++i)
            FillPlaylist(&entries[i]);
    } else {
        for (int i = 3; i >= 0; --i)
            FillPlaylist(&entries[i]);
    }
}

void PlayStream::FillPlaylist(Playlist *entry)
{
    entry->MakeSilent((unsigned long)Spc());
    if (direction == 1) {
        if (FillForward(entry))
            cueSample += (long long)entry->SampleCount();
    } else {
        FillReverse(entry);
        cueSample -= (long long)entry->SampleCount();
    }
}

// The last piece of a silence, or the rest of a region that cannot be
// read: silence of the samples left.
void PlayStream::SilentPiece(Playlist *entry, const char *assertion)
{
    entry->MakeSilent((unsigned long)samplesLeft);
    if (!cycleEnable)
        Assert(samplesLeft >= (long long)RegionList::MinSamplesPerCluster(), assertion);
}

// Steps the current cluster along its file's chain; a refused cluster ends
// the readable part of the region (the rest plays silent).
void PlayStream::NextClusterOf(Playlist *, bool forward)
{
    unsigned long next = forward ? curFile->NextCluster(curCluster, 1) : curFile->PrevCluster(curCluster, 1);
    if (curFile->IsValidCluster(next)) {
        curCluster = next;
        return;
    }
    unsigned long fileId = curRegion >= 0 ? spans[curRegion].file.ID() : 0;
    if (forward)
        Printf("PlayStream::FillForward(%02x): INVALID CLUSTER=%06lx PREV=%06lx FILE=%08lx\n", unsigned(track), next,
               curCluster, fileId);
    else
        Printf("PlayStream::FillReverse(%02x): INVALID CLUSTER=%06lx NEXT=%06lx FILE=%08lx\n", unsigned(track), next,
               curCluster, fileId);
    CountHostPlayError();
    curCluster = 0;
}

bool PlayStream::FillForward(Playlist *entry)
{
    if (MORVA_stressFlag && list) {
        StressPlaylist(entry);
        return true;
    }
    if (!list)
        return true;
    if (curRegion < 0) {
        if (samplesLeft > Spc()) {
            samplesLeft -= Spc();
            return true;
        }
        SilentPiece(entry, "samplesLeft >= RegionList::MinSamplesPerCluster()");
        atEdgeFlag = 0;
        const long long next = cueSample + samplesLeft;
        if (cycleEnable &&
            (cycleOutFlag || (!cycleOut.IsInvalid() && !cycleIn.IsInvalid() && next == (long long)cycleOut))) {
            SeamlessCycle();
            return false;
        }
        if (nextRegion >= 0) {
            curRegion = nextRegion;
            listPos = curRegion + 1 < spanCount ? curRegion + 1 : -1;
            nextRegion = -1;
            CueRegion(Start(curRegion));
        }
        return true;
    }
    if (curCluster == 0) {
        if (samplesLeft > Spc()) {
            samplesLeft -= Spc();
            return true;
        }
        SilentPiece(entry, "samplesLeft >= RegionList::MinSamplesPerCluster()");
        return EndForwardRegion();
    }
    entry->Cluster(curFile->RawAudioCluster(curCluster));
    entry->InSample((unsigned long)clusterOffset);
    if (clusterOffset + samplesLeft > Spc()) {
        entry->OutSample((unsigned long)Spc());
        samplesLeft -= Spc() - clusterOffset;
        clusterOffset = 0;
        NextClusterOf(entry, true);
        return true;
    }
    entry->OutSample((unsigned long)(clusterOffset + samplesLeft));
    return EndForwardRegion();
}

// The current region has been filled to its end (or to the cycle-out
// point); false when the fill wrapped to the cycle-in point.
bool PlayStream::EndForwardRegion()
{
    const long long next = End(curRegion) + 1;
    if (cycleEnable) {
        if (track == 0)
            Printf("***SeamlessCycle: FillForward (cycleOutRegionFlag = %d)\n", cycleOutFlag);
        // A region that ends just before the cycle-out point wraps at its
        // end, without an empty segment at the point itself.
        if (cycleOutFlag || (!cycleOut.IsInvalid() && !cycleIn.IsInvalid() && next == (long long)cycleOut)) {
            SeamlessCycle();
            return false;
        }
    }
    if (listPos < 0) {
        curRegion = -1;
        nextRegion = -1;
        CueSilence(next);
        return true;
    }
    const int r = listPos;
    if (next < Start(r)) {
        nextRegion = r;
        curRegion = -1;
        CueSilence(next);
    } else {
        curRegion = r;
        listPos = r + 1 < spanCount ? r + 1 : -1;
        CueRegion(next);
    }
    return true;
}

void PlayStream::FillReverse(Playlist *entry)
{
    if (MORVA_stressFlag && list) {
        StressPlaylist(entry);
        return;
    }
    if (!list)
        return;
    if (curRegion < 0) {
        if (samplesLeft > Spc()) {
            if (!atEdgeFlag) {
                samplesLeft -= Spc();
                return;
            }
            // A silence that starts at a region edge begins with the odd
            // piece, so the rest lies on the grid.
            long long hack = samplesLeft % Spc();
            if (hack == 0)
                hack = Spc();
            if (!cycleEnable)
                Assert(hack >= (long long)(uint32_t)RegionList::MinSamplesPerCluster(),
                       "hackSamples >= ( uint32 )RegionList::MinSamplesPerCluster()");
            entry->MakeSilent((unsigned long)hack);
            atEdgeFlag = 0;
            samplesLeft -= hack;
            Assert(samplesLeft % Spc() == 0, "( samplesLeft % samplesPerCluster ) == 0");
            return;
        }
        SilentPiece(entry, "samplesLeft >= RegionList::MinSamplesPerCluster()");
        atEdgeFlag = 0;
        if (nextRegion >= 0) {
            curRegion = nextRegion;
            listPos = curRegion - 1;
            nextRegion = -1;
            CueRegion(End(curRegion) + 1);
        }
        return;
    }
    if (curCluster == 0) {
        if (samplesLeft > Spc()) {
            samplesLeft -= Spc();
            return;
        }
        SilentPiece(entry, "samplesLeft >= RegionList::MinSamplesPerCluster()");
        EndReverseRegion();
        return;
    }
    entry->Cluster(curFile->RawAudioCluster(curCluster));
    entry->OutSample((unsigned long)(clusterOffset + 1));
    if (clusterOffset + 1 < samplesLeft) {
        entry->InSample(0);
        samplesLeft -= clusterOffset + 1;
        clusterOffset = Spc() - 1;
        NextClusterOf(entry, false);
        return;
    }
    entry->InSample((unsigned long)(clusterOffset + 1 - samplesLeft));
    EndReverseRegion();
}

void PlayStream::EndReverseRegion()
{
    const long long next = Start(curRegion);
    if (listPos < 0) {
        curRegion = -1;
        nextRegion = -1;
        CueSilence(next);
        return;
    }
    const int r = listPos;
    if (End(r) < next - 1) {
        nextRegion = r;
        curRegion = -1;
        CueSilence(next);
    } else {
        curRegion = r;
        listPos = r - 1;
        CueRegion(next);
    }
}

// ---- stress mode ------------------------------------------------------------------

void PlayStream::StressInit(SampleNumber cue)
{
    if (!theRI8)
        return;
    const int perDisk = std::max(1, theRI8->TracksPerDisk());
    if (track == 0) {
        if (MORVA_stressSize == 0)
            MORVA_stressSize = int((long long)RegionList::MinSamplesPerCluster());
        stress = StressTables();
        for (int g = 0; g < RI8::kGroups; ++g) {
            FileVolume *v = theRI8->Volume(theRI8->CurrentVolume(g));
            if (!v || !v->IsMounted())
                continue;
            stress.volume[g] = v;
            stress.cycleSize[g] = v->NumLogicalClusters() / (unsigned long)perDisk;
            Printf("Stress(%d): CycleSize=%06lxH BadClusterCount=%06lxH\n", g, stress.cycleSize[g],
                   v->BadClusterCount());
        }
    }
    long long n = ((long long)cue.Unbias() + kCueLeadClusters * Spc()) / Spc();
    if (track == 0)
        Printf("StressStart: Cue=%09llxH Offset=%06llxH StressSize=%06xH\n", (long long)cue, n,
               unsigned(int(MORVA_stressSize)));
    for (long long i = 0; i < n && i < 0x1000000; ++i)
        StressCluster();
}

// The track's next stress cluster, skipping clusters the volume marks bad;
// 0 when the track's group has no stress volume or every cluster of the
// track's share is bad.
unsigned long PlayStream::StressCluster()
{
    if (track < 0 || track >= RI8::kTracks || !theRI8)
        return 0;
    const int group = theRI8->Track2Group(track);
    if (group < 0 || group >= RI8::kGroups || !stress.volume[group] || stress.cycleSize[group] == 0)
        return 0;
    FileVolume *v = stress.volume[group];
    const unsigned long size = stress.cycleSize[group];
    const int perDisk = std::max(1, theRI8->TracksPerDisk());
    const unsigned long base = v->FirstLogicalCluster() + (unsigned long)(track % perDisk) * size;
    unsigned long &counter = stress.counter[track];
    for (unsigned long tries = 0; tries < size; ++tries) {
        unsigned long c = counter % size;
        counter = (c + 1) % size;
        if (!v->IsBadCluster(base + c))
            return base + c;
    }
    return 0;
}

void PlayStream::StressPlaylist(Playlist *entry)
{
    const unsigned long size = (unsigned long)int(MORVA_stressSize);
    entry->MakeSilent(size);
    if (!theRI8)
        return;
    const int perDisk = std::max(1, theRI8->TracksPerDisk());
    if ((track % perDisk) >= int(MORVA_stressTracks))
        return;
    unsigned long c = StressCluster();
    if (c == 0)
        return;
    FileVolume *v = stress.volume[theRI8->Track2Group(track)];
    *entry = Playlist(v->RawAudioCluster(c), 0, size);
}
