// The chip driver's AES status slice: which pair the AES receiver shows, and
// the incoming format, rate, emphasis, error and lock it reads from the
// channel status, cached for a third of a second.
//
// A status read is one sequence on one card: the status select (register
// 32), a pulse of register 7 bit 3 that restarts the reading, register 12
// written 0, then register 0 polled until the receiver is ready, reports an
// error or the poll time runs out. The semaphore "Olfin::AES" keeps two
// threads' sequences apart; a caller that cannot take it within 20 ms gets
// the last answer instead of waiting behind a whole read.
#include "audio/Olfin.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"

namespace {

constexpr int kStatusRegister = 0;
constexpr int kByte0Register = 2;
constexpr int kByte3Register = 3;
constexpr int kRestartRegister = 7;
constexpr int kRestartBit = 0x08;
constexpr int kStartRegister = 12;
constexpr int kSelectRegister = 32;
constexpr int kErrorBits = 0x07;
constexpr int kNotReadyBit = 0x20;
constexpr int kProfessionalBit = 0x01;
// Status selects: the two-channel input, and the pair latches (even, odd).
constexpr int kTwoChannelSelect = 12;
constexpr int kLatchSelect = 14;

// Register 0 bits 0-2: 0 and 4 are no error to the receiver.
bool IsReceiverError(int value)
{
    int bits = value & kErrorBits;
    return bits != 0 && bits != Olfin::AESInCRC;
}

// The select a pair's selection leaves last in register 32 (p: the pair on
// its card).
int FinalSelectOf(int p) { return p >= 0 && p < Olfin::kAESPairsPerCard ? kLatchSelect + (p & 1) : kTwoChannelSelect; }

// Channel status byte 0 of a professional stream: rate by bits 6-7,
// emphasis by bits 2-4.
void DecodeProfessional(int byte0, int *rate, int *emphasis)
{
    switch (byte0 & 0xC0) {
    case 0x40: *rate = 44100; break;
    case 0x80: *rate = 48000; break;
    case 0xC0: *rate = 32000; break;
    default: *rate = -1; break;
    }
    switch (byte0 & 0x1C) {
    case 0x04: *emphasis = 2; break;
    case 0x0C: *emphasis = 1; break;
    case 0x1C: *emphasis = 0; break;
    default: *emphasis = 3; break;
    }
}

// A consumer stream: emphasis by byte 0 bits 3 and 5, rate by byte 3 bits
// 0-3 (an unknown code leaves the rate as it is).
void DecodeConsumer(int byte0, int byte3, int *rate, int *emphasis)
{
    int bits = byte0 & 0x28;
    *emphasis = bits == 0 ? 2 : bits == 0x08 ? 1 : 3;
    switch (byte3 & 0x0F) {
    case 0: *rate = 44100; break;
    case 2: *rate = 48000; break;
    case 3: *rate = 32000; break;
    default: break;
    }
}

}  // namespace

bool Olfin::Fresh(long long readTime, long long now) const
{
    return readTime != AESResults::kNever && now >= readTime && now - readTime < kAESCacheMicros;
}

void Olfin::SelectAESStatusChannelPair(int pair)
{
    RTXSemaphoreBlock hold(aesSemaphore.get(), kAESSemaphoreMicros);
    if (hold.NotLockedFlag())
        return;
    int card = AESCardOf(pair);
    if (card >= Cards())
        return;
    int p = pair - kAESPairsPerCard * card;
    // The selection stands while the card's status select is still the one
    // it left (a board probe, a TDIF configuration or the format read's
    // select change it).
    if (pair == aesStatusPair && ((Shadow(kSelectRegister, card) >> 4) & 0x0F) == FinalSelectOf(p))
        return;
    aesStatusPair = pair;
    if (p >= 0 && p < kAESPairsPerCard) {
        EnableSic1Status(p ^ 1, card);
        EnableSic1Status(p, card);
        EnableSic1Status(kLatchSelect + (p & 1), card);
    } else {
        EnableSic1Status(kTwoChannelSelect, card);
    }
}

// Restarts the reading on a card and polls register 0, sleeping between
// polls, for at most kAESPollLimitMicros of runtime time.
Olfin::AESRead Olfin::ReadAESStatus(int card, int *error)
{
    Keep(Set(kRestartRegister, kRestartBit, card));
    Keep(Clear(kRestartRegister, kRestartBit, card));
    Keep(Write(kStartRegister, 0, card));
    long long start = RTXSystem::Time();
    for (;;) {
        int value = kNotReadyBit;
        if (Read(kStatusRegister, &value, card) != err::NoError)
            value = kNotReadyBit;
        if (IsReceiverError(value)) {
            *error = value & kErrorBits;
            return AESRead::Error;
        }
        if (!(value & kNotReadyBit))
            return AESRead::Ready;
        if (RTXSystem::Time() - start >= kAESPollLimitMicros || RTXTask::Sleepus(kAESPollMicros) != 0)
            return AESRead::NotReady;
    }
}

int Olfin::GetAESInFormat()
{
    {
        CheckedLock g(aesLock);
        if (Fresh(aesResults.formatTime, RTXSystem::Time()))
            return aesResults.format;
    }
    // The read takes the semaphore too: its select change and restart
    // pulse would otherwise land in the middle of another thread's status
    // read.
    RTXSemaphoreBlock hold(aesSemaphore.get(), kAESSemaphoreMicros);
    CheckedUniqueLock<CheckedMutex> g(aesLock);
    long long now = RTXSystem::Time();
    if (hold.NotLockedFlag() || Fresh(aesResults.formatTime, now) || Cards() == 0)
        return aesResults.format;
    int result = aesResults.format;
    g.unlock();
    EnableSic1Status(kTwoChannelSelect, 0);
    int error = 0;
    switch (ReadAESStatus(0, &error)) {
    case AESRead::Ready: {
        int byte0 = 0;
        if (Read(kByte0Register, &byte0, 0) == err::NoError)
            result = (byte0 & kProfessionalBit) ? 0 : 1;
        break;
    }
    case AESRead::Error: break;  // the last result stands
    case AESRead::NotReady: Printf("OLFIN: Can't read AES channel status\n"); break;
    }
    g.lock();
    aesResults.format = result;
    aesResults.formatTime = now;
    return result;
}

int Olfin::GetAESInStatus(int *rate, int *emphasis, int channelPair)
{
    auto give = [&](const AESResults &r) {
        if (rate)
            *rate = r.rate;
        if (emphasis)
            *emphasis = r.emphasis;
        return r.error;
    };
    // A cached answer is of one pair: another pair's answer is never given
    // for a fresh read.
    auto cached = [&](long long now, AESResults *r) {
        CheckedLock g(aesLock);
        *r = aesResults;
        return r->pair == channelPair && Fresh(r->statusTime, now);
    };
    AESResults last;
    if (cached(RTXSystem::Time(), &last))
        return give(last);
    RTXSemaphoreBlock hold(aesSemaphore.get(), kAESSemaphoreMicros);
    long long now = RTXSystem::Time();
    if (cached(now, &last) || hold.NotLockedFlag())
        return give(last);

    AESResults read = last;
    read.pair = channelPair;
    read.rate = 0;
    read.emphasis = 3;
    read.error = AESInGood;
    read.statusTime = now;
    int card = AESCardOf(channelPair);
    if (card >= Cards()) {
        read.error = AESInNoLock;  // no chip carries that pair
    } else {
        SelectAESStatusChannelPair(channelPair);
        int error = 0;
        switch (ReadAESStatus(card, &error)) {
        case AESRead::Error: read.error = error; break;
        case AESRead::Ready: {
            int byte0 = 0, byte3 = 0;
            Keep(Read(kByte0Register, &byte0, card));
            if (byte0 & kProfessionalBit) {
                DecodeProfessional(byte0, &read.rate, &read.emphasis);
            } else {
                Keep(Read(kByte3Register, &byte3, card));
                DecodeConsumer(byte0, byte3, &read.rate, &read.emphasis);
            }
            break;
        }
        case AESRead::NotReady:
            Printf("OLFIN: Can't read AES channel status\n");
            read.error = AESInNoLock;
            break;
        }
    }
    {
        CheckedLock g(aesLock);
        aesResults.pair = read.pair;
        aesResults.rate = read.rate;
        aesResults.emphasis = read.emphasis;
        aesResults.error = read.error;
        aesResults.statusTime = read.statusTime;
    }
    return give(read);
}

int Olfin::GetAESInLockStatus(int channelPair)
{
    RTXSemaphoreBlock hold(aesSemaphore.get(), kAESSemaphoreMicros);
    if (hold.NotLockedFlag()) {
        CheckedLock g(aesLock);
        return aesResults.lock;
    }
    int card = AESCardOf(channelPair);
    int locked = 0;
    if (card < Cards()) {
        SelectAESStatusChannelPair(channelPair);
        // The restart and the read go to the card that carries the pair.
        Keep(Set(kRestartRegister, kRestartBit, card));
        Keep(Clear(kRestartRegister, kRestartBit, card));
        int value = kErrorBits;
        locked = Read(kStatusRegister, &value, card) == err::NoError && !IsReceiverError(value) ? 1 : 0;
    }
    CheckedLock g(aesLock);
    aesResults.lock = locked;
    return locked;
}
