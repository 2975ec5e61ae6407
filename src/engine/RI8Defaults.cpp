// RI8: the virtual operations whose base bodies are fixed answers (no
// effect, a zero result or a fixed value). The hardware engine overrides
// them; without it they let the engine be built and commanded.
#include "engine/RI8.h"

#include "rtx/RTXDebug.h"

unsigned long RI8::CounterHeadroom() const { return 0; }
unsigned long RI8::VolumeSeconds(int) const { return 0; }
int RI8::LoadSystem(const char *, FileImage *, int, int) { return 0; }
int RI8::InitDisk(int, int, int, int, int, int, char *) { return 0; }
int RI8::InitArchiveDisk(int, int, int) { return 0; }
int RI8::ClearMarks() { return 0; }
int RI8::MarkRegion(Region *, int, int, ClusterMap *) { return 0; }
int RI8::MapSharedFiles(FileMap *) { return 0; }
void RI8::ShareRegion(Region *, FileMap *) {}
ClusterID RI8::Logical(ClusterID cluster) const { return cluster; }
void RI8::SetFileParameters(int, int) {}
int RI8::GetBestVolume(int) { return -1; }
int RI8::GetBestVolume(int, unsigned long) { return -1; }

AudioFile *RI8::GetNewFile(FileID *fid, int, unsigned long, int, int)
{
    if (fid)
        *fid = FileID(0ul);
    return nullptr;
}

AudioFile *RI8::GetNewVolumeFile(int, FileID *fid, int, unsigned long, int, int, SampleNumber)
{
    if (fid)
        *fid = FileID(0ul);
    return nullptr;
}

AudioFile *RI8::GetFile(FileID) { return nullptr; }
int RI8::UpdateFileInfo(AudioFile *, unsigned long, unsigned long, SampleNumber, int, int, int, int) { return 0; }
int RI8::DeleteFile(FileID, int) { return 0; }
int RI8::UpdateDiskFull(int) { return 0; }
int RI8::ConvertAll(FileMap *) { return 0; }
Directory *RI8::AnAudioDir() const { return nullptr; }
Directory *RI8::ProjectDir(int) const { return nullptr; }
Directory *RI8::BackupDir(int) const { return nullptr; }
Directory *RI8::RestoreDir(int) const { return nullptr; }
Directory *RI8::RecoveryDir(int) const { return nullptr; }
int RI8::CleanupProjects() { return 0; }
int RI8::SwitchVolume(int, int) { return 0; }
int RI8::GetDirection() { return 1; }
int RI8::ForceDirection(int) { return 0; }
int RI8::AreVolumesDirty() const { return 0; }
int RI8::MakeDirtyVolumes() { return 0; }
int RI8::UpdateVolumes() { return 0; }
int RI8::CheckVolumes() { return 0; }
SampleNumber RI8::RecStreamInSample(int) const { return SampleNumber(0); }
int RI8::Volumes() { return 0; }
unsigned long RI8::BlockCount() const { return 0; }
int RI8::ResetVolume(int) { return 0; }
int RI8::GetHardwareSample(SampleNumber *, unsigned long *, long long *, int) { return 0; }
int RI8::SetDirection(int) { return 0; }
int RI8::SetJogDirection(int) { return 0; }
int RI8::GainChange(int, ::RegionList *, ::RegionList *, double, double) { return 0; }
int RI8::MakeBackupClusterList(CDList<CWaveClusterData> &, int, int) { return 0; }
int RI8::BackupWaveClusterData(CDList<CWaveClusterData> &, int, int) { return 0; }
int RI8::RestoreWaveClusterData(unsigned int, int, FileVolume *, FileMap *) { return 0; }
int RI8::CreateWaveClusterData(unsigned int, int, LongOpBlock *) { return 0; }
int RI8::CreateLastClusterWaveData(unsigned int, int, LongOpBlock *) { return 0; }
int RI8::WriteWaveClusterData(int) { return 0; }
int RI8::OpenRecordStreams() { return 0; }
int RI8::MakeWaves(LongOpBlock *, int) { return 0; }
void RI8::TimerThread() {}

int RI8::ReadCounter(unsigned long *counter)
{
    if (counter)
        *counter = 0;
    return 0;
}

int RI8::ReadLastCounter(unsigned long *counter)
{
    if (counter)
        *counter = 0;
    return 0;
}

int RI8::ReadSyncTime(unsigned long *counter, SampleNumber *sample)
{
    if (counter)
        *counter = 0;
    if (sample)
        *sample = SampleNumber(0);
    return 0;
}

int RI8::IsMultiProcessorUnaligned() { return 0; }
void RI8::ShowDebugStatus() {}
int RI8::GetFrameBoundary(int, unsigned long *, SampleNumber, unsigned long, unsigned long, int) { return 0; }
long long RI8::SaveStateMicroSecs() const { return 2000000; }
long long RI8::FixedCueMicroSecs() const { return 1000000; }
long RI8::CurrentVelocity() { return 0; }
int RI8::Slip(PhysicalChannelMask, int) { return 0; }
PhysicalChannelMask RI8::CheckSlip(PhysicalChannelMask, int, int *, int *) { return PhysicalChannelMask(); }
int RI8::Reload(PhysicalChannelMask) { return 0; }
int RI8::SyncJog(int, int, unsigned long) { return 0; }
int RI8::AbortSyncJog(unsigned long) { return 0; }

int RI8::SetXfadeTime(unsigned long play, unsigned long recStart, unsigned long recStop)
{
    Printf("SetXfadeTime: Play = %d ms, RecStart = %d, RecStop = %d\n", int(play), int(recStart), int(recStop));
    return 0;
}

int RI8::SetIORouting() { return 0; }

int RI8::SetVerifyFlag(int flag)
{
    Printf("SetVerifyFlag = %d\n", flag);
    return 0;
}

int RI8::EraseAll()
{
    Printf("EraseAll\n");
    return 0;
}

int RI8::ReclaimSpace()
{
    Printf("ReclaimSpace\n");
    return 0;
}

int RI8::MakePortable()
{
    Printf("MakePortable\n");
    return 0;
}

SampleNumber RI8::GetThresholdSample(int) { return SampleNumber(0); }
int RI8::SetThresholdLevel(unsigned long) { return 0; }
void RI8::SetSyncMarkTriggerMode(int) {}
int RI8::PauseAndWait(SampleNumber) { return 0; }
int RI8::SendMoreClusters(int, const ClusterID *, int) { return 0; }
int RI8::SendMorePlaylists(int, const Playlist *, int) { return 0; }
int RI8::CuePlayStream(int, unsigned char, unsigned long) { return 0; }
int RI8::SlipPlayStream(int, SampleNumber) { return 0; }
int RI8::SeamlessCycle(SampleNumber, SampleNumber) { return 0; }
int RI8::MungeClusters(const MungeOp *, int, int) { return 0; }
void RI8::SetChannelsPerDisk() {}
int RI8::IsMountedAudioVolume(int) const { return 0; }
Synchronize *RI8::NewSynch() { return nullptr; }
void RI8::SetSMPTEOut(SampleNumber) {}
