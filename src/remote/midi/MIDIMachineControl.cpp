/*
 * Runs machine control and show control commands, which arrive as queue messages, against an
 * installed transport target. Main, or ProcessWaiting on the caller's thread, takes each message
 * to RunMessage, which frees the packet after Process has checked its length and chosen the
 * handler. Without a target the handlers leave the transport alone. The pending track mask links
 * commands: a track arm written during a recording waits in it for the next record strobe. Lengths
 * are checked in Process, WriteFields and the command methods, and the code behind them reads the
 * bytes without checking again.
 */
#include "remote/midi/MIDIMachineControl.h"

#include <climits>

#include "audio/SMPTE.h"
#include "remote/midi/MIDIMachineControlPacket.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "settings/Options.h"

MIDIMachineControl *theMIDIMachineControl = nullptr;
// Not owned: nothing here deletes it. It is atomic, so it can be replaced while the task runs; a
// handler keeps the pointer it loaded, so the old target must outlive a running command.
std::atomic<MachineControlTarget *> MIDIMachineControl::target{nullptr};

namespace {

// Command codes.
enum : unsigned char {
    kStop = 0x01,
    kPlay = 0x02,
    kDeferredPlay = 0x03,
    kFastForward = 0x04,
    kRewind = 0x05,
    kRecordStrobe = 0x06,
    kRecordExit = 0x07,
    kMMCReset = 0x0D,
    kSoundCommand = 0x10,
    kWrite = 0x40,
    kLocate = 0x44,
    kMove = 0x4C,
};
// Information fields.
enum : unsigned char { kSelectedTimeCode = 0x01, kLocatePoint = 0x08, kTrackRecordReady = 0x4F };
// Locate register assignments.
enum { kGotoSyncMark = 0, kGotoPrevious = 100, kGotoNext = 101 };
constexpr int kRecording = 2;
constexpr unsigned char kMSCSet = 0x06;

unsigned long Low24(const LogicalChannelMask &m, int word) { return m.Mask(word) & 0xFFFFFF; }

// The fewest data bytes a command reads: the show-control command byte, a
// write's field name, a locate's sub-command and register, a move's
// destination and source. The transport commands read none.
int NeededBytes(unsigned char command)
{
    switch (command) {
    case kSoundCommand:
    case kWrite: return 1;
    case kLocate:
    case kMove: return 2;
    default: return 0;
    }
}

}  // namespace

MIDIMachineControl::MIDIMachineControl()
    : RTXTask("MMC:MIDIMachineControl", 89, 20, 1024),
      queue(std::make_unique<RTXQueue>("MIDI::MachineControl", kQueueSize))
{
    pending.MakeInvalid();
    theMIDIMachineControl = this;
}

MIDIMachineControl::~MIDIMachineControl()
{
    if (theMIDIMachineControl == this)
        theMIDIMachineControl = nullptr;
    // Release the packets of commands that never ran.
    RTXMessage message;
    while (queue->ReceiveMessage(message, -1) == 0)
        delete reinterpret_cast<MIDIMachineControlPacket *>(message.word[2]);
}

void MIDIMachineControl::Target(MachineControlTarget *t) { target.store(t); }
MachineControlTarget *MIDIMachineControl::Target() { return target.load(); }

// Waits for each command without limit; a stop request ends the wait.
void MIDIMachineControl::Main()
{
    while (!StopFlag()) {
        RTXMessage message;
        int status = queue->ReceiveMessage(message, 0);
        // Looked at again after the wait, as the stop may have ended it; a command that came with
        // the stop is freed and not run.
        if (StopFlag()) {
            if (status == 0)
                delete reinterpret_cast<MIDIMachineControlPacket *>(message.word[2]);
            break;
        }
        if (status != 0) {
            Printf("MIDI Machine Control message error: %d\n", status);
            continue;
        }
        RunMessage(message);
    }
}

int MIDIMachineControl::ProcessWaiting()
{
    int n = 0;
    RTXMessage message;
    while (queue->ReceiveMessage(message, -1) == 0) {
        RunMessage(message);
        ++n;
    }
    return n;
}

void MIDIMachineControl::RunMessage(const RTXMessage &message)
{
    // The low byte of half[1] is the command, word[1] the data length and word[2] the packet,
    // which may be null. It is owned from here, so it is freed whichever way Process returns.
    std::unique_ptr<MIDIMachineControlPacket> packet(reinterpret_cast<MIDIMachineControlPacket *>(message.word[2]));
    Process((unsigned char)(message.half[1] & 0xFF), int(message.word[1]), packet.get());
}

int MIDIMachineControl::Process(unsigned char command, int length, MIDIMachineControlPacket *packet)
{
    if (MORVA_syncDebugFlag && packet)
        packet->Dump();
    if (length != 0 && !packet) {
        Printf("MMC Command %x missing %d byte data packet\n", command, length);
        return -1;
    }
    // The data never run past the bytes stored.
    if (packet && length > packet->Length())
        length = packet->Length();
    // A command with fewer data bytes than it reads is malformed: refused
    // before any of its data is looked at.
    const int needed = NeededBytes(command);
    // A locate with one data byte is refused here, since it needs two; this check lets the
    // handlers below take *packet and its first bytes without testing.
    if (length < 0 || length < needed || (needed > 0 && !packet)) {
        Printf("MMC Command %x malformed: %d of %d data bytes\n", command, packet ? length : 0, needed);
        return -1;
    }
    int result = 0;
    switch (command) {
    // Each command runs inside the argument list that also sets result, so removing a trace line
    // removes the command with it. Deferred play is run just like play, and an unknown code gives
    // 0.
    case kStop: Printf(MORVA_syncDebugFlag, "MMC Stop returns %d\n", result = Stop()); break;
    case kPlay: Printf(MORVA_syncDebugFlag, "MMC Play returns %d\n", result = Play(1)); break;
    case kDeferredPlay: Printf(MORVA_syncDebugFlag, "MMC Deferred Play returns %d\n", result = Play(1)); break;
    case kFastForward: Printf(MORVA_syncDebugFlag, "MMC FastForward returns %d\n", result = FastForward()); break;
    case kRewind: Printf(MORVA_syncDebugFlag, "MMC Rewind returns %d\n", result = Rewind()); break;
    case kRecordStrobe: Printf(MORVA_syncDebugFlag, "MMC Record strobe returns %d\n", result = RecordStrobe()); break;
    case kRecordExit: Printf(MORVA_syncDebugFlag, "MMC Record exit returns %d\n", result = RecordExit()); break;
    case kMMCReset: Printf(MORVA_syncDebugFlag, "MMC Reset returns %d\n", result = Reset()); break;
    case kSoundCommand:
        Printf(MORVA_syncDebugFlag, "MSC Sound Set returns %d\n", result = SoundCommand(*packet, length));
        break;
    case kWrite: Printf(MORVA_syncDebugFlag, "MMC Write returns %d\n", result = WriteFields(*packet, length)); break;
    case kLocate:
        Printf(MORVA_syncDebugFlag, "MMC Locate returns %d\n", result = LocateCommand(*packet, length));
        break;
    case kMove: Printf(MORVA_syncDebugFlag, "MMC Move returns %d\n", result = MoveCommand(*packet, length)); break;
    default: Printf(MORVA_syncDebugFlag, "MMC Unknown Command: %x\n", command); break;
    }
    return result;
}

// ---- transport ----------------------------------------------------------------------

int MIDIMachineControl::Stop()
{
    MachineControlTarget *t = Target();
    return t ? t->Stop() : -1;
}

int MIDIMachineControl::Play(int direction)
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    t->VariSpeedOff();
    // A play during a recording would end it: ignored.
    if (t->State() == kRecording)
        return 0;
    return t->Play(direction);
}

int MIDIMachineControl::FastForward()
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    t->VariSpeedOff();
    return t->FastForward();
}

int MIDIMachineControl::Rewind()
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    t->VariSpeedOff();
    return t->Rewind();
}

int MIDIMachineControl::RecordStrobe()
{
    Printf("MMC Record strobe tracks %06lx %06lx\n", Low24(pending, 0), Low24(pending, 1));
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    t->VariSpeedOff();
    if (pending.IsValid()) {
        // Copied and cleared before arming, so a mask whose arming fails is not tried again at the
        // next strobe; the failure is returned and no recording starts.
        LogicalChannelMask arm = pending;
        pending.MakeInvalid();
        if (int r = t->MultiTrackArm(arm))
            return r;
    }
    return t->Record();
}

int MIDIMachineControl::RecordExit()
{
    // Nothing to end is no error here: without a target or a recording the result is 0. The
    // target's Play is called directly below, because Play of this class ignores a play during a
    // recording.
    MachineControlTarget *t = Target();
    if (!t || t->State() != kRecording)
        return 0;
    // A play in the current direction given during a recording ends it.
    return t->Play(t->Direction());
}

// ---- write ------------------------------------------------------------------------------

int MIDIMachineControl::WriteFields(MIDIMachineControlPacket &packet, int length)
{
    // Walks the data field by field. With the hex bytes 4F 02 20 01, name 4F takes count 2, the
    // two data bytes go to Write and i ends at 4. A bad field ends the walk; the fields before it
    // have been handled already, and the result is that of the last one.
    int result = 0;
    int i = 0;
    while (i < length) {
        const unsigned char name = packet.GetByte(i++);
        int count;
        // These two have a fixed five bytes and no count byte; the next branch reads the count
        // from the data. Any other name has no length known here, so the rest cannot be skipped
        // over.
        if (name == kSelectedTimeCode || name == kLocatePoint) {
            count = 5;
        } else if ((name & 0x40) && (name & 0x78) != 0x78) {
            if (i >= length) {
                Printf("MMC: Write %x %d + %d > %d\n", name, 0, i, length);
                return result;
            }
            count = packet.GetByte(i++);
        } else {
            Printf("MMC: Write Unknown Field: %x\n", name);
            return result;
        }
        if (i + count > length) {
            Printf("MMC: Write %x %d + %d > %d\n", name, count, i, length);
            return result;
        }
        result = Write(name, count, packet.GetPtr(i));
        i += count;
    }
    return result;
}

int MIDIMachineControl::Write(unsigned char name, int count, unsigned char *data)
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    switch (name) {
    case kLocatePoint: {
        const SampleNumber position = TimeToPosition(*t, data);
        Printf("MMC Write LOCATE_POINT %09llx\n", (unsigned long long)position.Sample());
        t->MarkRef(position);
        return 0;
    }
    case kTrackRecordReady: return TrackRecordReady(count, data);
    default: Printf("MCC Write unknown field %x\n", name); return -1;
    }
}

int MIDIMachineControl::TrackRecordReady(int count, const unsigned char *data)
{
    MachineControlTarget *t = Target();
    previous = pending;
    pending.ClearAllTracks();
    if (count == 0) {
        Printf("MCC track arm with %d bitmaps can't be processed\n", count);
        return -1;
    }
    pending = TrackBitmap(data, count);
    Printf("MCC track arm %06lx -> %06lx\n", Low24(previous, 0), Low24(pending, 0));
    if (t->State() == kRecording)
        return t->MultiTrackMonitor(pending);  // armed at the next record strobe
    LogicalChannelMask arm = pending;
    pending.MakeInvalid();
    return t->MultiTrackArm(arm);
}

LogicalChannelMask MIDIMachineControl::TrackBitmap(const unsigned char *bytes, int count)
{
    LogicalChannelMask mask;
    // Byte 0 bits 5 and 6 are tracks 1 and 2 (bits 0 to 4: video, reserved,
    // time code and the auxiliary tracks); each later byte holds seven
    // tracks from track 3, up to track 48 in byte 7 bit 3.
    for (int b = 0; b < count && b < 8; ++b) {
        for (int bit = 0; bit < 7; ++bit) {
            if (!(bytes[b] & (1 << bit)))
                continue;
            // Hex bytes 60 05 give tracks 1 and 2 from bits 5 and 6 of byte 0, and tracks 3 and 5
            // from bits 0 and 2 of byte 1. The range test drops byte 0 bits 0 to 4, which come out
            // as -4 to 0, and byte 7 from bit 4 on, which starts at 49. SetTrack counts from 0.
            const int track = b == 0 ? bit - 4 : 3 + 7 * (b - 1) + bit;
            if (track >= 1 && track <= 48)
                mask.SetTrack(track - 1);
        }
    }
    return mask;
}

SampleNumber MIDIMachineControl::TimeToPosition(MachineControlTarget &t, const unsigned char *time)
{
    // Reads five bytes, which the length checks in WriteFields and LocateCommand guarantee. The
    // masks drop the bits above each value, so an hour byte of 21 hex is hour 1; the frame rate
    // comes from the target, not from those bits.
    const SMPTE value(time[0] & 0x1F, time[1] & 0x3F, time[2] & 0x3F, time[3] & 0x1F, time[4] & 0x7F,
                      t.SyncTimecodeRate());
    return SampleNumber(value.GetSample(t.SampleRate()) + kTimecodeZero);
}

// ---- locate and move ----------------------------------------------------------------------

int MIDIMachineControl::LocateCommand(MIDIMachineControlPacket &packet, int length)
{
    const unsigned char sub = packet.GetByte(0);
    // Two bytes are the sub-command and a register; six are the sub-command and a five-byte time.
    // The exact lengths guarantee what Locate reads.
    if ((sub == 0 && length == 2) || (sub == 1 && length == 6))
        return Locate(sub, packet.GetPtr(1));
    Printf("MMC Locate %d length %d unknown\n", sub, length);
    return -1;
}

int MIDIMachineControl::Locate(int subCommand, unsigned char *data)
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    t->VariSpeedOff();
    SampleNumber position;
    int result = 0;
    if (subCommand == 1) {
        position = TimeToPosition(*t, data);
    } else {
        const unsigned char field = data[0];
        // Fields 08 to 0F hex map to registers 0 to 7, so 0A asks LocateAssign for 2. Any other
        // field, or a negative assignment, counts as not defined.
        const int assign = field >= 0x08 && field <= 0x0F ? t->LocateAssign(field - 0x08) : -1;
        if (assign < 0) {
            Printf("MMC Locate point %x not defined\n", field);
            return -1;
        }
        switch (assign) {
        case kGotoSyncMark: position = t->MarkRef(); break;
        case kGotoPrevious:
        case kGotoNext:
            position = t->CurSample();
            result = t->NextLocPoint(&position, assign == kGotoNext);
            break;
        default:
            // A macro key: pressed and released; the transport stays.
            t->QueueKey(1, unsigned(assign));
            t->QueueKey(2, unsigned(assign));
            return 0;
        }
    }
    Printf("MMC Locate to %09llx\n", (unsigned long long)position.Sample());
    // No valid position means no jump; the result is then that of the search, or 0 for a time or
    // the sync mark.
    if (position.IsInvalid())
        return result;
    return t->GotoSample(t->ApplyPreRoll(position));
}

int MIDIMachineControl::MoveCommand(MIDIMachineControlPacket &packet, int length)
{
    const int destination = packet.GetByte(0), source = packet.GetByte(1);
    // Only one move is accepted: the selected time code to the locate point. Move relies on this
    // check and ignores its arguments.
    if (length == 2 && destination == kLocatePoint && source == kSelectedTimeCode)
        return Move(destination, source);
    Printf("MMC Move %d from %d to %d unknown\n", length, source, destination);
    return -1;
}

int MIDIMachineControl::Move(int, int)
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    // Sets the same mark that Locate goes to for kGotoSyncMark.
    t->MarkRef(t->CurSample());
    return 0;
}

// ---- show control ----------------------------------------------------------------------------

int MIDIMachineControl::SoundCommand(MIDIMachineControlPacket &packet, int length)
{
    const unsigned char command = packet.GetByte(0);
    if (command != kMSCSet) {
        Printf("MSC Sound Command %d unknown\n", command);
        return -1;
    }
    return SoundSet(CueList(packet.GetPtr(1), length - 1));
}

ClipSlots MIDIMachineControl::CueList(const unsigned char *bytes, int count)
{
    // A cue is "track.clip" in ASCII. Only whole pairs with a track of 1 to
    // 48 fill a slot, at most one slot per track-list entry of the array;
    // a number too long to be a track or clip spoils its pair.
    constexpr long kLimit = 1000000;
    ClipSlots slots;
    size_t slot = 0;
    long number = 0, track = -1;
    bool digits = false, point = false, overflow = false;
    auto store = [&] {
        if (point && !overflow && track >= 1 && track <= 48 && slot < slots.size()) {
            slots[slot].track = int(track);
            slots[slot].clip = digits ? int(number) : -1;
            ++slot;
        }
        number = 0, track = -1;
        digits = point = overflow = false;
    };
    // For the text 12.3, a zero byte and the text 5.1, the zero byte stores track 12 clip 3 and
    // the end of the data stores track 5 clip 1. A pair with no digits after its point gets clip
    // -1 when a separator ends it, and is not stored when the data just stop.
    for (int i = 0; bytes && i < count; ++i) {
        const unsigned char b = bytes[i];
        if (b >= '0' && b <= '9') {
            number = number * 10 + (b - '0');
            digits = true;
            if (number >= kLimit) {
                overflow = true;
                // Held at the limit so further digits cannot overflow number; the flag still drops
                // the pair.
                number = kLimit;
            }
        } else if (b == '.') {
            if (point)
                overflow = true;  // a second point: not a cue number
            track = number;
            number = 0;
            digits = false;
            point = true;
        } else if (b == 0 || (b & 0x80)) {
            store();
        }
    }
    if (point && digits)
        store();
    return slots;
}

int MIDIMachineControl::SoundSet(const ClipSlots &slots)
{
    MachineControlTarget *t = Target();
    if (!t)
        return -1;
    LogicalChannelMask stop;
    for (const ClipSlot &s : slots) {
        // The first slot with a negative track or clip ends the list. A clip of 0 asks to stop its
        // track, so the cue 3.0 sets index 2 in the stop mask.
        if (s.track < 0 || s.clip < 0)
            break;
        if (s.clip == 0)
            stop.SetTrack(s.track - 1);
    }
    // One stop cue makes the whole call a stop; the list goes to the start only when it has none.
    if (!stop.IsZero())
        return t->StopAsynchronousClip(stop);
    return t->StartAsynchronousClip(slots);
}
