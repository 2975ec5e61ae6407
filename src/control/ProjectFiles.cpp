// The path buffers of the project code and the song and data-set record
// files.
#include "control/ProjectFiles.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "file/FileStream.h"
#include "model/DataSet.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kFnames = int(ProjectFname::Count);

// Made on first use and never freed: callers keep the returned texts.
std::array<std::string, kFnames> *fnames = nullptr;

// One name a setter writes: the buffer and its text, a printf format that
// takes the project number where it has a "%02d".
struct FnameRow {
    ProjectFname which;
    const char *format;
};

constexpr FnameRow kProjectNames[] = {
    {ProjectFname::Tmp, "\\PROJECTS\\PROJ%02d.TMP"},         {ProjectFname::Txt, "\\PROJECTS\\PROJ%02d.TXT"},
    {ProjectFname::Bin, "\\PROJECTS\\PROJ%02d.BIN"},         {ProjectFname::TxtBackup, "\\BACKUP\\PROJ%02d.TXT"},
    {ProjectFname::TmpRestore, "\\RESTORE\\PROJ%02d.TMP"},   {ProjectFname::TxtRestore, "\\RESTORE\\PROJ%02d.TXT"},
    {ProjectFname::RecoveryTmp, "\\RECOVERY\\PROJ%02d.TMP"}, {ProjectFname::RecoveryTxt, "\\RECOVERY\\PROJ%02d.TXT"},
    {ProjectFname::RecoveryBin, "\\RECOVERY\\PROJ%02d.BIN"},
};
// The system's names leave the backup and restore names as they were.
constexpr FnameRow kSystemNames[] = {
    {ProjectFname::Tmp, "\\PROJECTS\\SYSTEM.TMP"},         {ProjectFname::Txt, "\\PROJECTS\\SYSTEM.TXT"},
    {ProjectFname::Bin, "\\PROJECTS\\SYSTEM.BIN"},         {ProjectFname::RecoveryTmp, "\\RECOVERY\\SYSTEM.TMP"},
    {ProjectFname::RecoveryTxt, "\\RECOVERY\\SYSTEM.TXT"}, {ProjectFname::RecoveryBin, "\\RECOVERY\\SYSTEM.BIN"},
};
// The preferences' and macros' names carry no folder: their saver chooses
// the volume. The six other names stay as they were.
constexpr FnameRow kPrefsNames[] = {
    {ProjectFname::Tmp, "PREFS.TMP"},
    {ProjectFname::Txt, "PREFS.TXT"},
    {ProjectFname::Bin, "PREFS.BIN"},
};
constexpr FnameRow kMacrosNames[] = {
    {ProjectFname::Tmp, "MACROS.TMP"},
    {ProjectFname::Txt, "MACROS.TXT"},
    {ProjectFname::Bin, "MACROS.BIN"},
};

template <size_t N>
void WriteNames(const FnameRow (&rows)[N], int project)
{
    M_InitFnames();
    for (const FnameRow &row : rows) {
        char text[64];
        std::snprintf(text, sizeof text, row.format, project);
        (*fnames)[size_t(row.which)] = text;
    }
}

// The one pattern of every record file here: make the stream, open it, run
// the body, close it; the body's status, else the close's. The stream is
// gone before the failure is logged.
err::Code WithRecordFile(FileVolume *volume, const char *path, unsigned long version, int mode, const char *failure,
                         const std::function<err::Code(FileStream *)> &body)
{
    err::Code result = err::NoError;
    std::unique_ptr<TextFileStream> stream(new (std::nothrow) TextFileStream(volume, path, version, mode));
    if (!stream) {
        result = err::NoMemory;
    } else if ((result = stream->Open()) == err::NoError) {
        result = body(stream.get());
        err::Code closed = stream->Close();
        if (result == err::NoError)
            result = closed;
    }
    stream.reset();
    if (result != err::NoError)
        RTXDebug::Printf("%s %s [%s]\n", failure, path ? path : "", ErrorText(result));
    return result;
}

}  // namespace

void M_InitFnames()
{
    if (!fnames)
        fnames = new std::array<std::string, kFnames>();
}

bool M_InitFnamesFlag() { return fnames != nullptr; }

void M_SetProjectFnames(int project) { WriteNames(kProjectNames, project); }
void M_SetSystemFnames() { WriteNames(kSystemNames, 0); }
void M_SetPrefsFnames() { WriteNames(kPrefsNames, 0); }
void M_SetMacrosFnames() { WriteNames(kMacrosNames, 0); }

const char *M_Fname(ProjectFname which)
{
    M_InitFnames();
    const int index = int(which);
    return index >= 0 && index < kFnames ? (*fnames)[size_t(index)].c_str() : "";
}

err::Code M_LoadSong(Song *song, FileVolume *volume, const char *path, int trackCount, int firstTrack)
{
    return WithRecordFile(volume, path, kSongRecordVersion, FileStream::kRead, "Can't load file",
                          [&](FileStream *s) { return song->Import(s, trackCount, firstTrack, -1, 99); });
}

err::Code M_SaveSong(const Song *song, FileVolume *volume, const char *path, const SongSaveOptions &options)
{
    return WithRecordFile(
        volume, path, kSongRecordVersion, FileStream::kWrite, "Can't create file", [&](FileStream *s) {
            return song->Export(s, options.trackCount, options.firstTrack, options.withAudio, options.undoLevels);
        });
}

err::Code M_LoadDSet(DataSet *set, FileVolume *volume, const char *path, bool withProjects)
{
    return WithRecordFile(volume, path, kDataSetRecordVersion, FileStream::kRead, "Can't load file",
                          [&](FileStream *s) { return set->Import(s, withProjects); });
}
