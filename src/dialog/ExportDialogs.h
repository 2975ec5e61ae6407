// The sound-file export chain: the pages that collect what is exported and
// where to, from the export type to the file name, each one step of one
// chain (made by the step before it one level higher, staying under its
// follower with Continue()). The last step opens the archive write page
// (ExportWriteDialog.h), which starts the archiver.
//
// The chain, by the step that opens each page:
//
// | page                         | opened when                                  | stores                          |
// |------------------------------|----------------------------------------------|---------------------------------|
// | ExportMenuDialog             | "EXPORT" leaf, FILE EXPORT key               | ExportType (0 mono, 1 stereo)   |
// | ExportFormatDialog           | the type's file-format preference is 2 (ask) | wave format, ExportType 2 or 1  |
// | ExportToDialog               | drive-select mode 0, no remembered device,   | ArchiveDevice, write mode       |
// |                              | or a remembered device that cannot be used   |                                 |
// | ExportExploreDirDialog       | no usable remembered folder on the device    | the folder (explorer's place)   |
// | ExportChoiceDialog           | a destination folder is known                | the archiver's project selection|
// | ExportSelectedDialog         | "SELECTED PROJS"                             | the selection, one by one       |
// | ExportReformatQualityDialog  | CD audio from a song not at 44.1 kHz         | RateConvertMode                 |
// | ExportRangeDialog            | ExportRange 4 (ask)                          | time range 1, 2 or 3            |
// | ExportLinearDialog           | mono with fill-silence preference 2 (ask)    | linear mode code                |
// | ExportTracksDialog           | mono                                         | the edit mask as the tracks     |
// | ExportStereoTracksDialog     | stereo and CD audio                          | ExportLeft, ExportRight         |
// | ExportNameDialog             | mono, one project                            | ArchiveFileName                 |
// | NameExportFileDialog         | stereo and CD audio (write mode 0 or 1)      | ArchiveFileName                 |
//
// Every setting a step writes stays written when the user cancels (CANCEL
// or MENU closes the whole chain). The refusals are message pages; those
// that close the chain are pushed one level above the page.
//
// The destination step (exportchain::Destination) is shared by the menu,
// the format page and the CLIP EXPORT key; the common continuation
// (exportchain::AfterProjects) by the project pages and the quality page.
//
// The folder page (ExportExploreDirDialog) is one of the archive folder
// choosers (ArchiveExplorers.h). Least form, until the page it stands for
// is built: the finalize question is a shell.
//
// Everything runs on the dialog manager's task.
#pragma once

#include "dialog/ArchiveExplorers.h"
#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/ProjectMarkPage.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StagingDeviceDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TemplateDialogs.h"
#include "dialog/TrackSelectDialog.h"

class DefinedProjectIDField;
class LongOpBlock;
class MorvaDirExplorer;
class ProjectNameField;
class ScrollingStaticField;
class TrackSelectField;
class ValueField;

namespace exportchain {

// The destination step after the type and format are known: opens the
// device chooser, the folder page, the login page or ExportChoiceDialog
// one level above `from`, or shows a refusal that closes the chain. A pop
// count for `from` to return.
int Destination(Dialog *from);
// The common continuation after the project choice (and the reformat
// quality): the range page, the mark check, the time range, the linear
// mode and the track page. `rangeDone`: the time range was just chosen
// (the range page goes on from the linear mode).
int AfterProjects(Dialog *from, bool rangeDone);
// The track page of the export type, after the linear mode.
int TrackPage(Dialog *from);
// CD audio needs a sample-rate conversion: ExportType 2 and the current
// song not at 44100.
bool NeedsReformat();
// The first stereo file name of a project's name: trailing blanks cut,
// blanks and characters a file name cannot hold made "_", trailing "_"
// cut, "untitled" when nothing is left, then "-stereo.WAV". `out` holds
// `size` bytes.
void StereoFileName(const char *projectName, char *out, int size);
// The name of the first selected project: the archiver's list first, else
// the lowest selected project of the controller's projects; "" for none.
std::string FirstSelectedName();

// The linear-mode codes in the order the fill-silence page shows them.
struct LinearChoice {
    const char *text;
    int code;
};
constexpr LinearChoice kLinearChoices[] = {
    {"NO", 0},
    {"FRONT FILL ONLY", 6},
    {"FRONT+GAPS+BACK", 1},
    {"GAPS+BACK FILL", 5},
    {"FRONT FILL+GAPS", 4},
    {"FILL GAPS ONLY", 3},
};

}  // namespace exportchain

// ---- type, format, destination ---------------------------------------------

class ExportMenuDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportMenuDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
    const char *ClassName() const override { return "ExportMenuDialog"; }
};

class ExportFormatDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportFormatDialog(int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
    const char *ClassName() const override { return "ExportFormatDialog"; }
};

class ExportToDialog : public StagingDeviceDialog, public NamedPage {
public:
    explicit ExportToDialog(int level);
    int Accept() override;
    const char *ClassName() const override { return "ExportToDialog"; }

    // The disc-burn road after the chooser: a running background job is
    // cancelled and waited for before the image folder is emptied and the
    // project page opens. A pop count.
    int DiscBurn() { return StageAfterRunningJob(); }

private:
    // Empties the image folder and opens the project page.
    int StagingOn() override;
};

// ---- projects, range, tracks, name -----------------------------------------

class ExportChoiceDialog : public FieldDialog, public NamedPage {
public:
    explicit ExportChoiceDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "ExportChoiceDialog"; }

private:
    ValueField *choice = nullptr;
};

class ExportSelectedDialog : public ProjectMarkPage {
public:
    explicit ExportSelectedDialog(int level) : ProjectMarkPage(level) {}
    int Accept() override;
    const char *ClassName() const override { return "ExportSelectedDialog"; }

    bool ReformatNeeded() const { return reformatNeeded; }

private:
    bool reformatNeeded = false;
};

class ExportReformatQualityDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportReformatQualityDialog(int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
    const char *ClassName() const override { return "ExportReformatQualityDialog"; }
};

class ExportRangeDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportRangeDialog(int level);
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override;
    const char *ClassName() const override { return "ExportRangeDialog"; }
};

class ExportLinearDialog : public FieldDialog, public NamedPage {
public:
    explicit ExportLinearDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "ExportLinearDialog"; }

private:
    ValueField *fill = nullptr;
};

// The mono track page: ALL takes this unit's own tracks, TRACK ARM the
// tracks picked with the track keys. Made with (load flag, level, two
// cancel keys).
class ExportTracksDialog : public TrackSelectDialog {
public:
    ExportTracksDialog(int loadRecord, int level, unsigned cancelKey, unsigned cancelKey2);
    void Initialize() override;
    int Accept() override;
    const char *FormatString() override;

    int LoadRecord() const { return loadRecord; }
    unsigned CancelKey() const { return key1; }
    unsigned CancelKey2() const { return key2; }

private:
    int loadRecord;
    unsigned key1;
    unsigned key2;
};

class ExportStereoTracksDialog : public FieldDialog, public NamedPage {
public:
    explicit ExportStereoTracksDialog(int level);
    void Initialize() override;
    int Accept() override;
    void AddFields() override;
    const char *ClassName() const override { return "ExportStereoTracksDialog"; }

    // The first file name proposed (valid after Accept).
    const char *FirstFileName() const { return fileName; }

private:
    TrackSelectField *left = nullptr;
    TrackSelectField *right = nullptr;
    char fileName[32] = {};
};

class ExportNameDialog : public FieldDialog, public NamedPage {
public:
    explicit ExportNameDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "ExportNameDialog"; }

private:
    ProjectNameField *name = nullptr;
};

// The first file name of a stereo or CD-audio export ("FIRST FILE NAME:"
// and the proposed name in the caller's buffer of `size` bytes): the name
// page's checks, then, when the export goes straight to a volume (write
// mode 0), a file of that name in the chosen folder is overwritten only
// after "OVERWRITE FILE?" is answered YES (NO leaves the page open for
// another name). The name becomes the controller's archive file name, the
// backup mode 0, and the write page "EXPORT:" opens.
class NameExportFileDialog : public LongNameDialog, public NamedPage {
public:
    NameExportFileDialog(const char *title, char *name, int size, int level);
    int Accept() override;
    const char *ClassName() const override { return "NameExportFileDialog"; }
    const char *Name() const { return name; }

private:
    char *name;
    int accepted = 0;
};

// Two choice pages of the chain that nothing opens yet: append or
// overwrite, and the answer to a medium of the wrong kind.
class ExportModeDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportModeDialog(int level);
    int Accept() override;
    const char *FormatString() override { return "EXPORT MODE:\n&APPEND &OVERWRITE"; }
    int InitialValue() override { return 0; }
    const char *ClassName() const override { return "ExportModeDialog"; }
};

class ExportInvalidMediaDialog : public SelectionDialog, public NamedPage {
public:
    explicit ExportInvalidMediaDialog(int level);
    int Accept() override;
    const char *FormatString() override { return "INCORRECT MEDIA:\n&CANCEL &FORMAT"; }
    int InitialValue() override { return 0; }
    const char *ClassName() const override { return "ExportInvalidMediaDialog"; }
};
