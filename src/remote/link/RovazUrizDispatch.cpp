// The link task's command dispatcher: every queued link packet that the
// fast path does not answer is decoded by the link codec and run by the
// handler its command code names in one table. A handler returns the
// controller's result; RovazUriz::RunOne turns it into the status the next
// status reply carries (3 done, 4 failed, 5 the wait for the slaves).
// A packet that does not decode is refused with its reason and fails.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "panel/BlinkOpBlock.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/LinkCommandTarget.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"

namespace {

// The one target the table's handlers drive, shared by all links in the process. It is a borrowed
// pointer: this code stores it and hands it back but does not delete it, so whoever installs it
// keeps it alive for as long as packets may run.
LinkCommandTarget *installedTarget = nullptr;

// A result, not a command: it only happens to equal code 42, which the table gives to ModePacket.
constexpr int kUnknownCommand = 42;
// Shared by Run, for a packet it cannot hand to a handler, and by handlers that find a project
// number or clock field out of range.
constexpr int kRefused = -1;
// With a sleep of 2 ticks after each failed try, 72 tries let AlignmentCheck wait about 144 ticks
// for the trigger before it gives up.
constexpr int kAlignmentTries = 72;
constexpr int kAlignmentSleepTicks = 2;
// At or below this much installed memory, SetParameter holds the undo depth to kSmallMemoryUndo;
// above it only kMaxUndo limits the depth.
constexpr uint64_t kSmallMemory = 0x1000000;
constexpr int kSmallMemoryUndo = 10;
constexpr int kMaxUndo = 99;
// Padded to 16 characters, the same width as the "MOUNTING" text in Mount. Keep that width when
// changing either.
constexpr const char *kWorking = "    WORKING     ";

}  // namespace

// The handlers: one static member each, so they reach the link's state.
class RovazUrizDispatch {
public:
    // Lives for one Run call. The members are references, and the message is a local of Run, so a
    // handler must not keep the context or anything that points into it.
    struct Context {
        RovazUriz &link;
        LinkCommandTarget &t;
        RovazUrizPacket &packet;
        const linkcodec::Message &m;
        // What a slot means depends on the command: slot 0 is a mode for ModePacket, a sample
        // position for Stop and a unit number for NameTrack. The index is used as given, so a
        // handler may ask only for slots the message has.
        int64_t V(int slot) const { return m.value[size_t(slot)]; }
        SampleNumber Pos(int slot) const { return SampleNumber(m.value[size_t(slot)]); }
        // Unpacks 48 tracks carried in one value as two words of 24 bits, low tracks first. For
        // example 0x1000003 has bits 0, 1 and 24 set and gives the words 0x000003 and 0x000001.
        // Bits 48 and up are dropped.
        PhysicalChannelMask Mask(int slot) const
        {
            const uint64_t v = uint64_t(m.value[size_t(slot)]);
            return PhysicalChannelMask(v & 0xFFFFFF, (v >> 24) & 0xFFFFFF);
        }
    };
    using Handler = int (*)(Context &);
    // How a case runs: plainly, under the blinking long-operation block
    // (with or without its "WORKING" text), or with the controller task's
    // priority raised.
    enum class Guard : uint8_t { None, Blink, Working, Priority };
    // A null run marks a code that has no handler. Run tests for it, so a gap in the table needs
    // no entry of its own.
    struct Case {
        Handler run = nullptr;
        Guard guard = Guard::None;
    };
    static const std::array<Case, linkcodec::kCommands> &Table();
    static int Run(RovazUriz &link, RovazUrizPacket &packet);

    // ---- ID exchange and modes ----
    static int ConfigureMode(Context &c);
    static int ResetAndHold(Context &c);
    static int DisableLink(Context &c);
    static int ModePacket(Context &c);
    static int DisablePacket(Context &c);
    // ---- transport ----
    static int Stop(Context &c);
    static int Play(Context &c);
    static int Record(Context &c);
    static int Wind(Context &c);
    static int Pause(Context &c);
    static int Start(Context &c);
    static int CueRI8(Context &c);
    static int Cue(Context &c);
    static int ScrubState(Context &c);
    static int ScrubSpeed(Context &c);
    static int SyncJog(Context &c);
    static int AbortSyncJog(Context &c);
    static int Slip(Context &c);
    static int MoveAudio(Context &c);
    static int ShowPllLock(Context &c);
    static int AlignmentCheck(Context &c);
    static int AlignmentData(Context &c);
    // ---- arming and masks ----
    static int TrackArm(Context &c);
    static int MultiTrackArm(Context &c);
    static int EditMask(Context &c);
    static int TrackSolo(Context &c);
    static int ZoomTrackSolo(Context &c);
    static int MuteAudio(Context &c);
    static int DigitalIn(Context &c);
    static int DigitalRouting(Context &c);
    static int EditLights(Context &c);
    static int EditLightOn(Context &c);
    static int ResetPeaks(Context &c);
    static int ScreenSaver(Context &c);
    // ---- edits, undo and settings ----
    static int Edit(Context &c);
    static int Undo(Context &c);
    static int ResetUndo(Context &c);
    static int SetParameter(Context &c);
    // Not a table handler: SetParameter calls it for parameters 48 to 50, with the value already
    // cut to 32 bits.
    static int Clock(Context &c, int parameter, unsigned long value);
    // ---- state, disks, projects, names ----
    static int SaveState(Context &c);
    static int ClearLocates(Context &c);
    static int Mount(Context &c);
    static int DebugStatus(Context &c);
    static int Synken(Context &c);
    static int Nothing(Context &c);
    static int WaitForSlaves(Context &c);
    static int NextProject(Context &c);
    static int NameProject(Context &c);
    static int CopyProject(Context &c);
    static int DeleteProject(Context &c);
    static int SwapProjects(Context &c);
    static int NameTrack(Context &c);
    static int TrackNotes(Context &c);
    static int GetTrackName(Context &c);
    static int GetLogicalCount(Context &c);
    static int CanFlatten(Context &c);
    static int Flatten(Context &c);

    // For commands that carry a unit number in slot 0. It is false on a master, whatever the
    // number. The handlers that use it answer 0 when it is false, so a packet meant for another
    // unit does not count as a failure here.
    static bool ForThisSlave(Context &c) { return c.link.IsSlave() && int(c.V(0)) == c.link.UnitID(); }
    // Project 0 is refused, and the slot count itself is out of range: with 100 slots the highest
    // valid project is 99. Callers check before they touch the target.
    static bool ValidProject(Context &c, int64_t project)
    {
        // The link carries 1 to 1000; the directory may hold fewer.
        return project >= 1 && project <= 1000 && project < c.t.ProjectSlots();
    }
    // Keeps a slave's own arming as it enters broadcast mode; Cue puts it back. The flag says a
    // copy is pending, and while it is set a second broadcast packet must not save again, or the
    // arming made meanwhile would replace the one to be restored.
    static void SaveArmMask(Context &c)
    {
        if (!c.link.IsMaster() && !c.t.RestoreSlaveArmMaskFlag()) {
            c.t.ArmMaskCopy(PhysicalChannelMask(c.t.ArmMask().Mask(0), c.t.ArmMask().Mask(1)));
            c.t.RestoreSlaveArmMaskFlag(true);
        }
    }
    // Returns the view to this unit's first track and its own track count, replacing any window
    // that parameter 55 has set for the link.
    static void ShowOwnTracks(Context &c) { c.t.FirstTrack(0, c.t.NumViewableTracks()); }
    // Turns a counter value sent by the master into one on this unit's counter. The difference
    // wraps at 32 bits before the boundary is taken and is cut to 24 bits after it: counter 0x10
    // with bias 0x20 gives 0xFFFFFFF0, and if that already lies on a boundary the result is
    // 0xFFFFF0. Handlers that start or change motion at a counter value pass it through here
    // first.
    static unsigned long Realign(Context &c, unsigned long counter, const char *name)
    {
        // The bias is the master's latched counter less this unit's: this
        // unit reaches the master's counter value that much earlier on its
        // own counter, so the bias is taken off.
        const unsigned long result =
            c.t.GoBoundary((counter - (unsigned long)c.link.RealignBias()) & 0xFFFFFFFFul) & 0xFFFFFF;
        if (result != counter)
            RTXDebug::Printf("%s: old=%06lx new=%06lx\n", name, counter, result);
        return result;
    }
};

// Replaces the former target without deleting it. Installing null makes Run refuse the table's
// commands again, while the ID exchange goes on working.
void RovazUriz::InstallTarget(LinkCommandTarget *target) { installedTarget = target; }

LinkCommandTarget *RovazUriz::InstalledTarget() { return installedTarget; }

int RovazUriz::ProcessPacket(RovazUrizPacket &packet) { return RovazUrizDispatch::Run(*this, packet); }

// The checks run in a fixed order: ID exchange, table entry, target, decode. An unknown code
// therefore answers 42 even with no target installed, and a guard is entered only for a packet
// that has decoded, so a malformed one neither blinks nor raises the priority.
int RovazUrizDispatch::Run(RovazUriz &link, RovazUrizPacket &packet)
{
    const unsigned char code = packet.GetCommand();
    // The scan and the ID exchange are the link's own: they run before a
    // target is installed, as a unit joins the link at start-up.
    if (int result = 0; link.ProcessIDExchange(packet, &result))
        return result;
    // The code is a whole byte from the packet, so it is compared with the table size before it is
    // used as an index. Codes inside the table that were never set, such as 9 or 46, are caught by
    // the null handler instead.
    const Case *entry = code < linkcodec::kCommands ? &Table()[code] : nullptr;
    if (!entry || !entry->run) {
        RTXDebug::Printf("MLNK: Received an Unknown Command\n");
        return kUnknownCommand;
    }
    LinkCommandTarget *target = installedTarget;
    if (!target) {
        RTXDebug::Printf("MLNK: %s refused: nothing installed to run it\n", RovazUriz::CommandName(code));
        return kRefused;
    }
    linkcodec::Message m;
    if (const err::Code e = linkcodec::Decode(packet, &m); e != err::NoError) {
        RTXDebug::Printf("MLNK: %s refused: malformed data (%d)\n", RovazUriz::CommandName(code), int(e));
        return kRefused;
    }
    Context c{link, *target, packet, m};
    switch (entry->guard) {
    case Guard::None: return entry->run(c);
    // The block needs a name: a named local lives until the handler has produced its result, while
    // an unnamed temporary would be gone before the handler started.
    case Guard::Blink: {
        BlinkOpBlock blink(nullptr, "");
        return entry->run(c);
    }
    case Guard::Working: {
        BlinkOpBlock blink(nullptr, kWorking);
        return entry->run(c);
    }
    // The result is held in a local so that the priority can be lowered after the handler and
    // before Run returns. Handlers can return from any point without having to care about the
    // priority themselves.
    case Guard::Priority: {
        target->RaiseControllerPriority(true);
        const int result = entry->run(c);
        target->RaiseControllerPriority(false);
        return result;
    }
    }
    // Reached only if the guard holds a value outside the four cases above.
    return kRefused;
}

// Built once, on the first call, and constant afterwards. To add a command, write the handler and
// give it one set line; the code must be below kCommands.
const std::array<RovazUrizDispatch::Case, linkcodec::kCommands> &RovazUrizDispatch::Table()
{
    using D = RovazUrizDispatch;
    static const std::array<Case, linkcodec::kCommands> table = [] {
        std::array<Case, linkcodec::kCommands> t{};
        // Writes without a range check, and a second set for the same code silently replaces the
        // first.
        auto set = [&t](int code, Handler run, Guard guard = Guard::None) { t[size_t(code)] = Case{run, guard}; };
        set(4, D::ConfigureMode);
        set(5, D::Nothing);
        set(6, D::WaitForSlaves);
        set(7, D::ResetAndHold);
        set(8, D::DisableLink);
        set(11, D::Stop);
        set(12, D::Play);
        set(13, D::Record);
        set(14, D::Wind);
        set(15, D::Pause);
        set(16, D::Start);
        set(17, D::CueRI8);
        set(18, D::Cue, Guard::Blink);
        set(19, D::ScrubState);
        set(20, D::ScrubSpeed, Guard::Priority);
        set(21, D::TrackArm);
        set(22, D::MultiTrackArm);
        set(23, D::TrackSolo);
        set(24, D::MuteAudio);
        set(25, D::Edit);  // the target's edit runs under its own blinking block
        set(26, D::SetParameter);
        set(27, D::SaveState);
        set(28, D::ClearLocates);
        set(29, D::SyncJog, Guard::Priority);
        set(30, D::Slip, Guard::Priority);
        set(31, D::AbortSyncJog);
        set(32, D::ShowPllLock);
        set(33, D::AlignmentCheck);
        set(34, D::AlignmentData, Guard::Priority);
        set(35, D::Mount);
        set(36, D::DebugStatus);
        set(37, D::DigitalRouting);
        set(38, D::Synken);
        set(42, D::ModePacket, Guard::Blink);
        set(43, D::DisablePacket, Guard::Blink);
        set(44, D::Undo);
        set(45, D::ResetUndo);
        set(47, D::ZoomTrackSolo);
        set(48, D::EditMask);
        set(49, D::NextProject);
        set(50, D::NameProject, Guard::Working);
        set(51, D::CopyProject, Guard::Working);
        set(52, D::DeleteProject, Guard::Working);
        set(53, D::SwapProjects, Guard::Working);
        set(54, D::MoveAudio);
        set(55, D::DigitalIn);
        set(56, D::NameTrack, Guard::Working);
        set(57, D::GetTrackName);
        set(58, D::EditLights);
        set(59, D::EditLightOn);
        set(60, D::GetLogicalCount);
        set(61, D::ScreenSaver);
        set(62, D::CanFlatten);
        set(63, D::Flatten);
        set(64, D::TrackNotes, Guard::Working);
        set(65, D::ResetPeaks);
        return t;
    }();
    return table;
}

// ---- ID exchange and modes ------------------------------------------------------

int RovazUrizDispatch::ConfigureMode(Context &c)
{
    const int mode = int(c.V(0));
    // 0xFF stands for broadcast; any other value is the ID of the slave being soloed, so 3 gives
    // SoloMode(true, 3). The mask of active slaves in slot 1 is taken over in both cases.
    if (mode == 0xFF) {
        c.link.SoloMode(false, 1);
        SaveArmMask(c);
        RTXDebug::Printf("Broadcast Mode detected\n");
    } else {
        c.link.SoloMode(true, mode);
        RTXDebug::Printf("Solo Slave ID%02d detected\n", mode);
    }
    c.link.ActiveSlaveMask(uint32_t(c.V(1)));
    return 0;
}

// Clearing the bias matters for later commands: until a new one is set, Realign takes nothing off
// the counters the master sends.
int RovazUrizDispatch::ResetAndHold(Context &c)
{
    RTXDebug::Printf("MLNK: Received a ResetAndHold\n");
    // Held until the master's pulse releases every unit's reset at once.
    c.link.DriveLine(RovazUriz::kLineResetHold);
    c.link.RealignFlag(0);
    c.link.RealignBias(0);
    c.link.LocalLockedFlag(1);
    return 0;
}

// The cancel stays raised across the sleep so that other tasks get time to notice it; raised and
// lowered back to back it could pass unseen. Only then is the link switched off. Unlike
// DisablePacket, this one leaves solo mode and sets the disable flag whatever the unit's role.
int RovazUrizDispatch::DisableLink(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Disable Link\n");
    c.t.CancelMessages(true);
    RTXTask::Sleepus(100'000);
    c.t.CancelMessages(false);
    c.t.LinkSwitch(0);
    c.link.SoloMode(false, 1);
    c.t.StartUpLinkMode(0);
    ShowOwnTracks(c);
    c.link.DisableRovazUrizFlag(1);
    return 0;
}

// Master and slave read different slots of the same packet. A master going back to broadcast uses
// the position in slot 1 and the undo reset in slot 2; a slave uses the mask of active slaves in
// slot 3. Slot 0 is the mode for both.
int RovazUrizDispatch::ModePacket(Context &c)
{
    const int mode = int(c.V(0));
    if (c.link.IsMaster()) {
        if (mode != 0xFF) {
            RTXDebug::Printf("Master is now soloing slave ID%02d\n", mode);
            return c.link.ConfigureSoloMode(mode);
        }
        RTXDebug::Printf("Switching master back to broadcast mode\n");
        {
            // The inner braces matter: they end the block before ConfigureBroadcastMode is called,
            // so it covers the undo reset and the move but not the mode change.
            RovazUrizBlock guard;
            if (c.V(2))
                c.t.ResetUndo(0);
            c.t.GotoSample(c.Pos(1));
        }
        c.link.ConfigureBroadcastMode();
        return 0;
    }
    c.link.ActiveSlaveMask(uint32_t(c.V(3)));
    // Going to broadcast saves the arming for a later Cue and leaves the view alone. Going to solo
    // does the reverse: nothing is saved and the view returns to the unit's own tracks.
    if (mode == 0xFF) {
        c.link.SoloMode(false, 1);
        SaveArmMask(c);
        RTXDebug::Printf("Slave is now in broadcast mode\n");
    } else {
        c.link.SoloMode(true, mode);
        RTXDebug::Printf("Local slave ID%02d has detected that slave ID%02d is being soloed\n", c.link.UnitID(), mode);
        ShowOwnTracks(c);
    }
    return 0;
}

// A master takes only the common steps: switch off, start-up mode and its own view. The solo mode
// and the disable flag are changed on a slave alone.
int RovazUrizDispatch::DisablePacket(Context &c)
{
    c.t.LinkSwitch(0);
    if (c.link.IsSlave()) {
        c.link.SoloMode(false, 1);
        c.link.DisableRovazUrizFlag(1);
    }
    c.t.StartUpLinkMode(0);
    ShowOwnTracks(c);
    return 0;
}

// ---- transport ------------------------------------------------------------------

int RovazUrizDispatch::Stop(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Synchronous Stop\n");
    const SampleNumber at = c.Pos(0);
    const int result = c.t.StopAt(at);
    // A stop that reaches a slave after its sample has passed (the frame
    // came later than the headroom allows) leaves the slave beyond where
    // the master rests. The master rests where its card's pause put it,
    // the stop sample on the card's pause grid: a late slave goes back to
    // that same place, so every unit rests at one position.
    const bool timed = !at.IsInvalid() && at < SampleNumber::BeyondEndOfTime();
    // If the stop is at 1000 and its pause boundary is 1024, a slave at 1010 is left where it is
    // and one at 1030 goes back to 1024. A stop without a usable position skips this. The answer
    // stays that of StopAt, not of the move.
    const SampleNumber rest = timed ? c.t.PauseBoundary(at) : at;
    if (timed && c.link.IsSlave() && c.t.CurSample() > rest) {
        RTXDebug::Printf("MLNK: Synchronous stop came late, back to %09llx\n", (unsigned long long)(long long)rest);
        c.t.GotoSample(rest);
    }
    return result;
}

int RovazUrizDispatch::Play(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Synchronous Play\n");
    const unsigned long counter = Realign(c, (unsigned long)c.V(1), "PLAY");
    RTXDebug::Printf("MLNK: Synchronous play at counter %06lxH\n", counter);
    // Set before Play is called, so that the flag is already in place when playback starts.
    if (c.V(2) & 0x01)
        c.t.AbortRecordFlag(1);
    return c.t.Play(int(c.V(0)), counter);
}

int RovazUrizDispatch::Record(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Synchronous Record\n");
    const unsigned long counter = Realign(c, (unsigned long)c.V(0), "RECORD");
    RTXDebug::Printf("MLNK: Synchronous record at counter %06lxH\n", counter);
    // Only the low 24 tracks count here. A unit with one of them armed sets the broadcast record
    // state to 0; otherwise it takes the master's flag reduced to 0 or 1, so a 5 in slot 1 becomes
    // 1. The state is set before recording starts.
    const bool ownArmed = (c.t.ArmMask().Mask(0) & 0xFFFFFF) != 0;
    c.link.BroadcastRecordState(ownArmed ? 0 : int(c.V(1) != 0));
    return c.t.Record(counter);
}

int RovazUrizDispatch::Wind(Context &c)
{
    const int direction = int(c.V(1));
    // When the state is 3 and the direction already matches, Wind is not called again, so a
    // repeated packet only refreshes the position.
    if (!(c.t.State() == 3 && c.t.Direction() == direction))
        c.t.Wind(direction);
    c.t.CurSample(c.Pos(0));
    return 0;
}

int RovazUrizDispatch::Pause(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Pause RI8\n");
    return c.t.PauseRI8(c.Pos(0), int(c.V(1)));
}

int RovazUrizDispatch::Start(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Start RI8\n");
    return c.t.StartRI8(int(c.V(0)), Realign(c, (unsigned long)c.V(1), "STARTEM8"));
}

int RovazUrizDispatch::CueRI8(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Cue RI8\n");
    return c.t.CueRI8(c.Pos(0));
}

int RovazUrizDispatch::Cue(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Cue\n");
    const int result = c.t.GotoSample(c.Pos(0));
    // Completes what SaveArmMask began. The copy holds physical channels while MultiTrackArm takes
    // logical ones, hence the conversion. Clearing the flag makes this happen once and lets the
    // next broadcast save a fresh copy. It runs whatever GotoSample returned, and that result is
    // still the answer.
    if (c.link.IsSlave() && c.t.RestoreSlaveArmMaskFlag()) {
        c.t.MultiTrackArm(c.t.Physical2LogicalMask(c.t.ArmMaskCopy()), 48);
        c.t.RestoreSlaveArmMaskFlag(false);
    }
    return result;
}

int RovazUrizDispatch::ScrubState(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Scrub State\n");
    return c.t.Scrub(int(c.V(0)));
}

int RovazUrizDispatch::ScrubSpeed(Context &c)
{
    // The result is taken before UpdateTransport, so the transport is refreshed even when the
    // speed change fails and the failure still reaches the caller.
    const int result = c.t.ShuttleToSeekSpeed(long(c.V(0)), Realign(c, (unsigned long)c.V(1), "SCRUBSPEED"));
    c.t.UpdateTransport();
    return result;
}

int RovazUrizDispatch::SyncJog(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Sync Jog\n");
    // The narrowing to 32 bits restores the sign of slot 0: 0xFFFFFFFF becomes -1, a jog in the
    // other direction. Note the order, too: slot 2 is the first argument.
    const int result = c.t.SyncJog(int(c.V(2)), int(int32_t(c.V(0))), Realign(c, (unsigned long)c.V(1), "SYNCJOG"));
    c.t.UpdateTransport();
    return result;
}

int RovazUrizDispatch::AbortSyncJog(Context &c)
{
    RTXDebug::Printf("MLNK: Received an Abort Sync Jog\n");
    return c.t.AbortSyncJog();
}

int RovazUrizDispatch::Slip(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slip Delta\n");
    // SlipDelta wants somewhere to write this, but the handler has no use for it. The delta
    // travels in units of 16, so 3 in slot 0 becomes 48.
    unsigned short applied = 0;
    return c.t.SlipDelta(int(c.V(0)) * 16, int(c.V(1)), &applied);
}

int RovazUrizDispatch::MoveAudio(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Move Audio\n");
    // The distance also comes in units of 16 and is multiplied in 64 bits before it becomes a
    // sample number, so a long move does not overflow an int.
    return c.t.MoveAudio(SampleNumber(int64_t(c.V(0)) * 16));
}

int RovazUrizDispatch::ShowPllLock(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Show PLL Lock\n");
    return c.t.ShowPllLock(int(c.V(0)));
}

int RovazUrizDispatch::AlignmentCheck(Context &c)
{
    RTXDebug::Printf("MLNK: Received an Alignment Check\n");
    // Polls for the trigger and starts the check on the first successful claim. The link task
    // stays in this loop while it waits, so later packets wait as well.
    for (int i = 0; i < kAlignmentTries; ++i) {
        if (c.t.ClaimTrigger())
            return c.t.AlignmentCheck();
        RTXTask::Sleep(kAlignmentSleepTicks);
    }
    RTXDebug::Printf("Failed to claim trigger for slave alignment check\n");
    return -1;
}

int RovazUrizDispatch::AlignmentData(Context &c)
{
    RTXDebug::Printf("MLNK: Received an Alignment Data\n");
    c.link.LocalLockedFlag(1);
    return c.t.AlignmentData(c.Pos(0), (unsigned long)c.V(1));
}

// ---- arming and masks -------------------------------------------------------------

int RovazUrizDispatch::TrackArm(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slave track arm\n");
    // The bits of absent are numbered by slot, so bit 2 means the mark selector did not come and
    // the marks stay as they are. With it, 0xFF sets the in mark, 0xFE the out mark, and another
    // value sets neither.
    if (!(c.m.absent & (1u << 2))) {
        // All 40 bits when the high byte came, else the low word alone.
        const int64_t high = (c.m.absent & (1u << 3)) ? 0 : int64_t(c.V(3) & 0xFF);
        // The cast to 32 unsigned bits stops a low word with its top bit set from spreading ones
        // into the high byte. High byte 1 with low word 0x10 gives 0x100000010.
        const SampleNumber mark(high << 32 | int64_t(uint32_t(c.V(1))));
        if (c.V(2) == 0xFF)
            c.t.MarkIn(mark);
        else if (c.V(2) == 0xFE)
            c.t.MarkOut(mark);
    }
    const int result = c.t.TrackArm(int(c.V(0)));
    // Tested after the arming, so a track this very packet armed counts, and a mark set above is
    // the one read back. As in Record, a unit with its own tracks armed clears the broadcast
    // record state.
    if ((c.t.ArmMask().Mask(0) & 0xFFFFFF) != 0) {
        const SampleNumber in = c.t.MarkIn();
        // True only while the punch-in is still to come: with the in mark at 5000 it holds at
        // sample 4000 but not at 5000.
        const bool punchAhead = c.t.AutoPunchFlag() && c.t.BlinkRecordFlag() && !in.IsInvalid() && in > c.t.CurSample();
        if (punchAhead || c.t.State() == 2)
            c.link.BroadcastRecordState(0);
    }
    return result;
}

int RovazUrizDispatch::MultiTrackArm(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slave multi-track arm\n");
    // Packets carry physical channels. Arming, the edit mask and the digital inputs are converted
    // to logical ones first; the two solo masks go to the target as physical channels. A mask
    // passed in the wrong form would act on other tracks.
    return c.t.MultiTrackArm(c.t.Physical2LogicalMask(c.Mask(0)), int(c.V(1)));
}

int RovazUrizDispatch::EditMask(Context &c)
{
    RTXDebug::Printf("MLNK: Received a track edit mask\n");
    return c.t.SetEditMask(c.t.Physical2LogicalMask(c.Mask(0)));
}

int RovazUrizDispatch::TrackSolo(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slave track solo\n");
    return c.t.SetSoloMask(c.Mask(0), int(c.V(1)));
}

int RovazUrizDispatch::ZoomTrackSolo(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slave track solo\n");
    return c.t.SetZoomSoloMask(c.Mask(0), int(c.V(1)));
}

int RovazUrizDispatch::MuteAudio(Context &c)
{
    RTXDebug::Printf("MLNK: Received a MuteAudio\n");
    return c.t.MuteAudio(int(c.V(0)));
}

int RovazUrizDispatch::DigitalIn(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Slave digital in tracks\n");
    const PhysicalChannelMask tracks = c.Mask(0);
    RTXDebug::Printf("MLNK:   Tracks = %08lx, allTracks = %d\n", tracks.Mask(0), int(c.V(1)));
    return c.t.DigitalInTracks(int(c.V(1)), c.t.Physical2LogicalMask(tracks));
}

int RovazUrizDispatch::DigitalRouting(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Digital Enable = %d\n", int(c.V(0)));
    return c.t.DigitalRouting(int(c.V(0)));
}

int RovazUrizDispatch::EditLights(Context &c)
{
    // This packet is not matched against a unit number as EditLightOn is; a unit acts on it
    // whenever the link is not broadcasting.
    if (!c.link.Broadcasting())
        c.t.SlaveTrackNameMode(c.V(0) != 0);
    return 0;
}

int RovazUrizDispatch::EditLightOn(Context &c)
{
    if (ForThisSlave(c))
        c.t.SlaveTrackNameButtonLight(int(c.V(1)));
    return 0;
}

int RovazUrizDispatch::ResetPeaks(Context &c)
{
    RTXDebug::Printf("MLNK: Received a reset peaks (%02x)\n", unsigned(c.V(0)));
    return c.t.ResetPeaks();
}

int RovazUrizDispatch::ScreenSaver(Context &c)
{
    RTXDebug::Printf(c.V(0) == 1 ? "MLNK: Received a screen saver lock\n" : "MLNK: Received a screen saver unlock\n");
    return c.t.ScreenSaverLock(int(c.V(0)));
}

// ---- edits and undo ---------------------------------------------------------------

int RovazUrizDispatch::Edit(Context &c)
{
    RTXDebug::Printf("MLNK: Received an Edit\n");
    const int unit = int(c.V(3));
    LinkEditRecord r;
    // A unit that is not addressed leaves the track masks of the record as constructed, yet still
    // goes on to run the edit with the same times and operation. 0xFF addresses every unit.
    if (unit == c.link.UnitID() || unit == 0xFF) {
        RTXDebug::Printf("MLNK: Slave %d is editing tracks\n", c.link.UnitID());
        // Tracks without storage on this unit are masked out: a request for 0x0F with 0x07
        // installed edits 0x07.
        const PhysicalChannelMask installed = c.t.InstalledStorageTracksMask();
        r.fromTracks = c.Mask(1) & installed;
        r.toTracks = c.Mask(2) & installed;
    } else {
        RTXDebug::Printf("MLNK: Slave %d is NOT editing tracks\n", c.link.UnitID());
    }
    r.fromStart = c.Pos(4);
    r.fromEnd = c.Pos(5);
    r.fromRef = c.Pos(6);
    r.toStart = c.Pos(7);
    r.loopCount = int(c.V(8));
    r.slideTime = long(c.V(9));
    r.xfadeTime = int(c.V(10));
    r.xfadeCount = long(c.V(11));
    r.editMode = int(c.V(12));
    r.gainStart = long(c.V(13));
    r.gainEnd = long(c.V(14));
    // Both point arrays in the record have a fixed size, so points beyond kMaxPoints are dropped
    // instead of being written past the end.
    r.pointCount = std::min<int>(int(c.m.paste.size()), LinkEditRecord::kMaxPoints);
    for (int i = 0; i < r.pointCount; ++i) {
        r.points[i] = SampleNumber(c.m.paste[size_t(i)].position);
        r.pointTypes[i] = c.m.paste[size_t(i)].type;
    }
    const int op = int(c.V(0));
    // Only the listed operations reach the target. Another number, such as 10, is logged and
    // answered with 0, and no edit is run.
    switch (op) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 136: return c.t.Edit(op, r);
    default: RTXDebug::Printf("MLNK: Invalid Edit = %d\n", op); return 0;
    }
}

int RovazUrizDispatch::Undo(Context &c)
{
    const int dimension = c.t.UndoDimension();
    // A unit without undo levels has nothing to do and answers 0. Leaving early also keeps the
    // modulo below from dividing by zero.
    if (dimension == 0)
        return 0;
    const bool redo = c.V(0) != 0;
    const int master = int(c.V(1));
    // Undo looks at the current level, redo at the one after it, and the levels form a ring: with
    // 10 levels and the current one at 9, redo looks at level 0.
    const int level = redo ? (c.t.UndoLevel() + 1) % dimension : c.t.UndoLevel();
    const int own = c.t.UndoOperation(level);
    // The operation recorded here must be the one the master names. If the two histories have
    // drifted apart, the unit fails the command instead of undoing a different edit.
    if (own == master)
        return redo ? c.t.RedoEdit() : c.t.UndoEdit();
    RTXDebug::Printf(redo ? "Can't redo %d: Doesn't match master operation %d\n"
                          : "Can't undo %d: Doesn't match master operation %d\n",
                     own, master);
    return -1;
}

int RovazUrizDispatch::ResetUndo(Context &c) { return c.t.ResetUndo(int(c.V(0))); }

int RovazUrizDispatch::SetParameter(Context &c)
{
    const int parameter = int(c.V(0));
    const unsigned long value = (unsigned long)(c.V(1) & 0xFFFFFFFF);
    // Stays 0 unless a case calls something that returns a result. A sample rate or format that is
    // already set, or that is refused with a log line below, therefore answers 0.
    int result = 0;
    switch (parameter) {
    case 0:
        if (value == c.t.SampleRate())
            break;
        // With audio recorded, a new rate is accepted only if it has the same interleave factor as
        // the present one. The audio format below is stricter: once there is audio it cannot
        // change at all.
        if (c.t.State() != 0)
            RTXDebug::Printf("MLNK: Can't change sample rate while playing\n");
        else if (c.t.HasAudio() && c.t.InterleaveFactor(value) != c.t.InterleaveFactor(c.t.SampleRate()))
            RTXDebug::Printf("MLNK: Can't change sample rate to another range--audio recorded\n");
        else
            result = c.t.SetSampleRate(value);
        break;
    case 52:
        if (int(value) == c.t.AudioFormat())
            break;
        if (c.t.State() != 0)
            RTXDebug::Printf("MLNK: Can't change audio format while playing\n");
        else if (c.t.HasAudio())
            RTXDebug::Printf("MLNK: Can't change audio format--audio recorded\n");
        else
            result = c.t.SetAudioFormat(int(value));
        break;
    case 22: {
        // The position is read from the slot in full, since value holds only its low 32 bits. The
        // type picks the last argument of MarkPoint: -1 gives 1, -2 gives 2 and the rest give 0,
        // where an id of -1, -2 or -3 names the in, out or sync mark.
        const SampleNumber at = c.Pos(1);
        const int id = int(c.V(2)), type = int(c.V(3));
        const bool debug = MORVA_superDebugFlag != 0;
        if (debug)
            RTXDebug::Printf("ZIV: RovazUriz::ProcessPacket(): Recv'd LOCATE_POINT from master\n");
        const char *line = nullptr;
        // Declared outside the branches because line may point into it when the message is printed
        // after them.
        char point[96];
        if (type == -1) {
            result = c.t.MarkPoint(at, id, type, c.m.text, 1);
            std::snprintf(point, sizeof point,
                          "ZIV: RovazUriz::ProcessPacket(): Set multi mark in %d that was received from master\n", id);
            line = point;
        } else if (type == -2) {
            result = c.t.MarkPoint(at, id, type, c.m.text, 2);
            std::snprintf(point, sizeof point,
                          "ZIV: RovazUriz::ProcessPacket(): Set multi mark out %d that was received from master\n", id);
            line = point;
        } else {
            result = c.t.MarkPoint(at, id, type, c.m.text, 0);
            if (id == -1)
                line = "ZIV: RovazUriz::ProcessPacket(): Set MARK_IN that was received from master\n";
            else if (id == -2)
                line = "ZIV: RovazUriz::ProcessPacket(): Set MARK_OUT that was received from master\n";
            else if (id == -3)
                line = "ZIV: RovazUriz::ProcessPacket(): Set MARK_SYNC that was received from master\n";
            else {
                std::snprintf(point, sizeof point,
                              "ZIV: RovazUriz::ProcessPacket(): Set MARK %02d that was received from master\n", id);
                line = point;
            }
        }
        if (debug && line)
            RTXDebug::Printf("%s", line);
        break;
    }
    case 28: result = c.t.ScreenView(int(value), int(c.V(2))); break;
    case 29: {
        // Limited while still unsigned, so 0xFFFFFFFF becomes 99 and not a negative depth. A
        // request for 150 gives 99 levels, or 10 on a unit with little memory.
        int levels = int(std::min<unsigned long>(value, kMaxUndo));
        if (levels > kSmallMemoryUndo && c.t.InstalledMemory() <= kSmallMemory)
            levels = kSmallMemoryUndo;
        // Compares the limited depth, so repeating a request that is too large does not reload the
        // undo each time.
        if (levels != c.t.UndoDimension())
            result = c.t.ReloadUndo(levels);
        break;
    }
    case 48:
    case 49:
    case 50: result = Clock(c, parameter, value); break;
    case 55: {
        // First tracks run from 0 to 95. As value is unsigned, a negative number from the master
        // looks huge and falls back to 0 as well. The link and the target are given the same
        // corrected number.
        const int first = value > 95 ? 0 : int(value);
        c.link.FirstTrackOnLink(first);
        const int viewable = int(c.V(2));
        c.t.FirstTrack(first, viewable);
        RTXDebug::Printf("MVLINK: First track is %d viewable %d\n", first, viewable);
        break;
    }
    // These two take slot 1 uncut, so where unsigned long is wider than 32 bits they keep the
    // upper part that the default case drops.
    case 21:
    case 26: result = c.t.SetParameter(parameter, (unsigned long)c.V(1), int(c.V(2))); break;
    default: result = c.t.SetParameter(parameter, value, int(c.V(2))); break;
    }
    // Runs after every case, including those that changed nothing or were refused.
    c.t.DirtyState(7);
    return result;
}

// The clock parameters replace the fields they carry in the unit's local
// time. A field out of its range refuses the whole parameter: the clock
// never moves to a time that does not exist.
int RovazUrizDispatch::Clock(Context &c, int parameter, unsigned long value)
{
    // Starts from the present time so that the fields this parameter does not carry keep their
    // values. All changes are made to this local copy, and the clock is touched only by the
    // SetCurrentTime call at the end.
    tm now{};
    RTXTime::GetCurrentTime(&now);
    RTXDebug::Printf("***Cur Time: %d:%d:%d (dst %d)\n", now.tm_hour, now.tm_min, now.tm_sec, now.tm_isdst);
    RTXDebug::Printf("***Cur Date: %d-%d-%d (w%d y%d)\n", now.tm_year, now.tm_mon, now.tm_mday, now.tm_wday,
                     now.tm_yday);
    const unsigned b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = (value >> 24) & 0xFF;
    bool valid = true;
    if (parameter == 48) {
        RTXDebug::Printf("***timeValue = %08lx\n", value);
        // From the low byte up: seconds, minutes, hours, daylight saving. 0x01173B1E is 23:59:30
        // with daylight saving on.
        valid = b0 <= 59 && b1 <= 59 && b2 <= 23 && b3 <= 1;
        now.tm_sec = int(b0);
        now.tm_min = int(b1);
        now.tm_hour = int(b2);
        now.tm_isdst = int(b3);
    } else if (parameter == 49) {
        RTXDebug::Printf("***dayValue = %08lx\n", value);
        // The day of the year counts from 0, so 365 is the last day of a leap year. 0x00200202 is
        // weekday 2, day 2 of the month and day 32 of the year, which is 2 February.
        const unsigned yday = value >> 16;
        valid = b0 <= 6 && b1 >= 1 && b1 <= 31 && yday <= 365;
        now.tm_wday = int(b0);
        now.tm_mday = int(b1);
        now.tm_yday = int(yday);
    } else {
        RTXDebug::Printf("***yearValue = %08lx\n", value);
        // The month, in the low byte, counts from 0, and the year lies in the two bytes above it:
        // 0x7D0B is month 11 and year 125, or December 2025. The limit of 1100 is the year 3000.
        const unsigned year = (value >> 8) & 0xFFFF;
        // The year as the time record holds it: years since 1900.
        valid = b0 <= 11 && year <= 1100;
        now.tm_mon = int(b0);
        now.tm_year = int(year);
    }
    if (!valid) {
        RTXDebug::Printf("MLNK: Clock parameter %d out of range (%08lx), clock unchanged\n", parameter, value);
        return kRefused;
    }
    if (parameter == 48)
        RTXDebug::Printf("***New Time: %d:%d:%d (dst %d)\n", now.tm_hour, now.tm_min, now.tm_sec, now.tm_isdst);
    else
        RTXDebug::Printf("***New Date: %d-%d-%d (w%d y%d)\n", now.tm_year, now.tm_mon, now.tm_mday, now.tm_wday,
                         now.tm_yday);
    return c.t.SetCurrentTime(&now);
}

// ---- state, disks, projects and names -----------------------------------------------

int RovazUrizDispatch::SaveState(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Save State\n");
    return c.t.SaveState();
}

int RovazUrizDispatch::ClearLocates(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Clear Locates\n");
    return c.t.ClearLocates();
}

int RovazUrizDispatch::Mount(Context &c)
{
    const int unmount = int(c.V(0)), eject = int(c.V(1)), portable = int(c.V(2));
    RTXDebug::Printf("MLNK: Received a Mount (unmount = %d, eject = %d, portable = %d)\n", unmount, eject, portable);
    // Only mounting blinks, which is why the block is here and not a guard in the table. Shutdown
    // takes portable before eject, the reverse of the slot order.
    if (!unmount) {
        BlinkOpBlock blink(nullptr, "    MOUNTING    ");
        return c.t.Mount();
    }
    return c.t.Shutdown(portable, eject);
}

int RovazUrizDispatch::DebugStatus(Context &c) { return c.t.ShowDebugStatus(); }

int RovazUrizDispatch::Synken(Context &c) { return c.t.SynkenBlinken((unsigned long)c.V(0)); }

int RovazUrizDispatch::Nothing(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Nothing (how Zen)\n");
    return c.t.Nothing();
}

// No waiting is done here. The handler exists so that the code has a table entry and is not
// answered as unknown.
int RovazUrizDispatch::WaitForSlaves(Context &)
{
    RTXDebug::Printf("MLNK: Received a Wait For Slaves\n");
    return 0;
}

int RovazUrizDispatch::NextProject(Context &c)
{
    const int project = int(c.V(0));
    RTXDebug::Printf("MLNK: Received a Project Number %d\n", project & 0xFF);
    if (!ValidProject(c, project)) {
        RTXDebug::Printf("MLNK: Project %d is out of range\n", project);
        return kRefused;
    }
    // The target looks for a free project starting from the master's number, and what it finds is
    // left in the link rather than returned as the result.
    c.link.NextLinkedProject(c.t.NextFreeProject(project));
    return 0;
}

int RovazUrizDispatch::NameProject(Context &c)
{
    const int project = int(c.V(0));
    RTXDebug::Printf("MLNK: Received Name project %d '%s'\n", project, c.m.text.c_str());
    if (!ValidProject(c, project)) {
        RTXDebug::Printf("MLNK: Project %d is out of range\n", project);
        return kRefused;
    }
    return c.t.NameProject(project, c.m.text);
}

int RovazUrizDispatch::CopyProject(Context &c)
{
    const int from = int(c.V(0)), to = int(c.V(1));
    RTXDebug::Printf("MLNK: Received Copy project %d to %d\n", from, to);
    // Both numbers are checked before the copy begins, so one bad number leaves both projects as
    // they were.
    if (!ValidProject(c, from) || !ValidProject(c, to)) {
        RTXDebug::Printf("MLNK: Project %d or %d is out of range\n", from, to);
        return kRefused;
    }
    return c.t.CopyProject(from, to, c.V(2) != 0);
}

int RovazUrizDispatch::DeleteProject(Context &c)
{
    const int project = int(c.V(0));
    RTXDebug::Printf("MLNK: Received Delete project %d\n", project);
    if (!ValidProject(c, project)) {
        RTXDebug::Printf("MLNK: Project %d is out of range\n", project);
        return kRefused;
    }
    // Deleting a project this unit does not have answers 0, so units that hold different projects
    // can all obey the same delete.
    if (!c.t.ProjectDefined(project)) {
        RTXDebug::Printf("Cannot delete unused project %d\n", project);
        return 0;
    }
    return c.t.DeleteProject(project);
}

int RovazUrizDispatch::SwapProjects(Context &c)
{
    const int a = int(c.V(0)), b = int(c.V(1));
    RTXDebug::Printf("MLNK: Received Swap projects %d and %d\n", a, b);
    if (!ValidProject(c, a) || !ValidProject(c, b)) {
        RTXDebug::Printf("MLNK: Project %d or %d is out of range\n", a, b);
        return kRefused;
    }
    return c.t.SwapProjects(a, b);
}

int RovazUrizDispatch::NameTrack(Context &c)
{
    if (!ForThisSlave(c))
        return 0;
    RTXDebug::Printf("MLNK: Received Track Name %d '%s'\n", int(c.V(1)), c.m.text.c_str());
    return c.t.TrackName(int(c.V(1)), c.m.text);
}

int RovazUrizDispatch::TrackNotes(Context &c)
{
    if (!ForThisSlave(c))
        return 0;
    RTXDebug::Printf("MLNK: Received Track Notes %d '%s'\n", int(c.V(1)), c.m.text.c_str());
    return c.t.TrackNotes(int(c.V(1)), c.m.text);
}

int RovazUrizDispatch::GetTrackName(Context &c)
{
    if (!ForThisSlave(c))
        return 0;
    const int track = int(c.V(1));
    RTXDebug::Printf("MLNK: Received a Track Name request for slave %d, track %d\n", int(c.V(0)), track);
    // The track number is kept beside the name, so that the name can be matched to the track that
    // was asked for. The handler's own result says nothing about the name.
    c.link.SlaveTrackNameRequest(track);
    c.link.SlaveTrackName(c.t.TrackName(track));
    return 0;
}

int RovazUrizDispatch::GetLogicalCount(Context &c)
{
    // Only raises a request in the link; the tracks are not counted here.
    if (!c.link.Broadcasting())
        c.link.SlaveLogicalTracksRequest(1);
    return 0;
}

int RovazUrizDispatch::CanFlatten(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Can Slaves Flatten\n");
    const int project = int(c.V(0)), front = int(c.V(1)), gaps = int(c.V(2));
    std::string reason;
    // Two tests: the target's own check, which gives a reason when it says no, and then the space
    // needed. The second is skipped for project 0 and when neither front nor gaps is asked for; a
    // result of 33 from it means there is not enough room.
    bool ok = c.t.CanFlattenProject(project, front, gaps, &reason);
    if (!ok)
        RTXDebug::Printf("MLNK: Project %d: %s\n", project, reason.c_str());
    else if (project != 0 && (front || gaps) && c.t.FlattenFilesRequiredSpace(project) == 33) {
        RTXDebug::Printf("MLNK: Not enough space to flatten!\n");
        ok = false;
    }
    // The flag has the opposite sense of ok: 1 means this unit cannot flatten. The verdict travels
    // only here, so the command itself answers 0 either way.
    c.link.SlaveCannotFlattenFlag(ok ? 0 : 1);
    return 0;
}

int RovazUrizDispatch::Flatten(Context &c)
{
    RTXDebug::Printf("MLNK: Received a Flatten Project Files\n");
    return c.t.FlattenProjectFiles(int(c.V(0)), int(c.V(1)), int(c.V(2)), int(c.V(3)));
}
