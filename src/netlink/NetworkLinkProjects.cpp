// The network link's slice for the project and track-name commands
// (NEW_PROJECT, GOTO_PROJECT, NAME_PROJECT, NAME_TRACK, NAME_TRACKS,
// DELETE_PROJECT) and the network master's completion wait. Each handler
// checks its fields in order and stops at the first failed check; the
// controller's own results are kept as the failure value, never turned
// into reply codes.
//
// Text fields are a length byte (1 to 16) and that many bytes, no
// terminator. NAME_PROJECT checks each byte against the end of the data and
// warns of a short name; the two track-name commands take the bytes that
// are there without a warning. Nothing is ever read past the data.
#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "netlink/NetworkLink.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

// These codes go out in run.replyCode, except kCompletionTimeout, which is what
// WaitForCommandComplete returns when the wait runs out.
constexpr uint32_t kMissingField = 4;
constexpr uint32_t kTransportRolling = 16;
constexpr uint32_t kBadTextLength = 45;
constexpr uint32_t kNoSuchProject = 46;
constexpr uint32_t kNoFreeProject = 47;
constexpr uint32_t kCompletionTimeout = 38;
constexpr int kFirstProject = 1;
constexpr int kLastProject = 999;
constexpr int kMaxName = 16;
constexpr int kTracks = 48;

bool InRange(long project) { return project >= kFirstProject && project <= kLastProject; }

// Whether project `n` of the current system is defined.
bool Defined(Controller *c, long project)
{
    // The range is checked on the long, before the value is narrowed to int for the lookup. A
    // missing controller, system, project list or entry all count as not defined, so a true result
    // also proves c is not null.
    if (!c || !InRange(project))
        return false;
    ::System *system = c->System();
    ProjectArray *projects = system ? system->Projects() : nullptr;
    const Project *entry = projects ? projects->GetProject(int(project)) : nullptr;
    return entry && entry->IsDefined();
}

// Up to `length` name bytes into `name` (kMaxName + 1 bytes, zero-filled):
// the count of bytes that were there.
int ReadName(NetworkLinkPacket &packet, int length, char *name)
{
    // The zero fill supplies the terminator: at most 16 bytes are written into 17, so name[16]
    // stays 0. Callers must have checked that length is no more than kMaxName.
    std::memset(name, 0, kMaxName + 1);
    int got = 0;
    // The loop stops at the stated length or at the end of the data, whichever comes first. With
    // length 5 and three bytes left it stores three characters and returns 3.
    while (got < length && packet.MoreBytes())
        name[got++] = char(packet.GetData8());
    return got;
}

void Redraw(void (Grafix::*what)())
{
    if (Grafix *g = theGrafix)
        (g->*what)();
}

void MarkDirty(Controller *c)
{
    if (c)
        (void)c->DirtyState(1);
}

// One track name into the current song, under the song's lock the screen
// reads it under. A track outside 1 to 48 names nothing (the song logs it).
void SetTrackName(Controller *c, int track, const char *name)
{
    ::Song *song = c ? c->Song() : nullptr;
    if (!song)
        return;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // Track numbers in the packet start at 1 and the song's at 0, so track 1 is passed as 0.
    song->TrackName(track - 1, name);
}

}  // namespace

// ---- projects ---------------------------------------------------------------------------------

int NetworkLink::NewProject(int *project, unsigned long *replyCode)
{
    BlinkOpBlock working;
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    ProjectArray *projects = system ? system->Projects() : nullptr;
    // Project numbers start at 1, so 0 can stand for no free project. A missing controller, system
    // or list gives 0 too and ends in the same reply.
    const int number = projects ? projects->NextFreeProject(-1) : 0;
    if (number == 0) {
        if (project)
            *project = 0;
        RTXDebug::Printf("DQT: No more projects left!\n");
        // The reply code is written in this branch alone; otherwise the caller's value stays as it
        // was.
        if (replyCode)
            *replyCode = kNoFreeProject;
        return 1;
    }
    if (project)
        *project = number;
    // A nonzero number proves that c is not null. The number is already stored in *project, so the
    // caller learns it even when the controller's result here is a failure.
    return int(c->GotoProject(number, nullptr));
}

void NetworkLink::DoNewProject(NetworkLinkPacket &, CommandRun &run)
{
    run.returnType = 2;
    int project = 0;
    // The code passes through a local of the type NewProject's pointer needs. It starts with the
    // current value, so a run that sets no code leaves run.replyCode unchanged. When no project is
    // free, the run ends with failure 1, reply code 47 and value1 0.
    unsigned long replyCode = run.replyCode;
    run.failure = NewProject(&project, &replyCode);
    run.replyCode = uint32_t(replyCode);
    run.value1 = uint32_t(project);
    // Whatever came of it, what is dirty is saved.
    if (Controller *c = theController) {
        (void)c->DirtyState(1);
        (void)c->SaveState(0);
    }
}

void NetworkLink::DoGotoProject(NetworkLinkPacket &packet, CommandRun &run)
{
    BlinkOpBlock working;
    // This asks only for one byte, not a whole four-byte field. A field cut short is filled up
    // with zeros: a lone byte 5 reads as project 5.
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No project ID given for GOTO_PROJECT\n");
        return;
    }
    // The cast through int32_t keeps the sign whatever the width of long: FFFFFFFF hex becomes -1,
    // which the range check refuses.
    const long project = long(int32_t(packet.GetData32()));
    Controller *c = theController;
    if (!Defined(c, project)) {
        run.replyCode = kNoSuchProject;
        RTXDebug::Printf("DQT COMMAND ERROR: Cannot goto project %d because it does not exist (GOTO_PROJECT)\n",
                         int(project));
        return;
    }
    RTXDebug::Printf("NLNK: Received goto project %d\n", int(project));
    // Going to the project that is already current counts as done: the controller is not called
    // and run keeps its values.
    if (c->Prefs() && c->Prefs()->CurProject() == project)
        return;
    run.failure = int(c->GotoProject(int(project), nullptr));
}

void NetworkLink::DoNameProject(NetworkLinkPacket &packet, CommandRun &run)
{
    BlinkOpBlock working;
    Controller *c = theController;
    // The transport state is tested before any field is read, so a rolling transport hides errors
    // in the packet. Without a controller this test is passed over and Defined refuses the command
    // further down.
    if (c && c->State() != Controller::Stopped) {
        run.replyCode = kTransportRolling;
        RTXDebug::Printf("DQT COMMAND ERROR: Cannot name project while transport rolling (NAME_PROJECT)\n");
        return;
    }
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No project ID given for NAME_PROJECT\n");
        return;
    }
    const int project = int(int32_t(packet.GetData32()));
    // Defined would refuse these numbers as well, with the same reply code; the separate test
    // gives the log a more exact reason.
    if (!InRange(project)) {
        run.replyCode = kNoSuchProject;
        RTXDebug::Printf("DQT COMMAND ERROR: Cannot name project %d because that number is outside of the valid "
                         "project number range (NAME_PROJECT)\n",
                         project);
        return;
    }
    if (!Defined(c, project)) {
        run.replyCode = kNoSuchProject;
        RTXDebug::Printf("DQT COMMAND ERROR: Cannot name project %d because it does not exist (NAME_PROJECT)\n",
                         project);
        return;
    }
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No project name given for NAME_PROJECT %d\n", project);
        return;
    }
    const int length = packet.GetData8();
    // The upper limit is what keeps ReadName inside the 17-byte array below.
    if (length < 1 || length > kMaxName) {
        run.replyCode = kBadTextLength;
        RTXDebug::Printf("DQT COMMAND ERROR: Invalid string size, expecting 1-16 but received %d\n", length);
        return;
    }
    char name[kMaxName + 1];
    // A short name is still used: length 8 followed by only "Demo" logs the warning and names the
    // project "Demo". If nothing follows the length byte, the name is empty.
    if (ReadName(packet, length, name) < length)
        RTXDebug::Printf("DQT Command WARNING: Project name '%s' for project %d was truncated\n", name, project);
    RTXDebug::Printf("NLNK: Received name project %d '%s'\n", project, name);
    run.failure = int(c->NameProject(project, name, nullptr, nullptr));
    // Only a name the controller took, result 0, redraws the status and marks the state dirty.
    if (run.failure == 0) {
        Redraw(&Grafix::ChangeStatus);
        MarkDirty(c);
    } else {
        RTXDebug::Printf("DQT COMMAND ERROR: An error occurred trying to name the project\n");
    }
}

void NetworkLink::DoDeleteProject(NetworkLinkPacket &packet, CommandRun &run)
{
    BlinkOpBlock working;
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No project ID given for DELETE_PROJECT\n");
        return;
    }
    const int project = int(int32_t(packet.GetData32()));
    RTXDebug::Printf("NLNK: Received delete project %d\n", project);
    Controller *c = theController;
    // This one test also covers numbers outside 1 to 999 and a missing controller, so c can be
    // used below.
    if (!Defined(c, project)) {
        run.replyCode = kNoSuchProject;
        RTXDebug::Printf("DQT COMMAND ERROR: Cannot delete project %d because it does not exist (DELETE_PROJECT)\n",
                         project);
        return;
    }
    run.failure = int(c->DeleteProject(project, 1));
}

// ---- track names ------------------------------------------------------------------------------

void NetworkLink::DoNameTrack(NetworkLinkPacket &packet, CommandRun &run)
{
    BlinkOpBlock working;
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No logical track given for naming\n");
        return;
    }
    // The track is a single byte counted from 1; the log lines show it less 1, so track 1 appears
    // as 0.
    const int track = packet.GetData8();
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No track name given for track %d\n", track - 1);
        return;
    }
    const int length = packet.GetData8();
    if (length < 1 || length > kMaxName) {
        run.replyCode = kBadTextLength;
        RTXDebug::Printf("DQT COMMAND ERROR: Invalid string size, expecting 1-16 but received %d\n", length);
        return;
    }
    char name[kMaxName + 1];
    (void)ReadName(packet, length, name);
    RTXDebug::Printf("NLNK: Received Track Name %d '%s'\n", track - 1, name);
    Controller *c = theController;
    // Without a controller or a song this names nothing, yet no reply code is set and the redraw
    // below still runs.
    SetTrackName(c, track, name);
    Redraw(&Grafix::ChangeNames);
    MarkDirty(c);
}

// The data is a run of records, each a track byte, a length byte and the name: 1, 3, "Kik", 2, 2,
// "HH" names tracks 1 and 2. Records are applied as they are read, so a bad one ends the command
// but leaves the earlier names in place.
void NetworkLink::DoNameTracks(NetworkLinkPacket &packet, CommandRun &run)
{
    Controller *c = theController;
    bool first = true;
    // The first pass runs even with no data, so an empty command is answered with kMissingField.
    // After that, running out of data between records is the normal end.
    while (first || packet.MoreBytes()) {
        first = false;
        BlinkOpBlock working;
        if (!packet.MoreBytes()) {
            run.replyCode = kMissingField;
            RTXDebug::Printf("DQT COMMAND ERROR: No logical track given for naming\n");
            // Leaving by break, not return, still reaches MarkDirty, which the names already set
            // need.
            break;
        }
        const int track = packet.GetData8();
        if (!packet.MoreBytes()) {
            run.replyCode = kMissingField;
            RTXDebug::Printf("DQT COMMAND ERROR: No track name size value given for track %d\n", track - 1);
            break;
        }
        const int length = packet.GetData8();
        // With a bad length the start of the next record can't be found, so the remaining data is
        // dropped.
        if (length < 1 || length > kMaxName) {
            run.replyCode = kBadTextLength;
            RTXDebug::Printf("DQT COMMAND ERROR: Invalid string size for track %d, expecting 1-16 but received %d\n",
                             track, length);
            break;
        }
        char name[kMaxName + 1];
        (void)ReadName(packet, length, name);
        RTXDebug::Printf("NLNK: Received Track Name %d '%s'\n", track - 1, name);
        SetTrackName(c, track, name);
        // Tracks past this unit's own live on the serial link's slaves.
        RovazUriz *serial = theRovazUriz;
        // The name has already gone to the local song; this passes it on as well. With 24 viewable
        // tracks, tracks 25 to 48 qualify.
        if (serial && c && serial->IsMaster() && serial->IsBroadcastMode() && track > c->NumViewableTracks() &&
            track <= kTracks) {
            int slaveTrack = 0;
            // The lookup takes the track counted from 0, returns the slave and fills in that
            // slave's own track number.
            const int slave = serial->GetSlaveIDFromTrack(track - 1, &slaveTrack);
            RTXDebug::Printf("naming %s slave track %d on %d\n", name, track - 1, slave);
            (void)serial->NameTrack(slave, slaveTrack, name);
        }
        Redraw(&Grafix::ChangeNames);
    }
    MarkDirty(c);
}

// ---- the master's completion wait -------------------------------------------------------------

int NetworkLink::WaitForCommandComplete(int seconds)
{
    if (pendingSlaveCount.load() == 0) {
        // Every slave completed before the wait began: the release the last
        // one made belongs to this wait, not to the next.
        (void)slaveCommandComplete->Wait(0);
        return 0;
    }
    // The limit is in microseconds. A value of 60 is a special case that waits an hour, not a
    // minute: 3600 times 1000000 is 3600000000, too large for a signed 32-bit integer, hence long
    // long. A value of 5 gives 5000000.
    const long long limit = (seconds == 60 ? 3600LL : (long long)seconds) * 1000000LL;
    if (slaveCommandComplete->Wait(limit) == 0)
        return 0;
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NLNK: Timeout waiting for command complete\n");
    // The count is cleared before the leftover release is taken. From then on a late
    // SlaveCompleted finds 0 and doesn't signal; in the other order it could signal after the
    // semaphore had been drained.
    pendingSlaveCount.store(0);
    // A completion that came after the time-out must not end the next wait.
    (void)slaveCommandComplete->Wait(0);
    return int(kCompletionTimeout);
}

void NetworkLink::SlaveCompleted()
{
    int pending = pendingSlaveCount.load();
    // A count of 0 means nobody is waited for, so a late or repeated completion is ignored and the
    // count can't go below 0.
    while (pending != 0) {
        // When another thread changed the count first, the exchange fails and reloads pending, and
        // the loop tests the new value again. This way each completion takes off exactly one.
        if (pendingSlaveCount.compare_exchange_weak(pending, pending - 1)) {
            // Only the step from 1 to 0 signals: with three slaves the first two completions are
            // silent and the third releases the waiter.
            if (pending - 1 == 0)
                (void)slaveCommandComplete->Signal();
            return;
        }
    }
}

// The master's own viewable tracks come first, then those of each active slave in ID order. With
// 24 viewable tracks, slave 0 holding 8 and slave 1 inactive, track 3 of slave 2 becomes 24 + 8 +
// 3 = 35. The result 0 means there is no such mapping.
int NetworkLink::SlaveToMasterTrack(int slave, int slaveTrack) const
{
    if (!IsMaster() || !IsBroadcastMode() || slave < 0 || slave >= NumSlaves())
        return 0;
    // The mask is read once, so the test of this slave and the sum over the earlier ones use the
    // same set even if it changes meanwhile.
    const unsigned char active = activeSlaveMask.load();
    if (!(active & (1u << slave)))
        return 0;
    Controller *c = theController;
    int track = c ? c->NumViewableTracks() : 0;
    for (int before = 0; before < slave; ++before)
        if (active & (1u << before))
            track += PhysicalToLogicalTrackCount(before);
    return track + slaveTrack;
}

void NetworkLink::SlaveTrackName(const char *name)
{
    // A name too long for the array is cut to fit and still terminated; a null name is stored as
    // an empty one.
    std::snprintf(slaveTrackName, sizeof slaveTrackName, "%s", name ? name : "");
}
