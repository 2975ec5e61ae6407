// Controller: logical and physical tracks. Above 48 kHz the audio hardware
// may carry one track of the project (a logical track) on two or four
// adjacent hardware channels (physical tracks); this slice converts masks
// between the two, counts tracks with the link's limit, lays out a link
// master's and its slaves' tracks, and formats the disk configuration text.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/Audio.h"
#include "control/CompactLayout.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kTracks = 48;
// A unit on the multi-unit link carries at most this many physical tracks;
// a master shows its first slave's tracks after them.
constexpr int kLinkTracks = 24;

// The song's rate as stored, 48000 without a song.
long SongRate(const Song *song) { return song ? song->SampleRate() : 48000; }

bool IsLinkMaster() { return theRovazUriz && theRovazUriz->IsMaster(); }

// Appends one group of the compact layout: the physical tracks from `first`
// read with `factor` (2: a track per pair, 4: per quad, any other non-zero
// factor: `count` tracks one by one), each at the next output position o
// while o stays below 48.
void AppendGroup(LogicalChannelMask &out, int &o, PhysicalChannelMask in, int first, int factor, int count)
{
    if (factor == 0)
        return;
    int per = factor == 2 || factor == 4 ? factor : 1;
    int n = per == 1 ? count : kLinkTracks / per;
    if (n > kLinkTracks)
        n = kLinkTracks;
    for (int i = 0; i < n && o < kTracks; ++i, ++o) {
        bool all = true;
        for (int j = 0; j < per; ++j)
            all = all && in.Track(first + i * per + j);
        if (all)
            out.SetTrack(o);
    }
}

}  // namespace

int Controller::PhysicalTracksPerLogicalTrack(int sampleRate) const
{
    if (sampleRate == 0)
        sampleRate = int(SongRate(Song()));
    unsigned long k = theAudio ? theAudio->InterleaveFactor((unsigned long)sampleRate) : 1;
    return k == 2 || k == 4 ? int(k) : 1;
}

PhysicalChannelMask Controller::Logical2PhysicalMask(LogicalChannelMask m) const
{
    int k = PhysicalTracksPerLogicalTrack(0);
    PhysicalChannelMask out;
    for (int i = 0; i < kTracks / k; ++i)
        if (m.Track(i))
            for (int j = 0; j < k; ++j)
                out.SetTrack(i * k + j);
    return out;
}

LogicalChannelMask Controller::Physical2LogicalMask(PhysicalChannelMask m) const
{
    int k = PhysicalTracksPerLogicalTrack(0);
    // One channel a track (the usual case, asked many times a second by
    // the lights): the same 48 bits.
    if (k == 1)
        return LogicalChannelMask(m.Mask(0) & 0xFFFFFF, m.Mask(1) & 0xFFFFFF);
    LogicalChannelMask out;
    for (int i = 0; i < kTracks / k; ++i) {
        bool all = true;
        for (int j = 0; j < k; ++j)
            all = all && m.Track(i * k + j);
        if (all)
            out.SetTrack(i);
    }
    return out;
}

LogicalChannelMask Controller::Physical2LogicalMask(PhysicalChannelMask master, PhysicalChannelMask slaves,
                                                    int masterFactor, int slave1Factor, int slave2Factor,
                                                    int slave3Factor) const
{
    return CompactLogicalMask(master, slaves, masterFactor, NumLogicalTracks(0), slave1Factor, slave2Factor,
                              slave3Factor);
}

LogicalChannelMask CompactLogicalMask(PhysicalChannelMask master, PhysicalChannelMask slaves, int masterFactor,
                                      int masterTracks, int slave1Factor, int slave2Factor, int slave3Factor)
{
    auto slaveTracks = [](int n) { return theRovazUriz ? theRovazUriz->ActiveSlaveNumLogicalTracks(n) : 0; };
    LogicalChannelMask out;
    int o = 0;
    AppendGroup(out, o, master, 0, masterFactor, masterTracks);
    AppendGroup(out, o, master, kLinkTracks, slave1Factor, slaveTracks(1));
    AppendGroup(out, o, slaves, 0, slave2Factor, slaveTracks(2));
    AppendGroup(out, o, slaves, kLinkTracks, slave3Factor, slaveTracks(3));
    return out;
}

int Controller::NumPhysicalTracks() const
{
    int t = theRI8 ? theRI8->NumTracks() : kTracks;
    return rovazUrizFlag && t > kLinkTracks ? kLinkTracks : t;
}

int Controller::NumLogicalTracks(int sampleRate) const
{
    int k = PhysicalTracksPerLogicalTrack(sampleRate);
    int t = NumPhysicalTracks() / k;
    int sdq = SDQFactor();
    if (k == 1 && sdq > 1)
        t /= sdq;
    return t;
}

LogicalChannelMask Controller::LocalValidTracks() const
{
    if (!theRI8)
        return LogicalChannelMask::AllTracks();
    return Physical2LogicalMask(theRI8->InstalledStorageTracksMask());
}

namespace {
// The link master's first slave's tracks merged into a mask of this unit.
PhysicalChannelMask MergeSlaves(PhysicalChannelMask valid)
{
    if (!theRovazUriz)
        return valid;
    PhysicalChannelMask arm, record, monitor, solo, zoomSolo, audible, mute, clip;
    theRovazUriz->UpdateTrackMasks(&arm, &record, &monitor, &solo, &zoomSolo, &audible, &mute, &valid, &clip);
    return valid;
}
}  // namespace

LogicalChannelMask Controller::ValidTracks() const
{
    if (!theRI8)
        return LogicalChannelMask::AllTracks();
    return Physical2LogicalMask(MergeSlaves(theRI8->InstalledStorageTracksMask()));
}

LogicalChannelMask Controller::ValidAudioTracks() const
{
    if (!theRI8)
        return LogicalChannelMask::AllTracks();
    return Physical2LogicalMask(MergeSlaves(theRI8->InstalledAudioTracksMask()));
}

int Controller::RequestedTrackCount() const
{
    if (!theRI8)
        return 0;
    int t = RI8::TrackCount(Physical2LogicalMask(theRI8->InstalledAudioTracksMask()));
    if (rovazUrizFlag && t > kLinkTracks)
        t = kLinkTracks;
    return t > kLinkTracks ? 0 : t;
}

namespace {
// Whether a link master lays its slaves' tracks out compactly: some unit
// takes more than one physical track per logical track.
bool CompactGroupingApplies(const Controller &c)
{
    if (!IsLinkMaster())
        return false;
    int k = c.PhysicalTracksPerLogicalTrack(0);
    if (k > 1 || (k == 1 && c.SDQFactor() > 1))
        return true;
    for (int n = 0; n < 3; ++n)
        if (theRovazUriz->PhysicalToLogicalTrackCount(n) > 1)
            return true;
    return false;
}
}  // namespace

bool Controller::IsCompactGroupingOnAndAllowed() const
{
    return CompactGroupingApplies(*this) && Prefs()->TrkArmGrouping() == 1;
}

bool Controller::IsTrackArmGroupingAllowed(int kind) const
{
    if (kind == 0)
        return IsLinkMaster() && SongRate(song) <= 48000;
    if (kind == 1)
        return CompactGroupingApplies(*this);
    return false;
}

int Controller::PellucorPlusAddZoomLevels() const
{
    if (DisplayMode() != 0 || PhysicalTracksPerLogicalTrack(0) != 1)
        return 0;
    long rate = SongRate(song);
    if (rate > 48000 && rate <= 96000)
        return 1;
    if (rate > 96000 && rate <= 192000)
        return 2;
    return 0;
}

unsigned long Controller::SampleRate() const
{
    long rate = SongRate(song);
    if (rate < 32000 || rate > 192000)
        rate = 48000;
    // The factor of the rate used: a song rate out of range runs at 48 kHz,
    // one channel a track, not at that rate's factor.
    return (unsigned long)rate / (unsigned long)PhysicalTracksPerLogicalTrack(int(rate));
}

err::Code Controller::DiskConfigInfo(char *text, int *percentUsed, int saveVolume) const
{
    if (!text)
        return err::NoError;
    FileVolume *volume = nullptr;
    int single = Prefs()->SingleDiskConfigID();
    if (theRI8) {
        if (single < 0 || saveVolume) {
            volume = theRI8->SaveVolume();
            if (volume == theRI8->OpSysVolume())
                volume = nullptr;
        } else {
            volume = theRI8->Volume(single);
        }
    }
    if (!volume || !volume->IsMounted()) {
        std::snprintf(text, kDiskConfigTextSize, "None (Invalid)");
        return err::NoError;
    }
    char mirror[16] = "";
    if (FileSystem::MirrorActive()) {
        FileVolume *other = theRI8->Volume(Prefs()->DualDiskMirrorID() & 0x7f);
        std::snprintf(mirror, sizeof mirror, "/%.8s", other ? other->DriveLabel() : "??");
    }
    long long capacity = volume->Capacity();
    char size[32];
    std::snprintf(size, sizeof size, " (%lldGB)", capacity / 1000000000LL);
    int clusterK = int(volume->BytesPerCluster() / 1024);
    char cluster[24] = "";
    if (clusterK != 0 && clusterK != 96)
        std::snprintf(cluster, sizeof cluster, " (%dk)", clusterK);
    std::snprintf(text, kDiskConfigTextSize, "%.8s%.15s%.31s%.23s", volume->DriveLabel(), mirror, size, cluster);
    if (percentUsed) {
        long long freeBytes = (long long)theRI8->DiskFree(0) * 1024;
        *percentUsed = capacity ? int(100 - freeBytes * 100 / capacity) : 0;
    }
    return err::NoError;
}
