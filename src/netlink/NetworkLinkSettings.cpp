// The network link's slice for the commands that set up the machine as a
// whole: the clock and the date (SET_TIME, SET_DATE), the power-down and
// the audio disks (SHUTDOWN, ERASE_ALL_DISKS, MOUNT_DISK, UNMOUNT_DISK), the
// project's sample rate and audio format (SET_PARAMETER), the input and
// output routing (ROUTE_INPUT, ROUTE_OUTPUT) and the inputs (AUTO_INPUT,
// DIG_IN_FORMAT, DIG_IN_TRACKS).
//
// Each handler checks its fields in order and stops at the first failed
// check, having applied nothing (the TDIF bank is the one exception: an
// invalid bank still stores group 1). The controller's own results are not
// turned into reply codes.
//
// The clock is the unit's (RTXTime): the host's clock plus an offset, so
// setting it never touches the host. A new time or date is passed on to the
// serial link's slaves as parameters 48 to 50, taken from the time as the
// clock normalised it (a 31 February reads 3 March there).
#include <cstdio>
#include <ctime>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "model/ChannelMask.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/SampleNumber.h"
#include "model/Song.h"
#include "model/System.h"
#include "netlink/NetworkLink.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"

namespace {

// Reply codes for refused commands. The checks below store one in run.replyCode and return, apart
// from the invalid TDIF bank, which stores its code and goes on.
constexpr uint32_t kMissingField = 4;
constexpr uint32_t kBadTrack = 6;
constexpr uint32_t kBadValue = 17;
constexpr uint32_t kNoADAT = 22;
constexpr uint32_t kNoTDIF = 23;
constexpr uint32_t kBadInput = 44;
constexpr uint32_t kNoAESMulti = 76;
constexpr uint32_t kBadBank = 77;
constexpr uint32_t kNoDigitalTracks = 78;
constexpr uint32_t kNoDigitalFormat = 79;
constexpr uint32_t kBadRate = 80;
constexpr uint32_t kBadParameter = 81;
// Covers two refusals: a change while the transport is not stopped, and a change to another
// interleave once audio is recorded.
constexpr uint32_t kRateLocked = 82;
constexpr uint32_t kBadFormat = 83;
constexpr uint32_t kFormatLocked = 84;
constexpr uint32_t kNoMADI = 90;

// The serial link's parameters of the clock.
constexpr int kLinkTime = 48, kLinkDayOfWeek = 49, kLinkMonthYear = 50;

// The routing tables the two routing commands write.
constexpr int kRoutes = 24;

// The digital format preference's bits.
constexpr int kSPDIFForm = 0x01;     // the two-channel form: 1 S/PDIF, 0 AES
constexpr int kTwoChannelIn = 0x02;  // the two-channel input
constexpr int kADAT = 0x04;
constexpr int kTDIF = 0x08;
constexpr int kAESMulti = 0x10;  // the multi-channel AES input
constexpr int kMADI = 0x20;
// The sum of the five input bits above, 0x02 to 0x20. Bit 0 is left out because it picks the form
// of the two-channel input and selects no input itself: a format of 0x01 tests as no input, 0x03
// as one.
constexpr int kAnyDigitalIn = 0x3E;  // bits 1 to 5: a digital input is selected

constexpr long kRates[] = {32000, 44056, 44100,  47952,  48000,  64000,  88112, 88200,
                           95904, 96000, 128000, 176224, 176400, 191808, 192000};
constexpr int kPcm16 = 0, kPcm24 = 2;

bool Debug23() { return MORVA_DQTDebug2Flag || MORVA_DQTDebug3Flag; }

// The match is exact, so 44100 passes and 44099 is refused. The table is searched from end to end,
// and its order does not matter.
bool AcceptedRate(long rate)
{
    for (long r : kRates)
        if (r == rate)
            return true;
    return false;
}

// The interleave a rate needs: 1 up to 48 kHz, 2 up to 96 kHz, 4 above.
int RateRange(long rate) { return rate <= 48000 ? 1 : rate <= 96000 ? 2 : 4; }

// Passes a parameter on to the serial link's slaves; the link sends only
// while this unit is its broadcasting master.
void PassOn(int parameter, unsigned long value)
{
    // Without a serial link the parameter is dropped, and the result of SetParameter is ignored,
    // so a clock command does not fail because of its slaves.
    if (RovazUriz *serial = theRovazUriz)
        (void)serial->SetParameter(parameter, value, 0, nullptr);
}

// Tracks count from 0 here, while the routing commands carry them from 1. Without the engine no
// track counts as installed: DoRouteInput then keeps the straight routing, and DoRouteOutput
// refuses any track but 0.
bool TrackInstalled(int track) { return theRI8 && theRI8->IsValidTrack(track); }

}  // namespace

// ---- the clock ------------------------------------------------------------------------------

void NetworkLink::DoSetTime(NetworkLinkPacket &packet, CommandRun &run)
{
    static const char *const kNames[3] = {"hours", "minutes", "seconds"};
    unsigned long value[3] = {};
    // The three fields are read before their ranges are checked, so a packet that ends early is
    // answered with kMissingField even if its hours were out of range.
    for (int i = 0; i < 3; ++i) {
        if (!packet.MoreBytes()) {
            run.replyCode = kMissingField;
            RTXDebug::Printf("DQT COMMAND ERROR: No %s value given for SET_TIME\n", kNames[i]);
            return;
        }
        value[i] = packet.GetData32();
    }
    tm now;
    // Starting from the current time keeps the date, which the command does not carry.
    RTXTime::GetCurrentTime(&now);
    int *field[3] = {&now.tm_hour, &now.tm_min, &now.tm_sec};
    // The values are unsigned, so an upper limit is enough. A seconds value of 60 is refused.
    static const unsigned long kLimits[3] = {23, 59, 59};
    bool changed = false;
    // Checking and storing share one loop, but the stores go to the local copy. With 10, 20, 75
    // the hours and minutes are already in now when the seconds fail, and the clock is still
    // untouched.
    for (int i = 0; i < 3; ++i) {
        if (value[i] > kLimits[i]) {
            run.replyCode = kBadValue;
            RTXDebug::Printf("DQT COMMAND ERROR: Bad %s value %d given for SET_TIME\n", kNames[i], int(value[i]));
            return;
        }
        if ((unsigned long)*field[i] != value[i]) {
            *field[i] = int(value[i]);
            changed = true;
        }
    }
    // An unchanged time counts as success: no reply code is set, the clock is not written and the
    // slaves are sent nothing.
    if (!changed) {
        RTXDebug::Printf("Time given is the same as the current time! No need to set time. How did you manage that? "
                         "(Current time: %02u:%02u:%02u)\n",
                         unsigned(now.tm_hour), unsigned(now.tm_min), unsigned(now.tm_sec));
        return;
    }
    if (const int status = RTXTime::SetCurrentTime(&now)) {
        // A clock the runtime cannot hold is not passed on as if it were set.
        run.failure = status;
        RTXDebug::Printf("DQT COMMAND ERROR: The clock could not be set (SET_TIME)\n");
        return;
    }
    // The time as the clock normalised it.
    (void)mktime(&now);
    // One byte per field, seconds lowest, then minutes, hours and the summer time flag. 13:45:30
    // without summer time packs to 0x0D2D1E; summer time adds 0x01000000. A negative tm_isdst,
    // meaning unknown, is sent as 0.
    const unsigned long passed = (unsigned long)(now.tm_sec & 0xFF) | (unsigned long)(now.tm_min & 0xFF) << 8 |
                                 (unsigned long)(now.tm_hour & 0xFF) << 16 |
                                 (unsigned long)(now.tm_isdst > 0 ? 1 : 0) << 24;
    PassOn(kLinkTime, passed);
    RTXDebug::Printf("Time set to %02u:%02u:%02u\n", unsigned(now.tm_hour), unsigned(now.tm_min), unsigned(now.tm_sec));
}

// Works like DoSetTime: reads the three fields, merges them into the current time so that the time
// of day stays, and sets the clock only if something differs. The slaves get the result as two
// parameters, since day of week, day of month, day of year, month and year do not fit in one.
void NetworkLink::DoSetDate(NetworkLinkPacket &packet, CommandRun &run)
{
    static const char *const kNames[3] = {"year", "month", "day"};
    unsigned long value[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!packet.MoreBytes()) {
            run.replyCode = kMissingField;
            RTXDebug::Printf("DQT COMMAND ERROR: No %s value given for SET_DATE\n", kNames[i]);
            return;
        }
        value[i] = packet.GetData32();
    }
    tm now;
    RTXTime::GetCurrentTime(&now);
    // The year is given in full and must be 1901 or later. The day is checked against 31 whatever
    // the month, so 31 April passes here and is carried to 1 May when the time is normalised.
    const bool bad[3] = {value[0] <= 1900, value[1] == 0 || value[1] > 12, value[2] == 0 || value[2] > 31};
    // Years since 1900 and months from 0, as the broken-down time holds them.
    const int wanted[3] = {int(value[0] - 1900), int(value[1] - 1), int(value[2])};
    int *field[3] = {&now.tm_year, &now.tm_mon, &now.tm_mday};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (bad[i]) {
            run.replyCode = kBadValue;
            RTXDebug::Printf("DQT COMMAND ERROR: Bad %s value %d given for SET_DATE\n", kNames[i], int(value[i]));
            return;
        }
        if (*field[i] != wanted[i]) {
            *field[i] = wanted[i];
            changed = true;
        }
    }
    if (!changed) {
        RTXDebug::Printf("Date given is the same as the current date. No need to set date.\n");
        return;
    }
    // The zone decides summer time on the new date.
    now.tm_isdst = -1;
    // A failure goes to run.failure and not to the reply code, and it returns before the slaves
    // are told of a date this unit does not have.
    if (const int status = RTXTime::SetCurrentTime(&now)) {
        run.failure = status;
        RTXDebug::Printf("DQT COMMAND ERROR: The clock could not be set (SET_DATE)\n");
        return;
    }
    // The log shows the fields as they were sent; a day carried into the next month appears in the
    // parameters below and not here.
    RTXDebug::Printf("Date set to %04u-%02u-%02u in yyyy-mm-dd format\n", unsigned(value[0]), unsigned(value[1]),
                     unsigned(value[2]));
    // The day of week and of year, and the overflowing day carried, as the
    // clock normalised them.
    (void)mktime(&now);
    // Day of week from Sunday as 0 in the low byte, day of month in the next, day of year from 0
    // in the upper 16 bits. Friday 15 March 2024 gives 5, 15 and 74, packed as 0x4A0F05.
    PassOn(kLinkDayOfWeek, (unsigned long)(now.tm_wday & 0xFF) | (unsigned long)(now.tm_mday & 0xFF) << 8 |
                               (unsigned long)(now.tm_yday & 0xFFFF) << 16);
    // Month from 0 in the low byte and years since 1900 above it: March 2024 gives 2 and 124,
    // packed as 0x7C02.
    PassOn(kLinkMonthYear, (unsigned long)(now.tm_mon & 0xFF) | (unsigned long)now.tm_year << 8);
}

// ---- power and the disks --------------------------------------------------------------------

void NetworkLink::DoShutdown(NetworkLinkPacket &, CommandRun &)
{
    // The global is read once into a local, so the test and the call use the same pointer. With no
    // dialog manager the command is logged and the reply code stays as it was.
    if (DialogManager *manager = theDialogManager)
        manager->Shutdown();
    else
        RTXDebug::Printf("NLNK: SHUTDOWN: the dialogs are not running\n");
}

// Erases through the controller and then starts a new project, so that the unit does not go on
// with a project whose audio is gone. The result of the erase is dropped; the outcome of the
// command is that of NewProject.
void NetworkLink::DoEraseAllDisks(NetworkLinkPacket &, CommandRun &run)
{
    {
        // The inner braces end this object's life before NewProject runs, so it spans the erase
        // alone.
        BlinkOpBlock working;
        if (Controller *c = theController)
            (void)c->EraseAll();
    }
    // NewProject takes a pointer to unsigned long while run.replyCode is a uint32_t, so the code
    // is copied out and back instead of passing the field's address.
    unsigned long replyCode = run.replyCode;
    run.failure = NewProject(nullptr, &replyCode);
    run.replyCode = uint32_t(replyCode);
    // Set whatever the two steps returned.
    run.dirty = 1;
}

void NetworkLink::DoMountDisk(NetworkLinkPacket &, CommandRun &)
{
    RTXDebug::Printf("Received a MOUNT_DISK command\n");
    // A repeated mount is a success without action. Without the engine the state is unknown, and
    // the request still goes to the dialog manager.
    if (theRI8 && theRI8->MountedFlag()) {
        RTXDebug::Printf("Main disk already mounted\n");
        return;
    }
    if (DialogManager *manager = theDialogManager)
        manager->Mount(1);
}

void NetworkLink::DoUnmountDisk(NetworkLinkPacket &, CommandRun &)
{
    RTXDebug::Printf("Received an UNMOUNT_DISK command\n");
    // Here a missing engine counts as unmounted, unlike in DoMountDisk, so no request is made.
    if (!theRI8 || !theRI8->MountedFlag()) {
        RTXDebug::Printf("Main disk already unmounted\n");
        return;
    }
    if (DialogManager *manager = theDialogManager)
        manager->Mount(0);
}

// ---- sample rate and audio format -----------------------------------------------------------

void NetworkLink::DoSetParameter(NetworkLinkPacket &packet, CommandRun &run)
{
    const char *name = CommandName(packet.Command());
    // The packet holds a one-byte type and a four-byte value. Both must be present before the type
    // is looked at, so an unknown type without a value is answered with kMissingField and not
    // kBadParameter.
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: Expecting a parameter type. (%s)\n", name);
        return;
    }
    const int type = packet.GetData8();
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: Expecting a parameter value. (%s)\n", name);
        return;
    }
    // The step through int32_t keeps the sign where long is 64 bits wide: 0xFFFFFFFF reads as -1
    // and not 4294967295.
    const long value = long(int32_t(packet.GetData32()));
    Controller *c = theController;
    ::Song *song = c ? c->Song() : nullptr;
    // Any state other than Stopped blocks a change. Without a controller this is false, and the
    // branches below return before they would use it.
    const bool rolling = c && c->State() != Controller::Stopped;
    if (type == 0) {
        // The rate is checked before the controller and the song, so a bad value is refused even
        // with no project loaded.
        if (!AcceptedRate(value)) {
            run.replyCode = kBadRate;
            RTXDebug::Printf("DQT COMMAND ERROR: Invalid sample rate value %ld. (%s)\n", value, name);
            return;
        }
        // Asking for the current rate succeeds even while playing, because this test comes before
        // the transport check. It also leaves run.dirty alone.
        if (!c || !song || song->SampleRate() == value)
            return;
        if (rolling) {
            run.replyCode = kRateLocked;
            RTXDebug::Printf("DQT COMMAND ERROR: Can't change sample rate while playing. (%s)\n", name);
            return;
        }
        // Takes on the disk are laid out for the interleave of their rate.
        if (song->HasAudio() && RateRange(value) != c->PhysicalTracksPerLogicalTrack(0)) {
            // When track 0 uses one physical track per logical track, a recorded project may go
            // from 48000 to 44100, since both need 1, but not to 96000, which needs 2.
            run.replyCode = kRateLocked;
            RTXDebug::Printf("DQT COMMAND ERROR: Can't change sample rate to another range--audio recorded. (%s)\n",
                             name);
            return;
        }
        (void)c->SampleRate(value, 0);
        run.dirty = 1;
        return;
    }
    if (type == 1) {
        if (value != kPcm16 && value != kPcm24) {
            run.replyCode = kBadFormat;
            RTXDebug::Printf(
                "DQT COMMAND ERROR: Invalid audio format value %ld.  Should be either 0=PCM16 or 2=PCM24). (%s)\n",
                value, name);
            return;
        }
        if (rolling) {
            run.replyCode = kFormatLocked;
            RTXDebug::Printf("DQT COMMAND ERROR: Can't change audio format while playing. (%s)\n", name);
            return;
        }
        // Recorded audio blocks the format entirely, with no exception for the format already in
        // use, whereas asking for the current sample rate is accepted.
        if (song && song->HasAudio()) {
            run.replyCode = kFormatLocked;
            RTXDebug::Printf("DQT COMMAND ERROR: Audio recorded -- can't change audio format. (%s)\n", name);
            return;
        }
        if (!c)
            return;
        // The undo levels, the clipboard and the edit record name samples
        // of the old width: they go first, even when the width stays.
        (void)c->ResetUndo(0);
        if (::System *system = c->System()) {
            system->Clip()->Reset(SampleNumber(0));
            system->NPE()->Reset(0);
        }
        (void)c->AudioFormat(int(value));
        // Reached even when the format is the one already set, because the resets above have
        // changed the project's state.
        run.dirty = 1;
        return;
    }
    run.replyCode = kBadParameter;
    RTXDebug::Printf("DQT COMMAND ERROR: Invalid parameter type. (%s)\n", name);
}

// ---- routing --------------------------------------------------------------------------------

void NetworkLink::DoRouteInput(NetworkLinkPacket &packet, CommandRun &run)
{
    Controller *c = theController;
    // With no controller the count is 0, so the first byte of a list is refused as a bad input.
    const int inputs = c ? c->NumLogicalTracks(0) : 0;
    int routing[kRoutes];
    // Starts from the straight routing, so a list shorter than 24 leaves the remaining tracks on
    // the input of their own number.
    for (int k = 0; k < kRoutes; ++k)
        routing[k] = k;
    // The position in the list is the track and the byte is its input, counted from 1. Bytes 3, 1
    // give track 0 input 2 and track 1 input 0. Bytes after the 24th are not read.
    for (int k = 0; k < kRoutes && packet.MoreBytes(); ++k) {
        const int input = packet.GetData8();
        // This comes before the test for an installed track, so a bad input refuses the whole
        // command even at the place of a track the unit lacks. The routing is still local, and the
        // song keeps its old one.
        if (input == 0 || input > inputs) {
            run.replyCode = kBadInput;
            RTXDebug::Printf("DQT COMMAND ERROR: The given input channel value %u is outside of the valid range "
                             "[1-%u]\n",
                             unsigned(input), unsigned(inputs));
            return;
        }
        // A track that is not installed keeps the straight routing.
        if (TrackInstalled(k))
            routing[k] = input - 1;
    }
    ::Song *song = c ? c->Song() : nullptr;
    if (!song)
        return;
    // The song gets the complete table before IORouting is called, so the controller acts on the
    // new routing as a whole.
    for (int k = 0; k < kRoutes; ++k)
        song->InputRouting(k, routing[k]);
    (void)c->IORouting();
    run.dirty = 1;
}

// The counterpart of DoRouteInput: the position is the output and the byte is the track it plays.
// Bytes 2, 0 put track 1 on output 0 and nothing on output 1, while outputs 2 to 23 stay straight.
void NetworkLink::DoRouteOutput(NetworkLinkPacket &packet, CommandRun &run)
{
    Controller *c = theController;
    int routing[kRoutes];
    for (int k = 0; k < kRoutes; ++k)
        routing[k] = k;
    for (int k = 0; k < kRoutes && packet.MoreBytes(); ++k) {
        const int track = packet.GetData8();
        // A 0 is a valid entry here, unlike in DoRouteInput: it disconnects the output, stored as
        // -1 because tracks count from 0.
        if (track == 0) {
            routing[k] = -1;
            continue;
        }
        // The check is on the track named by the byte, not on the output's place in the list. One
        // bad track refuses the command before the song is touched.
        if (!TrackInstalled(track - 1)) {
            run.replyCode = kBadTrack;
            RTXDebug::Printf("DQT COMMAND ERROR: The given track number %u is outside of the valid range [0-%u]\n",
                             unsigned(track), unsigned(c ? c->NumLogicalTracks(0) : 0));
            return;
        }
        routing[k] = track - 1;
    }
    ::Song *song = c ? c->Song() : nullptr;
    if (!song)
        return;
    for (int k = 0; k < kRoutes; ++k)
        song->OutputRouting(k, routing[k]);
    (void)c->IORouting();
    run.dirty = 1;
}

// ---- inputs ---------------------------------------------------------------------------------

void NetworkLink::DoAutoInput(NetworkLinkPacket &packet, CommandRun &run)
{
    const char *name = CommandName(packet.Command());
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: Expecting a mode, enable or disable. (%s)\n", name);
        return;
    }
    const int flag = packet.GetData8();
    // Only 0 and 1 pass, so the comparison with the stored flag below is exact and a repeated
    // setting changes nothing.
    if (flag != 0 && flag != 1) {
        run.replyCode = kBadValue;
        RTXDebug::Printf("DQT COMMAND ERROR: Expecting an on/off flag where 1=on and 0=off but received %d (%s)\n",
                         flag, name);
        return;
    }
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    if (!prefs || prefs->AutoInputFlag() == flag)
        return;
    (void)c->AutoInputFlag(flag);
    run.dirty = 1;
}

// Builds the new format bits from the choice and checks that the card is there. For TDIF it also
// reads the track bank, and it touches the digital input only if the bits differ from the current
// ones.
void NetworkLink::DoDigInFormat(NetworkLinkPacket &packet, CommandRun &run)
{
    const char *name = CommandName(packet.Command());
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: Expecting a digital input format. (%s)\n", name);
        return;
    }
    const int choice = packet.GetData8();
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    const int current = prefs ? prefs->DigitalFormat() : 0;
    Audio *audio = theAudio;
    // A card's channels; none without the audio interface.
    const auto channels = [audio](int (Audio::*installed)()) { return audio ? (audio->*installed)() : 0; };
    // Keeps the two-channel form and drops the old input, so that one input is selected at a time.
    // With 0x05 current, choice 0 gives 0x01 plus 0x08, which is 0x09.
    int format = current & kSPDIFForm;
    switch (choice) {
    case 0:
        if (channels(&Audio::InstalledTDIFChannels) == 0) {
            run.replyCode = kNoTDIF;
            RTXDebug::Printf("DQT COMMAND ERROR: No TDIF card installed\n");
            return;
        }
        format |= kTDIF;
        break;
    case 1:
        if (channels(&Audio::InstalledADATChannels) == 0) {
            run.replyCode = kNoADAT;
            RTXDebug::Printf("DQT COMMAND ERROR: No ADAT card installed\n");
            return;
        }
        format |= kADAT;
        break;
    case 2:
        if (channels(&Audio::InstalledAESChannels) == 0) {
            run.replyCode = kNoAESMulti;
            RTXDebug::Printf("DQT COMMAND ERROR: No AES Multi-channel card installed\n");
            return;
        }
        format |= kAESMulti;
        break;
    // The two-channel choices set the form themselves instead of keeping the current one, and ask
    // for no card: 3 gives 0x03 and 4 gives 0x02.
    case 3: format = kTwoChannelIn | kSPDIFForm; break;
    case 4: format = kTwoChannelIn; break;
    case 6:
        if (channels(&Audio::InstalledMADIChannels) == 0) {
            run.replyCode = kNoMADI;
            RTXDebug::Printf("DQT COMMAND ERROR: No MADI card installed\n");
            return;
        }
        format |= kMADI;
        break;
    default: break;  // no digital input: the two-channel form alone
    }
    // The bank follows the format byte for TDIF alone. The card check has already passed, so
    // without a card the bank is not read or stored.
    if (choice == 0) {
        if (!packet.MoreBytes()) {
            run.replyCode = kMissingField;
            RTXDebug::Printf("DQT COMMAND ERROR: Expecting a track bank from which to frame when digital input "
                             "format is TDIF (i.e. Tracks 1-8, 9-16, or 17-24). (%s)\n",
                             name);
            return;
        }
        // Banks 0 to 2 on the wire are stored as groups 1 to 3.
        const unsigned bank = packet.GetData8();
        int group = int(bank) + 1;
        if (bank > 2) {
            run.replyCode = kBadBank;
            RTXDebug::Printf("DQT COMMAND ERROR: The given track bank '%u' is invalid. (%s)\n", bank, name);
            group = 1;
        }
        if (prefs)
            prefs->TdifTrackGroup(group);
        run.dirty = 1;
    }
    // Stops an invalid bank here, after its group is stored but before the format changes. The
    // test relies on the reply code being 0 when the handler is entered.
    if (run.replyCode != 0 || !c)
        return;
    (void)c->SetPrefs();
    // A new bank on an input that is already TDIF leaves the bits equal, so it is handed over by
    // SetPrefs above without SetDigitalIO.
    if (prefs && format != current) {
        BlinkOpBlock working;
        prefs->DigitalFormat(format);
        (void)c->SetDigitalIO();
        run.dirty = 1;
    }
}

void NetworkLink::DoDigInTracks(NetworkLinkPacket &packet, CommandRun &run)
{
    RTXDebug::Printf("NLNK: Received a Slave digital input multi-track select\n");
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No logical track selection mask given\n");
        return;
    }
    LogicalChannelMask mask;
    // The first 24 bits cover tracks 1 to 24. The second group, for 25 to 48, is optional, and
    // without it those tracks stay unselected.
    mask.Mask(0, packet.GetData24() & 0xFFFFFF);
    if (packet.MoreBytes())
        mask.Mask(1, packet.GetData24() & 0xFFFFFF);
    if (Debug23()) {
        char low[32], high[32];
        Display24BitMaskBinaryFormat(mask, 0, low);
        Display24BitMaskBinaryFormat(mask, 1, high);
        RTXDebug::Printf("NLINK: DESIRED TRACK SELECTION STATUS 1-24=%s\n", low);
        RTXDebug::Printf("NLINK: DESIRED TRACK SELECTION STATUS 25-48=%s\n", high);
    }
    if (mask == LogicalChannelMask()) {
        run.replyCode = kNoDigitalTracks;
        RTXDebug::Printf("DQT COMMAND ERROR: Must be at least 1 track selected for digital input\n");
        return;
    }
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    // Having prefs implies having a controller, so c is used below without another test.
    if (!prefs || (prefs->DigitalFormat() & kAnyDigitalIn) == 0) {
        run.replyCode = kNoDigitalFormat;
        RTXDebug::Printf("DQT COMMAND ERROR: Digital input tracks is not applicable when no digital input format is "
                         "selected\n");
        return;
    }
    ::Song *song = c->Song();
    if (song) {
        // A selection equal to the valid tracks is stored as the all-tracks flag and leaves the
        // song's own mask as it was. A different one stores the mask first and then clears the
        // flag.
        if (mask == c->ValidAudioTracks()) {
            song->DigitalInAllTracksFlag(1);
        } else {
            song->DigitalInTracksPref(mask);
            song->DigitalInAllTracksFlag(0);
        }
    }
    (void)c->SetDigitalIO();
    // Reached without a song too; then no selection is stored, but the digital input is still set
    // up again.
    run.dirty = 1;
}
