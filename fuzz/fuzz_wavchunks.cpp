// Sound files someone else wrote, offered for import: the archiver's chunk
// reader walks whatever chunks, lengths and format fields the bytes hold.
// The first byte picks the form: even, the rest is a file of a host volume;
// odd, the rest is a disk image of a native FAT volume whose root files are
// each checked and added to the import list. No crash, no leak, no file
// left open, the kept texts terminated within their fields, and a file
// taken only with a format the reader accepts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "archiver/Archiver.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "volume/DirMatch.h"

namespace {

Archiver *TheArchiver()
{
    static Archiver *archiver = new Archiver;  // lives for the whole run
    return archiver;
}

void Judge(Archiver *archiver, err::Code status, const CImportFileData &found)
{
    const Archiver::WaveHeader &w = archiver->Wave();
    if (std::memchr(w.originator, 0, sizeof w.originator) == nullptr ||
        std::memchr(w.originatorRef, 0, sizeof w.originatorRef) == nullptr ||
        std::memchr(w.date, 0, sizeof w.date) == nullptr || std::memchr(w.time, 0, sizeof w.time) == nullptr)
        std::abort();
    if (status == err::NoError) {
        if (found.Channels() < 1 || found.Channels() > 24 || found.BitsPerSample() < 8 || found.SampleRate() <= 2666 ||
            found.DataLength() == 0)
            std::abort();
    }
}

void Check(const std::string &path)
{
    Archiver *archiver = TheArchiver();
    CImportFileData found;
    const err::Code status = archiver->CheckFile(path.c_str(), &found, 0, 0, 2, false);
    if (archiver->WaveFile())
        std::abort();  // the check closes what it opened
    Judge(archiver, status, found);
    // Read again with a target rate, and left open for the caller to close.
    CImportFileData again;
    const err::Code reread = archiver->ReadChunks(path.c_str(), &again, 96000, 24, 2, false, false);
    Judge(archiver, reread, again);
    archiver->CloseWaveFile();
    // Placed on the import list: the conversion and the placement take
    // whatever rate, length and time stamp the header holds.
    int track = -1;
    if (archiver->AddFile(path.c_str(), &track, 0, 0, 2) == err::NoError && (track < 0 || track >= 48))
        std::abort();
    if (archiver->WaveFile())
        std::abort();
    (void)archiver->DelFile(nullptr, 1);
    char title[Archiver::kMessageLineSize];
    char text[Archiver::kMessageLineSize];
    while (archiver->MessageCount() > 0)
        archiver->GetMessage(title, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    if (!theFileSystem->Volume(15) || theFileSystem->Volume(15)->FileSysType() != 5)
        theFileSystem->ReplaceVolume(15, new HostVolume(15, 5));
    if ((data[0] & 1) == 0) {
        Check("F:" + fuzz::PutFile("/boot/home/offered.wav", data + 1, size - 1));
        return 0;
    }
    const std::string image = fuzz::PutImage("/boot/home/offered.img", data + 1, size - 1);
    fuzz::ImageDrive drive(image);
    if (drive.Volume()->Mount(0) != 0)
        return 0;
    DirMatch match;
    if (drive.Volume()->InitFindFirst(&match, "/*.*", 0) != 0)
        return 0;
    int seen = 0;
    for (DirEntry *e = match.FindFirst(0); e && seen < 8; e = match.FindNext(0), ++seen) {
        char shortName[20] = "";
        char longName[DirMatch::kLongNameSize] = "";
        (void)match.GetFileName(shortName, longName);
        Check(std::string("1:/") + (*longName ? longName : shortName));
    }
    (void)drive.Volume()->Unmount(1);
    return 0;
}
