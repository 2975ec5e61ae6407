// Controller: flattening a project into broadcast-wave files. The check with
// its two-line LCD reasons, the space the silence will take, the flatten
// itself with its folder under "\USER" (its tracks relinked by
// ControllerFlattenTrack.cpp), the removal of a flattened folder, and the
// description every broadcast-wave header the system writes carries.
//
// A flatten cannot be undone: the project's undo levels go, its tracks'
// cluster chains are rebuilt and the project is saved. So everything that
// could make the relinking damage audio is refused before anything is
// changed: audio the project uses twice (two regions or two tracks over
// one cluster, or one file on two tracks), a folder name with no free
// version, a project that does not load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "control/TaskWork.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "panel/UserInterface.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

// Track loops run over the indices 0 to 47, while header descriptions and fallback file names
// count tracks from 1.
constexpr int kTracks = 48;
constexpr const char *kUserFolder = "\\USER";
constexpr const char *kAudioFiles = "Audio Files";
constexpr const char *kInfoFiles = "Project Info Files";
// Read-only folder.
constexpr int kFolderAttrib = 17;
// SetFolderAttrib ORs this into whatever it writes, so clearing a folder's attributes with 0 still
// leaves the entry marked as a folder.
constexpr unsigned char kFolderBit = 0x10;
// The volume's search masks: folders, and everything a browser shows.
constexpr unsigned char kFindFolders = 0x20;
constexpr unsigned char kFindBrowsable = 0x80;
// How long the slaves may take: the check's answers, and a flatten (60
// stands for an hour).
constexpr int kCheckWait = 2, kFlattenWait = 60;
// The file-flatten ratio that allows edits.
constexpr int kRecordAndEdits = 100;
// The description's parts.
constexpr size_t kNameField = 16;
// With project and track numbers of three digits, the rest of the description takes 71 characters:
// 7 and 6 for the two numbers, 16 for each name, 14 for the time, 7 for the notes label with its
// blank, and 5 blanks between the parts. Adding 178 characters of notes gives exactly the 249 of
// kDescriptionChars, so a change to one of these lengths affects the others.
constexpr size_t kNotesChars = 178;
constexpr size_t kDescriptionChars = 249;

// The reasons of the check, in the order they are tested.
enum class Refusal { None, NotMounted, Mirror, NonBwav, CantLoad, NoAudio, HighRate, Edits, Shared, Slaves };
// One refusal with its two LCD lines. The texts are padded with blanks to 16 characters each,
// which a new row should keep.
struct Reason {
    Refusal refusal;
    const char *line1;
    const char *line2;
    // Copied to the output of the same name in CanFlattenProject, which is 0 when nothing refuses.
    int backupInstead;
};
constexpr Reason kReasons[] = {
    {Refusal::NotMounted, " CAN'T FLATTEN  ", "DISK NOT MOUNTED", 0},
    {Refusal::Mirror, " CAN'T FLATTEN  ", " IN DISK MIRROR ", 1},
    {Refusal::NonBwav, " CAN'T FLATTEN  ", " NON BWAV DISK  ", 1},
    {Refusal::CantLoad, " CAN'T FLATTEN  ", "CAN'T LOAD PROJ ", 0},
    {Refusal::NoAudio, " CAN'T FLATTEN  ", "    NO AUDIO    ", 0},
    {Refusal::HighRate, "FLATTEN >48K REQ", "PELLUCOR PLUS   ", 1},
    {Refusal::Edits, " CAN'T FLATTEN  ", " CONTAINS EDITS ", 1},
    {Refusal::Shared, " CAN'T FLATTEN  ", "  SHARED AUDIO  ", 1},
    {Refusal::Slaves, " CAN'T FLATTEN  ", "   ON SLAVES    ", 1},
};

// Searches by value, so the order of the rows decides nothing; precedence comes from the checks.
// Refusal::None has no row, and CanFlattenProject takes the null result as permission to flatten.
// A new Refusal added without a row would therefore pass as no refusal.
const Reason *ReasonOf(Refusal r)
{
    for (const Reason &row : kReasons)
        if (row.refusal == r)
            return &row;
    return nullptr;
}

// Whether the song uses one cluster of audio in two places, or one file on
// two tracks: relinking either would make a chain that runs into itself or
// into another track's audio.
bool UsesAudioTwice(const ::Song &song)
{
    struct Use {
        long long first, last;
        int track;
    };
    // Uses are grouped by file ID, leaving out the ID bits that the mask below clears, so IDs that
    // differ only in those bits count as one file.
    std::map<unsigned long, std::vector<Use>> byFile;
    for (int t = 0; t < kTracks; ++t) {
        const ::RegionList *list = song.RegionList(t);
        for (void *p = list ? list->GetHeadPosition() : nullptr; p;) {
            const Region *r = list->GetNext(p);
            const long long first = (long long)r->StartClusterOffset();
            // The range is inclusive: a region starting at cluster 10 with a count of 5 is stored
            // as 10 to 14.
            byFile[r->File().ID() & 0x0F7FFFFFul].push_back({first, first + (long long)r->ClusterCount() - 1, t});
        }
    }
    for (auto &[file, uses] : byFile) {
        // Once the ranges are sorted by first cluster, an overlap shows up between neighbours, so
        // one pass is enough. Clusters 10 to 14 followed by 14 to 20 share cluster 14 and are
        // reported; 10 to 14 followed by 15 to 20 are not. Comparing each track with that of the
        // first use is enough to find a second track.
        std::sort(uses.begin(), uses.end(), [](const Use &a, const Use &b) { return a.first < b.first; });
        for (size_t i = 1; i < uses.size(); ++i)
            if (uses[i].track != uses[0].track || uses[i].first <= uses[i - 1].last)
                return true;
    }
    return false;
}

// The earliest start among the tracks' first regions (ties keep the lower
// track) and the bytes per cluster of the last track's first region.
struct Earliest {
    // Stays null when no track has a region; callers test it before asking for a fill offset or an
    // audio file.
    Region *region = nullptr;
    SampleNumber start{0};
    // Zero for a song without regions, which makes the required space come out as zero bytes.
    unsigned long bytesPerCluster = 0;
};
Earliest FindEarliest(const ::Song &song)
{
    Earliest e;
    for (int t = 0; t < kTracks; ++t) {
        const ::RegionList *list = song.RegionList(t);
        if (!list || list->IsEmpty())
            continue;
        Region *first = list->GetHead();
        // The null test lets the first region found set the start. Compared with the initial zero
        // alone, a region starting later than zero could never be chosen.
        if (!e.region || first->StartSample() < e.start) {
            e.region = first;
            e.start = first->StartSample();
        }
        e.bytesPerCluster = first->BytesPerCluster();
    }
    return e;
}

// A name field: blanks to exactly 16 characters, NULs within it blanks.
std::string NameField(const char *text)
{
    char field[kNameField + 1];
    std::memset(field, ' ', kNameField);
    field[kNameField] = '\0';
    // Copies up to the first NUL and at most 16 characters over the blanks. A five-letter name is
    // followed by 11 blanks, a longer name is cut, and a null text gives 16 blanks.
    if (text)
        std::memcpy(field, text, strnlen(text, kNameField));
    return field;
}

// Sets a folder entry's attribute (the folder bit kept).
err::Code SetFolderAttrib(const char *path, unsigned char attrib)
{
    DirMatch match;
    err::Code rc = theFileSystem->InitFindFirst(&match, path, kFindFolders);
    DirEntry *e = rc == err::NoError && match.Dir() ? match.FindFirst(0) : nullptr;
    // A search that succeeds but matches no entry is reported as DirectoryNotFound, so callers
    // never get NoError without a change having been made.
    if (!e)
        return rc != err::NoError ? rc : err::DirectoryNotFound;
    // An attribute of 0 is written as 0x10, and kFolderAttrib (17) as 0x11. The entry is changed
    // in place, so the directory has to be told that it is dirty.
    e->Attrib(uint8_t(attrib | kFolderBit));
    match.Dir()->SetDirty(e);
    return err::NoError;
}

// Removes every entry of a folder (the pattern "path/*.*"); an entry whose
// first cluster an audio file's chain uses keeps the chain.
void RemoveEntries(const char *path, int project, Directory *audio)
{
    char pattern[1024];
    std::snprintf(pattern, sizeof pattern, "%s/*.*", path);
    DirMatch match;
    if (theFileSystem->InitFindFirst(&match, pattern, kFindBrowsable) != err::NoError || !match.Dir())
        return;
    RTXDebug::Printf("DeleteFlattenFolderFiles [%s] for proj %d\n", pattern, project);
    Directory *dir = match.Dir();
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        // Subfolders are left alone; DeleteFlattenFolderFiles removes the inner folders itself,
        // each after its entries.
        if (e->IsSubdir())
            continue;
        e->Attrib(0);
        const uint32_t first = dir->FirstCluster(e);
        char name[256] = "";
        // The chain is released with the entry unless the audio directory reports its first
        // cluster as cross-linked; then only the entry goes, because freeing the chain would take
        // clusters from a file still in use. An entry without a first cluster, or a call without
        // an audio directory, skips the test.
        const bool shared = audio && first && audio->IsClusterCrossLinked(first, name);
        // A failed removal is only logged, and the loop goes on with the next entry. A leftover
        // then shows when the caller tries to remove the folder.
        if (err::Code rc = dir->RemoveEntry(e, shared ? 0 : 1))
            RTXDebug::Printf("DeleteFlattenFolderFiles: can't remove an entry of %s [%s]\n", path, ErrorText(rc));
    }
}

}  // namespace

// ---- the check ----------------------------------------------------------------------

struct Controller::FlattenCheck {
    Refusal refusal = Refusal::None;
};

// Returns 1 when the project can be flattened and 0 when it cannot. The two lines are written only
// on a refusal, so a caller that always shows them must fill them beforehand. Each output pointer
// may be null.
int Controller::CanFlattenProject(int project, char *line1, char *line2, int *backupInstead)
{
    FlattenCheck check;
    // The lambda writes to a local through a reference, so the command must have run before
    // SendCommand returns.
    auto work = [&]() -> err::Code {
        CheckFlattenLocally(project, &check);
        return err::NoError;
    };
    // On the controller's own task the work is called directly; from another task it is sent as a
    // command, so the project is loaded on the controller task either way. A command that fails
    // counts as a project that cannot be loaded.
    if (OnControllerTask()) {
        (void)work();
    } else {
        TaskWork command("CanFlattenProject", work);
        if (SendCommand(&command, 0) != err::NoError)
            check.refusal = Refusal::CantLoad;
    }
    // Runs on the caller's task and after the local check, since a slave's refusal replaces the
    // local one.
    CheckFlattenOnSlaves(project, &check);
    const Reason *reason = ReasonOf(check.refusal);
    if (reason) {
        if (line1)
            std::snprintf(line1, UserInterface::kLineSize, "%s", reason->line1);
        if (line2)
            std::snprintf(line2, UserInterface::kLineSize, "%s", reason->line2);
    }
    if (backupInstead)
        *backupInstead = reason ? reason->backupInstead : 0;
    return reason ? 0 : 1;
}

void Controller::CheckFlattenLocally(int project, FlattenCheck *check)
{
    if (project == 0) {
        // Project 0 is judged by the disk alone: no project is loaded and the song semaphore is
        // not taken. The volume may be null here, which the last test in the chain covers.
        FileVolume *selected = theRI8 ? theRI8->Volume(Prefs()->SingleDiskConfigID()) : nullptr;
        if (!theRI8 || !theRI8->MountedFlag())
            check->refusal = Refusal::NotMounted;
        else if (FileSystem::MirrorActive())
            check->refusal = Refusal::Mirror;
        else if (!selected || !selected->IsNativeBWAV())
            check->refusal = Refusal::NonBwav;
        return;
    }
    // Held until the function returns, because the load fills the shared tempSong and the tests
    // below read from it.
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ::Song *song = nullptr;
    if (LoadProject(project, 0, nullptr, 0, 0) != err::NoError || !(song = tempSong.get())) {
        check->refusal = Refusal::CantLoad;
        return;
    }
    // The first match wins, so a song that has both a high rate and edits reports the rate. A song
    // without audio passes while RovazUrizFlag is set. A rate above 48000, such as 96000, needs an
    // interleave factor of 1 at 192000. Edits are accepted once the ratio reaches 100.
    if (!RovazUrizFlag() && !song->HasAudio())
        check->refusal = Refusal::NoAudio;
    else if (song->SampleRate() > 48000 && (!theAudio || theAudio->InterleaveFactor(192000) != 1))
        check->refusal = Refusal::HighRate;
    else if (song->ContainsEdits() && song->FileFlattenMungeRatio() < kRecordAndEdits)
        check->refusal = Refusal::Edits;
    else if (song->ContainsSharedFiles() || UsesAudioTwice(*song))
        check->refusal = Refusal::Shared;
}

// A slave's refusal overrides whatever the unit itself found.
void Controller::CheckFlattenOnSlaves(int project, FlattenCheck *check)
{
    RovazUriz *link = theRovazUriz;
    if (!link)
        return;
    // Only a broadcasting master that is not already inside a link command asks the slaves. The
    // wait and the flag below are handled on any unit that has a link.
    if (link->IsMaster() && link->IsBroadcastMode() && !RovazUrizBlock::InCommandFlag())
        (void)link->CanSlavesFlatten(project, FlattenFillFront(), FlattenFillGaps());
    {
        RovazUrizBlock linkGuard;
        (void)link->WaitForSlaves(kCheckWait, 1);
    }
    // The flag is cleared as it is read, so one refusal does not carry over into the next check.
    if (link->SlaveCannotFlattenFlag()) {
        link->SlaveCannotFlattenFlag(0);
        check->refusal = Refusal::Slaves;
    }
}

// ---- the space the silence takes -------------------------------------------------------

err::Code Controller::DoFlattenFilesRequiredSpace(int project, long long *bytes)
{
    // The load below replaces tempSong, and the lists read afterwards belong to it, so the
    // semaphore is held to the end.
    RTXSemaphoreBlock hold(Grafix::SongSem());
    (void)DoStop(0);
    (void)DoSaveState(0);
    // Set early so that a failed load leaves the caller with 0 instead of an old figure.
    if (bytes)
        *bytes = 0;
    if (err::Code status = LoadProject(project, 0, nullptr, 0, 0))
        return status;
    ::Song *song = tempSong.get();
    if (!song || !theRI8)
        return err::NoVolume;
    // Marks from earlier work are cleared before this project's own are set. Errors from both
    // steps are printed and do not stop the estimate.
    PrintError(theRI8->ClearMarks(), "FlattenFilesRequiredSpace ClearMarks");
    PrintError(MarkAll(song, project, nullptr), "FlattenFilesRequiredSpace MarkAll");
    const Earliest earliest = FindEarliest(*song);
    // The front offset counts only when both fill options are on and the song has a region;
    // FlattenTracks uses the same condition, which keeps the estimate in line with the flatten.
    const int frontOffset = FlattenFillFront() && FlattenFillGaps() && earliest.region
                                ? theRI8->GetFirstRegionFillOffset(earliest.region)
                                : 0;
    unsigned long long clusters = 0;
    for (int t = 0; t < kTracks; ++t)
        if (::RegionList *list = song->RegionList(t))
            clusters += FileFlattenAddClusters(song, list, t, earliest.start, frontOffset);
    // The cluster counts of all tracks are summed first and converted once: 3 clusters of 32768
    // bytes make 98304 bytes.
    const long long required = (long long)(clusters * earliest.bytesPerCluster);
    if (bytes)
        *bytes = required;
    FileVolume *selected = theRI8->Volume(Prefs()->SingleDiskConfigID());
    // The figure has already been handed out at this point, so a caller that gets DiskFull can
    // still show how much is needed. A requirement of zero is never reported as full.
    if (required != 0 && selected && selected->FreeBytes() < required)
        return err::DiskFull;
    return err::NoError;
}

// ---- the flatten ------------------------------------------------------------------------

err::Code Controller::DoFlattenProjectFiles(int project, LongOpBlock *block, int linkValue)
{
    RTXDebug::Printf("Flattening files for project %d...\n", project);
    // The slaves are told before this unit starts its own work, and the wait for them comes last,
    // in finish.
    if (theRovazUriz)
        (void)theRovazUriz->FlattenProjectFiles(project, FlattenFillFront(), FlattenFillGaps(), linkValue);
    RovazUrizBlock linkGuard;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    (void)DoStop(0);
    // Decides which song is worked on throughout: the live one for the current project, otherwise
    // the copy in tempSong.
    const bool current = Prefs()->CurProject() == project;
    err::Code result = FlattenLoad(project, current);
    ::Song *target = current ? song : tempSong.get();
    // Every return below goes through here, so the slaves are waited for even when this unit
    // refuses or fails. Clearing flattenSong makes header descriptions use the live song again and
    // leaves no pointer to a temporary song that has been replaced.
    auto finish = [this](err::Code code) {
        if (theRovazUriz)
            (void)theRovazUriz->WaitForSlaves(kFlattenWait, 1);
        NewTempSong();
        flattenSong = nullptr;
        flattenProject = 0;
        return code;
    };
    if (result != err::NoError || !target)
        return finish(result != err::NoError ? result : err::ProjectLoadError);
    // Nothing is changed for a project whose relinking would damage audio.
    if (target->ContainsSharedFiles() || UsesAudioTwice(*target)) {
        RTXDebug::Printf("Flatten PROJ%02d refused: audio used twice\n", project);
        return finish(err::CantExecuteCommand);
    }
    // With every folder version taken, and no previous folder whose
    // removal frees one, the flatten stops here.
    const Earliest earliest = FindEarliest(*target);
    // The volume of the earliest region's file is where the new folder will go, so the version
    // check looks there. FlattenTracks picks its volume in the same way.
    AudioFile *first = earliest.region ? earliest.region->AudioFile() : nullptr;
    if (FileVolume *volume = first ? first->Volume() : nullptr) {
        char probe[64] = "";
        // Asks without showing a message, since running out of versions is no obstacle when a
        // previous folder exists: MakeFlattenFolders removes that folder before it devises the
        // name.
        if (DeviseFlattenFolderName(probe, project, target, false) == err::TooManyFiles &&
            !RemovePreviousFlattenFolder(project, volume, false)) {
            (void)DeviseFlattenFolderName(probe, project, target);
            return finish(err::TooManyFiles);
        }
    }
    // The project is changed from here on; a new refusal belongs above this line.
    ResetUndo(target, 0);
    result = SaveProject(project, current ? 1 : 0, 0);
    PrintError(theRI8 ? theRI8->ClearMarks() : err::NoError, "FlattenProjectFiles ClearMarks");
    // A project without audio is finished once it has been saved, and the result of that save is
    // returned. No folder is made for it.
    if (!target->HasAudio())
        return finish(result);
    // Set only while the tracks are flattened. BuildBWAVHeaderDescription compares the project
    // number and then takes its names and notes from this song, which need not be the live one.
    flattenSong = target;
    flattenProject = project;
    result = FlattenTracks(project, target, block);
    return finish(result);
}

err::Code Controller::FlattenLoad(int project, bool current)
{
    // Another project goes to tempSong and leaves the current settings alone. The current one is
    // loaded with 1, and its settings are recalled only after a good load; ReCue follows in either
    // case.
    if (!current)
        return LoadProject(project, 0, nullptr, 0, 0);
    err::Code status = LoadProject(project, 1, nullptr, 0, 0);
    if (status == err::NoError)
        status = RecallProjectSettings();
    ReCue();
    return status;
}

// Steps 7 to 17: the folder, the tracks, the notes document and the saves.
err::Code Controller::FlattenTracks(int project, ::Song *target, LongOpBlock *block)
{
    PrintError(MarkAll(target, project, nullptr), "FlattenProjectFiles MarkAll");
    const Earliest earliest = FindEarliest(*target);
    const bool fillFront = FlattenFillFront() && FlattenFillGaps();
    const int frontOffset =
        fillFront && earliest.region && theRI8 ? theRI8->GetFirstRegionFillOffset(earliest.region) : 0;
    if (FlattenFillFront() || FlattenFillGaps())
        PrintError(FileSystem::ZeroMemory(), "FlattenProjectFiles ZeroMemory");
    // The earliest region decides the volume for the whole folder. A song without regions has no
    // volume and ends here, before a folder is made.
    AudioFile *file = earliest.region ? earliest.region->AudioFile() : nullptr;
    FileVolume *volume = file ? file->Volume() : nullptr;
    if (!volume || !theFileSystem)
        return err::NoVolume;
    PrepareFlattenNaming(volume);
    char folder[256] = "";
    err::Code result = MakeFlattenFolders(project, target, volume, folder, sizeof folder);
    if (result != err::NoError || !folder[0])
        return result != err::NoError ? result : err::DirectoryNotFound;  // no track is relinked without its folder
    char audioPattern[300];
    std::snprintf(audioPattern, sizeof audioPattern, "%s/%s/*.*", folder, kAudioFiles);
    DirMatch audioMatch;
    result = theFileSystem->InitFindFirst(&audioMatch, audioPattern, kFindBrowsable);
    Directory *audioFolder = result == err::NoError ? audioMatch.Dir() : nullptr;
    // The lock keeps the directory held while FileFlatten works with it for every track. There
    // must be no return between this line and the matching DecLockCount.
    if (audioFolder)
        audioFolder->IncLockCount();
    // The counter keeps running across flattens, so only the difference matters: 2 before and 3
    // after means that one file was not published this time.
    const int failuresBefore = FlattenPublishFailures();
    // Never less than 1, because it is a divisor below. With 2 physical tracks per logical track,
    // indices 4 and 5 both show as TRK 3.
    const int perTrack = std::max(1, PhysicalTracksPerLogicalTrack(0));
    for (int t = 0; t < kTracks; ++t) {
        if (block)
            block->Printf(" PROJ%3d TRK %2d ", project, t / perTrack + 1);
        if (::RegionList *list = target->RegionList(t))
            FileFlatten(target, list, project, t, audioFolder, earliest.start, frontOffset);
    }
    if (audioFolder)
        audioFolder->DecLockCount();
    // Saved once all tracks have been through FileFlatten, so that the project on disk matches the
    // relinked files. The second argument is 1 only for the live song, as in the save before the
    // flatten.
    PrintError(SaveProject(project, target == song ? 1 : 0, 0), "FlattenProjectFiles SaveProject");
    char info[300];
    std::snprintf(info, sizeof info, "%s/%s", folder, kInfoFiles);
    result = theFileSystem->CreateDir(info, kFolderAttrib, true);
    char notes[kNameLength + 64] = "";
    ProjNotesName(notes, sizeof notes, project, target);
    ProjNotesFormat(0);
    char notesPath[600];
    std::snprintf(notesPath, sizeof notesPath, "%s/%s/%s%s", folder, kInfoFiles, notes, ".TXT");
    (void)DoMakeProjNotesDoc(notesPath, project, target, false);
    if (theRI8)
        PrintError(theRI8->ClearMarks(), "FlattenProjectFiles ClearMarks");
    // The save right after the flatten keeps the new folder; from then on
    // a change of the project's audio removes it at the next save, whether
    // or not this save wrote the project.
    FlattenCleanupFlag(0);
    MarkDirty(kDirtySystem);
    (void)DoSaveState(0);
    FlattenCleanupFlag(1);
    if (theRI8)
        PrintError(theRI8->UpdateVolumes(), "FlattenProjectFiles UpdateVolumes");
    // An earlier error is kept; failed publishing is reported only when there is nothing else to
    // report.
    if (result == err::NoError && FlattenPublishFailures() != failuresBefore)
        result = err::CantExecuteCommand;  // a file was not published
    return result;
}

void Controller::PrepareFlattenNaming(FileVolume *volume)
{
    UseArchiveDevice(volume->VolumeID());
    // A template that does not load switches the preference itself to 0, so the fallback stays in
    // force after this flatten.
    if (Prefs()->FileNameOption() == 1) {
        const char *name = Prefs()->FileNameTemplate();
        if (err::Code rc = DoLoadFileNameTemplate(name)) {
            RTXDebug::Printf("Can't load File Name Template %s rc %d [%s]\n", name, int(rc), ErrorText(rc));
            Prefs()->FileNameOption(0);
        } else {
            RTXDebug::Printf("Use File Name Template %s\n", name);
        }
    }
    // A separate test, not an else, so that it also covers the switch to 0 just above.
    if (Prefs()->FileNameOption() == 0)
        RTXDebug::Printf("Use File Name Format %d\n", int(Prefs()->FileNameFormat()));
}

// Steps 10 to 13: the previous folder goes, the new one is named, stored
// and made with its "Audio Files". `folder` receives "X:\USER/name".
err::Code Controller::MakeFlattenFolders(int project, ::Song *target, FileVolume *volume, char *folder, size_t size)
{
    // Left empty when no name can be devised. It is filled in before the folder is created, so a
    // path alone does not prove success, and the caller tests the result as well.
    folder[0] = '\0';
    (void)RemovePreviousFlattenFolder(project, volume, true);
    theFileSystem->ResetUserPath(volume->VolumeID(), kUserFolder, 0);
    char name[64] = "";
    err::Code named = DeviseFlattenFolderName(name, project, target);
    if (named != err::NoError || !name[0])
        return named != err::NoError ? named : err::DirectoryNotFound;
    if (system) {
        // Must follow the removal of the previous folder, because DeleteFlattenFolderFiles clears
        // the name stored for this project.
        system->Flats()->FlatName(project, name);
        MarkDirty(kDirtySystem);
    }
    std::snprintf(folder, size, "%c:%s/%s", volume->DriveLetter(), kUserFolder, name);
    char user[16];
    std::snprintf(user, sizeof user, "%c:%s", volume->DriveLetter(), kUserFolder);
    if (!theFileSystem->IsFile(user, kFindFolders))
        (void)theFileSystem->CreateDir(user, 0, false);  // a volume formatted elsewhere may lack it
    err::Code result = theFileSystem->CreateDir(folder, kFolderAttrib, true);
    if (result != err::NoError)
        return result;
    char audio[300];
    std::snprintf(audio, sizeof audio, "%s/%s", folder, kAudioFiles);
    // An existing folder only gets its attribute set again; otherwise it is created with the same
    // attribute.
    if (theFileSystem->IsFile(audio, kFindFolders))
        result = SetFolderAttrib(audio, kFolderAttrib);
    else
        result = theFileSystem->CreateDir(audio, kFolderAttrib, true);
    return result;
}

// Whether the project's previous flattened folder exists on the volume;
// with `remove`, it goes.
bool Controller::RemovePreviousFlattenFolder(int project, FileVolume *volume, bool remove)
{
    // Receives two forms of the location: onVolume for the lookup on this volume, and path for the
    // deletion. The result tells whether the folder was found, so it is true even if the deletion
    // fails; that failure is logged.
    FlattenFolder previous;
    if (!FlattenFolderOf(project, *volume, &previous) || !volume->IsFile(previous.onVolume, kFindFolders))
        return false;
    if (remove)
        if (err::Code rc = DeleteFlattenFolderFiles(project, previous.path, true))
            RTXDebug::Printf("Can't delete the flattened files of %s [%s]\n", previous.path, ErrorText(rc));
    return true;
}

// ---- removing a flattened folder ----------------------------------------------------------

err::Code Controller::DeleteFlattenFolderFiles(int project, const char *path, bool all)
{
    LogCall("DeleteFlattenFolderFiles", {uintptr_t(project), uintptr_t(path), uintptr_t(all)});
    if (!path || !theFileSystem)
        return err::DirectoryNotFound;
    char audio[600], info[600];
    std::snprintf(audio, sizeof audio, "%s/%s", path, kAudioFiles);
    std::snprintf(info, sizeof info, "%s/%s", path, kInfoFiles);
    // A folder may hold its files in an inner audio folder or directly. The test decides which one
    // is emptied and, further down, whether inner folders have to be removed.
    const bool layered = theFileSystem->IsFile(audio, kFindFolders);
    const char *entries = layered ? audio : path;
    const char *rest = nullptr;
    FileVolume *volume = theFileSystem->GetVolume(path, &rest, false);
    // Used to recognise clusters that audio files still need. The notes folder is emptied without
    // it, so the chains there are released with their entries.
    Directory *audioDir = theRI8 && volume ? theRI8->AudioDir(volume->VolumeID()) : nullptr;
    RemoveEntries(entries, project, audioDir);
    // Without all, only the file entries go; the folders, the notes and the stored name stay.
    if (!all)
        return err::NoError;
    // Folders are created with a read-only attribute, so it is cleared before the removal.
    auto removeFolder = [&](const char *folder) {
        (void)SetFolderAttrib(folder, 0);
        return theFileSystem->RemoveDir(folder, 0, true);
    };
    err::Code rc = err::NoError;
    // Removal runs from the inside out and stops at the first failure, so the outer folder is
    // tried only when the inner ones are gone.
    if (layered) {
        rc = removeFolder(audio);
        if (rc == err::NoError && theFileSystem->IsFile(info, kFindFolders)) {
            RemoveEntries(info, project, nullptr);
            rc = removeFolder(info);
        }
    }
    if (rc == err::NoError)
        rc = removeFolder(path);
    if (system) {
        system->Flats()->FlatName(project, "");
        MarkDirty(kDirtySystem);
    }
    if (volume)
        (void)volume->Update(1);
    return rc;
}

// ---- names ----------------------------------------------------------------------------------

err::Code Controller::DeviseFlattenFolderName(char *name, int project, const ::Song *target, bool show)
{
    const auto devise = InstalledArchiverPeers().deviseDirName;
    name[0] = '\0';
    // Without an installed deviser this gives NoError with an empty name, so MakeFlattenFolders
    // tests the name as well as the code.
    err::Code rc = devise ? devise(name, project, target, kFlattenFolderMode) : err::NoError;
    if (rc == err::TooManyFiles && show && theUserInterface)
        theUserInterface->Message("MAX 99 VERSIONS", "   PER FOLDER   ", 0);
    return rc;
}

void Controller::DeviseFlattenFileName(char *name, int project, const ::Song *target, int track, SampleNumber start,
                                       int piece)
{
    const auto devise = InstalledArchiverPeers().deviseFileName;
    name[0] = '\0';
    if (devise)
        (void)devise(name, project, target, track, start, piece);
    // Used when no deviser is installed or when it leaves the name empty. Track index 0 and piece
    // 0 give T01-0001.WAV.
    if (!name[0])
        std::snprintf(name, kFlattenNameSize, "T%02d-%04d.WAV", track + 1, piece + 1);
}

// Builds the text in a local buffer, limits it to 249 characters and then copies as much as fits
// the caller's buffer. A song that is missing or a track number out of range leaves the track name
// blank and the notes empty.
void Controller::BuildBWAVHeaderDescription(char *buffer, int size, int project, int track, SampleNumber start)
{
    if (!buffer || size <= 0)
        return;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // During a flatten of this project its own song is described, even if another project is live.
    // Any other request is answered from the live song.
    const ::Song *described = flattenSong && project == flattenProject ? flattenSong : song;
    const Project *entry = system ? system->Projects()->GetProject(project) : nullptr;
    const char *projectName = entry && entry->Name()[0] ? entry->Name() : "UNTITLED";
    const bool known = IsTrackNumber(track) && described;
    char time[32];
    const int rate = described ? described->SmpteRate() : SyncTimecodeRate();
    // Rate codes 3, 4 and 7 put semicolons between the time fields, as in 01;00;00;00.00; the
    // others use colons. The sub-frames follow a point in both cases.
    const char sep = rate == 3 || rate == 4 || rate == 7 ? ';' : ':';
    // A start of zero is used as it is; any other start has its bias removed before it is
    // converted to time.
    const long long s = (long long)start == 0 ? 0 : (long long)start.Unbias();
    SMPTE tc(rate, SampleRate(), s, 0);
    std::snprintf(time, sizeof time, "%02d%c%02d%c%02d%c%02d.%02d", tc.GetHours(), sep, tc.GetMinutes(), sep,
                  tc.GetSeconds(), sep, tc.GetFrames(), tc.GetSubFrames());
    std::string notes = known && described->TrackNotes(track) ? described->TrackNotes(track) : "";
    // Only the notes are shortened here, so the numbers, names and time in front of them stay
    // whole.
    if (notes.size() > kNotesChars)
        notes.resize(kNotesChars);
    char text[512];
    // The track number counts from 1. While RovazUrizFlag is set and a link exists, the unit's
    // first track is added: index 4 with a first track of 48 is written as TRK053.
    std::snprintf(text, sizeof text, "PROJ%03d %s TRK%03d %s %s Notes: %s", project, NameField(projectName).c_str(),
                  track + 1 + (RovazUrizFlag() && theRovazUriz ? theRovazUriz->FirstTrack() : 0),
                  NameField(known ? described->TrackName(track) : "").c_str(), time, notes.c_str());
    // Cuts text made longer by numbers of more than three digits. Shorter text already ends at its
    // own NUL, and the index lies well inside the 512 bytes.
    text[kDescriptionChars] = '\0';
    std::snprintf(buffer, size_t(size), "%s", text);
}
