// FileSystem: the tape commands the tape transfers of native folders use,
// passed to the device behind a volume id.
#include "file/FileSystem.h"
#include "file/FileVolume.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"

namespace {
SDevice *TapeOf(const FileSystem *fs, int id)
{
    FileVolume *v = fs->Volume(id);
    return v ? v->Device() : nullptr;
}
}  // namespace

int FileSystem::SkipBlocks(int id, int count)
{
    SDevice *d = TapeOf(this, id);
    return d ? d->SkipBlocks(count) : err::NoSCSIDevice;
}

int FileSystem::GetTapePosition(int id, unsigned char *partition, unsigned long *block, int *eop)
{
    SDevice *d = TapeOf(this, id);
    return d ? d->GetTapePosition(partition, block, eop) : err::NoSCSIDevice;
}

int FileSystem::ReadTapeBuffer(int id, unsigned char *buffer, unsigned long size)
{
    SDevice *d = TapeOf(this, id);
    return d ? d->ReadTapeBuffer(buffer, size) : err::NoSCSIDevice;
}

int FileSystem::WriteTapeBuffer(int id, const unsigned char *buffer, unsigned long size)
{
    SDevice *d = TapeOf(this, id);
    return d ? d->WriteTapeBuffer(buffer, size) : err::NoSCSIDevice;
}
