// The browsing model of one volume id: which folder of the volume is shown
// (the current folder), which entry in it is selected, the folder at the top
// of the volume (the mount folder) and a saved position that survives a
// remount. The file system manager owns one per volume id; a browser whose
// VolumeID() is -1 is not in use.
//
// The base kind walks host folders itself with a folder cursor. In list
// mode each navigation and selection step then hands its result to the
// volume's file-list operations, which load the sorted folder and set the
// final selection and its flags (1 damaged, 2 folder, 4 data set). The
// native kind (MorvaDirExplorerSCSI) keeps no host folders: every step goes
// through the volume's search state and file list.
//
// Selection "." means no entry is selected (the folder stands for it); ""
// is the root shown by OpenRootDirectory. Paths are recorder paths in UTF-8
// with "/" separators and no trailing "/"; every text buffer holds 255
// bytes, and a path or name that does not fit is refused with err::BadValue
// rather than cut (a cut path could name another folder).
//
// Threads: a browser may be driven from several tasks (the system volume's
// browser is), so it carries an owner-recursive lock. Each operation takes
// it; a caller that needs a sequence of operations (select, then read the
// selection) holds Lock() across them.
//
// The lock stays recursive because that sequence is the rule, not an
// accident: the manager's list and system-folder calls hold Lock() and call
// operations that take it again. Lock order: a browser's lock comes before
// the file system semaphore (an operation reaches its volume, whose folder
// walks take the semaphore); nothing holding the semaphore takes a browser
// lock.
#pragma once

#include <mutex>
#include <string>

#include "platform/FolderCursor.h"
#include "rtx/ErrorCodes.h"

class FileVolume;
class CFileManagementData;

class MorvaDirExplorer {
public:
    static constexpr int kTextSize = 256;
    // Entry kinds of the selection operations.
    enum Kind : int { kAnyEntry = 0, kFilesOnly = 1, kFoldersOnly = 2 };

    explicit MorvaDirExplorer(int volumeID);
    virtual ~MorvaDirExplorer();
    MorvaDirExplorer(const MorvaDirExplorer &) = delete;
    MorvaDirExplorer &operator=(const MorvaDirExplorer &) = delete;

    std::recursive_mutex &Lock() const { return lock; }

    int VolumeID() const { return volumeID; }
    FileVolume *Volume() const { return volume; }
    unsigned long SelectionFlags() const { return selectionFlags; }
    bool TraverseList() const { return listMode; }
    void TraverseList(bool on) { listMode = on; }
    int Initialised() const { return initialised; }

    virtual err::Code InitExplorer(const char *currentPath, const char *mountPath, FileVolume *volume, int mode);
    virtual err::Code InitCheck(int remount);
    virtual err::Code OpenCurrentDirectory();
    virtual err::Code OpenParentDirectory();
    virtual err::Code SelectDirectory(const char *name, int kind);
    virtual err::Code SelectFile(const char *name, int kind);
    virtual err::Code SelectFirstFile(int kind);
    virtual err::Code SelectLastFile(int kind);
    virtual err::Code SelectPrevFile(int kind);
    virtual err::Code SelectNextFile(int kind, bool wrap);
    virtual err::Code SelectNextFile(char letter, int kind);
    virtual err::Code SelectRootDirectory();
    virtual err::Code CreateDirectory(const char *name, int kind);
    virtual err::Code MoveFile(const char *name, const char *destinationPath);
    virtual err::Code RenameFile(const char *oldName, const char *newName);
    virtual err::Code RemoveFile(const char *name);
    virtual err::Code GetSelectionLongName(char *&out);
    virtual err::Code GetCurrentDirName(char *&out);
    virtual err::Code GetCurrentDirPath(char *&out);
    virtual err::Code GetMountDirPath(char *&out);
    virtual int CountFiles(int kind);
    virtual bool IsMountDir() const;
    virtual bool IsDirectory() const;
    virtual err::Code SetWorkingEntry();
    virtual err::Code InitCurrentDir(const char *currentPath, const char *mountPath);

    err::Code Unmount();
    // Keeps the current folder, mount folder and selection for InitRestore;
    // the first failure among reading the three, else err::NoError.
    err::Code InitSave();
    err::Code InitRestore(FileVolume *volume);
    void InitClear();
    err::Code OpenRootDirectory();
    err::Code SelectDefaultLeaf();
    err::Code GetSelectionName(char *&out);
    err::Code GetConvertedName(char *&out);
    err::Code GetParentDirName(char *&out);
    // err::BadValue (out on the whole current path) when the current path
    // does not begin with the mount path.
    err::Code GetCurrentRelativeDirPath(char *&out);
    err::Code GetMountDirName(char *&out);
    err::Code GetWorkingName(char *&out);
    err::Code GetWorkingPath(char *&out);

    // Data sets: "DSET<n>" folders holding "DSET<nn>" plus ".TXT" (complete),
    // ".TMP" (partial) or ".BYE" (deleted).
    bool IsDSET();
    err::Code GetDataSetFileName(char *&name, char *&extension);
    err::Code GetDataSetDesc(char *&description);
    bool IsProjectTemplate();

    CFileManagementData *GetCurrentFileListEntry();
    err::Code AddFile(char *path);
    void DebugDump(int level);

protected:
    // Copies text into a 256-byte buffer; err::BadValue (buffer unchanged)
    // when it does not fit.
    static err::Code Put(char *buffer, const std::string &text);
    // "." (the folder itself) and "" (the root shown) select no entry.
    bool NoSelection() const { return !selection[0] || std::string(selection) == "."; }
    // Selection steps of the host walk.
    err::Code GetFirstFile(std::string &out, int kind);
    err::Code GetLastFile(std::string &out);
    err::Code GetNextFile(std::string &out, int kind, bool wrap);
    err::Code GetPrevFile(const std::string &name, std::string &out, int kind);
    err::Code GetDirectory(const std::string &name);
    // Puts the cursor just after the named entry; false when not met.
    bool StandAfter(const std::string &name);
    bool OfKind(const std::string &name, int kind) const;
    // The data-set number of the selection; false when it is none.
    bool DataSetNumber(int *n) const;

    int volumeID;
    FileVolume *volume = nullptr;
    err::Code initStatus = err::Failed;  // until InitExplorer succeeds
    int mode = 1;
    bool listMode = false;
    int initialised = 0;
    bool hasSaved = false;
    std::string savedSelection, savedCurrentPath, savedMountPath;
    char selection[kTextSize] = "";
    char convertedName[kTextSize] = "";
    char longName[kTextSize] = "";
    unsigned long selectionFlags = 0;
    platform::FolderCursor currentDir;
    platform::FolderCursor mountDir;
    std::string workingEntry;  // recorder path; empty when unset
    char currentDirName[kTextSize] = "";
    char currentPath[kTextSize] = "";
    char parentDirName[kTextSize] = "";
    char mountDirName[kTextSize] = "";
    char mountPath[kTextSize] = "";
    char workingName[kTextSize] = "";
    char workingPath[kTextSize] = "";

private:
    mutable std::recursive_mutex lock;
};

// The browser of a volume the unit reads itself (native and interchange FAT
// volumes): no host folders; the current path is volume-relative ("" at
// the root) and the mount path is always "".
class MorvaDirExplorerSCSI : public MorvaDirExplorer {
public:
    explicit MorvaDirExplorerSCSI(int volumeID) : MorvaDirExplorer(volumeID) {}

    err::Code InitExplorer(const char *currentPath, const char *mountPath, FileVolume *volume, int mode) override;
    err::Code InitCheck(int remount) override;
    err::Code OpenCurrentDirectory() override;
    err::Code OpenParentDirectory() override;
    err::Code SelectDirectory(const char *name, int kind) override;
    err::Code SelectFile(const char *name, int kind) override;
    err::Code SelectFirstFile(int kind) override;
    err::Code SelectLastFile(int kind) override;
    err::Code SelectPrevFile(int kind) override;
    err::Code SelectNextFile(int kind, bool wrap) override;
    err::Code SelectNextFile(char letter, int kind) override;
    err::Code SelectRootDirectory() override;
    err::Code CreateDirectory(const char *name, int kind) override;
    err::Code MoveFile(const char *name, const char *destinationPath) override;
    err::Code RenameFile(const char *oldName, const char *newName) override;
    err::Code RemoveFile(const char *name) override;
    err::Code GetSelectionLongName(char *&out) override;
    err::Code GetCurrentDirName(char *&out) override;
    err::Code GetCurrentDirPath(char *&out) override;
    err::Code GetMountDirPath(char *&out) override;
    int CountFiles(int kind) override;
    bool IsMountDir() const override;
    bool IsDirectory() const override;
    err::Code SetWorkingEntry() override;
    err::Code InitCurrentDir(const char *currentPath, const char *mountPath) override;
};
