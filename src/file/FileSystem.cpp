// The file system manager: construction, start-up and shut-down, the
// registry accessors, audio sizes and the fixed-width text helpers. The path operations are in FileSystemPaths.cpp.
#include "file/FileSystem.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "file/COrphanFileData.h"
#include "file/CStorageDeviceData.h"
#include "file/CZU2424ProjectData.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetInterface.h"
#include "file/NetVolume.h"
#include "file/StreamingLayer.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/HostVolume.h"
#include "platform/Status.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/VersionStamp.h"
#include "scsi/SDevice.h"
#include "volume/CFileManagementData.h"
#include "volume/TextEncoding.h"
#include "volume/VolumeWaveClusterData.h"

FileSystem *theFileSystem = nullptr;
CDList<CWaveClusterData> inWaveClusters[FileSystem::kNumVolumes];
CDList<CWaveClusterData> outWaveClusters[FileSystem::kNumVolumes];

namespace {
std::atomic<RTXSemaphore *> syncSem{nullptr};
std::atomic<RTXSemaphore *> strtokSem{nullptr};
std::atomic<const StreamingLayer *> streaming{nullptr};

// The unit code of the originator reference when the unit has no
// identifier of its own (12 characters).
constexpr char kDefaultUnitCode[] = "MORVA0000000";
static_assert(sizeof kDefaultUnitCode == 13);

// The default originator texts of broadcast-wave headers, from the
// program's version and the unit's identifier ("" when it has none).
void SetOriginatorDefaults(unsigned major, unsigned minor, unsigned build, const char *unitID)
{
    char *originator = BwavHeaderInfo::wavOriginator;
    size_t size = sizeof BwavHeaderInfo::wavOriginator;
    if (major == 0 && minor == 0 && build == 0)
        snprintf(originator, size, "Du Vidavivivo MORVA 6");
    else
        snprintf(originator, size, "Du Vidavivivo MORVA v%u.%u.%u", major, minor, build);
    const char *code = unitID && *unitID ? unitID : kDefaultUnitCode;
    snprintf(BwavHeaderInfo::wavOriginatorRef, sizeof BwavHeaderInfo::wavOriginatorRef, "CA %.14s", code);
}
}  // namespace

// ------------------------------------------------------------ lifecycle

err::Code FileSystem::Init()
{
    if (!syncSem.load())
        syncSem.store(new RTXSemaphore("fileSyncSem"));
    if (!strtokSem.load())
        strtokSem.store(new RTXSemaphore("strtokSem"));
    if (theFileSystem)
        return err::NoError;
    // The device layer first: the manager's device table is its registry.
    SDevice::Init();
    ScsiManager::Init();
    theFileSystem = new (std::nothrow) FileSystem;
    if (!theFileSystem)
        return err::NoMemory;
    SDevice::Registry(theFileSystem);
    return err::NoError;
}

void FileSystem::Quit()
{
    bool started = theFileSystem != nullptr;
    SDevice::Registry(nullptr);
    delete theFileSystem;
    theFileSystem = nullptr;
    for (int id = 0; id < kNumVolumes; id++) {
        inWaveClusters[id].empty();
        outWaveClusters[id].empty();
    }
    delete syncSem.exchange(nullptr);
    delete strtokSem.exchange(nullptr);
    if (started) {
        ScsiManager::Quit();
        SDevice::Quit();
    }
}

RTXSemaphore *FileSystem::SyncSem() { return syncSem.load(); }
RTXSemaphore *FileSystemLock() { return syncSem.load(); }
RTXSemaphore *FileSystem::StrtokSem() { return strtokSem.load(); }

FileSystem::FileSystem()
{
    // The volume table fills its slots and browsers; the lists and the
    // device registry start empty.
    netVolume[0] = new (std::nothrow)::NetVolume;
    if (!netVolume[0])
        RTXDebug::Printf("NULL NET VOLUME!");
    netSettings = new NetInterface;
    netSettings->GetInterfaceData();

    unsigned major = 0, minor = 0, build = 0, kind = 0;
    VersionStamp::GetVersion(nullptr, &major, &minor, &build, &kind);
    // The unit carries no identifier of its own: the default code stands in.
    SetOriginatorDefaults(major, minor, build, "");
}

FileSystem::~FileSystem()
{
    delete netSettings;
    volumes.DeleteExplorers();
    WriteBackAll();
    // The write-backs above logged their own failures; a forced unmount
    // that still fails is only told.
    if (err::Code rc = UnmountAll(0))
        RTXDebug::Printf("FileSystem: unmount at shut-down [%s]", ErrorText(rc));
    volumes.DeleteVolumes();
    delete netVolume[0];
    netVolume[0] = nullptr;
    // The device registry deletes the devices as the last member to go.
}

void FileSystem::WriteBackAll()
{
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (!v || !v->IsMounted() || !v->IsDirty())
            continue;
        char letter = VolumeToLetter(id);
        if (v->IsReadOnly()) {
            RTXDebug::Printf("Shutdown: volume %c: is read-only, its unwritten changes are dropped", letter);
            continue;
        }
        int status = v->Update(0);
        if (status != 0)
            RTXDebug::Printf("Shutdown: write-back of volume %c: failed rc %d", letter, status);
    }
}

err::Code FileSystem::Initialize(int flag)
{
    BytesPerCluster(131072);
    SampleSize(24);
    if (Streaming().CanMirrorDisks()) {
        RTXDebug::Printf("***Turning on SCSI Wide/Ultra, true-96kHz");
        Streaming().MirrorSwitchesOn();
    }

    // The device scan: a second start-up replaces the devices of the first.
    SDevice::InitComplete(flag == 0);
    {
        RTXSemaphoreBlock hold(SyncSem());
        RescanDevices();
    }

    // Labels of the reserved slots.
    if (FileVolume *v = volumes.At(kOpSysID))
        v->DriveLabel("0");
    if (FileVolume *v = volumes.At(kArchiveID))
        v->DriveLabel("0");
    if (FileVolume *v = volumes.At(kFloppyID)) {
        v->DriveLabel("A");
        v->SetVolumeName("no disk");
    }
    if (FileVolume *v = volumes.At(kDVDID)) {
        v->DriveLabel("DVD");
        v->SetVolumeName("no disk");
    }
    if (FileVolume *v = volumes.At(kNetworkID))
        v->DriveLabel("N");

    // The host's boot volume, then every host volume (which sets the
    // system volume).
    BVolumeRoster roster;
    BVolume boot;
    if (roster.GetBootVolume(&boot) == err::NoError) {
        bootDevice = boot.Device();
        boot.GetName(bootVolumeName);
        RTXDebug::Printf("Boot Volume: '%s'", bootVolumeName);
    }
    MountAllHostVolumes(0);
    const SystemVolumeNow now = SystemVolume();
    RTXDebug::Printf("System Volume %c:'%s'", VolumeToLetter(now.id), now.name.c_str());

    // The system folders: "Debug Logs" and "Custom" with its two folders
    // are made; the scratch folders of the last run go.
    char letter[1024], base[1024], system[1024];
    err::Code first = GetSystemPath(letter, base, system, "Debug Logs");
    auto keep = [&first](err::Code rc) {
        if (first == err::NoError)
            first = rc;
    };
    for (const char *name : {"Custom", "Custom/Skins", "Custom/Splash"}) {
        std::string path = std::string(letter) + ":" + base + "/System Files/" + name;
        if (!IsFile(path.c_str(), 0))
            keep(CreateDir(path.c_str(), 0, true));
    }
    for (std::string path : {std::string(letter) + ":" + base + "/System Files/Temp",
                             std::string(letter) + ":" + base + "/temp_sys_files"})
        if (IsFile(path.c_str(), 0))
            keep(RemoveDir(path.c_str(), 1, false));
    if (first != err::NoError)
        RTXDebug::Printf("FileSystem: system folders not ready [%s]", ErrorText(first));
    return first;
}

// ------------------------------------------------------------- registry

void FileSystem::RescanDevices()
{
    devices.Rescan();
    // The old device objects are gone: no volume may keep a pointer to one.
    volumes.FollowRescan(devices);
}

FileVolume *FileSystem::Volume(int id) const { return volumes.At(id); }

::NetVolume *FileSystem::NetVolume(int i) const { return i == 0 ? netVolume[0] : nullptr; }

SDevice *FileSystem::Device(unsigned id) const { return devices.At(id); }

int FileSystem::DeviceVolumeCount(int deviceID) const
{
    RTXSemaphoreBlock hold(SyncSem());
    return devices.VolumeCount(deviceID);
}

CFileManagementList *FileSystem::FileList(int i) { return i >= 0 && i < kNumFileLists ? &fileList[i] : nullptr; }

CDList<VolumeWaveClusterData> &FileSystem::VolumeWaveData()
{
    thread_local CDList<VolumeWaveClusterData> list;
    return list;
}

void FileSystem::AddToVolumeWaveData(VolumeWaveClusterData *node)
{
    if (node)
        VolumeWaveData().addToTail(node);
}

void FileSystem::EmptyVolumeWaveData() { VolumeWaveData().empty(); }

void FileSystem::ReplaceVolume(int id, FileVolume *v) { InstallVolume(id, v, false); }

void FileSystem::InstallVolume(int id, FileVolume *v, bool retireOld)
{
    if (!VolumeTable::IsValidID(id))
        return;
    RTXSemaphoreBlock hold(SyncSem());
    FileVolume *old = volumes.Install(id, v);
    if (old == v)
        return;
    if (retireOld)
        volumes.Retire(old);
    else
        delete old;
}

// ------------------------------------------------------------ ids, names

FileVolume *FileSystem::GetVolume(const char *name, const char **rest, bool mount)
{
    if (!name || !std::isalnum((unsigned char)name[0]) || name[1] != ':')
        return nullptr;
    if (rest)
        *rest = name + 2;
    int id = LetterToVolume(name[0]);
    if (VolumeToLetter(id) != std::toupper((unsigned char)name[0]))
        return nullptr;
    FileVolume *v = volumes.At(id);
    if (!v) {
        RTXDebug::Printf("GetVolume: No volume for %c:", name[0]);
        return nullptr;
    }
    // The volume is handed back either way; callers look at IsMounted().
    if (mount && !v->IsMounted())
        if (err::Code rc = v->Mount(0))
            RTXDebug::Printf("GetVolume: Can't mount %c: [%s]", name[0], ErrorText(rc));
    return v;
}

// ------------------------------------------------------------ whole system

err::Code FileSystem::UnmountAll(int update)
{
    err::Code first = err::NoError;
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (!v)
            continue;
        if (update && v->IsMounted() && v->IsDirty()) {
            err::Code status = v->Update(0);
            if (first == 0)
                first = status;
        }
        err::Code status = v->Unmount(1);
        if (first == 0)
            first = status;
    }
    return first;
}

bool FileSystem::IsDirty() const
{
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (v && v->IsMounted() && v->IsDirty())
            return true;
    }
    return false;
}

// ------------------------------------------------------------ audio sizes

unsigned int FileSystem::byteRatio = 3;
// A cluster size from the start, so the conversions never divide by zero
// before Initialize.
unsigned long FileSystem::bytesPerCluster = 131072;
int FileSystem::mirrorActive = 0;

void FileSystem::Streaming(const StreamingLayer *layer) { streaming.store(layer); }

const StreamingLayer &FileSystem::Streaming()
{
    const StreamingLayer *layer = streaming.load();
    return layer ? *layer : StreamingLayer::Defaults();
}

void FileSystem::SampleSize(int bits)
{
    byteRatio = unsigned((bits + 7) / 8);
    Streaming().SetByteRatio(int(byteRatio));
}

unsigned long FileSystem::SamplesPerCluster(unsigned int bytesPerSample)
{
    if (bytesPerSample == 0)
        return 0;
    return Streaming().ValidClusterBoundary(bytesPerCluster / bytesPerSample);
}

unsigned long FileSystem::Samples2Bytes(SampleNumber n)
{
    long long s = (long long)SamplesPerCluster(byteRatio);
    if (s == 0)
        return 0;
    long long v = (long long)n;
    return (unsigned long)(uint32_t)((v / s) * (long long)bytesPerCluster + (v % s) * (long long)byteRatio);
}

SampleNumber FileSystem::Bytes2Samples(unsigned long bytes)
{
    unsigned long s = SamplesPerCluster(byteRatio);
    if (bytesPerCluster == 0 || byteRatio == 0)
        return SampleNumber(0);
    return SampleNumber((long long)((bytes / bytesPerCluster) * s + (bytes % bytesPerCluster) / byteRatio));
}

// ------------------------------------------------------------------ texts

void FileSystem::SizeString(char *out, long long bytes)
{
    if (!out)
        return;
    if (bytes < 0) {
        strcpy(out, "  ?MB");
        return;
    }
    if (bytes == 0) {
        strcpy(out, "  0MB");
        return;
    }
    char text[32];
    double x = double((unsigned long long)bytes + 52) / 1024.0;
    static const char *const kUnits[] = {"KB", "MB", "GB"};
    for (const char *unit : kUnits) {
        if (x <= 9.9) {
            snprintf(text, sizeof text, "%1.1f%s", x, unit);
            strcpy(out, text);
            return;
        }
        if (x < 1000) {
            snprintf(text, sizeof text, "%3.0f%s", x, unit);
            strcpy(out, text);
            return;
        }
        x /= 1024;
    }
    snprintf(text, sizeof text, x <= 9.9 ? "%1.1fTB" : "%3.0fTB", x);
    strcpy(out, text);
}

void FileSystem::TextCopy(char *dst, const char *src, int len)
{
    if (!dst || len <= 0)
        return;
    memset(dst, ' ', size_t(len));
    for (int i = 0; src && i < len && src[i]; i++)
        dst[i] = char(std::toupper((unsigned char)src[i]));
}

void FileSystem::StripTrailingBlanks(char *s, int len)
{
    for (int i = len - 1; s && i >= 0 && s[i] == ' '; i--)
        s[i] = 0;
}

void FileSystem::StripLeadingBlanks(char *s, int len)
{
    // At most len shifts: a field of blanks ends up as terminators.
    for (int n = 0; s && len > 0 && n < len && s[0] == ' '; n++)
        memmove(s, s + 1, size_t(len));
}

namespace {
// Replaces the characters `replace` picks before the end of the text
// (within len) by c and cuts trailing c's; the length before the cut and,
// in `kept`, the length after it.
template <class Pick>
int ReplaceAndCut(char *s, int len, char c, Pick replace, int *kept)
{
    *kept = 0;
    if (!s || len <= 0)
        return 0;
    int n = int(strnlen(s, size_t(len)));
    for (int i = 0; i < n; i++) {
        if (replace(s[i]))
            s[i] = c;
    }
    // The text ends at its length: a field without a terminator within
    // len gets one at s[len] (the caller's buffer holds len + 1 bytes).
    s[n] = 0;
    int k = n;
    while (k > 0 && s[k - 1] == c)
        s[--k] = 0;
    *kept = k;
    return n;
}
}  // namespace

int FileSystem::ReplaceBlanks(char *s, int len, char c)
{
    int kept;
    return ReplaceAndCut(
        s, len, c, [](char x) { return x == ' '; }, &kept);
}

bool FileSystem::IsValidChar(char c) { return !c || !strchr("\"*/:<>?\\|", c); }

int FileSystem::ReplaceInvalidChars(char *s, int len, char c)
{
    int kept;
    ReplaceAndCut(
        s, len, c, [](char x) { return !IsValidChar(x); }, &kept);
    return kept > 0 ? kept - 1 : 0;
}

char *FileSystem::StripFileExt(char *s, int len)
{
    if (!s)
        return nullptr;
    for (int i = len - 1; i >= len - 4 && i >= 1; i--) {
        if (s[i] == '.') {
            s[i] = 0;
            return s + i + 1;
        }
    }
    return nullptr;
}

err::Code FileSystem::ConvertFromUTF8(const char *src, char *dst, long *length)
{
    constexpr long kMaxSource = 1024;
    if (!src || !dst || !length)
        return err::BadValue;
    long srcLen = long(strnlen(src, size_t(kMaxSource) + 1));
    if (srcLen > kMaxSource || srcLen > *length) {
        *length = 0;
        return err::BadValue;
    }
    memset(dst, 0, size_t(*length));
    // One conversion, UTF-8 to Mac Roman: reading the bytes of a Latin-1
    // conversion again as UTF-8 would cut or garble every non-ASCII name.
    long in = srcLen;
    int rc = convert_from_utf8(textenc::kMacRoman, src, &in, dst, length, nullptr, 'x');
    return srcLen == 0 ? err::NoError : err::ToCode(rc);
}
