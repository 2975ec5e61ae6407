/*
 * Builds the table of storage devices and the track and track-group buffers for streaming, then
 * passes disk requests on to a device in that table. The constructor fills every slot and
 * SetDevice refuses a null, so the forwarding methods check only the range of an id before they
 * use it. Copying and zeroing go further: when a device answers err::NotSupported, they do the
 * work through a buffer in host memory. Shutdown and the destructor both end the storage thread
 * before the devices and the card driver go.
 */
#include "storage/Storage.h"
#include "storage/StoragePellucor.h"

#include <vector>

#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"
#include "storage/StorageSCSI.h"

Storage *theStorage = nullptr;
int Storage::firstHostDevice = 0;
int Storage::tracksPerGroup = 8;
int Storage::channelsPerDisk = 8;

Storage *Storage::Create(int mode)
{
    // The constructor puts the object in theStorage itself, so the result of new is not kept. Once
    // an object exists, the mode passed here is ignored.
    if (!theStorage)
        new Storage(mode);
    return theStorage;
}

// The order matters at both ends: the buffers exist before anything can stream, and the object is
// announced through theStorage and Install only when every device slot is filled.
Storage::Storage(int requested) : mode(requested)
{
    MakeStreamingState();
    bool hostBus = RTXDriver::PathExists("/dev/bus/scsi/0") != 0;
    if (hostBus)
        Printf("Storage: SCSI Bus found\n");
    bool cardFound = false;
    // madeTovel marks a driver made here, which the destructor may then delete. With a driver
    // already in place it stays null, and the card count decides whether a card was found.
    if (!theTovel) {
        if ((madeTovel = Tovel::Create(dnaCon))) {
            initStatus = theTovel->Initialize(0);
            cardFound = initStatus == 0;
        }
    } else {
        cardFound = cardCount > 0;
    }
    if (cardFound)
        Printf("Storage: Pellucor found\n");
    if (mode == Automatic)
        mode = ResolveMode(cardFound, hostBus);
    // Ids below firstHostDevice belong to the card, the rest to the host: 0 to 9 and 10 to 35 when
    // the card drives the disks, otherwise all 36 to the host.
    firstHostDevice = 0;
    if (mode == CardDrivesDisks) {
        firstHostDevice = 10;
        Printf("Storage: Using Pellucor for SCSI devices (0-%d)\n", 10);
        for (int id = 0; id < firstHostDevice; ++id)
            devices[id] = std::make_unique<StoragePellucor>(id);
    }
    for (int id = firstHostDevice; id < kNumDevices; ++id)
        devices[id] = std::make_unique<StorageSCSI>(id, 1);
    theStorage = this;
    AudioStreams::Install(this);
}

void Storage::MakeStreamingState()
{
    for (auto &list : freeClusterLists)
        list = std::make_unique<PlaylistDBuf>(ClusterID::NumFreeClusters());
    for (int t = 0; t < kNumTracks; ++t) {
        trackPlaylists[t] = std::make_unique<PlaylistDBuf>(Playlist::NumPlaylists());
        trackBuffers[t] = std::make_unique<AudioBuffer>(kTrackBuffers, kTrackBufferBytes);
    }
    TopUpSilenceBlocks();
}

// The card drives the disks only when it can: the audio-only driver that
// host streaming makes would answer every disk request with a silent
// success, so with host streaming on and no host bus the ids stay host
// devices (which answer "No SCSI device").
int Storage::ResolveMode(bool cardFound, bool hostBus) const
{
    // dnaCon is 1, so this test fails and Automatic never turns into CardDrivesDisks; that mode
    // comes only by request. Without a host bus the mode stays Automatic, and the constructor then
    // makes host devices for every id.
    if (cardFound && !dnaCon && !hostBus)
        return CardDrivesDisks;
    return hostBus ? HostDrivesDisks : Automatic;
}

Storage::~Storage()
{
    // Streaming calls are cut off first, then the storage thread ends while the devices and the
    // driver it works with still exist. The device objects go last, as members, after this body.
    AudioStreams::Remove(this);
    ShutdownThread();
    // A driver this object made and nobody shut down goes with it: left
    // behind, the next storage object would take its card count (none, on a
    // unit without cards) as the cards it finds.
    if (madeTovel && theTovel == madeTovel) {
        (void)theTovel->Shutdown();  // logs a card that did not take the command
        delete theTovel;
    }
    // The constructor is public and overwrites theStorage, so a later object may hold it by now;
    // then it is left alone.
    if (theStorage == this)
        theStorage = nullptr;
}

err::Code Storage::Initialize()
{
    // Without a path a host device stays closed and says so (err::Failed);
    // the volumes open their devices through InitializeID later.
    for (auto &d : devices)
        (void)d->Initialize(nullptr);  // see above: closed until InitializeID
    // This is the result of starting the card driver in the constructor; it stays err::NoError
    // when the driver was already there or none could be made.
    return initStatus;
}

void Storage::InstallCallbackFunctions(AudioDoneCallback done, AudioMorePlaylistsCallback moreLists,
                                       AudioMoreClustersCallback moreClusters, AudioRecordedClusterCallback recorded,
                                       AudioPunchCallback punch, AudioErrorCallback error)
{
    doneCallback = done;
    moreListsCallback = moreLists;
    moreClustersCallback = moreClusters;
    recordedClusterCallback = recorded;
    punchCallback = punch;
    errorCallback = error;
}

err::Code Storage::InitializeID(int id, const char *path)
{
    return ValidID(id) ? devices[id]->Initialize(path) : err::NoSCSIDevice;
}

void Storage::Shutdown()
{
    ShutdownThread();
    for (auto &d : devices)
        (void)d->Shutdown();  // closing cannot fail in a way the caller could act on
    // Unlike the destructor, this takes the driver down whoever made it.
    if (theTovel) {
        // The driver goes whatever the cards answer; its Shutdown logs a
        // card that did not take the command.
        (void)theTovel->Shutdown();
        delete theTovel;
    }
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

void Storage::SetDevice(int id, std::unique_ptr<StorageDevice> device)
{
    // A bad id or a null is ignored, which keeps every slot filled. A device refused for its id is
    // deleted on return, since the caller gave up ownership.
    if (ValidID(id) && device)
        devices[id] = std::move(device);
}

int Storage::DriverID(int id) const { return ValidID(id) ? devices[id]->DriverID() : StorageDevice::kNoDriver; }

err::Code Storage::DoSCSI(unsigned char id, unsigned char *cdb, unsigned long length, unsigned char *data,
                          unsigned char *sense, int timeout, int option)
{
    // An unsigned char reaches 255 but the table ends at 35, so ids 36 to 255 are turned away
    // here.
    return ValidID(id) ? devices[id]->DoSCSI(id, cdb, length, data, sense, timeout, option) : err::NoSCSIDevice;
}

err::Code Storage::ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                               unsigned char *sense, unsigned short sectorSize, int timeout)
{
    return ValidID(id) ? devices[id]->ReadSectors(id, lba, count, data, sense, sectorSize, timeout) : err::NoSCSIDevice;
}

err::Code Storage::WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                                unsigned char *sense, unsigned short sectorSize, int timeout)
{
    return ValidID(id) ? devices[id]->WriteSectors(id, lba, count, data, sense, sectorSize, timeout)
                       : err::NoSCSIDevice;
}

err::Code Storage::BackupClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                                  unsigned char *sense, int timeout)
{
    return ValidID(id) ? devices[id]->BackupClusters(id, clusters, count, done, sense, timeout) : err::NoSCSIDevice;
}

err::Code Storage::RestoreClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                                   unsigned char *sense, int timeout)
{
    return ValidID(id) ? devices[id]->RestoreClusters(id, clusters, count, done, sense, timeout) : err::NoSCSIDevice;
}

err::Code Storage::SetSectorSize(int id, unsigned long size, int allowTags)
{
    return ValidID(id) ? devices[id]->SetSectorSize(id, size, allowTags) : err::NoSCSIDevice;
}

err::Code Storage::SetClusterSize(int id, int spc, int first, int mega)
{
    return ValidID(id) ? devices[id]->SetClusterSize(id, spc, first, mega) : err::NoSCSIDevice;
}

void Storage::SetByteRatio(int ratio)
{
    byteRatio = ratio;
    for (auto &d : devices)
        (void)d->SetByteRatio(ratio);  // a device only keeps the ratio: cannot fail
}

err::Code Storage::SetRecordMirror(int source, int dest)
{
    if (!ValidID(source))
        return err::NoSCSIDevice;
    // A destination out of range is no error at this level: the source device is handed a null in
    // its place.
    StorageDevice *destDevice = ValidID(dest) ? devices[dest].get() : nullptr;
    return devices[source]->SetRecordMirror(source, dest, destDevice);
}

err::Code Storage::ResetSCSITransfers(int id) { return devices[0]->ResetSCSITransfers(id); }

err::Code Storage::ResetSCSIQueue()
{
    outstandingAccessCount.store(0, std::memory_order_release);
    return devices[0]->ResetSCSIQueue();
}
err::Code Storage::ResetSCSIBus() { return devices[0]->ResetSCSIBus(); }
err::Code Storage::GetSense(unsigned char *sense) { return devices[0]->GetSense(sense); }
int Storage::CanMirrorDisks() const { return devices[0]->CanMirrorDisks(); }

err::Code Storage::FillMemory(unsigned long value) { return devices[0]->FillMemory(value); }

namespace {
// A zeroed cluster buffer of a device's cluster size.
std::vector<unsigned char> ClusterBuffer(StorageDevice *d)
{
    // The vector's constructor zeroes the bytes; ZeroClusters relies on that and writes the buffer
    // as it is.
    return std::vector<unsigned char>(size_t(d->ClusterSize()));
}
}  // namespace

err::Code Storage::ComputeMungeBlock(const MungeOp *ops, unsigned short count, int samplesPerCluster)
{
    // CurrentAudioDeviceID stores an id unchecked, so its range is tested here, before it indexes
    // the table.
    if (!ValidID(currentAudioDeviceID))
        return err::NoSCSIDevice;
    return devices[currentAudioDeviceID]->ComputeMungeBlock(ops, count, samplesPerCluster);
}

err::Code Storage::ReverseAudio(Playlist *source, ClusterID *destination, int count, int samplesPerCluster)
{
    if (!ValidID(currentAudioDeviceID))
        return err::NoSCSIDevice;
    return devices[currentAudioDeviceID]->ReverseAudio(source, destination, count, samplesPerCluster);
}

err::Code Storage::GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                              unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                              int samplesPerCluster)
{
    if (!ValidID(currentAudioDeviceID))
        return err::NoSCSIDevice;
    return devices[currentAudioDeviceID]->GainChange(source, destination, gain, spare, slopeWhole, slopeFraction, count,
                                                     samplesPerCluster);
}

err::Code Storage::CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense, int timeout)
{
    if (!from || !to)
        return err::SCSIError;
    // One cluster per round, because neighbouring entries may lie on different disks. A bad disk
    // id is met only when its entry comes up: with entry 2 bad, entries 0 and 1 are already
    // copied.
    for (unsigned i = 0; i < count; ++i) {
        int source = int(from[i].DiskID()), dest = int(to[i].DiskID());
        if (!ValidID(source) || !ValidID(dest))
            return err::NoSCSIDevice;
        err::Code rc = devices[source]->CopyClusters(&from[i], &to[i], 1, sense, timeout);
        // Only err::NotSupported leads to the detour through host memory; another error ends the
        // call below.
        if (rc == err::NotSupported) {
            std::vector<unsigned char> buffer = ClusterBuffer(devices[source].get());
            rc = devices[source]->ReadCluster((unsigned char)source, from[i].RawCluster(), buffer.data(), sense,
                                              timeout);
            // After a failed read the buffer cannot be taken for the cluster's contents, so
            // nothing is written to the destination.
            if (rc == 0)
                rc =
                    devices[dest]->WriteCluster((unsigned char)dest, to[i].RawCluster(), buffer.data(), sense, timeout);
        }
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

err::Code Storage::ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout)
{
    if (!clusters)
        return err::SCSIError;
    for (unsigned i = 0; i < count; ++i) {
        int disk = int(clusters[i].DiskID());
        if (!ValidID(disk))
            return err::NoSCSIDevice;
        err::Code rc = devices[disk]->ZeroClusters(&clusters[i], 1, sense, timeout);
        if (rc == err::NotSupported) {
            // The buffer is made anew for each cluster, since the next entry may be on a disk with
            // another cluster size.
            std::vector<unsigned char> zeros = ClusterBuffer(devices[disk].get());
            rc = devices[disk]->WriteCluster((unsigned char)disk, clusters[i].RawCluster(), zeros.data(), sense,
                                             timeout);
        }
        if (rc != 0)
            return rc;
    }
    // Reached when every entry succeeded, and at once when count is 0.
    return err::NoError;
}
