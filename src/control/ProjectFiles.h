// The project code's file-level services: the shared path buffers that name
// a project's, the system's, the preferences' and the macros' files, and
// the record-file loaders and savers of a whole song and of a data set.
//
// Rules of the room:
// - The path buffers are shared by every caller and live to the end of the
//   program. Each setter overwrites exactly the names its row of the table
//   in ProjectFiles.cpp lists and leaves the others as they were; a caller
//   uses the names right after setting them, before any other project
//   operation runs. Only the controller task calls them (it runs one
//   operation at a time), so they take no lock.
// - The names are paths on a volume without a drive letter. Project numbers
//   are written with at least two digits: 7 gives PROJ07, 123 PROJ123.
// - The record-file functions return err::NoError or the status of the
//   stream or of the object's import or export; a failure is logged with
//   the path and the status's text, and a load that failed may have left
//   the object half-read (the caller decides what to do with it).
#pragma once

#include "rtx/ErrorCodes.h"

class DataSet;
class FileVolume;
class Song;

// Record versions the text streams of songs and data sets carry.
constexpr unsigned long kSongRecordVersion = 292;
constexpr unsigned long kDataSetRecordVersion = 258;

// The path buffers. The first nine are the project's names; further names
// (used by other savers) are added after them.
enum class ProjectFname {
    Tmp,
    Txt,
    Bin,
    TxtBackup,
    TmpRestore,
    TxtRestore,
    RecoveryTmp,
    RecoveryTxt,
    RecoveryBin,
    Count
};

// Makes the buffers on first use (later calls do nothing); every setter
// calls it first. M_InitFnamesFlag tells whether they exist.
void M_InitFnames();
bool M_InitFnamesFlag();
// The setters (see the table in ProjectFiles.cpp).
void M_SetProjectFnames(int project);
void M_SetSystemFnames();
void M_SetPrefsFnames();
void M_SetMacrosFnames();
// A buffer's text ("" before any setter wrote it).
const char *M_Fname(ProjectFname which);
inline const char *M_TmpPath() { return M_Fname(ProjectFname::Tmp); }
inline const char *M_TxtPath() { return M_Fname(ProjectFname::Txt); }
inline const char *M_BinPath() { return M_Fname(ProjectFname::Bin); }
inline const char *M_TxtBackupPath() { return M_Fname(ProjectFname::TxtBackup); }
inline const char *M_TmpRestorePath() { return M_Fname(ProjectFname::TmpRestore); }
inline const char *M_TxtRestorePath() { return M_Fname(ProjectFname::TxtRestore); }
inline const char *M_RecoveryTmpPath() { return M_Fname(ProjectFname::RecoveryTmp); }
inline const char *M_RecoveryTxtPath() { return M_Fname(ProjectFname::RecoveryTxt); }
inline const char *M_RecoveryBinPath() { return M_Fname(ProjectFname::RecoveryBin); }

// A whole song as a text record file (version 292): `trackCount` region
// lists from `firstTrack` on; the load leaves the files' groups as stored
// and reads up to 99 undo levels; the save passes `withAudio` and
// `undoLevels` to the song's export.
[[nodiscard]] err::Code M_LoadSong(Song *song, FileVolume *volume, const char *path, int trackCount, int firstTrack);
struct SongSaveOptions {
    int trackCount = 48;
    int firstTrack = 0;
    int withAudio = 1;
    int undoLevels = 99;
};
[[nodiscard]] err::Code M_SaveSong(const Song *song, FileVolume *volume, const char *path,
                                   const SongSaveOptions &options);
// A data set as a text record file (version 258).
[[nodiscard]] err::Code M_LoadDSet(DataSet *set, FileVolume *volume, const char *path, bool withProjects);
