// The disc pages of the file menu: disc images made from a folder, burned
// and deleted; the burn target and finalize pages; audio CDs made from WAV
// files. Each chain fills the file system manager's burn list (entries with
// operation 35) and the controller's archive write mode (2 a data disc from
// an image, 3 an audio CD), then queues its job on the background task
// manager and closes; the manager reports the job's end itself.
//
// | chain            | pages                                                                  |
// |------------------|------------------------------------------------------------------------|
// | MAKE DVDCD IMAGE | MakeImageDialog ("MAKE FROM:") -> MakeImageExploreDirDialog (measures  |
// |                  | the image, "%cCHECKING SIZE %c", asks "<size> REQUIRED" / "PROCEED?")  |
// |                  | -> NameImageFileMKISOFS ("NAME IMAGE FILE:", "  MAKING IMAGE  ")       |
// | BURN DATA CD/DVD | SelectImgAndBurnDVDCDDialog ("SELECT IMAGE:") -> BurnToDialog          |
// | DEL IMG FILE     | ImageFileDeleteDialog ("DELETE DVD IMAGE", " IMAGE DELETED ")          |
// | BURN AUDIO CD    | BurnFromDialog ("BURN FROM:") -> BurnExploreDirDialog -> BurnChoice-   |
// |                  | Dialog ("BURN FILES:") [-> BurnFileStatusDialog ("SELECT FILES:")] ->  |
// |                  | BurnToDialog ("%2d TRACKS %s" / "BURN?") -> FinalizeOptionDialog       |
// | FINALIZE CD      | FinalizeCDDialog ("FINALIZE:", "FINALIZE CD?")                         |
//
// The images live in the "Disk Images" folder of the system volume's system
// files; an image is "<letter>:<system files>/Disk Images/<NAME>.IMG".
//
// What keeps a write-once disc safe: BurnToDialog takes only a disc of the
// kind the job needs (an audio CD: a blank CD-R/RW or an open audio CD; a
// data disc: a blank DVD-R/RW or CD-R/RW), refuses an image larger than the
// disc's free room, and burns only the burn list's marked entries. An audio
// CD's tracks are 44.1 kHz 16-bit WAV or broadcast-wave files, at most 99
// of them and 734,003,200 bytes in all.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <string>

#include "dialog/ExploreDirDialog.h"
#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectFileDialog.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TemplateTransferDialogs.h"

class CFileManagementList;
class MorvaDirExplorer;
class ProjectNameField;
class ScrollingStaticField;
class ValueField;

namespace burn {

// The audio CD's limits: tracks and bytes (700 MB).
constexpr int kMaxTracks = 99;
constexpr long long kMaxBytes = 734'003'200LL;
// The image folder's name among the system files.
constexpr const char *kImageFolder = "Disk Images";

// "<letter>:<system files>/Disk Images" of the system volume; empty
// without a system volume.
std::string ImageFolderPath();

// Whether the file at `path` ("<letter>:<path>") can be an audio CD track:
// a WAV or broadcast-wave header at 44,100 Hz and 16 bits. On a refusal the
// two lines say why ("WAV HEADER ERROR" / "CAN'T BURN FILE", "CANT BURN
// %6d" / "FILE TO 44.1 CD", "CANT BURN %2d BIT" / "FILE TO %2dBIT CD"); the
// refusal is logged joined.
bool TrackFileOK(const char *path, std::string *line0, std::string *line1);

}  // namespace burn

// ---- the disc images ------------------------------------------------------

class MakeImageDialog : public ImageStorageDeviceDialog, public NamedPage {
public:
    explicit MakeImageDialog(int level);
    int Accept() override;
    const char *ClassName() const override { return "MakeImageDialog"; }
};

// The folder to image; ENTER measures it in the background, the tick
// follows the measurement and asks for the room.
class MakeImageExploreDirDialog : public ExploreDirDialog {
public:
    MakeImageExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Tick() override;
    int Accept() override;
    const char *ClassName() const override { return "MakeImageExploreDirDialog"; }
    const std::string &SourcePath() const { return sourcePath; }

    // The room the image needs on the system volume: its size plus 10 MB
    // (a measured 0 MB counts as 1 MB), in bytes.
    static long long NeededBytes(int measuredMB);
    // Whether that room is free (exactly enough is enough).
    static bool Fits(int measuredMB, long long freeBytes) { return NeededBytes(measuredMB) <= freeBytes; }

private:
    std::string sourcePath;
    char imageName[16] = {};
    int checkPhase = 0;
    int checkCountdown = 0;
};

class NameImageFileMKISOFS : public FieldDialog, public NamedPage {
public:
    // The second and third arguments are not used; the source path is
    // kept whole (the folder path of any depth the explorer reached).
    NameImageFileMKISOFS(const char *sourcePath, const char *name, int nameLength, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "NameImageFileMKISOFS"; }
    const std::string &SourcePath() const { return sourcePath; }
    ProjectNameField *NameField() const { return nameField; }

private:
    ProjectNameField *nameField = nullptr;
    std::string sourcePath;
};

// The two choosers over the image folder.
class ImageFileChooser : public SelectFileDialog, public DescribedPage {
public:
    void AddFields() override;
    void Initialize() override;
    std::string Describe() const override;

protected:
    ImageFileChooser(const char *className, const char *title, CFileManagementList *list, MorvaDirExplorer *explorer,
                     int level);
    // Logs the accept and gives the chosen image's path.
    std::string ChosenPath();

private:
    const char *className;
    const char *title;
};

class SelectImgAndBurnDVDCDDialog : public ImageFileChooser {
public:
    SelectImgAndBurnDVDCDDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    int Accept() override;
};

class ImageFileDeleteDialog : public ImageFileChooser {
public:
    ImageFileDeleteDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    int Accept() override;
};

// ---- the burn target and the finalize pages --------------------------------

class BurnToDialog : public BurnableStorageDeviceDialog, public NamedPage {
public:
    explicit BurnToDialog(int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void Refresh() override;
    const char *ClassName() const override { return "BurnToDialog"; }

    // Picks the optical drive in the list and writes line 1 ("B:DVD no
    // device " when it is not listed).
    void AdjustValue();
    int BurnerVolumeID() const { return burnerID; }

protected:
    // Whether the burner holds a disc the write mode can use.
    bool SuitableDisc(int writeMode) const;
    // A one-second page (any key closes it) with the tray opened.
    void InsertDisc(const char *line0, const char *line1);

    int burnerID = -1;
};

class FinalizeCDDialog : public BurnToDialog {
public:
    explicit FinalizeCDDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "FinalizeCDDialog"; }
};

// "FINALIZE CD?" NO / YES: the answer is the controller's finalize setting;
// origin 0 (a burn) queues the audio CD burn, origin 488 (the FILE EXPORT
// key) opens the export instead.
class FinalizeOptionDialog : public SelectionDialog, public DescribedPage {
public:
    FinalizeOptionDialog(int level, unsigned origin);
    int Accept() override;
    const char *FormatString() override { return "FINALIZE CD?\n    &NO    &YES"; }
    int InitialValue() override { return 0; }
    std::string Describe() const override;
    unsigned Origin() const { return origin; }

private:
    unsigned origin;
};

// ---- the audio CD's tracks ------------------------------------------------

class BurnFromDialog : public ImageStorageDeviceDialog, public NamedPage {
public:
    explicit BurnFromDialog(int level);
    int Accept() override;
    const char *ClassName() const override { return "BurnFromDialog"; }
};

class BurnExploreDirDialog : public ExploreDirDialog {
public:
    BurnExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "BurnExploreDirDialog"; }
};

class BurnChoiceDialog : public FieldDialog, public NamedPage {
public:
    explicit BurnChoiceDialog(int level);
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    int InitialValue() const { return 1; }
    const char *ClassName() const override { return "BurnChoiceDialog"; }

private:
    ValueField *choice = nullptr;
};

class BurnFileStatusDialog : public FieldDialog, public NamedPage {
public:
    BurnFileStatusDialog(MorvaDirExplorer *explorer, int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    void ShowCursor() override {}
    void AddFields() override;
    const char *ClassName() const override { return "BurnFileStatusDialog"; }

    // Refreshes the selection from the explorer and redraws both lines.
    void UpdateSelectionName(int shift);
    // Whether the file under the selection can be a track; a refusal is
    // shown until a key, then logged.
    bool OKtoAdd();
    int TrackCounter() const { return trackCounter; }
    const std::string &FilePath() const { return filePath; }

private:
    int Shift() const;
    // The excess over the 700 MB as "NOT ENOUGH SPACE" / "%s OVER LIMIT".
    int OverLimit(long long total);

    MorvaDirExplorer *explorer;
    ScrollingStaticField *line = nullptr;
    std::string filePath;
    int trackCounter = 0;
    int folderError = -1;
};
