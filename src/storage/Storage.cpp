#include "storage/Storage.h"

#include "audio/CardCount.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "storage/StorageSCSI.h"

Storage *theStorage = nullptr;
int Storage::firstHostDevice = 0;

Storage *Storage::Create(int mode)
{
    if (!theStorage)
        new Storage(mode);
    return theStorage;
}

Storage::Storage(int requested) : mode(requested)
{
    bool hostBus = RTXDriver::PathExists("/dev/bus/scsi/0") != 0;
    if (hostBus)
        Printf("Storage: SCSI Bus found\n");
    // The card driver comes with its own work; until then a card counts as
    // found by the card count alone. The host drives the disks (dnaCon).
    bool cardFound = cardCount.load() > 0;
    if (cardFound)
        Printf("Storage: Pellucor found\n");
    if (mode == Automatic)
        mode = cardFound && !hostBus ? CardDrivesDisks : hostBus ? HostDrivesDisks : Automatic;
    firstHostDevice = 0;
    if (mode == CardDrivesDisks) {
        firstHostDevice = 10;
        Printf("Storage: Using Pellucor for SCSI devices (0-%d)\n", 10);
        // The card's own disk interface answers here once it exists.
        for (int id = 0; id < firstHostDevice; ++id)
            devices[id] = std::make_unique<StorageDevice>(id);
    }
    for (int id = firstHostDevice; id < kNumDevices; ++id)
        devices[id] = std::make_unique<StorageSCSI>(id, 1);
    theStorage = this;
}

Storage::~Storage()
{
    if (theStorage == this)
        theStorage = nullptr;
}

int Storage::Initialize()
{
    for (auto &d : devices)
        d->Initialize(nullptr);
    return initStatus;
}

int Storage::InitializeID(int id, const char *path)
{
    return ValidID(id) ? devices[id]->Initialize(path) : err::NoSCSIDevice;
}

void Storage::Shutdown()
{
    for (auto &d : devices)
        d->Shutdown();
}

void Storage::Dump(unsigned long flags)
{
    if (!(flags & 1))
        return;
    Printf("SCSI ID   Sector Size     Cluster Size     Allow Tags   \n");
    Printf("=======  ==============  ==============  ============== \n");
    for (auto &d : devices)
        d->Dump(flags);
}

StorageDevice *Storage::Device(int id) const { return ValidID(id) ? devices[id].get() : nullptr; }

int Storage::DriverID(int id) const { return ValidID(id) ? devices[id]->DriverID() : -1; }

int Storage::DoSCSI(unsigned char id, unsigned char *cdb, unsigned long length, unsigned char *data,
                    unsigned char *sense, int timeout, int option)
{
    return ValidID(id) ? devices[id]->DoSCSI(id, cdb, length, data, sense, timeout, option) : err::NoSCSIDevice;
}

int Storage::ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                         unsigned char *sense, unsigned short sectorSize, int timeout)
{
    return ValidID(id) ? devices[id]->ReadSectors(id, lba, count, data, sense, sectorSize, timeout)
                       : err::NoSCSIDevice;
}

int Storage::WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                          unsigned char *sense, unsigned short sectorSize, int timeout)
{
    return ValidID(id) ? devices[id]->WriteSectors(id, lba, count, data, sense, sectorSize, timeout)
                       : err::NoSCSIDevice;
}

int Storage::BackupClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                            unsigned char *sense, int timeout)
{
    return ValidID(id) ? devices[id]->BackupClusters(id, clusters, count, done, sense, timeout) : err::NoSCSIDevice;
}

int Storage::RestoreClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                             unsigned char *sense, int timeout)
{
    return ValidID(id) ? devices[id]->RestoreClusters(id, clusters, count, done, sense, timeout)
                       : err::NoSCSIDevice;
}

int Storage::SetSectorSize(int id, unsigned long size, int allowTags)
{
    return ValidID(id) ? devices[id]->SetSectorSize(id, size, allowTags) : err::NoSCSIDevice;
}

int Storage::SetClusterSize(int id, int spc, int first, int mega)
{
    return ValidID(id) ? devices[id]->SetClusterSize(id, spc, first, mega) : err::NoSCSIDevice;
}

void Storage::SetByteRatio(int ratio)
{
    byteRatio = ratio;
    for (auto &d : devices)
        d->SetByteRatio(ratio);
}

int Storage::SetRecordMirror(int source, int dest)
{
    if (!ValidID(source))
        return err::NoSCSIDevice;
    StorageDevice *destDevice = ValidID(dest) ? devices[dest].get() : nullptr;
    return devices[source]->SetRecordMirror(source, dest, destDevice);
}

int Storage::ResetSCSITransfers(int id) { return devices[0]->ResetSCSITransfers(id); }
int Storage::ResetSCSIQueue() { return devices[0]->ResetSCSIQueue(); }
int Storage::ResetSCSIBus() { return devices[0]->ResetSCSIBus(); }
int Storage::GetSense(unsigned char *sense) { return devices[0]->GetSense(sense); }
int Storage::CanMirrorDisks() const { return devices[0]->CanMirrorDisks(); }
