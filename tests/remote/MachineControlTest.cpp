// Machine control and show control from System Exclusive bytes to the
// transport calls: device addressing, the MMC switch, the command-stream
// splitter, each command's effect against a recording transport, and the
// show-control cue lists with their bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MIDIFixture.h"
#include "remote/midi/MIDIMachineControlPacket.h"
#include "support/LogCapture.h"

namespace miditest {
namespace {

using Calls = std::vector<std::string>;

// A machine-control message for a device with its command bytes.
Bytes MMC(std::initializer_list<unsigned char> commands, unsigned char device = 0x7F)
{
    // F0 7F opens a universal real-time message, then come the device and 06 for machine control
    // commands. Device 7F addresses all devices.
    Bytes m = {0xF0, 0x7F, device, 0x06};
    m.insert(m.end(), commands);
    m.push_back(0xF7);
    return m;
}

// A show-control SET of a cue list.
Bytes MSC(const std::string &cues, unsigned char device = 0x7F)
{
    // 02 marks show control, 10 the sound command format and 06 the SET command; the cue text
    // follows directly.
    Bytes m = {0xF0, 0x7F, device, 0x02, 0x10, 0x06};
    // The loop goes by the string's length, so zero bytes between cues are carried into the
    // message.
    for (char c : cues)
        m.push_back((unsigned char)c);
    m.push_back(0xF7);
    return m;
}

// Position of h:m:s:f at 25 frames a second and 48 kHz, biased.
std::string At(int h, int m, int s, int f)
{
    // A frame is 48000 / 25 = 1920 samples, so one minute is 2880000 past the zero point. The LL
    // keeps the product in 64 bits: one hour reaches 4320000000 before the division, too much for
    // 32.
    return std::to_string(MIDIMachineControl::kTimecodeZero + ((h * 3600LL + m * 60 + s) * 25 + f) * 48000 / 25);
}

// A message counts if it is for device 7F or for the target's own ID, except that device 00 is
// ignored even when the ID is 0. The switch then gates machine control and show control alike.
TEST_F(MIDITest, DeviceAddressingAndTheSwitch)
{
    const struct {
        const char *name;
        int midiId;
        bool enabled;
        Bytes in;
        Calls calls;
    } rows[] = {
        {"all call", 127, true, MMC({0x01}), {"Stop"}},
        {"all call whatever the ID", 5, true, MMC({0x01}), {"Stop"}},
        {"own ID", 5, true, MMC({0x01}, 5), {"Stop"}},
        {"other ID", 5, true, MMC({0x01}, 6), {}},
        {"device 00 ignored even with ID 0", 0, true, MMC({0x01}, 0), {}},
        {"switch off: machine control", 127, false, MMC({0x01}), {}},
        {"switch off: show control", 127, false, MSC("5.2"), {}},
        {"show control on", 127, true, MSC("5.2"), {"StartClips 5.2"}},
    };
    // The ID and the switch are set before each message, so no row depends on the one before it.
    for (const auto &row : rows) {
        target.midiId = row.midiId;
        rx->EnableMMC(row.enabled);
        EXPECT_EQ(rx->MMCEnabled(), row.enabled) << row.name;
        EXPECT_EQ(Run(row.in), row.calls) << row.name;
    }
}

// A line is logged on a change of the switch, not on each call. Of the four calls the first and
// third change nothing. Any nonzero value means on, so 7 starts it again.
TEST_F(MIDITest, SwitchChangesAreLogged)
{
    morva::test::LogCapture log;
    rx->EnableMMC(1);  // already on
    rx->EnableMMC(0);
    rx->EnableMMC(0);
    rx->EnableMMC(7);
    EXPECT_EQ(log.Count("Disabling MMC"), 1);
    EXPECT_EQ(log.Count("Starting MMC"), 1);
}

// Each row runs one message from a given transport state and compares the whole call list, so an
// extra call fails as surely as a missing one. Play is dropped while recording, and record exit
// becomes Play only from state 2.
TEST_F(MIDITest, TransportCommands)
{
    // In the three-command row, 44 is followed by the count 6, the form 01, and hour, minute,
    // second, frame and subframe. The splitter must skip exactly those six bytes to find the 02
    // behind them. Where the count or the data are cut short, the commands already split off still
    // run.
    const struct {
        const char *name;
        int state;
        Bytes in;
        Calls calls;
    } rows[] = {
        {"play", 0, MMC({0x02}), {"Play 1"}},
        {"deferred play", 0, MMC({0x03}), {"Play 1"}},
        {"play while recording", 2, MMC({0x02}), {}},
        {"deferred play while recording", 2, MMC({0x03}), {}},
        {"stop while recording", 2, MMC({0x01}), {"Stop"}},
        {"fast forward", 0, MMC({0x04}), {"FastForward"}},
        {"rewind", 1, MMC({0x05}), {"Rewind"}},
        {"record strobe", 1, MMC({0x06}), {"Record"}},
        {"record exit while recording", 2, MMC({0x07}), {"Play 1"}},
        {"record exit while playing", 1, MMC({0x07}), {}},
        {"reset", 1, MMC({0x0D}), {}},
        {"unknown command", 1, MMC({0x0E}), {}},
        {"zeros between commands", 0, MMC({0x00, 0x00, 0x01, 0x00, 0x02}), {"Stop", "Play 1"}},
        {"stop, locate, play in one message",
         0,
         MMC({0x01, 0x44, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}),
         {"Stop", "Goto " + At(0, 1, 0, 0), "Play 1"}},
        {"handshake ends the message", 0, MMC({0x01, 0x7C, 0x02}), {"Stop"}},
        {"count missing", 0, MMC({0x01, 0x44}), {"Stop"}},
        {"data cut short", 0, MMC({0x01, 0x44, 0x06, 0x01, 0x00}), {"Stop"}},
    };
    for (const auto &row : rows) {
        // Needed for every row, because the logged Stop, Play and Record calls leave the target in
        // a new state.
        target.state = row.state;
        EXPECT_EQ(Run(row.in), row.calls) << row.name;
    }
}

TEST_F(MIDITest, RecordReadyArmsAtOnceWhenStoppedAndAtTheStrobeWhileRecording)
{
    // Tracks 1 and 3: byte 0 bit 5, byte 1 bit 0.
    const Bytes ready = MMC({0x40, 0x04, 0x4F, 0x02, 0x20, 0x01});
    // With the transport stopped the mask goes straight to the arming call and nothing is kept, so
    // the strobe that follows just records. In the mask, tracks 1 and 3 are bits 0 and 2, which
    // make 5.
    target.state = 0;
    EXPECT_EQ(Run(ready), Calls{"Arm 000005 000000"});
    EXPECT_FALSE(mmc->PendingRecordReady().IsValid());
    EXPECT_EQ(Run(MMC({0x06})), Calls{"Record"});

    // While recording, the tracks are switched to monitoring at once and the mask is held back.
    // The strobe then arms them before it records, and the held mask is cleared, so a later strobe
    // would not arm them again.
    target.state = 2;
    EXPECT_EQ(Run(ready), Calls{"Monitor 000005 000000"});
    EXPECT_TRUE(mmc->PendingRecordReady().IsValid());
    EXPECT_EQ(Run(MMC({0x06})), (Calls{"Arm 000005 000000", "Record"}));
    EXPECT_FALSE(mmc->PendingRecordReady().IsValid());

    // A refused arming is returned at once: no record.
    target.state = 2;
    // Sent again because the strobe above used up the held mask; without it there would be no
    // arming to refuse.
    Run(ready);
    target.armResult = 9;
    EXPECT_EQ(Run(MMC({0x06})), Calls{"Arm 000005 000000"});
}

// Bit b of byte n stands for track 7n + b - 4. Byte 0 bit 5 is track 1, byte 1 bit 0 is track 3,
// and byte 7 bit 3 is 49 + 3 - 4 = 48. The rows cover the ends of that range: the low five bits of
// byte 0, the bits for tracks 49 to 51 and bytes past the eighth must give no track.
TEST_F(MIDITest, TrackBitmap)
{
    const struct {
        Bytes bytes;
        std::vector<int> tracks;
    } rows[] = {
        {{0x1F}, {}},
        {{0x60}, {1, 2}},
        {{0x00, 0x7F}, {3, 4, 5, 6, 7, 8, 9}},
        {{0x00, 0x00, 0x00, 0x40, 0x01, 0x02}, {23, 24, 32}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x0F}, {44, 45, 46, 47, 48}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70}, {}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F}, {}},
    };
    for (const auto &row : rows) {
        LogicalChannelMask want;
        // The rows count tracks from 1, the mask from 0.
        for (int t : row.tracks)
            want.SetTrack(t - 1);
        EXPECT_EQ(MIDIMachineControl::TrackBitmap(row.bytes.data(), int(row.bytes.size())), want) << MaskText(want);
    }
}

// A write command holds one field after another, each with its own length, so a field of the wrong
// size would shift all that follow. The second half sends fields that must be logged and must not
// reach the transport.
TEST_F(MIDITest, WriteFields)
{
    target.rate = 1;
    // The locate point and the record-ready field in one write: both run,
    // and the result is the arming's.
    target.armResult = 5;
    // The count 9 is six bytes for field 08 with its five time bytes, plus three for 4F, its
    // length 1 and the bitmap byte 40. Bit 6 of byte 0 is track 2, hence the mask 000002.
    const Bytes both = MMC({0x40, 0x09, 0x08, 0x01, 0x02, 0x03, 0x04, 0x00, 0x4F, 0x01, 0x40});
    EXPECT_EQ(Run(both), (Calls{"MarkRef " + At(1, 2, 3, 4), "Arm 000002 000000"}));
    // Run gives back the calls but not the command's result, so the same nine data bytes are
    // handed to Process directly. They sit at 6 to 14 of the message, after the four header bytes,
    // the command and the count.
    MIDIMachineControlPacket packet(9);
    for (int i = 6; i < 15; ++i)
        packet.PutByte(both[i]);
    EXPECT_EQ(mmc->Process(0x40, 9, &packet), 5);
    // Rate bits of the hours are ignored.
    EXPECT_EQ(Run(MMC({0x40, 0x06, 0x08, 0x61, 0x02, 0x03, 0x04, 0x00})), Calls{"MarkRef " + At(1, 2, 3, 4)});

    morva::test::LogCapture log;
    // Field 4F with a bitmap length of zero: no track is armed and nothing is called.
    EXPECT_TRUE(Run(MMC({0x40, 0x03, 0x4F, 0x00, 0x00})).empty());
    EXPECT_EQ(log.Count("MCC track arm with 0 bitmaps can't be processed"), 1);
    EXPECT_TRUE(Run(MMC({0x40, 0x02, 0x30, 0x00})).empty());
    EXPECT_EQ(log.Count("MMC: Write Unknown Field: 30"), 1);
    // The field claims five bitmap bytes, which with its two leading bytes makes 7, but the packet
    // holds 3. It must be refused before the bitmap is read.
    EXPECT_TRUE(Run(MMC({0x40, 0x03, 0x4F, 0x05, 0x20})).empty());
    EXPECT_EQ(log.Count("MMC: Write 4f 5 + 2 > 3"), 1);
    EXPECT_TRUE(Run(MMC({0x40, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00})).empty());
    EXPECT_EQ(log.Count("MCC Write unknown field 1"), 1);
}

// The byte after the count picks the form: 01 takes a time, 00 a register. Destinations that lead
// to a Goto have the pre-roll taken off first, while the move command stores the current position
// as it is.
TEST_F(MIDITest, LocateForms)
{
    target.rate = 1;
    // Not zero, so that a Goto without pre-roll would show: the mark at 70000 must give 69900 and
    // the next point at 9000 must give 8900.
    target.preRoll = 100;
    target.mark = SampleNumber(70000);
    target.current = SampleNumber(5000);
    target.nextPoint = SampleNumber(9000);
    // With no previous point the lookup fails, so the row for register 09 expects the lookup alone
    // and no Goto.
    target.previousPoint = SampleNumber::Invalid();
    const struct {
        const char *name;
        Bytes in;
        Calls calls;
    } rows[] = {
        {"target time",
         MMC({0x44, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}),
         {"Goto " + std::to_string(std::stoll(At(0, 1, 0, 0)) - 100)}},
        {"register 08: the sync mark", MMC({0x44, 0x02, 0x00, 0x08}), {"Goto 69900"}},
        {"register 09: previous point, none", MMC({0x44, 0x02, 0x00, 0x09}), {"NextLocPoint 0"}},
        {"register 0A: next point", MMC({0x44, 0x02, 0x00, 0x0A}), {"NextLocPoint 1", "Goto 8900"}},
        {"register 0B: a macro key", MMC({0x44, 0x02, 0x00, 0x0B}), {"Key 1 400", "Key 2 400"}},
        {"register 10 is not one", MMC({0x44, 0x02, 0x00, 0x10}), {}},
        {"wrong length", MMC({0x44, 0x03, 0x00, 0x08, 0x00}), {}},
        {"move: sync mark here", MMC({0x4C, 0x02, 0x08, 0x01}), {"MarkRef 5000"}},
        {"move: other registers", MMC({0x4C, 0x02, 0x09, 0x01}), {}},
    };
    // The rows share one target and their order matters. The move row sets the mark to 5000;
    // placed before the register 08 row, it would turn that row's Goto 69900 into Goto 4900.
    for (const auto &row : rows)
        EXPECT_EQ(Run(row.in), row.calls) << row.name;
    MIDIMachineControlPacket packet(2);
    packet.PutByte(0x00);
    packet.PutByte(0x09);
    EXPECT_EQ(mmc->Process(0x44, 2, &packet), 77);  // NextLocPoint's result
}

// A cue is track.clip, with a zero byte between cues. Clip 0 stops the track. If a list holds any
// stop, the stops go out as one mask and the starts in the same list are dropped. Tracks outside 1
// to 48 and broken pairs are passed over, and the cues after them still count.
TEST_F(MIDITest, ShowControlCueLists)
{
    // Fifty cues, two more than the slots: tracks 1 to 48, then 1 and 2 again, each ended by a
    // zero byte.
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += std::to_string(1 + i % 48) + ".7" + std::string(1, '\0');
    std::string fortyEight;
    for (int i = 0; i < 48; ++i)
        fortyEight += " " + std::to_string(1 + i % 48) + ".7";
    // Cues with a zero byte need an explicit length, since a string built from a plain literal
    // ends at the first zero: "3.0", the zero and "5.2" make 7. The literals are split after \0
    // because a digit directly behind it would be read as part of the octal escape.
    const struct {
        const char *name;
        std::string cues;
        Calls calls;
    } rows[] = {
        {"3.0 stops track 3", std::string("3.0"), {"StopClips 000004 000000"}},
        {"3.0 and 5.2 stop track 3 only",
         std::string("3.0\0"
                     "5.2",
                     7),
         {"StopClips 000004 000000"}},
        {"5.2 starts clip 2 on track 5", std::string("5.2"), {"StartClips 5.2"}},
        {"two starts",
         std::string("5.2\0"
                     "12.10",
                     9),
         {"StartClips 5.2 12.10"}},
        {"track 0 and 49 ignored",
         std::string("0.1\0"
                     "49.1\0"
                     "4.1",
                     12),
         {"StartClips 4.1"}},
        {"an overflowing number spoils its pair",
         std::string("4.99999999999\0"
                     "6.1",
                     17),
         {"StartClips 6.1"}},
        {"no point, no pair",
         std::string("7\0"
                     "8.1",
                     5),
         {"StartClips 8.1"}},
        {"track 24 and 25 stop in both words",
         std::string("24.0\0"
                     "25.0",
                     9),
         {"StopClips 800000 000001"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Run(MSC(row.cues)), row.calls) << row.name;
    // A list longer than a message can carry: 48 slots at most.
    const ClipSlots slots =
        MIDIMachineControl::CueList(reinterpret_cast<const unsigned char *>(fifty.data()), int(fifty.size()));
    // Slot i must hold track i + 1. Had the two surplus cues wrapped round, slots 0 and 1 would
    // still show tracks 1 and 2, so what this proves is that the first 48 are kept in order.
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(slots[size_t(i)].track, 1 + i % 48) << i;
    // Called directly, past the receiver, to show that a full list of 48 goes out as a single
    // start call.
    EXPECT_EQ(mmc->SoundSet(slots), 0);
    EXPECT_EQ(target.Calls().back(), "StartClips" + fortyEight);
    morva::test::LogCapture log;
    // The same message shape with command 01 in place of 06: logged as unknown, and the cue behind
    // it is not used.
    Bytes go = {0xF0, 0x7F, 0x7F, 0x02, 0x10, 0x01, '1', '.', '1', 0xF7};
    EXPECT_TRUE(Run(go).empty());
    EXPECT_EQ(log.Count("MSC Sound Command 1 unknown"), 1);
    // No 10 before the end: nothing queued.
    EXPECT_TRUE(Run({0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x06, '1', '.', '1', 0xF7}).empty());
}

// Nothing takes commands off the queue while the messages are fed, so it fills during the ninth
// message and the rest are dropped. Each dropped command logs one line: 600 - 512 = 88.
TEST_F(MIDITest, AFullQueueDropsCommandsWithoutWaiting)
{
    morva::test::LogCapture log;
    // 600 stops in messages of 60: the queue takes 512.
    Bytes message = {0xF0, 0x7F, 0x7F, 0x06};
    message.insert(message.end(), 60, 0x01);
    message.push_back(0xF7);
    // Feed and not Run, since the commands must stay queued until ProcessWaiting takes them all
    // off at the end.
    for (int i = 0; i < 10; ++i)
        Feed(message);
    EXPECT_EQ(log.Count("MIDI Machine Control Queue Not Responding."), 600 - int(MIDIMachineControl::kQueueSize));
    EXPECT_EQ(mmc->ProcessWaiting(), int(MIDIMachineControl::kQueueSize));
}

// A packet keeps what fits its capacity and drops the rest. Of the 14 bytes put in, A0 to AB stay,
// so the last index is 11; reading at 12 gives 0, and asking for its address gives null.
TEST_F(MIDITest, PacketAndDump)
{
    morva::test::LogCapture log;
    MIDIMachineControlPacket packet(12);
    for (int i = 0; i < 14; ++i)
        packet.PutByte((unsigned char)(0xA0 + i));
    EXPECT_EQ(packet.Length(), 12);
    EXPECT_EQ(packet.GetByte(11), 0xAB);
    EXPECT_EQ(packet.GetByte(12), 0);
    EXPECT_EQ(packet.GetPtr(12), nullptr);
    packet.Dump();
    EXPECT_EQ(log.Count("MMC data (12 bytes): a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 "), 1) << log.Text();
    // Room for two bytes but one stored: the dump counts stored bytes, not capacity. A row has ten
    // places of three characters, so one byte is padded with 27 spaces.
    MIDIMachineControlPacket small(2);
    small.PutByte(1);
    small.Dump();
    EXPECT_EQ(log.Count("MMC data (1 bytes): 01 " + std::string(27, ' ')), 1) << log.Text();
    // A length of 2 without a packet is an error with its own log line, and is refused before any
    // data are touched.
    EXPECT_EQ(mmc->Process(0x44, 2, nullptr), -1);
    EXPECT_EQ(log.Count("MMC Command 44 missing 2 byte data packet"), 1);
}

// Every command that reads data, with each length short of what it reads,
// with no packet and with a packet of that many bytes (and with a length
// that claims more than the packet holds): refused as malformed before any
// byte is read, nothing reaches the transport. The bytes are ones that
// would act if the command took them.
TEST_F(MIDITest, CommandsShortOfTheirDataAreRefused)
{
    const struct {
        unsigned char command;
        Bytes data;  // the bytes of a command that acts; it reads all of them but the tail
        // The fewest data bytes the command accepts. The loop below tries every length under it.
        int needed;
    } rows[] = {
        {0x10, {0x06, '3', '.', '1'}, 1},
        {0x40, {0x4F, 0x01, 0x40}, 1},
        {0x44, {0x00, 0x08}, 2},
        {0x4C, {0x08, 0x01}, 2},
    };
    morva::test::LogCapture log;
    for (const auto &row : rows) {
        for (int length = 0; length < row.needed; ++length) {
            const std::string name = "command " + std::to_string(row.command) + " length " + std::to_string(length);
            target.Clear();
            EXPECT_EQ(mmc->Process(row.command, length, nullptr), -1) << name;
            // Made large enough for the whole data while fewer bytes are stored, so the check has
            // to go by the stored count and not by the capacity.
            MIDIMachineControlPacket packet((unsigned short)row.data.size());
            for (int i = 0; i < length; ++i)
                packet.PutByte(row.data[size_t(i)]);
            EXPECT_EQ(mmc->Process(row.command, length, &packet), -1) << name;
            // A length beyond the bytes stored counts only those.
            EXPECT_EQ(mmc->Process(row.command, row.needed, &packet), -1) << name;
            EXPECT_TRUE(target.Calls().empty()) << name;
        }
        // In the round with length 0 both calls that pass the empty packet find 0 bytes, so at
        // least two such lines are due.
        char text[64];
        std::snprintf(text, sizeof text, "MMC Command %x malformed: 0 of %d data bytes", row.command, row.needed);
        EXPECT_GE(log.Count(text), 2) << text;
        // The whole data act.
        MIDIMachineControlPacket whole((unsigned short)row.data.size());
        for (unsigned char b : row.data)
            whole.PutByte(b);
        target.Clear();
        mmc->Process(row.command, int(row.data.size()), &whole);
        EXPECT_FALSE(target.Calls().empty()) << int(row.command);
    }
    // Commands without data still run without a packet; a negative length
    // is refused.
    target.Clear();
    EXPECT_EQ(mmc->Process(0x01, 0, nullptr), 0);
    EXPECT_EQ(target.Calls(), Calls{"Stop"});
    // Stop needs no data, yet a negative length is refused for it too.
    EXPECT_EQ(mmc->Process(0x01, -1, nullptr), -1);
}

// A machine-control message with the sound command 10h and no data bytes:
// refused, and the receiver goes on to the next message.
TEST_F(MIDITest, SoundCommandWithoutDataInAMachineControlMessage)
{
    std::ifstream file(MORVA_SOURCE_DIR "/fuzz/seeds/midireceiver/mmc-sound-command-without-data.bin",
                       std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration. A seed file that cannot be opened gives no bytes, and the comparison below then
    // stops the test.
    const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(input, (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x10, 0xF7}));
    morva::test::LogCapture log;
    EXPECT_TRUE(Run(input).empty());
    EXPECT_EQ(log.Count("MMC Command 10 malformed: 0 of 1 data bytes"), 1) << log.Text();
    // A normal Stop straight afterwards shows that the refused command left nothing behind in the
    // receiver.
    EXPECT_EQ(Run(MMC({0x01})), Calls{"Stop"});
}

}  // namespace
}  // namespace miditest
