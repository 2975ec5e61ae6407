// Archiver: the names it devises for the folders of exports, backup sets
// and flattened projects, and for the mono and stereo files it writes; and
// the creation of an export or backup folder on the archive device.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileNameTemplate.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr size_t kBaseChars = 16;
constexpr size_t kShortTrackName = 9;  // names shorter than this keep the stamp with units
constexpr size_t kLongTrackName = 12;  // longer ones are cut to this
constexpr int kTrackBlock = 24;
constexpr int kMaxVersions = 99;
constexpr const char *kFlatTag = "FLAT";
constexpr const char *kWave = ".WAV";

std::string StripTrailingBlanks(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Characters a file name may not hold become "_" (FileSystem's rule, which
// also cuts trailing "_"s).
std::string ReplaceInvalid(const std::string &s)
{
    std::string buffer = s;
    buffer.push_back('\0');
    (void)FileSystem::ReplaceInvalidChars(buffer.data(), int(s.size()), '_');
    return std::string(buffer.c_str());
}

// A folder base name: 16 characters, trailing blanks cut, every blank and
// every character a file name may not hold made "_"; "UNTITLED" when empty.
std::string FolderBase(const char *archiveFileName, const char *projectName)
{
    std::string base = archiveFileName && *archiveFileName ? archiveFileName : projectName ? projectName : "";
    if (base.size() > kBaseChars)
        base.resize(kBaseChars);
    base = StripTrailingBlanks(base);
    for (char &c : base)
        if (c == ' ' || !FileSystem::IsValidChar(c))
            c = '_';
    return base.empty() ? "UNTITLED" : base;
}

std::string Printed(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string Versioned(const std::string &plain, int version)
{
    if (version == 1)
        return plain;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", version);
    return plain + number;
}

// The name cut to the folder-name buffer.
void Store(char *name, const std::string &text)
{
    const size_t n = std::min(text.size(), size_t(Archiver::kDirNameSize - 1));
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
}

// The versioned folder names: kind 0 "<base>_EXPORT", every other kind
// "<base>_<first>-<last>_<tag>" over whole blocks of 24 tracks.
std::string PlainFolderName(const Archiver::DirNameRequest &r, int kind)
{
    const std::string base = FolderBase(r.archiveFileName, r.projectName);
    if (kind == Archiver::kExportFolder)
        return base + "_EXPORT";
    const char *tag = kind == Archiver::kFlattenFolder ? kFlatTag : kind == 4 ? "MORVA" : "BWAV";
    const int first = r.linked ? r.linkFirstTrack + 1 : 1;
    const int last = first + (r.lastAudioTrack + kTrackBlock) / kTrackBlock * kTrackBlock - 1;
    char tracks[32];
    std::snprintf(tracks, sizeof tracks, "%s%02d-%02d%s", first <= 99 ? "_" : "", first, last, last <= 99 ? "_" : "");
    return base + tracks + tag;
}

// The version after the highest one in use (the plain name is version 1),
// 2 to 99 carried as "%02d", wrapping past 99; with 99 versions in use the
// name is left at the plain one and err::TooManyFiles returned.
err::Code VersionedFolderName(char *name, const Archiver::DirNameRequest &r, int kind)
{
    const std::string plain = PlainFolderName(r, kind);
    int used = 0, highest = 0;
    for (int v = 1; v <= kMaxVersions; ++v)
        if (r.inUse && r.inUse(Versioned(plain, v).c_str())) {
            ++used;
            highest = v;
        }
    Store(name, plain);
    if (used >= kMaxVersions) {
        RTXDebug::Printf("99 versions of %s already on file!\n", plain.c_str());
        return err::TooManyFiles;
    }
    for (int i = 1; i <= kMaxVersions; ++i) {
        const int v = (i + highest) % 100;
        if (v == 0)
            continue;
        const std::string candidate = Versioned(plain, v);
        if (!r.inUse || !r.inUse(candidate.c_str())) {
            Store(name, candidate);
            return err::NoError;
        }
    }
    return err::TooManyFiles;  // not reached: fewer than 99 are in use
}

// Kind 3: "DSET%02d" of the first number from the request's set number on,
// modulo 100, whose folder is not there; the number used goes back through
// the request. With all hundred in use nothing is free: err::TooManyFiles.
err::Code DataSetFolderName(char *name, const Archiver::DirNameRequest &r)
{
    const int start = r.setNumber ? *r.setNumber : 0;
    for (int i = 0; i < 100; ++i) {
        const int n = ((start + i) % 100 + 100) % 100;
        const std::string candidate = Printed("DSET%02d", n);
        if (!r.inUse || !r.inUse(candidate.c_str())) {
            Store(name, candidate);
            if (r.setNumber)
                *r.setNumber = n;
            return err::NoError;
        }
    }
    Store(name, Printed("DSET%02d", ((start % 100) + 100) % 100));
    RTXDebug::Printf("99 versions of %s already on file!\n", "DSET");
    return err::TooManyFiles;
}

// ---- file names -------------------------------------------------------------

std::string Printed(const char *format, ...)
{
    char text[Archiver::kFileNameSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The track's name without a leading "T05-" (or "t05-") of its own number,
// else without a leading "T05"; invalid characters made "_".
std::string TrackNamePart(const Archiver::FileNameRequest &r)
{
    std::string name = StripTrailingBlanks(r.trackName ? r.trackName : "");
    for (const char *form : {"T%02d-", "t%02d-", "T%02d", "t%02d"}) {
        const std::string prefix = Printed(form, r.trackNumber);
        if (name.compare(0, prefix.size(), prefix) == 0) {
            name.erase(0, prefix.size());
            break;
        }
    }
    return ReplaceInvalid(name);
}

std::string ProjectNamePart(const Archiver::FileNameRequest &r, bool untitled)
{
    std::string name = ReplaceInvalid(StripTrailingBlanks(r.projectName ? r.projectName : ""));
    return name.empty() && untitled ? "UNTITLED" : name;
}

std::string Stamp(const Archiver::FileNameRequest &r, bool units)
{
    const int *f = r.stamp;
    switch (r.displayMode) {
    case 1:
        return units ? Printed("%02dw%03db%02db%02dc", f[4], f[2], f[1], f[0])
                     : Printed("%02d%03d%02d%02d", f[4], f[2], f[1], f[0]);
    case 2:
        return units ? Printed("%02dw%04df%02df%02ds", f[4], f[2], f[1], f[0])
                     : Printed("%02d%04d%02d%02d", f[4], f[2], f[1], f[0]);
    default:
        return units ? Printed("%02dh%02dm%02ds%02df%02d", f[4], f[3], f[2], f[1], f[0])
                     : Printed("%02d%02d%02d%02d%02d", f[4], f[3], f[2], f[1], f[0]);
    }
}

// Formats 1 and 2: the tag, the name and the time stamp.
std::string NameAndStamp(const std::string &tag, std::string name, const Archiver::FileNameRequest &r)
{
    if (name.empty())
        return tag + Stamp(r, true) + kWave;
    if (name.size() < kShortTrackName)
        return tag + name + "-" + Stamp(r, true) + kWave;
    name.resize(std::min(name.size(), kLongTrackName));
    return tag + name + "-" + Stamp(r, false) + kWave;
}

std::string ByFormat(const Archiver::FileNameRequest &r)
{
    const std::string tag = Printed("T%02d-", r.trackNumber);
    const std::string region = Printed("%04d", r.chunk + 1);
    switch (r.format) {
    case 0: return tag + region + kWave;
    case 2: return NameAndStamp(tag, ProjectNamePart(r, true), r);
    case 3: {
        const std::string track = TrackNamePart(r);
        return track.empty() ? tag + region + kWave : tag + region + "-" + track + kWave;
    }
    case 4: return tag + region + "-" + ProjectNamePart(r, true) + kWave;
    case 5: return ProjectNamePart(r, true) + "-" + tag + region + kWave;
    default: return NameAndStamp(tag, TrackNamePart(r), r);
    }
}

// One template component's text; `rawTrackName` keeps the track name as
// the song holds it (the extension's rule).
std::string ComponentText(const CComponentData &c, const Archiver::FileNameRequest &r, bool rawTrackName, bool *known)
{
    *known = true;
    const size_t length = size_t(c.ComponentLength() > 0 ? c.ComponentLength() : 0);
    auto cut = [length](std::string s) {
        if (s.size() > length)
            s.resize(length);
        return s;
    };
    switch (c.ComponentType()) {
    case CComponentData::RegionNumber: return Printed("%04d", r.chunk + 1);
    case CComponentData::StampUnits: return Stamp(r, true);
    case CComponentData::StampNoUnits: return Stamp(r, false);
    case CComponentData::TrackNumber: return Printed("%02d", r.trackNumber);
    case CComponentData::TrackNumberT: return Printed("T%02d", r.trackNumber);
    case CComponentData::TrackNotes: return cut(r.trackNotes ? r.trackNotes : "");
    case CComponentData::TrackName:
        // The extension keeps the track's own name, its number too; a
        // character a file name may not hold ("/" among them) never
        // reaches the name.
        return cut(rawTrackName ? ReplaceInvalid(r.trackName ? r.trackName : "") : TrackNamePart(r));
    case CComponentData::ProjectNotes: return cut(r.projectNotes ? r.projectNotes : "");
    case CComponentData::ProjectName: return cut(ProjectNamePart(r, true));
    case CComponentData::FixedText: return c.ComponentText() ? c.ComponentText() : "";
    default: *known = false; return "";
    }
}

std::string ByTemplate(const FileNameTemplate &t, const Archiver::FileNameRequest &r)
{
    std::string name;
    bool first = true;
    for (CComponentData *c = t.ComponentList().peekHead(); c; c = t.ComponentList().next(c)) {
        bool known = true;
        const std::string text = ComponentText(*c, r, false, &known);
        if (!known) {
            RTXDebug::Printf("ignoring unknown file name component type %d\n", c->ComponentType());
            continue;
        }
        if (!first)
            name += t.FieldSeparator();
        first = false;
        name += text;
    }
    const CComponentData *ext = t.Extension();
    if (ext && ext->ComponentLength() > 0) {
        bool known = true;
        const std::string text = ComponentText(*ext, r, true, &known);
        if (known)
            name += "." + text;
        else
            RTXDebug::Printf("ignoring unknown file name extension type %d\n", ext->ComponentType());
    }
    return name;
}

// A stereo file: the name the user typed (characters a file name may not
// hold made "_", an extension typed kept, none added), else "Track%02d.WAV"
// for the CD-audio staging, else "<song>-stereo.WAV". Then made unique in
// the folder: a two-digit version goes before the extension, counting on
// from the number the base already ends in.
err::Code StereoName(const Archiver::FileNameRequest &r, std::string *out)
{
    std::string name;
    if (r.archiveFileName && *r.archiveFileName) {
        name = ReplaceInvalid(r.archiveFileName);
        if (name.find_first_not_of('.') == std::string::npos)
            name.clear();  // "." or ".." would name a folder, not a file
    }
    if (name.empty() && r.cdAudio) {
        name = Printed("Track%02d%s", r.chunk + 1, kWave);
    } else if (name.empty()) {
        std::string song = StripTrailingBlanks(r.songName ? r.songName : "");
        for (char &c : song)
            if (c == ' ' || !FileSystem::IsValidChar(c))
                c = '_';
        name = (song.empty() ? std::string("untitled") : song) + "-stereo" + kWave;
    }
    std::string buffer = name;
    buffer.push_back('\0');
    const char *ext = FileSystem::StripFileExt(buffer.data(), int(name.size()));
    const std::string extension = ext ? ext : "";
    std::string base = buffer.c_str();
    int version = 1;
    const size_t n = base.size();
    if (n >= 2 && std::isdigit((unsigned char)base[n - 2]) && std::isdigit((unsigned char)base[n - 1])) {
        version = (base[n - 2] - '0') * 10 + (base[n - 1] - '0');
        base.resize(n - 2);
    }
    std::string candidate = name;
    for (int tries = 0; r.inUse && r.inUse(candidate.c_str()); ++tries) {
        if (tries >= kMaxVersions) {
            RTXDebug::Printf("99 versions of %s already on file!\n", name.c_str());
            *out = name;
            return err::TooManyFiles;
        }
        ++version;
        candidate = Printed("%s%02d", base.c_str(), version) + (ext ? "." + extension : "");
    }
    *out = candidate;
    return err::NoError;
}

}  // namespace

err::Code Archiver::DeviseDirName(char *name, const DirNameRequest &request, int mode)
{
    name[0] = '\0';
    if (mode == kFlattenDir)
        return DeviseDirName(name, request.project, request.projectName, mode);
    if (mode == kDataSetFolder)
        return DataSetFolderName(name, request);
    return VersionedFolderName(name, request, mode);
}

err::Code Archiver::DeviseFileName(char *name, const FileNameRequest &request)
{
    std::string made;
    err::Code rc = err::NoError;
    if (request.stereo)
        rc = StereoName(request, &made);
    else
        made = request.option == 1 && request.custom ? ByTemplate(*request.custom, request) : ByFormat(request);
    const size_t n = std::min(made.size(), size_t(kFileNameSize - 1));
    std::memcpy(name, made.data(), n);
    name[n] = '\0';
    return rc;
}

// ---- the archiver's own forms ----------------------------------------------

namespace {

constexpr unsigned char kFindFolders = 0x20;
constexpr int kTracks = 48;

bool LinkOn() { return theController && theController->RovazUrizFlag() != 0; }
int LinkFirst() { return LinkOn() && theRovazUriz ? theRovazUriz->FirstTrack() : 0; }

const Project *SystemProject(int project)
{
    System *system = theController ? theController->System() : nullptr;
    return system ? system->Projects()->GetProject(project) : nullptr;
}

int SongLastAudioTrack(const Song *song)
{
    for (int t = kTracks - 1; song && t >= 0; --t)
        if (const RegionList *list = song->RegionList(t); list && list->GetCount() > 0)
            return t;
    return 0;
}

}  // namespace

const Project *Archiver::SetProject(int project) const
{
    return static_cast<const ::DataSet &>(*dataSet).Projects()->GetProject(project);
}

// The project's entry of the system's project array, else of the data
// set; the song's own name and tracks when neither has it.
const char *Archiver::NamingProjectName(int project, const Song *song) const
{
    for (const Project *entry : {SystemProject(project), SetProject(project)})
        if (entry && entry->IsDefined() && entry->Name()[0])
            return entry->Name();
    return song ? song->Name() : "";
}

int Archiver::NamingLastAudioTrack(int project, const Song *song) const
{
    for (const Project *entry : {SystemProject(project), SetProject(project)})
        if (entry && entry->IsDefined())
            return entry->LastAudioTrack();
    return SongLastAudioTrack(song);
}

// "%c:%s/%s/%s": the archive folder, the explorer's selection and a name.
std::string Archiver::ArchiveEntryPath(const char *name) const
{
    std::string path = std::string(1, DeviceLetter()) + ":" + archiveDirPath;
    if (selectionName[0] && std::strcmp(selectionName, ".") != 0)
        path += std::string("/") + selectionName;
    return path + "/" + name;
}

bool Archiver::ArchiveEntryExists(const char *name, unsigned char mask) const
{
    return theFileSystem && theFileSystem->IsFile(ArchiveEntryPath(name).c_str(), mask);
}

err::Code Archiver::DeviseDirName(char *name, int project, Song *song, int kind)
{
    name[0] = '\0';
    DirNameRequest request;
    request.project = project;
    request.projectName = NamingProjectName(project, song);
    if (kind == kFlattenDir)
        return DeviseDirName(name, request, kind);
    if (kind != kDataSetFolder)
        SetArchiveDir();
    request.archiveFileName = theController ? theController->ArchiveFileName() : "";
    request.linked = LinkOn() ? 1 : 0;
    request.linkFirstTrack = LinkFirst();
    request.lastAudioTrack = NamingLastAudioTrack(project, song);
    request.inUse = [this](const char *candidate) { return ArchiveEntryExists(candidate, kFindFolders); };
    int number = dataSetNumber;
    request.setNumber = &number;
    const err::Code rc = DeviseDirName(name, request, kind);
    if (rc == err::TooManyFiles) {
        Message("MAX 99 VERSIONS\n   PER FOLDER   ");
        ErrorCode(rc);
        return rc;
    }
    if (kind == kDataSetFolder)
        dataSetNumber = number;
    if (theController)
        theController->ArchiveDirName(name);
    return rc;
}

err::Code Archiver::DeviseFileName(char *name, int project, Song *song, int track, SampleNumber position, int chunk,
                                   bool stereo)
{
    FileNameRequest request;
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    request.custom = CustomFileName();
    request.option = prefs ? prefs->FileNameOption() : 0;
    request.format = prefs ? prefs->FileNameFormat() : 1;
    request.trackNumber = track + 1 + LinkFirst();
    if (song) {
        request.trackName = song->TrackName(track);
        request.trackNotes = song->TrackNotes(track);
        request.projectNotes = song->ProjNotes(0);
        request.displayMode = song->DisplayMode();
        request.songName = song->Name();
    }
    request.projectName = NamingProjectName(project, song);
    request.chunk = chunk;
    if (SampleCounter *counter = theController ? theController->Counter(request.displayMode) : nullptr)
        counter->SetSample((long long)position.Unbias(), request.stamp, 0);
    request.stereo = stereo;
    if (stereo) {
        SetArchiveDir();
        request.archiveFileName = theController ? theController->ArchiveFileName() : "";
        request.cdAudio = ArchiveWriteMode() == 3;
        request.inUse = [this](const char *candidate) { return ArchiveEntryExists(candidate, 0); };
    }
    return DeviseFileName(name, request);
}

err::Code Archiver::CreateArchiveDir(int kind)
{
    SetArchiveDir();
    madeDirName.clear();
    madeDirInside.clear();
    const int writeMode = ArchiveWriteMode();
    const char letter = DeviceLetter();
    if (writeMode == 2 || writeMode == 3) {
        char current[kArchivePathSize + kSelectionSize + 8];
        std::snprintf(current, sizeof current, "%c:%s/%s", letter, archiveDirPath, selectionName);
        if (theFileSystem && !theFileSystem->IsFile(current, kFindFolders))
            (void)theFileSystem->CreateDir(current, 0, true);  // a folder that cannot be made fails the writes
        if (writeMode == 3)
            return err::NoError;
    }
    char name[kDirNameSize] = "";
    const char *given = theController ? theController->ArchiveDirName() : "";
    if (given && *given) {
        std::snprintf(name, sizeof name, "%s", given);
    } else {
        const err::Code rc = DeviseDirName(name, ProjectNumber(), songs[0].get(), kind);
        if (rc != err::NoError)
            return rc;
    }
    // A selection that is not a folder (a file the explorer stands on)
    // counts as none: the folder goes beside it.
    std::string inside;
    if (selectionName[0] && std::strcmp(selectionName, ".") != 0) {
        const std::string selected = std::string(1, letter) + ":" + archiveDirPath + "/" + selectionName;
        if (theFileSystem && theFileSystem->IsFile(selected.c_str(), kFindFolders))
            inside = selectionName;
    }
    if (theController)
        theController->ImageName(inside.empty() ? name : inside.c_str());
    std::string folder = std::string(1, letter) + ":" + archiveDirPath;
    if (!inside.empty())
        folder += "/" + inside;
    folder += std::string("/") + name;
    err::Code rc = err::NoError;
    if (theFileSystem && theFileSystem->IsFile(folder.c_str(), kFindFolders)) {
        rc = err::DuplicateFilename;
    } else {
        MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
        if (explorer && !inside.empty())
            (void)explorer->OpenCurrentDirectory();  // a folder the explorer cannot enter fails the selection below
        rc = theFileSystem ? theFileSystem->CreateDir(folder.c_str(), 0, true) : err::NoVolume;
        if (rc == err::NoError)
            rc = explorer ? explorer->SelectDirectory(name, MorvaDirExplorer::kFoldersOnly) : err::NoVolume;
        if (rc == err::NoError) {
            SetArchiveDir();
            madeDirName = name;
            madeDirInside = inside;
        }
    }
    RTXDebug::Printf("Create Archive Dir %s rc %d [%s]\n", folder.c_str(), int(rc), ErrorText(rc));
    return rc;
}

err::Code Archiver::ReenterArchiveDir()
{
    if (madeDirName.empty())
        return err::NoError;
    SetArchiveDir();
    std::string folder = std::string(1, DeviceLetter()) + ":" + archiveDirPath;
    if (!madeDirInside.empty())
        folder += "/" + madeDirInside;
    folder += "/" + madeDirName;
    MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
    if (!explorer)
        return err::NoVolume;
    if (!madeDirInside.empty())
        (void)explorer->OpenCurrentDirectory();  // a folder the explorer cannot enter fails the selection below
    err::Code rc = err::NoError;
    if (!theFileSystem->IsFile(folder.c_str(), kFindFolders))
        rc = theFileSystem->CreateDir(folder.c_str(), 0, true);
    if (rc == err::NoError)
        rc = explorer->SelectDirectory(madeDirName.c_str(), MorvaDirExplorer::kFoldersOnly);
    if (rc == err::NoError)
        SetArchiveDir();
    RTXDebug::Printf("Reenter Archive Dir %s rc %d [%s]\n", folder.c_str(), int(rc), ErrorText(rc));
    return rc;
}
