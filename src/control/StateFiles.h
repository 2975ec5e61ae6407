// The record files the recorder keeps its lasting state in: the system file
// and the project files of the audio volumes (each with a recovery copy in
// "\RECOVERY"), and the versions they are written with and expected at.
// The preference, macro and template files are the controller's own
// (ControllerPrefsFiles.cpp); they share the versions here.
//
// Form argument: 0 writes the binary record form, any other value the text
// form; for projects, kOldTextForm asks for the 24-track text form of an
// older generation (version 276, tracks 1 to 24).
//
// Replacement: a save opens its stream in write mode on the final name; the
// stream writes "<name>.TMP" and puts it over the final name only after
// every write and the close succeeded (and removes an incomplete temporary
// file), so a failed save leaves the old file readable. Only then is the
// file of the other form removed, so that a later load, which tries the
// binary file first, cannot find a stale one. A stream that cannot be made
// gives err::NoMemory and touches nothing.
//
// Loads read the binary file first and the text file only when no binary
// file exists; a read never changes a file. Every failure is logged with
// the drive, the name and the error text.
//
// All of this runs on the controller task. The temporary name arguments are
// kept for the callers' name builders; the stream derives its own.
#pragma once

#include <functional>
#include <string>

#include "rtx/ErrorCodes.h"

class FileStream;
class FileVolume;
class Song;
class System;

namespace statefiles {

// Versions written into (and expected from) the version record.
constexpr unsigned long kSystemVersion = 296;
constexpr unsigned long kProjectVersion = 292;
constexpr unsigned long kOldProjectVersion = 276;
constexpr unsigned long kPrefsVersion = 293;
constexpr unsigned long kMacrosVersion = 3;
constexpr unsigned long kTemplateVersion = 256;
// Text system files of this version or older are of an older generation:
// reading one sets these bits of the controller's conversion mask.
constexpr unsigned long kOldSystemVersion = 275;
constexpr int kConvertOnRead = 0x5;

// Bit of a project's form argument: the 24-track text form.
constexpr int kOldTextForm = 0x2000;
constexpr int kOldTextTracks = 24;
// Undo levels a text project save exports.
constexpr int kLargestUndo = 99;

// The line logged when a binary system or project reader refused a file of
// another software generation (status err::WrongOpSystem), by the file's
// stored version; null when that version has none.
const char *SystemRefusal(unsigned long storedVersion);
const char *ProjectRefusal(unsigned long storedVersion);

// The application folder of the volume ("/" at its end): the volume's own,
// else the default folder.
std::string AppFolder(FileVolume *volume);

// A stream of the form on `path` (text when `text` is not 0), or null when
// it cannot be made (logged by the caller).
FileStream *NewStream(int text, FileVolume *volume, const char *path, unsigned long version, int mode);

// Open, one record operation, close: the first failure of the three. A
// read stream's close changes nothing on disk; a write stream's close puts
// the new file in place only when everything before succeeded.
err::Code RunStream(FileStream *s, const std::function<err::Code(FileStream *)> &record);

}  // namespace statefiles

// The names of one record file: the temporary name (the builders make it;
// the stream derives its own), the text and the binary name. A null name is
// not tried.
struct RecordPaths {
    const char *tmp = nullptr;
    const char *txt = nullptr;
    const char *bin = nullptr;
};

// The tracks of a song that go into one project file.
struct ProjectPiece {
    int trackCount = 48;
    int firstTrack = 0;
};

// Writes one system file of `system` in the form `text`, version 296:
// err::NoError, the stream's failure (nothing replaced), err::NoMemory when
// no stream can be made, or the failed removal of the other form.
[[nodiscard]] err::Code M_SaveSystem(const System *system, FileVolume *volume, int text, const RecordPaths &paths);

// Reads one system file, binary first; *loaded becomes 1 when a record was
// read. Neither file there: err::NoError with *loaded 0.
[[nodiscard]] err::Code M_LoadSystem(System *system, FileVolume *volume, const RecordPaths &paths, int *loaded);

// Writes `song` as one project file (the piece's tracks) in the form
// `textFlags`, version 292 (276 and tracks 1 to 24 in the old text form);
// results as M_SaveSystem's.
[[nodiscard]] err::Code M_SaveProject(int project, const Song *song, FileVolume *volume, int textFlags,
                                      const RecordPaths &paths, ProjectPiece piece);

// What the caller of M_LoadProject keeps across the pieces of a project.
struct ProjectLoadState {
    int loaded = 0;      // set when any piece was read
    int loadedHere = 0;  // set when this piece was read (clear it before each)
    int firstPiece = 1;  // cleared by the call that reads the first piece into the song
    int mode = 0;        // 1 when an old whole-project text file was read
    long otherRate = 0;  // the rate of a later piece that differs from the song's
    int group = 0;       // the disk group whose piece is read next
};

// Reads one piece of a project into `song` (the first piece) or merges it
// (later pieces), binary first. A later piece at another rate is
// err::NoError with its rate in state->otherRate; a text file of version
// 276 or older is a whole project of 48 tracks (state->mode 1). `group`
// forces the regions' disk group when 0 or more, -1 keeps them.
[[nodiscard]] err::Code M_LoadProject(Song *song, int project, FileVolume *volume, const RecordPaths &paths,
                                      ProjectPiece piece, int group, ProjectLoadState *state);
