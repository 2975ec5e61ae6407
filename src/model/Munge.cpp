// The crossfade render queue (see Munge.h).
#include "model/Munge.h"

#include "rtx/ErrorCodes.h"

void MungeQueue::InitMunge() {}
void MungeQueue::ResetNewFiles() {}
FileMap *MungeQueue::NewFilesMap() { return nullptr; }
int MungeQueue::FlushMunge() { return err::NotSupported; }
int MungeQueue::PerformMunge() { return err::NotSupported; }
int MungeQueue::BulkMunge(unsigned int) { return err::NotSupported; }
int MungeQueue::MungeOut(AudioFile *, unsigned long, const Playlist *, SampleNumber, AudioFile *, unsigned long,
                         const Playlist *, unsigned long, SampleNumber, SampleNumber, SampleNumber, SampleNumber,
                         unsigned long, SampleNumber, SampleNumber, SampleNumber, unsigned long)
{
    return err::NotSupported;
}
int MungeQueue::MungeIn(AudioFile *, unsigned long, const Playlist *, SampleNumber, AudioFile *, unsigned long,
                        const Playlist *, unsigned long, SampleNumber, SampleNumber, SampleNumber, SampleNumber,
                        unsigned long, SampleNumber, SampleNumber, SampleNumber, unsigned long)
{
    return err::NotSupported;
}
int MungeQueue::MungeSilence(AudioFile *, unsigned long, const Playlist *, SampleNumber) { return err::NotSupported; }
long MungeQueue::MungeSpaceRequired(int, FileVolume *, SampleNumber) { return 0; }
int MungeQueue::ForceCreateFile() { return 1; }
int MungeQueue::ForceCreateFile(int on) { return on; }
int MungeQueue::HandleWaveClusters() { return 1; }
int MungeQueue::HandleWaveClusters(int on) { return on; }
unsigned int MungeQueue::PendingMunges() { return 0; }
const MungeOp *MungeQueue::PendingMunge(unsigned int) { return nullptr; }

MungeOp *M_FindMunge(ClusterID, const Playlist *, SampleNumber, int *result)
{
    if (result)
        *result = err::NotSupported;
    return nullptr;
}

Munge *M_FindBlock(ClusterID, const Playlist *, SampleNumber, ClusterID, const Playlist *, SampleNumber, SampleNumber,
                   int *result)
{
    if (result)
        *result = err::NotSupported;
    return nullptr;
}
