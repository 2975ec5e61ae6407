// Sound files of a ZU-2424 project converted on another machine: the
// archiver's import check walks each file's chunks through a volume's file
// buffer (any header, chunk sizes and time reference),
// and the file's name picks its track. Both must refuse what they cannot
// use, never crash or index past the 24 tracks.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "archiver/Archiver.h"
#include "control/ZU2424Tracks.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (!theFileSystem->Volume(15) || theFileSystem->Volume(15)->FileSysType() != 5)
        theFileSystem->ReplaceVolume(15, new HostVolume(15, 5));
    const std::string host = fuzz::PutFile("/boot/home/import.wav", data, size);
    static Archiver *archiver = new Archiver;  // lives for the whole run
    CImportFileData found;
    if (archiver->CheckFile(("F:" + host).c_str(), &found, 0, 0, 0, false) == err::NoError) {
        if (found.Channels() < 1 || found.Channels() > 24 || found.BitsPerSample() < 8 || found.SampleRate() <= 2666)
            std::abort();
    }
    if (archiver->WaveFile())
        std::abort();  // the check leaves no file open
    // The same bytes as a run of file names, one per line.
    ZU2424Tracks tracks;
    std::string names(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (at <= names.size()) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos)
            end = names.size();
        const ZU2424Tracks::Choice choice = tracks.Choose(names.substr(at, end - at).c_str());
        if (choice.track < 0 || choice.track >= ZU2424Tracks::kTracks || choice.name[ZU2424Tracks::kNameSize - 1])
            std::abort();
        const int placed = tracks.Place(choice.track);
        if (placed < -1 || placed >= ZU2424Tracks::kTracks)
            std::abort();
        at = end + 1;
    }
    return 0;
}
