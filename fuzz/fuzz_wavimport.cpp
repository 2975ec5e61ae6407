// A sound file the fuzzer writes, listed for import and imported onto a
// native FAT32 audio volume (made once by mkfs.fat) when the chunk reader
// accepts its header: the import reads its data, converts it when its rate
// or depth is not the target's, and writes audio files of whole clusters.
// Nothing may crash or leak, and the volume must stay whole: every few runs
// the written files are removed and fsck.fat checks the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "scsi/SDevice.h"
#include "volume/DirMatch.h"

// The archiver's import steps, reached as its tests reach its private steps.
class ArchiverTestAccess {
public:
    static void Import(Archiver &a)
    {
        a.Mode(Archiver::kImport);
        a.StartImport();
        if (a.ErrorCode() == 0)
            a.StartFileImport();
        a.FreeImportBuffers();
    }
};

namespace {

constexpr int kAudioID = 2;

// The engine as the import sees it: every track on one audio volume whose
// AUDIO folder takes the new files.
class AudioEngine : public RI8 {
public:
    explicit AudioEngine(FileVolume *volume) : audio(volume)
    {
        saveVolume = volume;
        PhysicalChannelMask all;
        all.SetAllTracks();
        installedStorageTracks = all;
        for (int g = 0; g < 2; ++g)
            groups[g].currentVolume = kAudioID;
    }
    FileVolume *Volume(int id) const override { return id == kAudioID ? audio : RI8::Volume(id); }
    Directory *AudioDir(int) const override
    {
        DirMatch match;
        if (audio->InitFindFirst(&match, "\\AUDIO", 0x20) != 0)
            return nullptr;
        DirEntry *e = match.FindFirst(0);
        Directory *dir = nullptr;
        if (!e || audio->GetDir(&dir, e, match.Dir()) != 0)
            return nullptr;
        return dir;
    }
    AudioFile *GetNewFile(FileID *fid, int, unsigned long, int, int) override
    {
        Directory *dir = AudioDir(0);
        DirEntry *e = dir ? dir->CreateEntry("00000000.SND", 0) : nullptr;
        if (!e)
            return nullptr;
        FileID id;
        id.FileNum((unsigned long)dir->EntryIndex(e));
        char name[16];
        dir->Pattern(e, id.FileName(name, sizeof name));
        if (fid)
            *fid = id;
        return new AudioFile(audio, dir, e);
    }
    FileVolume *audio;
};

struct Rig {
    std::string image;
    DiskDevice *device = nullptr;
    Fat32Volume *volume = nullptr;
    AudioEngine *engine = nullptr;
    Controller *controller = nullptr;
    Archiver *archiver = nullptr;
    int runs = 0;
};

Rig &TheRig()
{
    static Rig rig = [] {
        Rig r;
        r.image = fuzz::Home() + "/audio.img";
        const std::string make = "truncate -s 40M " + r.image + " && echo 'start=32, type=c' | sfdisk -q " + r.image +
                                 " >/dev/null 2>&1 && mkfs.fat -F 32 -s 8 --offset 32 " + r.image +
                                 " 40944 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            std::abort();
        r.device = new DiskDevice(kAudioID, r.image.c_str());
        r.device->Initialize();
        r.volume = new Fat32Volume(kAudioID, 1);
        r.volume->DeviceID(kAudioID, r.device);
        theFileSystem->ReplaceVolume(kAudioID, r.volume);
        if (r.volume->Mount(0) != 0 || r.volume->CreateDir("\\AUDIO", 0x10, false) != 0)
            std::abort();
        r.engine = new AudioEngine(r.volume);
        theRI8 = r.engine;
        // The import goes onto the clipboard: the bare controller has no
        // project to make, and refuses the region commands it is sent.
        r.controller = new Controller(Controller::Bare{});
        r.controller->Prefs()->ImportDestination(1);
        r.archiver = new Archiver;
        // The pause at the end of an import passes at once.
        RTXClock::Virtual(true);
        RTXClock::DriverThread(RTXTask::ActiveID());
        return r;
    }();
    return rig;
}

// Removes the audio files the import wrote, then checks the image.
void Sweep(Rig &r)
{
    Directory *dir = r.engine->AudioDir(0);
    if (!dir)
        std::abort();
    for (int i = dir->EntryCount() - 1; i >= 0; --i)
        if (DirEntry *e = dir->Entry(i); e && !e->IsEmpty() && !e->IsSubdir() && !e->IsLongFilename())
            (void)dir->RemoveEntry(e, 1);
    if (r.volume->Update(1) != 0)
        std::abort();
    const std::string part = fuzz::Home() + "/part.img";
    const std::string check =
        "dd if=" + r.image + " of=" + part + " bs=512 skip=32 status=none && fsck.fat -n " + part + " >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (!theFileSystem->Volume(15) || theFileSystem->Volume(15)->FileSysType() != 5)
        theFileSystem->ReplaceVolume(15, new HostVolume(15, 5));
    Rig &r = TheRig();
    const std::string host = fuzz::PutFile("/boot/home/in.wav", data, size);
    const std::string name = "F:" + host.substr(fuzz::Home().size());
    // The first byte picks the targets: the file's own, or 48 kHz at 16 or
    // 24 bits (a conversion when they differ from the file's).
    const int pick = size ? data[0] % 3 : 0;
    const int rate = pick ? 48000 : 0;
    const int bits = pick == 1 ? 16 : pick == 2 ? 24 : 0;
    int track = size > 1 ? data[1] % 48 : 0;
    if (r.archiver->AddFile(name.c_str(), &track, rate, bits, 0) == err::NoError)
        ArchiverTestAccess::Import(*r.archiver);
    (void)r.archiver->DelFile(nullptr, 1);
    RTXClock::ClearDriverSleeps();
    r.archiver->ErrorCode(0);
    r.archiver->MessageReset();
    if (r.archiver->WaveFile())
        std::abort();  // the import leaves no file open
    if (++r.runs % 16 == 0 || r.volume->FreeBytes() < (8ll << 20))
        Sweep(r);
    return 0;
}
