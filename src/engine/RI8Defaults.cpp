// RI8: the virtual operations whose base bodies are fixed answers (no
// effect, a zero result or a fixed value). The hardware engine overrides
// them; without it they let the engine be built and commanded.
#include "engine/RI8.h"

#include "rtx/RTXDebug.h"

// Answers the engine's calls with constants so that a caller runs through to the end with no
// hardware behind it. Status methods report NoError, object lookups give null, volume choices give
// -1, and sizes and counters read 0. Outputs are treated in two ways: the counter reads and the
// file creators write zeros through non-null pointers, while GetHardwareSample, GetFrameBoundary
// and CheckSlip leave their targets as the caller set them. No member is read or written here, so
// a value given to a setter does not show in a later getter, and the calls need no order.
unsigned long RI8::CounterHeadroom() const { return 0; }
unsigned long RI8::VolumeSeconds(int) const { return 0; }
err::Code RI8::LoadSystem(const char *, FileImage *, int, int) { return err::NoError; }
err::Code RI8::InitDisk(const DiskSetup &) { return err::NoError; }
err::Code RI8::InitArchiveDisk(int, int, int) { return err::NoError; }
err::Code RI8::ClearMarks() { return err::NoError; }
err::Code RI8::MarkRegion(Region *, int, int, ClusterMap *) { return err::NoError; }
err::Code RI8::MapSharedFiles(FileMap *) { return err::NoError; }
void RI8::ShareRegion(Region *, FileMap *) {}
// With no cluster mapping in the base, a cluster is its own logical number: cluster 7 comes back
// as 7.
ClusterID RI8::Logical(ClusterID cluster) const { return cluster; }
void RI8::SetFileParameters(int, int) {}
// Means no volume. Zero would not do, since Volume() accepts ids from 0 up.
int RI8::GetBestVolume(int) { return -1; }
int RI8::GetBestVolume(int, unsigned long) { return -1; }

AudioFile *RI8::GetNewFile(FileID *fid, int, unsigned long, int, int)
{
    // The id is zeroed along with the null result, so the caller's variable does not keep an older
    // file's id. A null pointer is allowed.
    if (fid)
        *fid = FileID(0ul);
    return nullptr;
}

AudioFile *RI8::GetNewVolumeFile(const NewFileRequest &request)
{
    // The request is const, but the id it points to belongs to the caller and is still written.
    if (request.fid)
        *request.fid = FileID(0ul);
    return nullptr;
}

AudioFile *RI8::GetFile(FileID) { return nullptr; }
err::Code RI8::UpdateFileInfo(AudioFile *, const FileInfo &) { return err::NoError; }
err::Code RI8::DeleteFile(FileID, int) { return err::NoError; }
err::Code RI8::UpdateDiskFull(int) { return err::NoError; }
err::Code RI8::ConvertAll(FileMap *) { return err::NoError; }
Directory *RI8::AnAudioDir() const { return nullptr; }
Directory *RI8::ProjectDir(int) const { return nullptr; }
Directory *RI8::BackupDir(int) const { return nullptr; }
Directory *RI8::RestoreDir(int) const { return nullptr; }
Directory *RI8::RecoveryDir(int) const { return nullptr; }
err::Code RI8::CleanupProjects() { return err::NoError; }
err::Code RI8::SwitchVolume(int, int) { return err::NoError; }
// Forward: StartSMPTEOut compares this with 1 and takes other values as reverse. SetDirection and
// ForceDirection do not change the answer here.
int RI8::GetDirection() { return 1; }
err::Code RI8::ForceDirection(int) { return err::NoError; }
int RI8::AreVolumesDirty() const { return 0; }
err::Code RI8::MakeDirtyVolumes() { return err::NoError; }
err::Code RI8::UpdateVolumes() { return err::NoError; }
err::Code RI8::CheckVolumes() { return err::NoError; }
SampleNumber RI8::RecStreamInSample(int) const { return SampleNumber(0); }
int RI8::Volumes() { return 0; }
unsigned long RI8::BlockCount() const { return 0; }
err::Code RI8::ResetVolume(int) { return err::NoError; }
// NoError here does not mean that the outputs were filled, so a caller that reads them must give
// them values first.
err::Code RI8::GetHardwareSample(SampleNumber *, unsigned long *, long long *, int) { return err::NoError; }
err::Code RI8::SetDirection(int) { return err::NoError; }
err::Code RI8::SetJogDirection(int) { return err::NoError; }
err::Code RI8::GainChange(int, ::RegionList *, ::RegionList *, double, double) { return err::NoError; }
err::Code RI8::MakeBackupClusterList(CDList<CWaveClusterData> &, int, int) { return err::NoError; }
err::Code RI8::BackupWaveClusterData(CDList<CWaveClusterData> &, int, int) { return err::NoError; }
err::Code RI8::RestoreWaveClusterData(unsigned int, int, FileVolume *, FileMap *) { return err::NoError; }
err::Code RI8::CreateWaveClusterData(unsigned int, int, LongOpBlock *) { return err::NoError; }
err::Code RI8::CreateLastClusterWaveData(unsigned int, int, LongOpBlock *) { return err::NoError; }
err::Code RI8::WriteWaveClusterData(int) { return err::NoError; }
int RI8::OpenRecordStreams() { return 0; }

bool RI8::IsRecordingInto(FileID) { return false; }
err::Code RI8::MakeWaves(LongOpBlock *, int) { return err::NoError; }
void RI8::TimerThread() {}

err::Code RI8::ReadCounter(unsigned long *counter)
{
    // A defined zero goes out with the success code, so a caller that checks just the code does
    // not go on to use an unset variable.
    if (counter)
        *counter = 0;
    return err::NoError;
}

err::Code RI8::ReadLastCounter(unsigned long *counter)
{
    if (counter)
        *counter = 0;
    return err::NoError;
}

err::Code RI8::ReadSyncTime(unsigned long *counter, SampleNumber *sample)
{
    if (counter)
        *counter = 0;
    // This is a raw 0, not the start of the timeline, which is ZeroBias(), as in
    // GetBiphaseCounter.
    if (sample)
        *sample = SampleNumber(0);
    return err::NoError;
}

int RI8::IsMultiProcessorUnaligned() { return 0; }
void RI8::ShowDebugStatus() {}
err::Code RI8::GetFrameBoundary(const FrameBoundaryRequest &, unsigned long *) { return err::NoError; }
// Two seconds, against one second for the fixed cue below; at 48000 samples per second these are
// 96000 and 48000 samples.
long long RI8::SaveStateMicroSecs() const { return 2000000; }
long long RI8::FixedCueMicroSecs() const { return 1000000; }
long RI8::CurrentVelocity() { return 0; }
err::Code RI8::Slip(PhysicalChannelMask, int) { return err::NoError; }
PhysicalChannelMask RI8::CheckSlip(PhysicalChannelMask, int, int *, int *) { return PhysicalChannelMask(); }
err::Code RI8::Reload(PhysicalChannelMask) { return err::NoError; }
err::Code RI8::SyncJog(int, int, unsigned long) { return err::NoError; }
err::Code RI8::AbortSyncJog(unsigned long) { return err::NoError; }

err::Code RI8::SetXfadeTime(unsigned long play, unsigned long recStart, unsigned long recStop)
{
    // The casts are needed because %d takes an int and the arguments are unsigned long.
    // ApplyPlaybackTracks calls this on entering and leaving live record, so the line also traces
    // those changes.
    Printf("SetXfadeTime: Play = %d ms, RecStart = %d, RecStop = %d\n", int(play), int(recStart), int(recStop));
    return err::NoError;
}

err::Code RI8::SetIORouting() { return err::NoError; }

err::Code RI8::SetVerifyFlag(int flag)
{
    Printf("SetVerifyFlag = %d\n", flag);
    return err::NoError;
}

err::Code RI8::EraseAll()
{
    Printf("EraseAll\n");
    return err::NoError;
}

err::Code RI8::ReclaimSpace()
{
    Printf("ReclaimSpace\n");
    return err::NoError;
}

err::Code RI8::MakePortable()
{
    Printf("MakePortable\n");
    return err::NoError;
}

SampleNumber RI8::GetThresholdSample(int) { return SampleNumber(0); }
err::Code RI8::SetThresholdLevel(unsigned long) { return err::NoError; }
void RI8::SetSyncMarkTriggerMode(int) {}
err::Code RI8::PauseAndWait(SampleNumber) { return err::NoError; }
err::Code RI8::SendMoreClusters(int, const ClusterID *, int) { return err::NoError; }
err::Code RI8::SendMorePlaylists(int, const Playlist *, int) { return err::NoError; }
err::Code RI8::CuePlayStream(int, unsigned char, unsigned long) { return err::NoError; }
err::Code RI8::SlipPlayStream(int, SampleNumber) { return err::NoError; }
err::Code RI8::SeamlessCycle(SampleNumber, SampleNumber) { return err::NoError; }
err::Code RI8::MungeClusters(const MungeOp *, int, int) { return err::NoError; }
// ApplyPlaybackTracks calls this last, so an override finds the track count, the live mode and the
// playback mask already updated.
void RI8::SetChannelsPerDisk() {}
int RI8::IsMountedAudioVolume(int) const { return 0; }
Synchronize *RI8::NewSynch() { return nullptr; }
// An override must take more than plain positions: StartSMPTEOut passes a biased start sample,
// while StopSMPTEOut passes -2 or SampleNumber::Immediate().
void RI8::SetSMPTEOut(SampleNumber) {}
