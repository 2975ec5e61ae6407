/*
 * Saves and loads the system and project records in two forms, binary or text, through one shared
 * stream sequence. Both saves fill a SaveJob and hand it to SaveRecord, which writes one form and
 * then removes the file of the other. Both loads try the binary name first and go on to the text
 * name only while nothing has been read and nothing has failed. RunStream opens and closes each
 * stream, so the record callbacks only read or write. A project arrives in pieces: the caller's
 * ProjectLoadState carries from call to call whether the next piece fills the song or is merged
 * into it.
 */
#include "control/StateFiles.h"

#include <functional>
#include <memory>
#include <new>

#include "control/Controller.h"
#include "file/FileStream.h"
#include "model/SampleNumber.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/BeDirectory.h"
#include "volume/FileVolume.h"

namespace statefiles {

namespace {

// The refusal lines, by the lowest stored version each row holds (a row
// holds up to the next row's version less one).
struct Refusal {
    unsigned long from;
    const char *system;
    const char *project;
};
constexpr const char *kOldest = "WRONG OP SYS: Not a Morva (try Morva 2.06 or earlier)";
constexpr Refusal kRefusals[] = {
    {0, kOldest, "WRONG OP SYS: Not Morva (try Morva 2.06 or earlier)"},
    {280, kOldest, "WRONG OP SYS: Morva v3.0x or Morva v2.07+"},
    {281, kOldest, "WRONG OP SYS: Morva v3.1x/2x"},
    {282, kOldest, nullptr},
    {288, kOldest, "WRONG OP SYS: Morva v3.3x"},
    {289, "WRONG OP SYS: Morva v3.0x or Morva v2.07+", "WRONG OP SYS: Morva v3.3x"},
    {290, "WRONG OP SYS: Morva v3.1x/2x", "WRONG OP SYS: Morva v3.3x"},
    {292, "WRONG OP SYS: Morva v3.x", "WRONG OP SYS: Morva v4.x"},
    {293, "WRONG OP SYS: Morva v3.x", nullptr},
    {296, nullptr, nullptr},
};

// Scans the whole table and keeps the last row whose from is not above the version, so the rows
// must stay in ascending order; the row at 0 guarantees a match. Version 285 ends on the row of
// 282: SystemRefusal gives kOldest and ProjectRefusal null. From 296 on both are null, and the
// loaders then log no refusal line.
const Refusal &RefusalRow(unsigned long version)
{
    const Refusal *row = &kRefusals[0];
    for (const Refusal &r : kRefusals)
        if (version >= r.from)
            row = &r;
    return *row;
}

char Drive(const FileVolume *volume) { return volume ? volume->DriveLetter() : '?'; }

// Removes the file of the other form after a save (a missing one is fine):
// a stale file of the other form left behind would be read in place of the
// new one when it is the binary file, so a failure is the save's status.
err::Code RemoveOtherForm(FileVolume *volume, const char *other)
{
    if (!other || !volume->IsFile(other, 0))
        return err::NoError;
    err::Code removed = volume->RemoveFile(other);
    if (removed != err::NoError)
        RTXDebug::Printf("Can't remove %c:%s [%s]\n", Drive(volume), other, ErrorText(removed));
    return removed;
}

// What a record save needs besides its stream.
struct SaveJob {
    FileVolume *volume;
    int text;
    // Held by reference, and the two log texts and the callback's captures also point into the
    // frame of the save function, so a job must not outlive the call that built it.
    const RecordPaths &paths;
    unsigned long version;
    const char *nullText;    // the log line when no text stream can be made
    const char *nullBinary;  // the same for a binary stream
    std::function<err::Code(FileStream *)> record;
};

err::Code SaveRecord(const SaveJob &job)
{
    const char *finalName = job.text ? job.paths.txt : job.paths.bin;
    const char *otherName = job.text ? job.paths.bin : job.paths.txt;
    // A null name for the wanted form means nothing to save: err::NoError, no stream made, and the
    // file of the other form stays.
    if (!finalName)
        return err::NoError;
    std::unique_ptr<FileStream> s(NewStream(job.text, job.volume, finalName, job.version, FileStream::kWrite));
    if (!s) {
        RTXDebug::Printf("%s\n", job.text ? job.nullText : job.nullBinary);
        return err::NoMemory;
    }
    err::Code status = RunStream(s.get(), job.record);
    if (status != err::NoError) {
        RTXDebug::Printf("Can't save %c:%s [%s]\n", Drive(job.volume), finalName, ErrorText(status));
        return status;
    }
    // Reached only after the new file was written and closed without error; removing the other
    // form any earlier could leave neither after a failed write. A failed removal becomes the
    // save's status although the new file is already in place.
    status = RemoveOtherForm(job.volume, otherName);
    if (status == err::NoError && FILESYS_DebugFlag)
        RTXDebug::Printf("Saved %c:%s\n", Drive(job.volume), finalName);
    return status;
}

}  // namespace

// Close runs on every path, even after a failed Open, and FailSave has to come before it, because
// a write stream's close is what puts the new file in place. The first failure wins: the close's
// status counts only when the open and the record both succeeded.
err::Code RunStream(FileStream *s, const std::function<err::Code(FileStream *)> &record)
{
    err::Code status = s->Open();
    if (status == err::NoError)
        status = record(s);
    if (status != err::NoError)
        (void)s->FailSave(status);  // a half-built record never replaces the old file
    err::Code closed = s->Close();
    return status != err::NoError ? status : closed;
}

const char *SystemRefusal(unsigned long storedVersion) { return RefusalRow(storedVersion).system; }
const char *ProjectRefusal(unsigned long storedVersion) { return RefusalRow(storedVersion).project; }

// The caller owns the returned stream and has to delete it; the functions here put it into a
// unique_ptr at once. Running out of memory, in the allocation or inside the constructor, becomes
// null instead of an exception.
FileStream *NewStream(int text, FileVolume *volume, const char *path, unsigned long version, int mode)
{
    try {
        if (text)
            return new TextFileStream(volume, path, version, mode);
        return new BinaryFileStream(volume, path, version, mode);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

std::string AppFolder(FileVolume *volume)
{
    BeDirectory *dir = volume ? volume->AppDir() : nullptr;
    if (!dir)
        return std::string(BeDirectory::kAppFolder);
    // The slash is added only when it is missing, so a file name can be appended directly; an
    // empty directory text becomes "/".
    std::string folder = static_cast<const char *>(dir->GetDirectory());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace statefiles

using namespace statefiles;

// ---- the system file ------------------------------------------------------

err::Code M_SaveSystem(const System *system, FileVolume *volume, int text, const RecordPaths &paths)
{
    char nullText[64], nullBinary[64];
    std::snprintf(nullText, sizeof nullText, "Controller::SaveSystem() on Volume %c: NULL FILE!", Drive(volume));
    std::snprintf(nullBinary, sizeof nullBinary, "Controller::SaveSystem() on Volume %c: NULL BINARY FILE!",
                  Drive(volume));
    // The same text value picks the stream class in SaveRecord and the record method here, and the
    // two must agree: Export goes with the text stream, Write with the binary one.
    SaveJob job{volume, text, paths, kSystemVersion, nullText, nullBinary, [&](FileStream *s) {
                    return text ? system->Export(s) : system->Write(s);
                }};
    return SaveRecord(job);
}

namespace {

// The binary system file: read, refused by generation, or failed.
err::Code LoadBinarySystem(System *system, FileVolume *volume, const char *path, int *loaded)
{
    std::unique_ptr<FileStream> s(NewStream(0, volume, path, kSystemVersion, FileStream::kRead));
    // Without a stream the result is err::NoError with *loaded still 0, so M_LoadSystem goes on to
    // the text file.
    if (!s) {
        RTXDebug::Printf("Controller::LoadSystem(): NULL BINARY FILE!\n");
        return err::NoError;
    }
    err::Code status = RunStream(s.get(), [&](FileStream *f) { return system->Read(f); });
    // The stored version is asked of the stream after RunStream has closed it, so the stream
    // object must live until here.
    if (status == err::WrongOpSystem)
        if (const char *line = SystemRefusal(s->FileVersion()))
            RTXDebug::Printf("%s\n", line);
    if (status == err::NoError) {
        *loaded = 1;
        RTXDebug::Printf("Loaded %c:%s\n", Drive(volume), path);
    }
    return status;
}

// The text system file; an older generation's file marks the disks for
// conversion whatever its import gave.
err::Code LoadTextSystem(System *system, FileVolume *volume, const char *path, int *loaded)
{
    std::unique_ptr<FileStream> s(NewStream(1, volume, path, kSystemVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf("Controller::LoadSystem(): NULL FILE!\n");
        return err::NoError;
    }
    // Set by the callback, which RunStream calls only after a successful Open; this tells an
    // err::EndOfFile met among the records from one met while opening.
    bool opened = false;
    err::Code status = RunStream(s.get(), [&](FileStream *f) {
        opened = true;
        return system->Import(f);
    });
    // A file that ends early counts as read, but only past its version
    // record: a file without one is not a record file at all.
    if (status == err::EndOfFile && opened)
        status = err::NoError;
    if (status == err::NoError) {
        *loaded = 1;
        RTXDebug::Printf("Loaded %c:%s\n", Drive(volume), path);
    }
    // The bits are added to the mask, so those set earlier stay. A stored version of 275 sets
    // them, 276 does not.
    if (opened && s->FileVersion() <= kOldSystemVersion && theController)
        theController->ConvertMask(theController->ConvertMask() | kConvertOnRead);
    return status;
}

}  // namespace

err::Code M_LoadSystem(System *system, FileVolume *volume, const RecordPaths &paths, int *loaded)
{
    RTXDebug::Printf("***M_LoadSystem: Vol = %p, mounted = %d\n", static_cast<void *>(volume),
                     volume ? int(volume->IsMounted()) : 0);
    // Stands in for a null loaded, so the readers can write the flag and the text fallback can
    // test it without further checks.
    int dummy = 0;
    if (!loaded)
        loaded = &dummy;
    *loaded = 0;
    if (!volume || !system)
        return err::NoError;
    const char *inUse = paths.txt;
    err::Code status = err::NoError;
    if (paths.bin && volume->IsFile(paths.bin, 0)) {
        inUse = paths.bin;
        status = LoadBinarySystem(system, volume, paths.bin, loaded);
    }
    // A binary file that was there but failed leaves its status set and ends the load: the text
    // file is not tried in its place.
    if (status == err::NoError && !*loaded && paths.txt && volume->IsFile(paths.txt, 0)) {
        inUse = paths.txt;
        status = LoadTextSystem(system, volume, paths.txt, loaded);
    }
    if (!*loaded && status != err::NoError)
        RTXDebug::Printf("Can't load %c:%s [%s]\n", Drive(volume), inUse ? inUse : "", ErrorText(status));
    return status;
}

// ---- project files --------------------------------------------------------

err::Code M_SaveProject(int project, const Song *song, FileVolume *volume, int textFlags, const RecordPaths &paths,
                        ProjectPiece piece)
{
    unsigned long version = kProjectVersion;
    // Version and piece are settled before the job is built, since the job copies the version for
    // its stream. With 0x2000 set, the caller's piece gives way to 24 tracks from index 0 at
    // version 276; a textFlags of 1 keeps the piece and writes text at 292.
    if (textFlags && (textFlags & kOldTextForm)) {
        version = kOldProjectVersion;
        piece = ProjectPiece{kOldTextTracks, 0};
    }
    char nullText[80], nullBinary[80];
    std::snprintf(nullText, sizeof nullText, "Controller::SaveProject(%d) on Volume %c: NULL FILE!", project,
                  Drive(volume));
    std::snprintf(nullBinary, sizeof nullBinary, "Controller::SaveProject(%d) on Volume %c: NULL BINARY FILE!", project,
                  Drive(volume));
    SaveJob job{volume, textFlags, paths, version, nullText, nullBinary, [&](FileStream *s) {
                    return textFlags ? song->Export(s, piece.trackCount, piece.firstTrack, 1, kLargestUndo)
                                     : song->Write(s, piece.trackCount, piece.firstTrack);
                }};
    return SaveRecord(job);
}

namespace {

// One record read into the song (the first piece) or into a new song merged
// into it (later pieces; a rate mismatch hands the rate back).
err::Code ReadPiece(Song *song, ProjectPiece piece, ProjectLoadState *state,
                    const std::function<err::Code(Song *)> &read)
{
    // The flag is cleared only on success, so after a failed first piece the next one is again
    // read into the song itself instead of being merged.
    if (state->firstPiece) {
        err::Code status = read(song);
        if (status == err::NoError)
            state->firstPiece = 0;
        return status;
    }
    // A later piece is read into a Song of its own, so a failed read leaves the pieces gathered so
    // far as they were.
    std::unique_ptr<Song> other;
    try {
        other = std::make_unique<Song>(SampleNumber(0), 0, "");
    } catch (const std::bad_alloc &) {
        return err::NoMemory;
    }
    err::Code status = read(other.get());
    if (status == err::NoError) {
        status = song->Consolidate(other.get(), piece.trackCount, piece.firstTrack);
        // A different rate is not passed on as a failure. Since the status becomes err::NoError
        // the piece still counts as loaded, and only state->otherRate tells the caller about it.
        if (status == err::SampleRateMismatch) {
            state->otherRate = other->SampleRate();
            status = err::NoError;
        }
    }
    return status;
}

// The arguments of M_LoadProject that both piece readers need, with pointers borrowed for the
// length of that call.
struct PieceRead {
    Song *song;
    FileVolume *volume;
    ProjectPiece piece;
    int group;
    ProjectLoadState *state;
};

err::Code LoadBinaryPiece(const PieceRead &job, int project, const char *path)
{
    std::unique_ptr<FileStream> s(NewStream(0, job.volume, path, kProjectVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf("Controller::LoadProject(%d): NULL BINARY FILE!\n", project);
        return err::NoError;
    }
    err::Code status = RunStream(s.get(), [&](FileStream *f) {
        // ReadPiece decides which song is filled, so the inner callback must read into its
        // argument and not into job.song, which may already hold earlier pieces.
        return ReadPiece(job.song, job.piece, job.state, [&](Song *into) {
            return into->Read(f, job.piece.trackCount, job.piece.firstTrack, job.group);
        });
    });
    if (status == err::WrongOpSystem)
        if (const char *line = ProjectRefusal(s->FileVersion()))
            RTXDebug::Printf("%s\n", line);
    if (status == err::NoError) {
        // loadedHere keeps M_LoadProject from trying the text file as well, while loaded stays set
        // for the rest of the project's pieces.
        job.state->loaded = job.state->loadedHere = 1;
        RTXDebug::Printf("Loaded %c:%s\n", Drive(job.volume), path);
    }
    return status;
}

err::Code LoadTextPiece(const PieceRead &job, int project, const char *path)
{
    std::unique_ptr<FileStream> s(NewStream(1, job.volume, path, kProjectVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf("Controller::LoadProject(%d): NULL FILE!\n", project);
        return err::NoError;
    }
    bool opened = false;
    err::Code status = RunStream(s.get(), [&](FileStream *f) {
        opened = true;
        // The stored version is tested inside the callback because the stream has to be open
        // first. At 276 or below the import goes straight into job.song, past ReadPiece, so
        // firstPiece keeps its value; mode is set before the import and is 1 even if that fails.
        // From 277 on the piece is filled or merged like a binary one.
        if (f->FileVersion() <= kOldProjectVersion) {
            // A whole project of the older generation, in one file.
            job.state->mode = 1;
            RTXDebug::Printf("Loading non-distributed project\n");
            return job.song->Import(f, 48, 0, -1, kLargestUndo);
        }
        return ReadPiece(job.song, job.piece, job.state, [&](Song *into) {
            return into->Import(f, job.piece.trackCount, job.piece.firstTrack, job.group, kLargestUndo);
        });
    });
    // A project text that ends before its records do is refused: loaded
    // as good, the half song would later be saved over the project.
    (void)opened;
    if (status == err::NoError) {
        job.state->loaded = job.state->loadedHere = 1;
        RTXDebug::Printf("Loaded %c:%s\n", Drive(job.volume), path);
    }
    return status;
}

}  // namespace

err::Code M_LoadProject(Song *song, int project, FileVolume *volume, const RecordPaths &paths, ProjectPiece piece,
                        int group, ProjectLoadState *state)
{
    // A missing song, volume or state counts as nothing to load: err::NoError, with no field of
    // the state changed.
    if (!song || !volume || !state)
        return err::NoError;
    const PieceRead job{song, volume, piece, group, state};
    const char *inUse = paths.txt;
    err::Code status = err::NoError;
    if (paths.bin && volume->IsFile(paths.bin, 0)) {
        inUse = paths.bin;
        status = LoadBinaryPiece(job, project, paths.bin);
    }
    // loadedHere is tested but not cleared in this function: a 1 left over from the previous piece
    // would keep this piece's text file from being read.
    if (status == err::NoError && !state->loadedHere && paths.txt && volume->IsFile(paths.txt, 0)) {
        inUse = paths.txt;
        status = LoadTextPiece(job, project, paths.txt);
    }
    // loaded carries over from earlier pieces, so this line is logged only while no piece of the
    // project has been read; the status is returned either way.
    if (!state->loaded && status != err::NoError)
        RTXDebug::Printf("Can't load %c:%s [%s]\n", Drive(volume), inUse ? inUse : "", ErrorText(status));
    return status;
}
