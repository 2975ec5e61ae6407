// Writes seed inputs for the record harnesses: each record kind saved by
// its own writer in both forms, with the harness's form byte in front.
//   make_seeds <output folder>   (one sub-folder per harness)
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "file/FileStream.h"
#include "filelib/HostVolume.h"
#include "model/Clipboard.h"
#include "model/DataSet.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "model/TrackConfig.h"
#include "platform/Folders.h"
#include "platform/Message.h"

namespace {

std::string out;

void Seed(const std::string &name, bool binary, const std::function<int(FileStream *)> &write)
{
    HostVolume volume(15, 5);
    std::unique_ptr<FileStream> s;
    if (binary)
        s = std::make_unique<BinaryFileStream>(&volume, "/boot/home/seed.rec", 0x124, FileStream::kWrite);
    else
        s = std::make_unique<TextFileStream>(&volume, "/boot/home/seed.rec", 0x124, FileStream::kWrite);
    if (s->Open() != 0)
        return;
    // A record that could not be written whole makes no seed; the stream's
    // destructor drops its temporary file.
    if (write(s.get()) != 0)
        return;
    if (s->Close() != 0)
        return;
    std::ifstream in(platform::MapPath("/boot/home/seed.rec"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::create_directories(out + "/" + name);
    std::ofstream(out + "/" + name + (binary ? "/binary" : "/text"), std::ios::binary) << char(binary ? 3 : 0) << bytes;
}

void Both(const std::string &name, const std::function<int(FileStream *)> &text,
          const std::function<int(FileStream *)> &binary)
{
    Seed(name, false, text);
    Seed(name, true, binary);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    out = argv[1];
    fuzz::Init();
    const long long z = SampleNumber::ZeroBias();

    RegionList list(10);
    list.AddTail(new Region(SampleNumber(z + 100), FileID(7), SampleNumber(0), SampleNumber(480)), DelRegion);
    Both(
        "regionlist", [&](FileStream *s) { return list.Export(s); }, [&](FileStream *s) { return list.Write(s); });

    LocatePoint point(SampleNumber(z + 4800), 3, "VERSE", 0);
    Both(
        "locatepoint", [&](FileStream *s) { return point.Export(s); }, [&](FileStream *s) { return point.Write(s); });

    NPEData npe;
    Both(
        "npedata", [&](FileStream *s) { return npe.Export(s); }, [&](FileStream *s) { return npe.Write(s); });

    Clipboard clip;
    Both(
        "clipboard", [&](FileStream *s) { return clip.Export(s, 48, 0); },
        [&](FileStream *s) { return clip.Write(s, 48, 0); });

    System system;
    Both(
        "system", [&](FileStream *s) { return system.Export(s); }, [&](FileStream *s) { return system.Write(s); });

    auto prefs = std::make_unique<Prefs>();
    Both(
        "prefs", [&](FileStream *s) { return prefs->Export(s); }, [&](FileStream *s) { return prefs->Write(s); });

    auto projects = std::make_unique<ProjectArray>();
    auto flat = std::make_unique<FlatArray>();
    Both(
        "project", [&](FileStream *s) { return projects->Export(s) || flat->Export(s); },
        [&](FileStream *s) { return projects->Write(s) || flat->Write(s); });

    auto set = std::make_unique<DataSet>();
    Both(
        "dataset", [&](FileStream *s) { return set->Export(s); }, [&](FileStream *s) { return set->Write(s); });

    TrackConfig config;
    Both(
        "trackconfig", [&](FileStream *s) { return config.Export(s); }, [&](FileStream *s) { return config.Write(s); });

    {
        Song song(SampleNumber(0), 0, "SEED");
        song.AddPoint(new LocatePoint(SampleNumber(z + 4800), 1, "ONE", 0));
        Both(
            "song", [&](FileStream *s) { return song.Export(s, 48, 0, 1, 99); },
            [&](FileStream *s) { return song.Write(s, 48, 0); });
    }

    platform::Message settings(platform::FourCC("pref"));
    settings.AddInt32("use_count", 3);
    settings.AddString("graphics_skin_path", "/skins/one");
    std::filesystem::create_directories(out + "/settings");
    auto flatSettings = settings.Flatten();
    std::ofstream(out + "/settings/message", std::ios::binary)
        .write(reinterpret_cast<const char *>(flatSettings.data()), std::streamsize(flatSettings.size()));
    list.DestroyAll();
    return 0;
}
