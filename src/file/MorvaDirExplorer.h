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
// bytes, and a path or name that does not fit is refused with B_BAD_VALUE
// rather than cut (a cut path could name another folder).
//
// Threads: a browser may be driven from several tasks (the system volume's
// browser is), so it carries an owner-recursive lock. Each operation takes
// it; a caller that needs a sequence of operations (select, then read the
// selection) holds Lock() across them.
#pragma once

#include <mutex>
#include <string>

#include "platform/FolderCursor.h"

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

    virtual int InitExplorer(const char *currentPath, const char *mountPath, FileVolume *volume, int mode);
    virtual int InitCheck(int remount);
    virtual int OpenCurrentDirectory();
    virtual int OpenParentDirectory();
    virtual int SelectDirectory(const char *name, int kind);
    virtual int SelectFile(const char *name, int kind);
    virtual int SelectFirstFile(int kind);
    virtual int SelectLastFile(int kind);
    virtual int SelectPrevFile(int kind);
    virtual int SelectNextFile(int kind, bool wrap);
    virtual int SelectNextFile(char letter, int kind);
    virtual int SelectRootDirectory();
    virtual int CreateDirectory(const char *name, int kind);
    virtual int MoveFile(const char *name, const char *destinationPath);
    virtual int RenameFile(const char *oldName, const char *newName);
    virtual int RemoveFile(const char *name);
    virtual int GetSelectionLongName(char *&out);
    virtual int GetCurrentDirName(char *&out);
    virtual int GetCurrentDirPath(char *&out);
    virtual int GetMountDirPath(char *&out);
    virtual int CountFiles(int kind);
    virtual bool IsMountDir() const;
    virtual bool IsDirectory() const;
    virtual int SetWorkingEntry();
    virtual int InitCurrentDir(const char *currentPath, const char *mountPath);

    int Unmount();
    int InitSave();
    int InitRestore(FileVolume *volume);
    void InitClear();
    int OpenRootDirectory();
    int SelectDefaultLeaf();
    int GetSelectionName(char *&out);
    int GetConvertedName(char *&out);
    int GetParentDirName(char *&out);
    // B_BAD_VALUE (out on the whole current path) when the current path
    // does not begin with the mount path.
    int GetCurrentRelativeDirPath(char *&out);
    int GetMountDirName(char *&out);
    int GetWorkingName(char *&out);
    int GetWorkingPath(char *&out);

    // Data sets: "DSET<n>" folders holding "DSET<nn>" plus ".TXT" (complete),
    // ".TMP" (partial) or ".BYE" (deleted).
    bool IsDSET();
    int GetDataSetFileName(char *&name, char *&extension);
    int GetDataSetDesc(char *&description);
    bool IsProjectTemplate();

    CFileManagementData *GetCurrentFileListEntry();
    int AddFile(char *path);
    void DebugDump(int level);

protected:
    // Copies text into a 256-byte buffer; B_BAD_VALUE (buffer unchanged)
    // when it does not fit.
    static int Put(char *buffer, const std::string &text);
    // "." (the folder itself) and "" (the root shown) select no entry.
    bool NoSelection() const { return !selection[0] || std::string(selection) == "."; }
    // Selection steps of the host walk.
    int GetFirstFile(std::string &out, int kind);
    int GetLastFile(std::string &out);
    int GetNextFile(std::string &out, int kind, bool wrap);
    int GetPrevFile(const std::string &name, std::string &out, int kind);
    int GetDirectory(const std::string &name);
    // Puts the cursor just after the named entry; false when not met.
    bool StandAfter(const std::string &name);
    bool OfKind(const std::string &name, int kind) const;
    // The data-set number of the selection; false when it is none.
    bool DataSetNumber(int *n) const;

    int volumeID;
    FileVolume *volume = nullptr;
    int initStatus = -1;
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

    int InitExplorer(const char *currentPath, const char *mountPath, FileVolume *volume, int mode) override;
    int InitCheck(int remount) override;
    int OpenCurrentDirectory() override;
    int OpenParentDirectory() override;
    int SelectDirectory(const char *name, int kind) override;
    int SelectFile(const char *name, int kind) override;
    int SelectFirstFile(int kind) override;
    int SelectLastFile(int kind) override;
    int SelectPrevFile(int kind) override;
    int SelectNextFile(int kind, bool wrap) override;
    int SelectNextFile(char letter, int kind) override;
    int SelectRootDirectory() override;
    int CreateDirectory(const char *name, int kind) override;
    int MoveFile(const char *name, const char *destinationPath) override;
    int RenameFile(const char *oldName, const char *newName) override;
    int RemoveFile(const char *name) override;
    int GetSelectionLongName(char *&out) override;
    int GetCurrentDirName(char *&out) override;
    int GetCurrentDirPath(char *&out) override;
    int GetMountDirPath(char *&out) override;
    int CountFiles(int kind) override;
    bool IsMountDir() const override;
    bool IsDirectory() const override;
    int SetWorkingEntry() override;
    int InitCurrentDir(const char *currentPath, const char *mountPath) override;
};
