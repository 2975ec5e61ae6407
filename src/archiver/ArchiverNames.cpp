// Archiver: the names it devises for the flatten folder of a project and
// for the mono track files it writes (exports and flattened tracks).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "file/FileNameTemplate.h"
#include "file/FileSystem.h"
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

err::Code FlattenFolderName(char *name, const Archiver::DirNameRequest &r)
{
    const int first = r.linked ? r.linkFirstTrack + 1 : 1;
    const int last = first + (r.lastAudioTrack + kTrackBlock) / kTrackBlock * kTrackBlock - 1;
    char tracks[32];
    std::snprintf(tracks, sizeof tracks, "%s%02d-%02d%s", first <= 99 ? "_" : "", first, last, last <= 99 ? "_" : "");
    const std::string plain = FolderBase(r.archiveFileName, r.projectName) + tracks + kFlatTag;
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

// ---- file names -------------------------------------------------------------

std::string Printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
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
        return cut(rawTrackName ? std::string(r.trackName ? r.trackName : "") : TrackNamePart(r));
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

}  // namespace

err::Code Archiver::DeviseDirName(char *name, const DirNameRequest &request, int mode)
{
    name[0] = '\0';
    if (mode == kFlattenDir)
        return DeviseDirName(name, request.project, request.projectName, mode);
    if (mode != kFlattenFolder)
        return err::NotSupported;
    return FlattenFolderName(name, request);
}

err::Code Archiver::DeviseFileName(char *name, const FileNameRequest &request)
{
    const std::string made =
        request.option == 1 && request.custom ? ByTemplate(*request.custom, request) : ByFormat(request);
    const size_t n = std::min(made.size(), size_t(kFileNameSize - 1));
    std::memcpy(name, made.data(), n);
    name[n] = '\0';
    return err::NoError;
}
