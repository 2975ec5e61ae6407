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
#include "control/StateFiles.h"
#include "file/FileStream.h"
#include "filelib/HostVolume.h"
#include "model/Clipboard.h"
#include "model/DataSet.h"
#include "model/FlatMap.h"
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

std::string HostBytes(const std::string &recorderPath)
{
    std::ifstream in(platform::MapPath(recorderPath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One seed file: the form byte, then the bytes.
void Put(const std::string &name, const std::string &file, char form, const std::string &bytes)
{
    std::filesystem::create_directories(out + "/" + name);
    std::ofstream(out + "/" + name + "/" + file, std::ios::binary) << form << bytes;
}

void Seed(const std::string &name, bool binary, const std::function<int(FileStream *)> &write,
          unsigned long version = 0x124)
{
    HostVolume volume(15, 5);
    std::unique_ptr<FileStream> s;
    if (binary)
        s = std::make_unique<BinaryFileStream>(&volume, "/boot/home/seed.rec", version, FileStream::kWrite);
    else
        s = std::make_unique<TextFileStream>(&volume, "/boot/home/seed.rec", version, FileStream::kWrite);
    if (s->Open() != 0)
        return;
    // A record that could not be written whole makes no seed; the stream's
    // destructor drops its temporary file.
    if (write(s.get()) != 0)
        return;
    const bool wide = s->Sample64Flag() != 0;
    if (s->Close() != 0)
        return;
    // The form byte asks for 64-bit sample numbers when the writer wrote
    // them.
    Put(name, binary ? "binary" : "text", char((binary ? 1 : 0) | (wide ? 2 : 0)), HostBytes("/boot/home/seed.rec"));
}

void Both(const std::string &name, const std::function<int(FileStream *)> &text,
          const std::function<int(FileStream *)> &binary)
{
    Seed(name, false, text);
    Seed(name, true, binary);
}

// A song with something in every part its readers read: locate points,
// regions on two tracks, saved undo levels (lists, edit parameters and the
// clipboard) and project and track notes.
void FillSong(Song &song)
{
    const long long z = SampleNumber::ZeroBias();
    song.AddPoint(new LocatePoint(SampleNumber(z + 4800), 1, "ONE", 0));
    for (int track : {0, 5})
        song.RegionList(track)->AddTail(
            new Region(SampleNumber(z + 100), FileID(0x20 + track), SampleNumber(0), SampleNumber(4800)), DelRegion);
    song.UndoDimension(4);
    for (int level = 0; level < 2; ++level) {
        song.UndoOperation(level, 2);
        song.UndoCurSample(level, SampleNumber(z + 100 * level));
        auto *list = new RegionList(10);
        list->AddTail(
            new Region(SampleNumber(z + 1000 * level), FileID(0x60 + level), SampleNumber(0), SampleNumber(10)),
            DelRegion);
        song.UndoList(level, 3, list);
        song.UndoNPE(level)->LoopCount(level + 1);
        song.UndoClip(level)->Length(SampleNumber(50 + level));
        song.UndoLevel(level);
    }
    song.ProjNotes(0, "FIRST LINE");
    song.ProjNotes(2, "THIRD LINE");
    song.TrackNotes(4, "KICK");
}

// The controller's system and project files as their savers write them,
// with the statefiles harness's form byte (bit 0 binary, bit 1 project,
// bit 2 a later piece of a project).
void StateFiles(const Song &song)
{
    HostVolume volume(15, 5);
    const RecordPaths paths{nullptr, "/boot/home/state.txt", "/boot/home/state.bin"};
    System system;
    for (int text : {1, 0}) {
        if (M_SaveSystem(&system, &volume, text, paths) == err::NoError) {
            const std::string bytes = HostBytes(text ? paths.txt : paths.bin);
            Put("statefiles", text ? "system-text" : "system-binary", char(text ? 0 : 1), bytes);
            // The binary file stamped with older generations' versions (the
            // first four bytes, low byte first): one still read with 32-bit
            // sample numbers, and one refused with its generation's line.
            for (const unsigned long version : {289ul, 288ul}) {
                if (text || bytes.size() < 4)
                    continue;
                std::string older = bytes;
                for (int i = 0; i < 4; ++i)
                    older[size_t(i)] = char((version >> (8 * i)) & 0xFF);
                Put("statefiles", "system-binary-" + std::to_string(version), 1, older);
            }
        }
        const struct {
            const char *file;
            int flags;
            ProjectPiece piece;
        } projects[] = {
            {"project", text, ProjectPiece{48, 0}},
            {"project-tracks-25-48", text, ProjectPiece{24, 24}},
            {"project-old-text", statefiles::kOldTextForm | 1, ProjectPiece{48, 0}},
        };
        for (const auto &p : projects) {
            // The older generation's whole project has a text form only.
            if (!text && p.flags)
                continue;
            if (M_SaveProject(7, &song, &volume, p.flags, paths, p.piece) != err::NoError)
                continue;
            const std::string bytes = HostBytes(text ? paths.txt : paths.bin);
            const std::string form = text ? "-text" : "-binary";
            Put("statefiles", p.file + form, char(2 | (text ? 0 : 1)), bytes);
            Put("statefiles", p.file + form + "-later-piece", char(6 | (text ? 0 : 1)), bytes);
        }
    }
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
    prefs->CurProject(7);
    Both(
        "prefs", [&](FileStream *s) { return prefs->Export(s); }, [&](FileStream *s) { return prefs->Write(s); });
    // The fixed image alone, as the binary reader checks it.
    std::string image(Prefs::kImageSize, '\0');
    prefs->WriteImage(reinterpret_cast<unsigned char *>(image.data()));
    Put("prefs", "image", char(1), image);

    auto projects = std::make_unique<ProjectArray>();
    auto flat = std::make_unique<FlatArray>();
    for (int n : {1, 7}) {
        projects->GetProject(n)->Name("SONG", "1", "2");
        projects->GetProject(n)->Version(n);
        projects->GetProject(n)->Time(0x5F000000ul + n);
        flat->FlatName(n, n == 1 ? "SONG1 FLAT" : "SONG7 FLAT");
    }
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
        FillSong(song);
        Both(
            "song", [&](FileStream *s) { return song.Export(s, 48, 0, 1, 99); },
            [&](FileStream *s) { return song.Write(s, 48, 0); });
        StateFiles(song);
    }

    // The flattened-file list: text only, of its own stream code.
    FlatMap map;
    (void)map.AddFile("SONG1 T01", 0x21);
    (void)map.AddFile("SONG1 T02", 0x22);
    Seed(
        "flatmap", false, [&](FileStream *s) { return map.Export(s); }, 0x128);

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
