/*
 * Turns each 9-pin frame into a reply and, where needed, a record for the transport task. Process
 * notes the position, then branches on the high half of CMD-1; the group handlers answer first and
 * queue second. A queued command is copied into a heap record, held in transportList under
 * listLock and posted in order, so ownership moves from the list to the queue one record at a
 * time. Sense replies are built from ninepin::Target() and from the transceiver's status bytes,
 * which SendStatus refreshes before it reads them.
 */
#include "remote/sony/NinePinSlavePacket.h"

#include <algorithm>
#include <cstring>

#include "audio/SMPTE.h"
#include "remote/sony/NinePinTarget.h"
#include "remote/sony/SonyPacket.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "remote/sony/SonyTransportPacket.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "util/NonAnsi.h"

namespace {

// Complete with its checksum (0x10 + 0x01 = 0x11), so SendAck passes it to the line without going
// through SendResponse.
constexpr unsigned char kAck[3] = {0x10, 0x01, 0x11};

// Transport commands the decoder acknowledges and queues.
constexpr unsigned char kTransport[] = {0x00, 0x01, 0x02, 0x04, 0x05, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x20,
                                        0x21, 0x22, 0x23, 0x30, 0x31, 0x37, 0x38, 0x39, 0x40, 0x41, 0x42,
                                        0x54, 0x55, 0x60, 0x61, 0x63, 0x64, 0x65, 0x6A, 0x6B};
// Presets the decoder knows; what each does is in ProcessPreset.
constexpr unsigned char kPresets[] = {0x00, 0x04, 0x05, 0x08, 0x10, 0x11, 0x14, 0x15, 0x18,
                                      0x19, 0x1A, 0x1B, 0x20, 0x21, 0x24, 0x25, 0x30, 0x31,
                                      0x35, 0x36, 0x37, 0x3C, 0x40, 0x41, 0x48, 0x49, 0x78};

template <size_t N>
bool Known(const unsigned char (&table)[N], unsigned char c)
{
    return std::find(table, table + N, c) != table + N;
}

// Null while there is no transport, so callers test the result before using it.
SonyTransportPacket *Executor() { return theSonyTransport ? theSonyTransport->TransportSlave() : nullptr; }

}  // namespace

NinePinSlavePacket::NinePinSlavePacket(SonyTransceiver *owner) : owner(owner) {}

// Frees only the records still waiting here; posted ones have already left the list.
NinePinSlavePacket::~NinePinSlavePacket() { FlushTransportList(); }

// ---- replies --------------------------------------------------------------------

int NinePinSlavePacket::SendResponse(unsigned char *frame, int len)
{
    // The shortest frame is two command bytes and the sum. The longest adds 15 data bytes, the
    // most the low half of CMD-1 can count: 2 + 15 + 1 = 18.
    if (len < 3 || len > 18) {
        Printf(ninepin::NINEPIN_debugFlag, "Bad response size\n");
        return 1;
    }
    // Callers fill in only the group half of CMD-1. A time reply of 7 bytes turns 0x70 into 0x74.
    // This must come before the sum, which covers this byte.
    frame[0] = (unsigned char)((frame[0] & 0xF0) | (len - 3));
    unsigned char sum = 0;
    for (int i = 0; i < len - 1; ++i)
        sum = (unsigned char)(sum + frame[i]);
    frame[len - 1] = sum;
    const int result = owner->SendData(frame, (unsigned)len);
    if (result != 0)
        Printf(ninepin::NINEPIN_debugFlag, "Can't Send Response\n");
    return result;
}

int NinePinSlavePacket::SendAck() { return owner->SendData(kAck, 3); }

int NinePinSlavePacket::SendNak(unsigned char error)
{
    // The last byte is room for the sum: error 0x01 goes out as 11 12 01 24.
    unsigned char f[4] = {0x11, 0x12, error, 0};
    return SendResponse(f, 4);
}

void NinePinSlavePacket::ChecksumError() { SendNak(SonyTransceiver::kNakChecksum); }

void NinePinSlavePacket::SetSMPTETime(unsigned char *out, long long position) const
{
    NinePinTarget *t = ninepin::Target();
    ninepin::SetSMPTETime(out, position, t->SyncTimecodeRate(), t->SampleRate());
}

int NinePinSlavePacket::SendType()
{
    NinePinTarget *t = ninepin::Target();
    unsigned char t1 = 0, t2 = 0;
    // An ID outside 0 to 5 leaves both type bytes zero before the rate bits are added. ID 5 at
    // rate 1 answers D1 B0.
    switch (t->SonyID()) {
    case 0: t1 = 0x10, t2 = 0x1C; break;
    case 1: t1 = 0x50, t2 = 0x24; break;
    case 2: t1 = 0x30, t2 = 0x00; break;
    case 3:
    case 4:
    case 5: t1 = 0xD0, t2 = 0xB0; break;
    default: break;
    }
    const int rate = t->SyncTimecodeRate();
    if (rate == 1)
        t1 |= 0x01;
    if (rate == 0 || rate == 6)
        t1 |= 0x02;
    unsigned char f[5] = {0x12, 0x11, t1, t2, 0};
    return SendResponse(f, 5);
}

int NinePinSlavePacket::SendTimecodeGen(unsigned char what)
{
    NinePinTarget *t = ninepin::Target();
    unsigned char f[18] = {0x70, 0x08};
    int n = 2;
    if (what & 0x01) {
        // SetSMPTETime writes five bytes but the reply has room for four, so the time goes through
        // a scratch buffer.
        unsigned char tc[5];
        SetSMPTETime(tc, t->CurSample().Unbias());
        std::memcpy(f + n, tc, 4);
        n += 4;
    }
    if (what & 0x10) {
        // n is still 2 only when no time was written, so CMD-2 becomes 0x09 for the zero field
        // alone. With both bits set it stays 0x08 and eight data bytes follow.
        if (n == 2)
            f[1] = 0x09;
        std::memset(f + n, 0, 4);
        n += 4;
    }
    return SendResponse(f, n + 1);
}

// Moves the reported position back and forth by up to three frames while a cue-and-go is waiting
// and the preference is on. Each call may advance the drift, so the result depends on when the
// last step was made.
long long NinePinSlavePacket::DriftedPosition(long long unbiased)
{
    NinePinTarget *t = ninepin::Target();
    const int s = t->State();
    if (s == 1 || s == 2 || !t->CueAndGoFlag() || !t->FakeSmpteOutCueAndGo())
        return unbiased;
    const long long now = RTXSystem::Time();
    const long long e = now - ditherChangeTime;
    if (e <= 11111)
        return unbiased;
    // The step grows with the time since the last change: 22222 units give 60. From 1000000 units
    // on it is 30, so a long pause, or the first call with ditherChangeTime at 0, does not throw
    // the offset across its range.
    const int step = e < 1000000 ? int(e * 30 / 11111) : 30;
    // Climbs to 300, then falls to -300 and turns again, with the clamps holding both ends. From
    // the initial -300 a step of 30 gives -270.
    if ((ditherRising && ditherFactor < 300) || (!ditherRising && ditherFactor <= -300)) {
        ditherRising = true;
        ditherFactor = std::min(ditherFactor + step, 300);
    } else {
        ditherRising = false;
        ditherFactor = std::max(ditherFactor - step, -300);
    }
    ditherChangeTime = now;
    const int fps = GetMaxSMPTEFrames(t->SyncTimecodeRate());
    const int32_t rate = int32_t(t->SampleRate());
    // The factor is in hundredths of a frame: at 48000 samples and 30 frames a second, 300 gives
    // 48000 * 300 / 3000 = 4800 samples, three frames. The fps test avoids a division by zero.
    const int32_t offset = fps > 0 ? int32_t(rate * ditherFactor / (fps * 100)) : 0;
    return unbiased + offset;
}

int NinePinSlavePacket::SendSMPTEPos(unsigned char what)
{
    NinePinTarget *t = ninepin::Target();
    unsigned char f[18] = {0x70, 0x00};
    int n = 2;
    // Bits 0x01 and 0x04 both get the current time and differ only in CMD-2: 0x04 when bit 0x01 is
    // set, otherwise 0x00.
    if (what & 0x05) {
        unsigned char tc[5];
        SetSMPTETime(tc, DriftedPosition(t->CurSample().Unbias()));
        std::memcpy(f + n, tc, 4);
        n += 4;
        if (what & 0x01)
            f[1] = 0x04;
    }
    if (what & 0x10) {
        if (n == 2)
            f[1] = 0x05;
        std::memset(f + n, 0, 4);
        n += 4;
    }
    return SendResponse(f, n + 1);
}

int NinePinSlavePacket::SendSenseData(unsigned char cmd2, unsigned char data0)
{
    NinePinTarget *t = ninepin::Target();
    unsigned char f[18] = {0x70, cmd2};
    int n = 2;
    unsigned char tc[5];
    // Writes a zero byte, then seconds, minutes and hours in BCD: 3725 seconds become 00 05 02 01.
    // Negative values count as zero and hours wrap at 100.
    auto rollBytes = [&](int secs) {
        if (secs < 0)
            secs = 0;
        f[n++] = 0x00;
        f[n++] = BinToBCD((unsigned char)(secs % 60));
        f[n++] = BinToBCD((unsigned char)((secs / 60) % 60));
        f[n++] = BinToBCD((unsigned char)(secs / 3600 % 100));
    };
    switch (cmd2) {
    case 0x10: {
        // Without an in point the out point is reported in its place.
        SampleNumber p = t->MarkIn();
        if (p.IsInvalid())
            p = t->MarkOut();
        SetSMPTETime(tc, p.Unbias());
        std::memcpy(f + n, tc, 4);
        n += 4;
        break;
    }
    case 0x11:
        SetSMPTETime(tc, t->MarkOut().Unbias());
        std::memcpy(f + n, tc, 4);
        n += 4;
        break;
    case 0x30: {
        // Byte 0 is status byte 5, bytes 1 to 6 hold the arm state of 48 tracks in groups of
        // eight, and the rest stay zero.
        unsigned char table[32] = {};
        table[0] = owner->Status(5);
        const LogicalChannelMask armed = t->ArmStatus();
        for (int i = 0; i < 6; ++i)
            table[1 + i] = (unsigned char)armed.Tracks(8 * i, 8);
        // The high half of the data byte is the first table byte and the low half the count: 0x13
        // sends bytes 1 to 3. A count of 15 fills f exactly once the sum is added.
        const int first = data0 >> 4, count = data0 & 0x0F;
        for (int i = 0; i < count; ++i)
            f[n++] = first + i < 32 ? table[first + i] : 0;
        break;
    }
    case 0x31: rollBytes(t->PreRoll()); break;
    case 0x3C: rollBytes(t->PostRoll()); break;
    case 0x36: f[n++] = 0x00; break;
    // Unlike the marks, the offset sends all five bytes of the field after a leading zero, six
    // data bytes in all.
    case 0x78:
        f[n++] = 0x00;
        SetSMPTETime(tc, t->SyncOffset());
        std::memcpy(f + n, tc, 5);
        n += 5;
        break;
    default: break;
    }
    return SendResponse(f, n + 1);
}

// Brings the status bytes up to date from the target and the executor, then sends the range asked
// for. The order matters, as later bits are worked out from earlier ones.
int NinePinSlavePacket::SendStatus(unsigned char range)
{
    NinePinTarget *t = ninepin::Target();
    SonyTransportPacket *x = Executor();
    SonyTransceiver &st = *owner;
    const int s = t->State();
    const int d = t->Direction();
    const SampleNumber cur = t->CurSample();
    if (s != 1)
        st.Status(4, 7, 0);

    // -1 matches no command code, so under an override or without an executor the tests on m below
    // see no last command.
    const int m = (theSonyTransport && theSonyTransport->Override()) || !x ? -1 : x->LastMotionCmd();
    const int vs = t->SongVariSpeedFlag();
    const int pf = x ? x->ProgFlag() : 0;
    st.Status(2, 5, s == 4 || (s == 3 && (m == 0x13 || m == 0x23)));
    st.Status(2, 4, s == 5 || (s == 3 && (m == 0x11 || m == 0x21)));
    st.Status(2, 3, vs && !pf);
    st.Status(2, 6, vs && pf);
    const bool cueing = t->CueFlag() != 0;
    // A cue runs backward when its target lies before the point it started from; an equal position
    // counts as forward.
    const bool cueBack = cueing && t->CueSample() < t->CueStartSample();
    const bool cueForward = cueing && !cueBack;
    // 0x78 covers bits 3 to 6 of byte 2, the four set just above. If one is on, the plain
    // direction bits of byte 1 stay off unless a cue sets them.
    const bool special = (st.Status(2) & 0x78) != 0;

    st.Status(1, 5, s == 0 && m != 0x12 && m != 0x22 && !cueing);
    st.Status(1, 3, (s == 3 && d == 0 && !special) || cueBack);
    st.Status(1, 2, (s == 3 && d == 1 && !special) || cueForward);
    st.Status(1, 1, s == 2);
    st.Status(1, 0, s == 1 || s == 2);

    st.Status(2, 7, (s == 1 || s == 2) && !vs && (x ? x->SlipSpeedValue() : 0) == 0);
    st.Status(2, 2, d == 0);
    st.Status(2, 1, s == 0 || ((s == 4 || s == 5) && t->ShuttleSpeed() == 0) || (s == 3 && t->WindRate() == 0));
    if (s != 2)
        st.Status(4, 4, 0);
    st.Status(2, 0, x ? x->CueUpCompleteStatus() : 0);

    // These bits are only cleared here, never set. Clearing them before review is read keeps a
    // stopped machine from reporting one.
    if (s == 0) {
        st.Status(4, 3, 0);
        st.Status(4, 2, 0);
        st.Status(4, 1, 0);
    } else {
        st.Status(4, 5, 0);
    }

    const bool review = st.Status(4, 1) || st.Status(4, 2);
    const SampleNumber in = t->MarkIn(), out = t->MarkOut();
    st.Status(4, 0, (x && x->CuePendingStatus()) || (review && !in.IsInvalid() && cur < in));
    st.Status(7, 0, review && !in.IsInvalid() && in < cur && cur < out);
    // Copies a bit worked out above, so it has to follow the update of byte 2.
    st.Status(8, 3, st.Status(2, 7));

    // A range of 0x05 sends bytes 0 to 4 under header 0x75. The frame carries its own count and
    // sum and does not pass through SendResponse.
    const int first = range >> 4, count = range & 0x0F;
    unsigned char f[18];
    f[0] = (unsigned char)(0x70 | count);
    f[1] = 0x20;
    unsigned char sum = (unsigned char)(f[0] + f[1]);
    for (int i = 0; i < count; ++i) {
        f[2 + i] = st.Status(first + i);
        sum = (unsigned char)(sum + f[2 + i]);
    }
    f[2 + count] = sum;
    const int result = st.SendData(f, unsigned(count + 3));
    if (result != 0)
        RTXDebug::Printf("Can't Send Status\n");
    return result;
}

// ---- decoding -------------------------------------------------------------------

void NinePinSlavePacket::Process()
{
    // Taken before any reply is sent, so the time spent answering does not shift the position
    // stamped on a queued command.
    receivedSample = ninepin::Target()->CurSample();
    switch (Cmd1() & 0xF0) {
    case 0x00: ProcessSystem(); break;
    case 0x20: ProcessTransport(); break;
    case 0x40: ProcessPreset(); break;
    case 0x60: ProcessSense(); break;
    case 0xC0: ProcessExtended(); break;
    default: Refuse("Unknown Command Type"); break;
    }
}

void NinePinSlavePacket::Refuse(const char *text)
{
    SendNak(SonyTransceiver::kNakUnknown);
    RTXDebug::Printf("%s: %02x %02x\n", text, Cmd1(), Cmd2());
}

void NinePinSlavePacket::ProcessSystem()
{
    if (MORVA_sonyDebugLevel > 1)
        Dump("Sys");
    switch (Cmd2()) {
    case 0x0C:
    case 0x1D: SendAck(); break;
    case 0x11: SendType(); break;
    case 0x15:
    case 0x16:
        SendAck();
        Queue();
        break;
    default: Refuse("Unknown System Control command"); break;
    }
}

void NinePinSlavePacket::ProcessTransport()
{
    Dump("Trn");
    const unsigned char c = Cmd2();
    if (!Known(kTransport, c)) {
        Refuse("Unknown Transport command");
        return;
    }
    // The acknowledgement says the command is known, not that it was queued: a disabled slave or a
    // full list still drops it afterwards.
    SendAck();
    NinePinTarget *t = ninepin::Target();
    const bool playLike = c == 0x01 || c == 0x12 || c == 0x22;
    // Outside a cue and state 3 a play carries no position. This must precede Queue, which copies
    // the stamp into the record.
    if (playLike && !t->CueFlag() && t->State() != 3)
        receivedSample.MakeInvalid();
    Queue();
    if (playLike)
        t->ClearWindRate();
}

void NinePinSlavePacket::ProcessPreset()
{
    Dump("Prs");
    const unsigned char c = Cmd2();
    if (!Known(kPresets, c)) {
        Refuse("Unknown Preset/Select command");
        return;
    }
    SendAck();
    // A disabled slave still acknowledges a known preset but changes no status bit and queues
    // nothing.
    if (!owner->IsEnabled())
        return;
    switch (c) {
    case 0x00:
    case 0x04:
        // A cue to the timecode in its data.
        buffer[0] = (unsigned char)(0x20 | DataCount());
        // Rewritten as a transport command, 44 00 becomes 24 31 with its data untouched.
        // UpdateStatus then counts it as a pending cue like one received directly, so both bytes
        // must change before Queue.
        buffer[1] = 0x31;
        Queue();
        break;
    case 0x40: owner->Status(3, 7, 0); break;
    case 0x41: owner->Status(3, 7, 1); break;
    case 0x30:
    case 0x10:
    case 0x14:
    case 0x18:
    case 0x19:
    case 0x11:
    case 0x15:
    case 0x1A:
    case 0x1B:
    case 0x31:
    case 0x3C:
    case 0x78:
        // Arming, points, rolls and the sync offset call the controller,
        // which may wait: the transport task applies them in order, and the
        // master has its acknowledgement already.
        Queue();
        break;
    // Known presets without a case above are acknowledged and have no further effect.
    default: break;
    }
}

void NinePinSlavePacket::ProcessSense()
{
    const unsigned char d0 = Data(0);
    switch (Cmd2()) {
    case 0x0A: SendTimecodeGen(d0); break;
    case 0x0C: SendSMPTEPos(d0); break;
    case 0x10:
    case 0x11:
    case 0x30:
    case 0x31:
    case 0x36:
    case 0x3C:
    case 0x78: SendSenseData(Cmd2(), d0); break;
    case 0x20: SendStatus(d0); break;
    default: Refuse("Unknown Sense command"); break;
    }
}

void NinePinSlavePacket::ProcessExtended()
{
    Dump("Ext");
    if (Cmd2() != 0x4A) {
        Refuse("Unknown Extended command");
        return;
    }
    SendAck();
    Queue();
    ninepin::Target()->ClearWindRate();
}

void NinePinSlavePacket::Queue() { AddToTransportList(); }

// ---- hand-off ------------------------------------------------------------------

void NinePinSlavePacket::UpdateStatus()
{
    // Counts a cue as pending before its record is posted, so the transport task cannot take the
    // command before it has been counted.
    if ((Cmd1() & 0xF0) == 0x20 && (Cmd2() == 0x30 || Cmd2() == 0x31))
        if (SonyTransportPacket *x = Executor())
            x->CuePendingAdd();
}

void NinePinSlavePacket::AddToTransportList()
{
    if (!owner->IsEnabled()) {
        FlushTransportList();
        return;
    }
    {
        CheckedLock lock(listLock);
        // Tested before UpdateStatus so that a dropped cue is not counted as pending. The lock
        // ends with this block and is taken again for the append.
        if (transportList.size() >= kMaxTransportList) {
            RTXDebug::Printf("SONY: transport list full, command %02x %02x dropped\n", Cmd1(), Cmd2());
            return;
        }
    }
    UpdateStatus();
    auto *p = new SonyPacket(0, 0);
    // The record starts at stream position 0, so the first two bytes replace its zero commands.
    // The checksum is left out; at most 17 bytes go into the 32 available.
    for (int i = 0; i < DataCount() + 2; ++i)
        p->SetData8(buffer[i]);
    p->Stamp(Stamp());
    {
        CheckedLock lock(listLock);
        transportList.push_back(p);
    }
    // Called after the lock is released, because it takes listLock itself.
    SendTransportList();
}

void NinePinSlavePacket::SendTransportList()
{
    if (!owner->IsEnabled()) {
        FlushTransportList();
        return;
    }
    RTXQueue *queue = theSonyTransport ? theSonyTransport->TransportQueue() : nullptr;
    if (!queue)
        return;
    // Held over the whole loop so that the receiver and the transport task cannot post the same
    // record twice or out of order.
    CheckedLock lock(listLock);
    while (!transportList.empty()) {
        RTXMessage msg;
        msg.half[1] = 0;
        msg.word[2] = reinterpret_cast<uintptr_t>(transportList.front());
        // A record leaves the list only after its pointer was accepted. On failure it stays at the
        // front, still owned here, and goes first next time.
        if (RTXQueue::SendMessage(queue, msg, -1) != 0)
            return;  // full: the transport task posts the rest
        transportList.pop_front();
    }
}

void NinePinSlavePacket::FlushTransportList()
{
    std::deque<SonyPacket *> gone;
    {
        // The swap empties the list in one step under the lock; the deletes run outside it so the
        // other task is not held up.
        CheckedLock lock(listLock);
        gone.swap(transportList);
    }
    for (SonyPacket *p : gone)
        delete p;
}

bool NinePinSlavePacket::IsTransportListEmpty() const
{
    // The answer holds only for the moment of the lock; the other task may change the list right
    // after.
    CheckedLock lock(listLock);
    return transportList.empty();
}

size_t NinePinSlavePacket::TransportListSize() const
{
    CheckedLock lock(listLock);
    return transportList.size();
}
