// Controller: importing an audio file of a volume onto a track (of the song
// or of the clipboard, by the import destination preference), and
// listening to the clipboard.
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"

namespace {

// Turns a whole audio file into one region and merges it into a track's region list, in the song
// or on the clipboard, and lends the clipboard's lists to the engine so that they can be heard.
// DoImportEntry and DoListen both hold the song semaphore. An import ends any listening first,
// because listening shifts region lists in place and only the matching stop shifts them back. The
// new region passes to one of two import helpers, and its crossfades are rendered once the merge
// is done.
constexpr int kClipboardDestination = 1;
constexpr int kHandleMs = 9999;
constexpr int kListenLinkParameter = 23;
constexpr const char *kAssertPath = "control/import";

// The entry's 8.3 name as text ("0000012A.SND").
void EntryName(const DirEntry *entry, char (&out)[16])
{
    // The name fields are copied without a terminator, so each buffer keeps a spare zero byte to
    // end the string.
    char base[DirEntry::kNameSize + 1] = {};
    char ext[4] = {};
    std::memcpy(base, entry->Name(), DirEntry::kNameSize);
    std::memcpy(ext, entry->Name() + DirEntry::kNameSize, 3);
    // Only trailing padding is cut: AB followed by six blanks becomes AB. An all-blank extension
    // becomes empty, which also drops the dot below.
    for (char *end = base + std::strlen(base); end > base && end[-1] == ' ';)
        *--end = 0;
    for (char *end = ext + std::strlen(ext); end > ext && end[-1] == ' ';)
        *--end = 0;
    std::snprintf(out, sizeof out, "%s%s%s", base, ext[0] ? "." : "", ext);
}

void CheckIntegrity(const RegionList *list, const char *text)
{
    RegionList::IntegrityOptions options;
    options.dump = false;
    // A failure reports the __LINE__ of this helper whichever caller it came from, so the text is
    // what tells the clipboard check from the track check.
    if (!list->Integrity(options))
        AssertFailedLine(text, kAssertPath, __LINE__, 0);
}

}  // namespace

// ---- import -------------------------------------------------------------------

err::Code Controller::DoImportEntry(DirEntry *entry, int track, SampleNumber *start, int normalise)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // DoListen takes the song semaphore again on this path, so the semaphore has to admit the task
    // that already holds it.
    EndListening();
    return ImportFileEntry(entry, track, start, normalise);
}

err::Code Controller::ImportFileEntry(DirEntry *entry, int track, SampleNumber *start, int normalise)
{
    if (!entry || !start || !song || !system)
        return err::Failed;
    char name[16];
    EntryName(entry, name);
    SampleNumber length = FileSystem::Bytes2Samples(entry->Size());
    if (theAudio)
        length = theAudio->EditBoundary(length, 0);
    // Tested after the boundary adjustment, so a length that becomes zero there is refused like an
    // empty file, before a region exists.
    if ((long long)length <= 0) {
        RTXDebug::Printf("can't import zero length file %s\n", name);
        return err::SectorSize;
    }
    // The song's and the clipboard's lists are per physical track: the
    // number is checked as it indexes them.
    if (!IsTrackNumber(track) || !Logical2PhysicalMask(ValidTracks()).Track(track)) {
        RTXDebug::Printf("can't import %s to track %d\n", name, track + 1);
        return err::BadTrackRange;
    }
    // InitMunge has to come before the merge and PerformMunge after it, so keep any further
    // merging between the two calls.
    Fade::InitMunge();
    // The file ID is the name read as hexadecimal: 0000012A.SND gives 0x12A, or 298, as the scan
    // stops at the dot. A name that yields no number gets 0.
    unsigned long id = 0;
    if (std::sscanf(name, " %lx ", &id) != 1)
        id = 0;
    Region *region = new Region(*start, FileID(id), SampleNumber(0), length);
    if (!region) {
        RTXDebug::Printf("Import: NULL REGION!\n");
    } else {
        // Logged before the region is handed on, since the import helpers delete it when they
        // cannot get a list.
        LogImportedRegion(track, *region);
        if (Prefs()->ImportDestination() == kClipboardDestination)
            ImportToClipboard(track, region, length, normalise);
        else
            ImportToTrack(track, region);
        if (song->FileFlattenMungeRatio() <= 99 && song->RegionList(track))
            song->RegionList(track)->ContainsEdits(1);
    }
    // A failed render is logged but not returned: the dirty marks still follow and the caller gets
    // NoError.
    if (err::Code rendered = Fade::PerformMunge())
        RTXDebug::Printf("Import: crossfades of %s failed (%d)\n", name, int(rendered));
    (void)DoDirtyState(kDirtySystem);
    (void)DoDirtyState(kDirtyProject);
    if (theRI8)
        PrintError(theRI8->UpdateVolumes(), "Import UpdateVolumes");
    return err::NoError;
}

void Controller::LogImportedRegion(int track, const Region &region) const
{
    if (MORVA_mungeDebug)
        LogAddedRegion(track, region);
}

void Controller::LogAddedRegion(int track, const Region &region) const
{
    // The region's start as timecode at the controller's rate and sync
    // timecode rate: hours, minutes, seconds, frames and hundredths.
    const long long rate = (long long)SampleRate();
    const long long at = (long long)region.StartSample().Unbias();
    const long double fps = GetExactSMPTEFrequency(SyncTimecodeRate());
    const long long seconds = rate > 0 ? at / rate : 0;
    // The remainder below one second becomes hundredths of a frame. At 48000 and 25 frames a
    // second, a remainder of 24000 gives 1250, printed as frame 12.50. A rate of zero prints zeros
    // instead of dividing by it.
    const long long hundredths = rate > 0 ? (long long)((long double)(at % rate) * fps * 100 / (long double)rate) : 0;
    RTXDebug::Printf("TRACK %02xH: %02lld:%02lld:%02lld:%02lld.%02lld Adding Region(S%09llx,F%08lx,O%09llx,L%09llx)\n",
                     unsigned(track), seconds / 3600, seconds / 60 % 60, seconds % 60, hundredths / 100,
                     hundredths % 100, (long long)region.StartSample(), region.File().ID(),
                     (long long)region.FileOffset(), (long long)region.Length());
}

// Works on the track's clipboard list, or on a new one that only this function holds until it is
// stored near the end. Without a list the region is deleted here.
void Controller::ImportToClipboard(int track, Region *region, SampleNumber length, int normalise)
{
    Clipboard *clip = system->Clip();
    RegionList *list = clip->List(track);
    if (!list)
        list = new (std::nothrow) RegionList(10);
    if (!list) {
        delete region;
        RTXDebug::Printf("NULL IMPORT REGION LIST!\n");
        return;
    }
    const SampleNumber needed((long long)list->Length() + (long long)length);
    // The clipboard only grows. With 1000 samples in the list and 500 imported, a clipboard of
    // 1200 becomes 1500, while one of 2000 stays as it is.
    if ((long long)clip->Length() < (long long)needed)
        clip->Length(needed);
    if (err::Code rc = list->MungeRegion(track, region, DelRegion, false))
        RTXDebug::Printf("Import: clipboard track %d not merged (%d)\n", track, int(rc));
    if (normalise && !list->IsEmpty()) {
        // The list begins at the clipboard's margin, whatever start was given.
        const long long xf = (long long)M_XfadeTime2Count(kHandleMs, int(SampleRate()));
        // Moving back by the list's own start brings it to zero, and moving forward adds the
        // margin: with a margin of 1000, a list starting at 5000 ends up starting at 1000. An
        // empty list has no start to read, hence the test above.
        list->MoveRegionsBackward(list->StartSample().Unbias());
        list->MoveRegionsForward(SampleNumber(xf));
    }
    CheckIntegrity(list, "list->Integrity( TRUE )");
    clip->List(track, list);
    clip->HasExtraXfadeData(0);
}

// Unlike the clipboard path, a new list is attached to the song before the merge, so it stays
// there even if the merge fails.
void Controller::ImportToTrack(int track, Region *region)
{
    RegionList *list = song->RegionList(track);
    if (!list) {
        list = new (std::nothrow) RegionList(10);
        if (list)
            song->RegionList(track, list);
    }
    if (!list) {
        delete region;
        RTXDebug::Printf("NULL IMPORT REGION LIST!\n");
        return;
    }
    if (err::Code rc = list->MungeRegion(track, region, DelRegion, true))
        RTXDebug::Printf("Import: track %d not merged (%d)\n", track, int(rc));
    CheckIntegrity(list, "trackList->Integrity( TRUE )");
}

// ---- listening to the clipboard ---------------------------------------------------

err::Code Controller::DoListen(int on)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if ((on != 0) == listening) {
        // A second start would shift the clipboard's lists twice and lose
        // the position to come back to; an end without a start would shift
        // the song's own lists.
        RTXDebug::Printf("Listen(%d): already %s\n", on, listening ? "listening" : "ended");
        return err::NoError;
    }
    if (!song || !system)
        return err::NoError;
    WavesFromClip(on);
    Clipboard *clip = system->Clip();
    // The fallback to 1 keeps the division below from dividing by zero. A clipboard rate of 96000
    // with two physical tracks per logical track converts the margin at 48000.
    const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
    const SampleNumber xf((long long)M_XfadeTime2Count(kHandleMs, clip->SourceSampleRate() / perLogical));
    // Start and stop each work out p and xf afresh. The stop undoes the start's shift only if the
    // song's start time and the clipboard's rate are the same at both calls.
    SampleNumber p = song->StartTime();
    if (theAudio)
        p = theAudio->CueBoundary(p, 1);
    RovazUriz *link = theRovazUriz;
    // A slave in broadcast mode swaps and shifts its lists but issues no stop, locate, play or
    // link parameter of its own.
    const bool drivenByMaster = link && link->IsSlave() && link->IsBroadcastMode();
    if (on)
        StartListening(p, xf, drivenByMaster);
    else
        StopListening(p, xf, drivenByMaster);
    return err::NoError;
}

void Controller::StartListening(SampleNumber p, SampleNumber xf, bool drivenByMaster)
{
    // Transport failures are logged where they happen; listening goes on.
    if (!drivenByMaster)
        (void)DoStop(0);
    // Read after the stop above, so that it is a resting position; StopListening cues back to it.
    listenOldPosition = CurSample();
    listening = true;
    if (theRI8)
        PrintError(theRI8->ForceDirection(1), "Listen ForceDirection");
    Direction(1);
    Clipboard *clip = system->Clip();
    for (int t = 0; t < 48; ++t) {
        if (!theRI8)
            break;
        PrintError(theRI8->SetRegionList(t, clip->List(t)), "Listen SetRegionList");
        // The shift maps clipboard position xf to p: with xf 1000 and p 100000, a region at 1000
        // goes to 101000 and then to 100000.
        if (::RegionList *list = theRI8->RegionList(t)) {
            list->MoveRegionsForward(p.Unbias());
            list->MoveRegionsBackward(xf);
        }
    }
    if (!drivenByMaster && theRovazUriz)
        (void)theRovazUriz->SetParameter(kListenLinkParameter, 1, 0, nullptr);
    if (!drivenByMaster)
        (void)DoGotoSample(&p, 0);
    if (theGrafix)
        theGrafix->ChangeTracks(ValidTracks());
    if (drivenByMaster)
        return;
    // The end is p plus the clipboard's length, so 100000 and 50000 give 150000. It is handed over
    // before play starts.
    SampleNumber end((long long)p + (long long)clip->Length());
    (void)DoPauseRI8(&end, 0);
    (void)DoPlay(1, 0xFFFFFFFFul);
}

void Controller::StopListening(SampleNumber p, SampleNumber xf, bool drivenByMaster)
{
    if (!drivenByMaster) {
        (void)DoStop(0);
        if (theRovazUriz)
            (void)theRovazUriz->SetParameter(kListenLinkParameter, 0, 0, nullptr);
    }
    for (int t = 0; t < 48 && theRI8; ++t)
        if (::RegionList *list = theRI8->RegionList(t)) {
            // The reverse of the shift in StartListening: 100000 goes back to 0 and then on to the
            // margin at 1000.
            list->MoveRegionsBackward(p.Unbias());
            list->MoveRegionsForward(xf);
        }
    listening = false;
    // Back to the song's lists, cued at the position from before.
    const SampleNumber start = song->StartTime();
    // ReCue takes no position, so the song's start time stands in for one and is restored straight
    // after. Setting it on the song directly avoids the link message and counter update of
    // DoStartTime.
    song->StartTime(listenOldPosition);
    ReCue();
    song->StartTime(start);
}

// Does nothing when no listening is under way, so it can be called before any work that needs the
// lists unshifted.
void Controller::EndListening()
{
    if (listening)
        (void)DoListen(0);  // answers err::NoError
}
