// Controller: the check and repair of a project's region lists against the
// disk. Every track list, every undo level's list and clipboard copy, and
// the system clipboard are checked region by region (length, time range,
// the audio file and its cluster chain) and for overlaps; a repair removes
// or shortens bad regions and rebuilds an overlapping list by inserting its
// regions again with crossfades. A repair never leaves a list worse than it
// found it: a rebuild that fails puts the list back as it was.
#include <cstdio>
#include <string>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/ProjectErrors.h"
#include "engine/RI8.h"
#include "filelib/AudioFile.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"

namespace {

// Regions may not start or end below three quarters of the timeline's bias.
constexpr long long kEarliestSample = 0x3000000LL;
constexpr int kTracks = 48;
constexpr int kUndoLevels = 99;
constexpr unsigned long kClipboardVersion = 292;
// Recording time a rebuild needs on every track, in seconds.
constexpr unsigned long kLeastRebuildSeconds = 59;

using Request = Controller::RepairListRequest;

unsigned long long U(SampleNumber s) { return (unsigned long long)(long long)s; }

// "TRACK %2d: " or "TRACK %2d: UNDO LEVEL %2d: ", the start of every line
// about one region.
std::string Prefix(const Request &r)
{
    char text[48];
    if (r.undoLevel != 0)
        std::snprintf(text, sizeof text, "TRACK %2d: UNDO LEVEL %2d: ", r.track + 1, r.undoLevel);
    else
        std::snprintf(text, sizeof text, "TRACK %2d: ", r.track + 1);
    return text;
}

// The region's words in brackets after `what` ("ZERO LENGTH! " or
// "TRUNCATING Region").
void LogRegion(const Request &r, const char *what, const Region *region)
{
    RTXDebug::Printf("%s%s[S%09llx,F%08x,L%09llx]\n", Prefix(r).c_str(), what, U(region->StartSample()),
                     unsigned(region->File().ID()), U(region->Length()));
}

bool ValidTrack(int track) { return !theRI8 || theRI8->IsValidTrack(track); }

// The integrity check of the repair: the card's grid rules on the real
// engine; the count of broken regions in *bad.
bool ListIsSound(const RegionList *list, int *bad)
{
    RegionList::IntegrityOptions options;
    options.boundaries = theRI8 && theRI8->IsReal();
    options.dump = MORVA_showListFlag != 0;
    options.routine = false;
    options.badCount = bad;
    return list->Integrity(options) != 0;
}

// What the chain walk of one region found.
struct ChainWalk {
    bool broken = false;
    unsigned long long steps = 0;  // clusters walked before the bad one
    uint32_t firstIndex = 0;       // the region's first cluster in its file
};

ChainWalk WalkChain(const Request &r, const Region *region, AudioFile *file, unsigned long first)
{
    ChainWalk walk;
    const unsigned long spc = region->SamplesPerCluster();
    walk.firstIndex = spc ? uint32_t((long long)region->Sample2Offset(region->StartSample())) / uint32_t(spc) : 0;
    const unsigned long long clusters = (unsigned long long)walk.firstIndex + U(region->ClusterCount());
    unsigned long cluster = first, lastValid = 0;
    for (; walk.steps < clusters; ++walk.steps) {
        if (!file->IsValidCluster(cluster)) {
            walk.broken = true;
            const unsigned long long offset = U(region->FileOffset());
            if (r.undoLevel != 0)
                RTXDebug::Printf("%sBAD CLUSTER! [S%09llx,F%08x,L%09llx,O%09llx] CL=%08xH C#=%08xH\n",
                                 Prefix(r).c_str(), U(region->StartSample()), unsigned(region->File().ID()),
                                 U(region->Length()), offset, unsigned(cluster), unsigned(walk.steps));
            else
                RTXDebug::Printf("%sBAD CLUSTER! [S%09llx,F%08x,L%09llx,O%09llx] CL=%08xH C#=%08xH I#=%08xH\n",
                                 Prefix(r).c_str(), U(region->StartSample()), unsigned(region->File().ID()),
                                 U(region->Length()), offset, unsigned(cluster), unsigned(walk.steps),
                                 unsigned(lastValid));
            break;
        }
        lastValid = cluster;
        cluster = file->NextCluster(cluster, 1);
    }
    return walk;
}

// The counts of one list's region checks.
struct RegionCounts {
    int length = 0;
    int file = 0;
};

enum class Verdict { Keep, Remove };

// The checks of one region in order: length, time range, audio file, its
// cluster chain. A broken chain shortens the region to the clusters before
// the break (with `fix`), or removes it when none of its own are left.
Verdict CheckRegion(const Request &r, Region *region, RegionCounts *counts)
{
    if ((long long)region->Length() == 0) {
        ++counts->length;
        LogRegion(r, "ZERO LENGTH! ", region);
        return Verdict::Remove;
    }
    const long long start = (long long)region->StartSample(), end = (long long)region->EndSample();
    const long long beyond = (long long)SampleNumber::BeyondEndOfTime();
    if (start < kEarliestSample || end < kEarliestSample || start > beyond || end > beyond) {
        ++counts->length;
        LogRegion(r, "INVALID REGION TIME! ", region);
        return Verdict::Remove;
    }
    AudioFile *file = region->AudioFile();
    const unsigned long first = file ? file->FirstAudioCluster() : 0;
    if (first == 0) {
        ++counts->file;
        LogRegion(r, "FILE NOT FOUND! ", region);
        return Verdict::Remove;
    }
    const ChainWalk walk = WalkChain(r, region, file, first);
    if (!walk.broken)
        return Verdict::Keep;
    ++counts->file;
    if (!r.fix)
        return Verdict::Keep;
    if (walk.steps <= walk.firstIndex)
        return Verdict::Remove;
    region->Length(SampleNumber(
        (long long)uint32_t(uint32_t(walk.steps - walk.firstIndex) * uint32_t(region->SamplesPerCluster()))));
    LogRegion(r, "TRUNCATING Region", region);
    return Verdict::Keep;
}

// Every region checked; with `fix` the removed ones are taken out and
// deleted.
RegionCounts CheckRegions(const Request &r, RegionList *list)
{
    RegionCounts counts;
    for (void *pos = list->GetHeadPosition(); pos;) {
        void *at = pos;
        Region *region = list->GetNext(pos);
        if (!region)
            continue;
        if (CheckRegion(r, region, &counts) == Verdict::Remove && r.fix)
            list->DestroyAt(at);
    }
    return counts;
}

SampleNumber OnEditGrid(SampleNumber value) { return theAudio ? theAudio->EditBoundary(value, 0) : value; }

// The list rebuilt from `copy` by appending its regions one by one; a
// region that breaks the list is put on the edit grid and inserted with
// crossfades. The status of the first failed insert; *fixed counts the
// crossfaded inserts.
err::Code Reinsert(const Request &r, RegionList *list, const RegionList *copy, int *fixed)
{
    err::Code status = err::NoError;
    const int count = copy->GetCount();
    int index = 0;
    for (void *pos = copy->GetHeadPosition(); pos && status == err::NoError; ++index) {
        const Region *source = copy->GetNext(pos);
        if (r.progress)
            r.progress->Printf(" P%02d T%02d-%02d %02d%% ", r.project, r.track + 1, r.undoLevel,
                               count ? 100 * index / count : 0);
        Region *region = new Region(*source);
        if (!region || !list->AddTail(region, DelRegion))
            return err::NoMemory;
        if (ListIsSound(list, nullptr))
            continue;
        list->RemoveTail();
        region->StartSample(OnEditGrid(region->StartSample()));
        region->FileOffset(OnEditGrid(region->FileOffset()));
        region->Length(OnEditGrid(region->Length()));
        status = list->MungeRegion(r.track, region, DelRegion, true);
        ++*fixed;
        if (status == err::NoError && !ListIsSound(list, nullptr))
            AssertFailedLine("trackList->Integrity( theRI8->IsReal(), FALSE, FALSE )", __FILE__, __LINE__, 0);
    }
    return status;
}

}  // namespace

// The rebuild of an overlapping list. On failure the list gets back the
// regions it had (the copy's, which are the same) and the crossfade files
// the failed rebuild made are deleted.
static err::Code RebuildList(const Request &r, RegionList *list, int *fixed)
{
    RegionList *copy = list->Duplicate();
    if (!copy)
        return err::NoError;  // nothing is lost: the list stays as it is
    list->DestroyAll();
    err::Code status = Reinsert(r, list, copy, fixed);
    if (status != err::NoError) {
        *fixed = 0;
        list->DestroyAll();
        list->AddTail(copy, DelNone);
        copy->RemoveAll();
    } else {
        copy->DestroyAll();
    }
    delete copy;
    if (list->PublishFlag())
        list->Publish();
    return status;
}

err::Code Controller::RepairRegionList(const RepairListRequest &r, ::RegionList *list)
{
    if (!list)
        return err::Failed;
    ProjectErrors scratch;
    ProjectErrors *errors = r.errors ? r.errors : &scratch;
    if (!ValidTrack(r.track) && !list->IsEmpty()) {
        errors->AddDiskErrors(r.track, 1);
        if (!r.fix)
            return err::NoError;
        RTXDebug::Printf("TRACK %d: Removing ALL %d regions!\n", r.track + 1, list->GetCount());
        list->DestroyAll();
    }
    const RegionCounts counts = CheckRegions(r, list);
    if (r.fix && list->PublishFlag())
        list->Publish();
    errors->AddLengthErrors(r.track, counts.length);
    errors->AddFileErrors(r.track, counts.file);
    int overlaps = 0;
    const bool sound = !ValidTrack(r.track) || ListIsSound(list, &overlaps);
    err::Code status = err::NoError;
    if (!sound && r.fix) {
        if (theRI8 && theRI8->LeastTrackSeconds() <= kLeastRebuildSeconds)
            return err::DiskFull;
        int fixed = 0;
        status = RebuildList(r, list, &fixed);
        if (status != err::NoError) {
            // Its crossfade files are of no use and nothing of it is
            // rendered: the list is as it was.
            SmartDelete("Repair", Fade::NewFilesMap());
            Fade::InitMunge();
        } else if (fixed != 0) {
            RTXDebug::Printf("Repair: Fixing %d regions in track %d level %d\n", fixed, r.track + 1, r.undoLevel);
            PrintError(Fade::PerformMunge(), "Repair: crossfades");
            (void)SmartReclaim();
            SmartDelete("Repair", Fade::NewFilesMap());
        }
    }
    errors->AddXfadeErrors(r.track, overlaps);
    return status;
}

// ---- the whole project ----------------------------------------------------------

namespace {

// The lists of one track: its own, then per undo level its list and, for
// operations that keep one, its clipboard copy's.
template <class Repair>
err::Code RepairTrack(::Song *song, int track, Repair repair)
{
    err::Code status = err::NoError;
    if (::RegionList *list = song->RegionList(track))
        status = repair(0, list);
    for (int level = 0; level < kUndoLevels && status == err::NoError; ++level) {
        if (::RegionList *list = song->UndoList(level, track))
            status = repair(level + 1, list);
        if (status != err::NoError || !IsClipboardOperation(song->UndoOperation(level), int(kClipboardVersion)))
            continue;
        if (Clipboard *clip = song->UndoClip(level); clip && clip->List(track))
            status = repair(level + 1, clip->List(track));
    }
    return status;
}

}  // namespace

err::Code Controller::DoRepairProject(int fix, int project, ProjectErrors *errors, LongOpBlock *progress)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ProjectErrors scratch;
    if (!errors)
        errors = &scratch;
    err::Code status = LoadProject(project, fix ? 1 : 0, nullptr, 1, 0);
    const bool loaded = status == err::NoError;
    if (fix && loaded)
        PrintError(RecallProjectSettings(), "Repair: project settings");
    ::Song *work = fix ? Song() : TempSong();
    if (fix) {
        (void)DoStop(0);  // the repair goes on from wherever the transport stopped
        Fade::HandleWaveClusters(1);
        Fade::ForceCreateFile(0);
        Fade::InitMunge();
    }
    RepairListRequest request{fix != 0, project, errors, progress, 0, 0};
    int lastTrack = 0;
    for (int track = 0; work && track < kTracks && status == err::NoError; ++track) {
        if (const ::RegionList *list = work->RegionList(track); list && !list->IsEmpty())
            lastTrack = track;
        request.track = track;
        status = RepairTrack(work, track, [&](int level, ::RegionList *list) {
            request.undoLevel = level;
            return RepairRegionList(request, list);
        });
        if (theRI8)
            (void)theRI8->UpdateDiskFull(1);  // the disk-full state is only shown
    }
    // A project that did not load says nothing about its tracks: its stored
    // last audio track (which the unmount's warnings read) stays.
    if (loaded && system) {
        system->Projects()->GetProject(project)->LastAudioTrack(lastTrack);
        (void)DoDirtyState(kDirtySystem);
    }
    const int projectErrors = ReportProject(project, status, *errors);
    const int clipErrors = status == err::NoError ? RepairSystemClipboard(request, &status) : 0;
    if (fix)
        FinishRepair(*errors, projectErrors, clipErrors);
    NewTempSong();
    if (theRI8)
        theRI8->SetFileParameters(0, 0);
    return status;
}

int Controller::ReportProject(int project, err::Code status, ProjectErrors &errors)
{
    int count = 0;
    if (status != err::NoError) {
        RTXDebug::Printf("Repair Project: %03d error %d [%s]\n", project, int(status), ErrorText(status));
    } else if (errors.TotalErrors(0) != 0) {
        RTXDebug::Printf("Project %03d has %04xH errors: L:%04xH F:%04xH X:%04xH D:%04xH\n", project,
                         unsigned(errors.TotalErrors(0)), unsigned(errors.LengthErrors(0)),
                         unsigned(errors.FileErrors(0)), unsigned(errors.XfadeErrors(0)),
                         unsigned(errors.DiskErrors(0)));
        count = errors.TotalErrors(0);
    } else {
        RTXDebug::Printf("Project %03d is fine.\n", project);
    }
    errors.TotalProjectErrors(count);
    return count;
}

// The system clipboard, when it holds audio of the engine's format: its
// lists checked as track lists of project 0; the errors it added.
int Controller::RepairSystemClipboard(RepairListRequest request, err::Code *status)
{
    Clipboard *clip = system ? system->Clip() : nullptr;
    const int engineFormat = theRI8 ? theRI8->AudioFormat() : 0;
    if (!clip || (long long)clip->Length() == 0 || clip->SourceAudioFormat() != engineFormat)
        return 0;
    ProjectErrors &errors = *request.errors;
    const int before = errors.TotalErrors(0);
    request.project = 0;
    request.undoLevel = 0;
    for (int track = 0; track < kTracks && *status == err::NoError; ++track) {
        request.track = track;
        if (::RegionList *list = clip->List(track))
            *status = RepairRegionList(request, list);
    }
    const int added = errors.TotalErrors(0) - before;
    if (*status != err::NoError)
        RTXDebug::Printf("Repair clipboard: error %d [%s]\n", int(*status), ErrorText(*status));
    else if (added == 0)
        RTXDebug::Printf("System clipboard is fine.\n");
    else
        RTXDebug::Printf("System clipboard has %04xH errors\n", unsigned(added));
    errors.TotalSysClipErrors(added);
    return added;
}

void Controller::FinishRepair(const ProjectErrors &errors, int projectErrors, int clipErrors)
{
    PrintError(Fade::PerformMunge(), "Repair: crossfades");
    Fade::ForceCreateFile(1);
    ReCue();
    if (errors.TotalErrors(0) == 0)
        return;
    RTXDebug::Printf("Fixed %04xH errors: L:%04xH F:%04xH X:%04xH D:%04xH\n", unsigned(errors.TotalErrors(0)),
                     unsigned(errors.LengthErrors(0)), unsigned(errors.FileErrors(0)), unsigned(errors.XfadeErrors(0)),
                     unsigned(errors.DiskErrors(0)));
    if (projectErrors != 0)
        (void)DoDirtyState(kDirtyProject);
    if (clipErrors != 0)
        (void)DoDirtyState(kDirtySystem);
}
