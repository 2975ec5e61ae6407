// RealRI8B: audio files on group 0's current volume: room for a new file,
// making, opening, deleting and sharing files by identifier, their
// broadcast-wave header, raw-to-table cluster numbers and the sample size
// the file layer and the card use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "model/FileMap.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

bool (*restoringFiles)() = nullptr;

// A new file may use the reserve while the archiver restores files or the
// controller punches out: both must finish what they started.
bool MayUseReserve()
{
    if (restoringFiles && restoringFiles())
        return true;
    const EngineContext *view = EngineContext::Current();
    return view && view->IsPunchingOut();
}

int CurrentProject()
{
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    return prefs ? prefs->CurProject() : 0;
}

// The broadcast-wave time reference of a timeline position: samples since
// the project's zero; 0 for an invalid position and for one before zero,
// which the header's unsigned count cannot hold.
unsigned long long TimeReference(SampleNumber start)
{
    if (start.IsInvalid())
        return 0;
    long long samples = start.Unbias().Sample();
    return samples > 0 ? (unsigned long long)samples : 0;
}

// The identifier held in an audio file's 8-character name; 0 when the name
// is not hexadecimal.
unsigned long NameToID(const DirEntry *e)
{
    char name[9] = {};
    std::memcpy(name, e->Name(), 8);
    char *end = nullptr;
    unsigned long id = std::strtoul(name, &end, 16);
    return end && end != name ? id : 0;
}

}  // namespace

void RealRI8B::RestoringFilesSource(bool (*query)()) { restoringFiles = query; }

void RealRI8B::Description(char *buffer, int project, int track, SampleNumber start)
{
    std::memset(buffer, 0, BwavHeaderInfo::kDescriptionSize);
    if (const EngineContext *view = EngineContext::Current())
        view->BWAVDescription(buffer, BwavHeaderInfo::kDescriptionSize, project, track, start);
}

int RealRI8B::GetBestVolume(int group) { return GetBestVolume(group, 0); }

int RealRI8B::GetBestVolume(int group, unsigned long bytes)
{
    if (!ValidGroup(group))
        return -1;
    int v = groups[group].currentVolume;
    FileVolume *volume = Volume(v);
    if (!volume || !AudioDir(v))
        return v;
    unsigned long c = volume->BytesPerAudioCluster();
    if (c == 0)
        return -1;
    unsigned long long clusters = ((unsigned long long)bytes + c - 1) / c;
    unsigned long long reserve = MayUseReserve() ? 0 : ReservedDiskSpace(volume);
    unsigned long long needed = clusters * (c / 1024) + reserve;
    return volume->FreeKBytes(1) <= needed ? -1 : v;
}

AudioFile *RealRI8B::GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample)
{
    int group = Track2Group(track);
    int v = ValidGroup(group) ? groups[group].currentVolume.Load() : -1;
    if (bytes != 0) {
        v = GetBestVolume(group, bytes);
        if (v < 0) {
            Printf("No space in group %c for %08lxH bytes\n", char('A' + (ValidGroup(group) ? group : 0)), bytes);
            return nullptr;
        }
    }
    return GetNewVolumeFile({.volume = v,
                             .fid = fid,
                             .track = track,
                             .bytes = bytes,
                             .rate = rate,
                             .bytesPerSample = bytesPerSample,
                             .start = SampleNumber(0)});
}

AudioFile *RealRI8B::GetNewVolumeFile(const NewFileRequest &request)
{
    const int v = request.volume, track = request.track;
    FileID *fid = request.fid;
    const unsigned long bytes = request.bytes;
    int rate = request.rate, bytesPerSample = request.bytesPerSample;
    const SampleNumber start = request.start;
    if (fid)
        *fid = FileID(0ul);
    FileVolume *volume = Volume(v);
    Directory *dir = AudioDir(v);
    if (!volume || !dir)
        return nullptr;
    DirEntry *e = dir->CreateEntry("00000000.SND", 0);
    if (!e) {
        Printf("CAN'T CREATE EMPTY FILE\n");
        return nullptr;
    }
    int index = dir->EntryIndex(e);
    FileID id;
    id.FileNum((unsigned long)index);
    char name[16];
    dir->Pattern(e, id.FileName(name, sizeof name));
    if (fid)
        *fid = id;
    RTX_ASSERT(e == dir->Entry(index));

    auto *file = new AudioFile(volume, dir, e);
    char description[BwavHeaderInfo::kDescriptionSize];
    Description(description, CurrentProject(), track, start);
    const EngineContext *view = EngineContext::Current();
    if (rate == 0)
        rate = view ? int(view->SampleRate()) : 48000;
    if (bytesPerSample == 0)
        bytesPerSample = view ? view->AudioBytesPerSample() : (AudioFormat() == 2 ? 3 : 2);
    file->CreateBWAVHeader((unsigned long)index, rate, bytesPerSample, TimeReference(start), 0, bytes, track, 0,
                           description);
    return file;
}

AudioFile *RealRI8B::GetFile(FileID fid)
{
    FileVolume *volume = nullptr;
    Directory *dir = nullptr;
    if (!CurrentAudioDir(&volume, &dir))
        return nullptr;
    DirEntry *e = GetEntry(dir, int(fid.FileNum()));
    if (!e) {
        if (MORVA_superDebugFlag)
            Printf("GetFile: INVALID FILE=%08lxH\n", fid.ID());
        return nullptr;
    }
    return new AudioFile(volume, dir, e);
}

err::Code RealRI8B::UpdateFileInfo(AudioFile *file, const FileInfo &info)
{
    if (!file || !file->Volume() || !file->Volume()->IsNativeBWAV())
        return err::NoError;
    char description[BwavHeaderInfo::kDescriptionSize];
    Description(description, info.project ? info.project : CurrentProject(), info.track, info.start);
    if (info.flattened == 0 && theController)
        theController->FlattenedProjDirty(1);
    // The time reference is where the file's frame 0 lies: a region that
    // starts inside the file (a take punched in off the cluster grid) has
    // the audio before it in the data chunk, so a reader that places the
    // file by its time reference finds the region at its own position.
    const EngineContext *view = EngineContext::Current();
    const long long bytesPerSample = view ? view->AudioBytesPerSample() : (long long)FileSystem::ByteRatio();
    SampleNumber frameZero = info.start;
    if (!frameZero.IsInvalid())
        frameZero -= (long long)info.offset / std::max(1LL, bytesPerSample);
    file->UpdateBWAVHeader(TimeReference(frameZero), info.offset, info.offset + info.length, info.track,
                           info.originatorKind, description, info.flattened);
    return err::NoError;
}

err::Code RealRI8B::DeleteFile(FileID fid, int quiet)
{
    FileVolume *volume = nullptr;
    Directory *dir = nullptr;
    if (!CurrentAudioDir(&volume, &dir))
        return err::NoVolume;
    unsigned long n = fid.FileNum();
    if (DirEntry *e = GetEntry(dir, int(n)))
        return dir->RemoveEntry(e, 1);
    if (!quiet || n >= (unsigned long)dir->EntryCount())
        Printf("Can't delete %08lx.SND\n", fid.ID());
    return err::NoError;
}

void RealRI8B::ShareRegion(Region *region, FileMap *map)
{
    if (!region || region->File().IsLib())
        return;
    FileVolume *volume = nullptr;
    Directory *dir = nullptr;
    if (!CurrentAudioDir(&volume, &dir))
        return;
    DirEntry *e = GetEntry(dir, int(region->File().FileNum()));
    if (!e)
        return;
    FileID old = region->File();
    FileID shared = old;
    shared.LibBit(1);
    region->File(shared);
    if (FileID(NameToID(e)).IsLib())
        return;
    Printf("ShareRegion: %08lx.SND -> %08lx.SND\n", old.ID(), shared.ID());
    char name[16];
    std::snprintf(name, sizeof name, "%08lx", shared.ID() & 0x00FFFFFFul);
    dir->NameEntry(e, name);
    if (map)
        map->Add(old.ID(), shared.ID());
}

ClusterID RealRI8B::Logical(ClusterID cluster) const
{
    unsigned long logical = saveVolume ? saveVolume->LogicalCluster(cluster.RawCluster()) : 0;
    return ClusterID(cluster.DiskID(), logical);
}

void RealRI8B::SetFileParameters(int useArgument, int format)
{
    if (!useArgument) {
        const EngineContext *view = EngineContext::Current();
        const Song *song = view ? view->Song() : nullptr;
        format = song ? song->AudioFormat() : AudioFormat();
    }
    PrintError(UseSampleSize(format == 2 ? 24 : 16), "Audio SampleSize");
}
