/*
 * Keeps the engine's volumes in one table per kind and carries them from mounting through lookup
 * to dismounting. A volume enters a table through NewVolume or AddDynamicVolume, is found again by
 * name or by device address, and leaves when it is dismounted, removed or the manager ends. The
 * table lock guards the tables and the two system default slots; methods call each other while
 * holding it, so the code relies on CMutex letting its owner take it again. The device lock nests
 * inside it, never the other way round. The mount gate keeps the loop's space rounds apart from a
 * dismount, which closes it first, and only a mount that finds volumes or the destructor opens it
 * again.
 */
#include "zu2424/VolumeManager.h"

#include <mutex>

#include "zu2424/EngineCalls.h"
#include "zu2424/EngineScsi.h"
#include "zu2424/MemoryVolume.h"
#include "zu2424/TrackQueryManager.h"
#include "zu2424rt/EngineConsole.h"
#include "zu2424rt/OsInterface.h"

// Creator returns its manager without storing it here, so this stays null until the caller assigns
// it.
VolumeManager *gVolumeManager = nullptr;

namespace {

// File scope rather than a member, because SetMountHook is static and can be called before a
// manager exists.
std::mutex gHookLock;
VolumeManager::MountHook gMountHook;  // guarded by gHookLock

// A device address of 1 or less does not count as a preferred host volume.
constexpr unsigned char kLowestPreferredAddress = 2;

}  // namespace

VolumeManager::VolumeManager(unsigned long periodMs) : SleepyLoop(periodMs, kSimpleThreadLow)
{
    // The reference is needed so that the new list lands in the array and not in a copy of the
    // pointer.
    for (VolumeList *&table : mTables)
        table = new VolumeList;
}

VolumeManager::~VolumeManager()
{
    // Held since the last dismount; the loop may be waiting at it.
    mMountGate.Open();
    // The loop must have ended before the tables go, since a round walks them through FirstVolume
    // and NextVolume.
    if (IsRunning())
        SleepyLoop::Terminate();
    mTableLock.obtain();
    mDeviceLock.obtain();
    for (int t = 0; t < kVolumeTypeCount; ++t) {
        VolumeList *table = mTables[t];
        // Takes the head again on each pass, so no pointer to a deleted volume is carried over.
        // The device handle is read before the delete because the eject commands still need its
        // adapter and address.
        while (Volume *v = table->GetFirstVolume()) {
            table->RemoveVolume(v);
            DeviceHandle *h = v->GetDeviceHandle();
            delete v;
            if (h != nullptr && h->GetBusType() == kSCSIBus) {
                CMutex *bus = GetBusIOResource(kSCSIBus);
                bus->obtain();
                (void)EngineScsi::Get().AllowMediaRemoval(h->GetAdapterId(), h->GetDeviceAddress());
                (void)EngineScsi::Get().EjectMedia(h->GetAdapterId(), h->GetDeviceAddress());
                bus->release();
            }
        }
        delete table;
        mTables[t] = nullptr;
    }
    // The slots point at volumes that were just deleted; they own nothing.
    mSystemDefaults[0] = mSystemDefaults[1] = nullptr;
    mDeviceLock.release();
    mTableLock.release();
    SpinDownNonRemovables();
}

VolumeManager *VolumeManager::Creator(unsigned long periodMs)
{
    EngineCalls::Note("Creator");
    VolumeManager *manager = new BeVolumeManager(periodMs);
    // Mounting waits until construction is over, because MountDefaultNativeVols is virtual and a
    // call from the base constructor would not reach a derived override.
    manager->MountDefaultVolumes();
    return manager;
}

void VolumeManager::SetMountHook(MountHook hook)
{
    std::lock_guard<std::mutex> g(gHookLock);
    gMountHook = std::move(hook);
}

// ---- default volumes ---------------------------------------------------------------

void VolumeManager::MountDefaultVolumes()
{
    NewVolume(kMemoryVolume, "MEMORY", nullptr, 0);
    MountDefaultNativeVols();
    mTableLock.obtain();
    // At this point the host table is the only candidate source; SetSystemDefaultVolumes later
    // prefers a Mac volume when there is one.
    mSystemDefaults[0] = mSystemDefaults[1] = GetDefaultVolume(kNonStdVolume);
    mTableLock.release();
}

int32_t VolumeManager::MountDefaultNativeVols()
{
    // The default host volume gets no device handle, so GetDefaultVolume gives way to any host
    // volume whose device address is 2 or more.
    return NewVolume(kNonStdVolume, StandardVolume::DefaultNativeVolumeName(), nullptr, 0) != nullptr ? 1 : 0;
}

Volume *VolumeManager::GetDefaultVolume(VolumeType type)
{
    if (!InRange(type))
        return nullptr;
    mTableLock.obtain();
    VolumeList *table = mTables[type];
    Volume *candidate = table->GetFirstVolume();
    if (type == kNonStdVolume) {
        // Among host volumes with a device, the lowest address above 1 wins;
        // a volume without a device never replaces the candidate and, as
        // the candidate, counts as one of address 1 or less.
        for (Volume *v = table->GetNextVolume(candidate); v != nullptr; v = table->GetNextVolume(v)) {
            DeviceHandle *later = v->GetDeviceHandle();
            if (later == nullptr || later->GetDeviceAddress() < kLowestPreferredAddress)
                continue;
            DeviceHandle *current = candidate->GetDeviceHandle();
            if (current == nullptr || current->GetDeviceAddress() < kLowestPreferredAddress ||
                later->GetDeviceAddress() < current->GetDeviceAddress())
                candidate = v;
        }
    }
    mTableLock.release();
    return candidate;
}

void VolumeManager::SetSystemDefaultVolumes()
{
    mTableLock.obtain();
    // Both slots get the same answer, so a choice made through CheckAndSetSystemDefaultVolume is
    // overwritten here. DismountTable calls this after each volume it takes out.
    for (Volume *&slot : mSystemDefaults) {
        slot = GetDefaultVolume(kHFSVolume);
        if (slot == nullptr)
            slot = GetDefaultVolume(kNonStdVolume);
    }
    mTableLock.release();
}

void VolumeManager::CheckAndSetSystemDefaultVolume(const char *name, unsigned long slot)
{
    Volume *v = FindVolume(name);
    // Only a writable Mac volume can be chosen by name, and only for slot 0 or 1; any other
    // request leaves the slots as they were, without a report.
    if (v == nullptr || slot > 1 || v->GetVolumeType() != kHFSVolume || v->IsWriteProtected())
        return;
    mTableLock.obtain();
    mSystemDefaults[slot] = v;
    mTableLock.release();
}

Volume *VolumeManager::GetSystemDefaultVolume(unsigned long slot)
{
    if (slot > 1)
        return nullptr;
    mTableLock.obtain();
    Volume *v = mSystemDefaults[slot];
    mTableLock.release();
    return v;
}

// ---- volumes --------------------------------------------------------------------

Volume *VolumeManager::NewVolume(VolumeType type, const char *name, DeviceHandle *handle, unsigned char partition,
                                 void *)
{
    Volume *v = nullptr;
    switch (type) {
    case kMemoryVolume: v = new MemoryVolume(name); break;
    case kNonStdVolume: v = StandardVolume::Creator(name, handle); break;
    case kHFSVolume: v = new MACVolume(name, handle, partition); break;
    case kMorvaVolume: v = new mxMorvaVolume(name, handle); break;
    default: return nullptr;
    }
    // The device lock is released before the table lock is taken. Nesting them here would reverse
    // the order used by the destructor and DismountTable and could deadlock.
    if (handle != nullptr) {
        mDeviceLock.obtain();
        handle->SetDeviceState(kDeviceMounted);
        if (type != kNonStdVolume)
            v->SetSpaceTotal(v->GetTotalSpace());
        mDeviceLock.release();
    }
    mTableLock.obtain();
    mTables[type]->AddVolume(v);
    mTableLock.release();
    // Runs after the table lock is released, so the volume can already be found by other threads
    // while its waveform data is being prepared. The result is dropped here, whereas
    // AddDynamicVolume returns it.
    if (v->SupportsWaveForms())
        (void)v->InitWaveFormVol();
    return v;
}

Volume *VolumeManager::FindVolume(const char *name)
{
    Volume *found = nullptr;
    // Kinds are searched in ascending order and the first match wins, so of two volumes with the
    // same name in different tables the lower kind is found. The lock is taken per table, not
    // across the whole search.
    for (int t = 0; t < kVolumeTypeCount && found == nullptr; ++t) {
        mTableLock.obtain();
        found = mTables[t]->FindVolume(name);
        mTableLock.release();
    }
    return found;
}

Volume *VolumeManager::FindVolume(unsigned char address, HybStorageDeviceBusType bus, unsigned char adapter,
                                  unsigned char partition)
{
    Volume *best = nullptr;
    long long bestSpace = 0;
    mTableLock.obtain();
    // Starts after the memory volume's table, as that kind is made without a device handle.
    for (int t = kNonStdVolume; t < kVolumeTypeCount; ++t) {
        VolumeList *table = mTables[t];
        for (Volume *v = table->GetFirstVolume(); v != nullptr; v = table->GetNextVolume(v)) {
            DeviceHandle *h = v->GetDeviceHandle();
            if (h == nullptr || h->GetDeviceAddress() != address || h->GetBusType() != bus ||
                h->GetAdapterId() != adapter)
                continue;
            // On the SCSI bus (one handle per target) any partition of the
            // target will do; elsewhere each partition has its own handle.
            if (bus != kSCSIBus && h->GetPartition() != partition)
                continue;
            const long long space = v->GetUserSpaceAvailable();
            // The volume with the most user space wins and a tie keeps the earlier one. The null
            // test lets a full volume be found too: with spaces 0, 500 and 500, the first is
            // taken, the second replaces it, and the third does not.
            if (best == nullptr || space > bestSpace) {
                best = v;
                bestSpace = space;
            }
        }
    }
    mTableLock.release();
    return best;
}

Volume *VolumeManager::FindVolume(HybStorageDeviceSpec &spec)
{
    return FindVolume(spec.deviceAddress, spec.busType, spec.adapter, spec.partition);
}

DeviceHandle *VolumeManager::FindDeviceHandle(const char *volumeName)
{
    Volume *v = FindVolume(volumeName);
    // Null means either that no volume has this name or that the volume has no device.
    return v != nullptr ? v->GetDeviceHandle() : nullptr;
}

int32_t VolumeManager::AddDynamicVolume(VolumeType type, Volume *volume)
{
    // The -1 for a bad kind or a null volume comes back before anything is added; any other result
    // is that of InitWaveFormVol, and by then the volume is in the table whatever the result says.
    if (!InRange(type) || volume == nullptr)
        return -1;
    mTableLock.obtain();
    mTables[type]->AddVolume(volume);
    mTableLock.release();
    return volume->InitWaveFormVol();
}

void VolumeManager::RemoveDynamicVolume(VolumeType type, Volume *volume)
{
    if (!InRange(type) || volume == nullptr)
        return;
    RemoveVolumeProjects(volume->GetName());
    TrackQueryManager *queries = TrackQueryManager::GlobalPointer();
    // The list belongs to this method, which deletes it after the walk. Projects and catalogue
    // entries are looked up by the volume's name, so the volume must still exist during the call.
    TrackQueryList *list = queries->GetQueryList(volume->GetName());
    for (TrackQueryInfo *e = list->Head(); e != nullptr; e = list->GetNext(e))
        queries->RemoveTrackQueryInfo(e);
    delete list;
    mTableLock.obtain();
    mTables[type]->RemoveVolume(volume);
    mTableLock.release();
}

void VolumeManager::FillVolumeQueryList(Volume *volume)
{
    if (volume == nullptr)
        return;
    TrackQueryList list("dynamic");
    // The volume fills a temporary list in its own default format. A kind that keeps the base
    // FillQueryList adds nothing, and the catalogue then stays unchanged.
    volume->FillQueryList(volume->GetDefaultEDLFormat(), &list);
    TrackQueryManager *queries = TrackQueryManager::GlobalPointer();
    for (TrackQueryInfo *e = list.Head(); e != nullptr; e = list.GetNext(e))
        queries->AddTrackQueryInfo(e);
}

VolumeList *VolumeManager::GetVolTable(VolumeType type) { return InRange(type) ? mTables[type] : nullptr; }

CMutex *VolumeManager::GetBusIOResource(HybStorageDeviceBusType bus)
{
    const int i = int(bus);
    // Null for a bus kind outside the array, so a caller passing an unchecked kind must test the
    // result.
    return i >= 0 && i < kBusTypeCount ? &mBusIO[i] : nullptr;
}

// ---- mount and dismount ----------------------------------------------------------

void VolumeManager::DetectVolumes()
{
    EngineCalls::Note("DetectVolumes");
    MountSCSIVolumes();
    // The loop is started even when nothing was mounted.
    Start();
    EngineCalls::Note("Start volume loop");
}

uint8_t VolumeManager::MountSCSIVolumes()
{
    MountHook hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        // The hook is copied and then called without the lock, so it may itself call SetMountHook,
        // and replacing it meanwhile does not destroy the one being run.
        hook = gMountHook;
    }
    const uint8_t mounted = hook ? hook(*this) : 0;
    SetNumWorkingVolumes(mounted);
    // With 0 volumes the gate is left as it is: after a dismount, a mount that finds nothing keeps
    // the loop waiting.
    if (mounted > 0)
        mMountGate.Open();
    return mounted;
}

bool VolumeManager::HasScsiHandle(Volume *volume)
{
    DeviceHandle *h = volume->GetDeviceHandle();
    return h != nullptr && h->GetBusType() == kSCSIBus;
}

void VolumeManager::RemoveAllProjectsFromSCSIVolumes()
{
    mTableLock.obtain();
    // Moves both defaults to a host volume before the projects go. DismountTable chooses them
    // again as volumes leave the tables.
    mSystemDefaults[0] = mSystemDefaults[1] = GetDefaultVolume(kNonStdVolume);
    for (int t = kNonStdVolume; t < kVolumeTypeCount; ++t) {
        VolumeList *table = mTables[t];
        for (Volume *v = table->GetFirstVolume(); v != nullptr; v = table->GetNextVolume(v))
            if (v->GetDeviceHandle() != nullptr && (HasScsiHandle(v) || t == kNonStdVolume))
                RemoveVolumeProjects(v->GetName());
    }
    mTableLock.release();
}

uint8_t VolumeManager::DismountSCSIVolumes()
{
    // The gate comes first to keep the loop from walking volumes that are about to be deleted.
    // Projects are then updated while their volumes still exist, and removed before the volumes
    // are.
    mMountGate.Close();
    EngineCalls::Note("DismountSCSIVolumes");
    EngineConsole::Printf("Dismount attempt in progress.\n");
    UpdateAllCurrentProjects();
    RemoveAllProjectsFromSCSIVolumes();
    SetCurrentProject(nullptr, 0);
    SetNumWorkingVolumes(0);
    OsInterface::Sleep(300);

    uint8_t count = 0;
    mTableLock.obtain();
    for (int t = kMorvaVolume; t >= kNonStdVolume; --t)
        count = uint8_t(count + DismountTable(VolumeType(t)));
    count = uint8_t(count + DismountUserNativeVols());
    mTableLock.release();

    SpinDownNonRemovables();
    TrackQueryManager::GlobalPointer()->SetDirty();
    // Runs on the caller's thread; the gate is still closed, so the loop does no round of its own.
    ResizeMountedVolumes();
    return count;
}

// Called with the table lock held.
uint8_t VolumeManager::DismountTable(VolumeType type)
{
    VolumeList *table = mTables[type];
    uint8_t count = 0;
    Volume *v = table->GetFirstVolume();
    while (v != nullptr) {
        // Fetched before the volume can be removed and deleted, after which its successor could no
        // longer be asked for.
        Volume *next = table->GetNextVolume(v);
        if (HasScsiHandle(v)) {
            DeviceHandle *h = v->GetDeviceHandle();
            // The order matters: once out of the table the volume cannot be picked as a default
            // again, and the slots are reset before the delete so that neither is left pointing at
            // it.
            table->RemoveVolume(v);
            SetSystemDefaultVolumes();
            // Deleting the volume closes its open data sets, so this comes before the medium is
            // ejected. The handle outlives the volume because the device list owns it.
            delete v;
            if (type != kNonStdVolume) {
                CMutex *bus = GetBusIOResource(kSCSIBus);
                bus->obtain();
                EngineScsi &scsi = EngineScsi::Get();
                if (scsi.MediaPresent(h->GetAdapterId(), h->GetDeviceAddress(), nullptr)) {
                    (void)scsi.AllowMediaRemoval(h->GetAdapterId(), h->GetDeviceAddress());
                    (void)scsi.EjectMedia(h->GetAdapterId(), h->GetDeviceAddress());
                }
                bus->release();
            }
            mDeviceLock.obtain();
            // Volumes on one SCSI target share a handle, so its state is cleared only with the
            // last of them: from a counter of 2, the first leaves 1 and the state stays, the
            // second leaves 0 and resets it.
            h->DecVolCounter();
            if (h->GetVolCounter() == 0) {
                h->SetFSIndicator(kFSUnknown);
                h->SetFSName("");
                h->SetDeviceState(kDeviceUnknown);
            }
            mDeviceLock.release();
            ++count;
        }
        v = next;
    }
    return count;
}

// ---- the loop ------------------------------------------------------------------

void VolumeManager::DoLoopStuff()
{
    // While a dismount holds the gate the loop waits here; a die request
    // lets it go on to end.
    if (!mMountGate.Enter([this] { return DieRequested(); }))
        return;
    ResizeMountedVolumes();
    mMountGate.Leave();
}

Volume *VolumeManager::FirstVolume(VolumeType type)
{
    // The lock covers the fetch only, and the caller uses the volume after its release. During a
    // loop round it is the entered mount gate that stands against a dismount.
    mTableLock.obtain();
    Volume *v = mTables[type]->GetFirstVolume();
    mTableLock.release();
    return v;
}

Volume *VolumeManager::NextVolume(VolumeType type, Volume *volume)
{
    mTableLock.obtain();
    Volume *v = mTables[type]->GetNextVolume(volume);
    mTableLock.release();
    return v;
}

void VolumeManager::ResizeMountedVolumes()
{
    mResizeRounds.fetch_add(1);
    for (int t = kMorvaVolume; t >= kNonStdVolume; --t) {
        for (Volume *v = FirstVolume(VolumeType(t)); v != nullptr; v = NextVolume(VolumeType(t), v)) {
            DeviceHandle *h = v->GetDeviceHandle();
            if (h == nullptr)
                continue;
            mDeviceLock.obtain();
            // Decided by the handle's state and file system, not by the table, so a volume of
            // another kind on an HFS device is resized too. The lock is dropped before the resize,
            // so other users of the device list do not wait for the medium.
            const bool mac = h->GetDeviceState() == kDeviceMounted &&
                             (h->GetFSIndicator() == kFSHFS || h->GetFSIndicator() == kFSHFSPlus);
            mDeviceLock.release();
            if (mac)
                (void)ResizeMACVolume(v);
        }
    }
}

long long VolumeManager::ResizeMACVolume(Volume *volume)
{
    if (volume == nullptr)
        return 0;
    const long long available = volume->GetAvailableSpace();
    // An answer of 0 or less is not stored, so the last known free space stays in place.
    if (available > 0)
        volume->SetSpaceAvailable(available);
    return volume->GetLastAvailableSpace(0);
}
