#include "filelib/UniqueID.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"

namespace {

uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

using le::Get32;
using le::Put32;

constexpr int kWarmUp = 97;

// The layout of the saved state (little-endian 32-bit words): the 64-bit
// value twice, then the first 36 bytes of the generator as it lay in
// memory, then the positions, the interval and the buffer.
constexpr int kValueAt = 0;      // 64-bit, low word first
constexpr int kValueCopyAt = 8;  // 64-bit
constexpr int kSpareAt = 16;
constexpr int kMemoryP1At = 20;
constexpr int kMemoryP2At = 24;
constexpr int kMemoryLowAt = 28;
constexpr int kMemoryWidthAt = 32;
constexpr int kMemoryFirstWordsAt = 36;  // buffer[0][0], buffer[0][1]
constexpr int kP1At = 44;
constexpr int kP2At = 48;
constexpr int kLowAt = 52;
constexpr int kWidthAt = 56;
constexpr int kBufferAt = 60;   // kSize pairs of words
constexpr int kSecondWord = 4;  // the high word of a 64-bit field, the second of a pair
static_assert(kMemoryFirstWordsAt + 8 == kP1At, "the memory image is 36 bytes after the spare word");

// Identifiers share one state file: one call at a time reads and rewrites it.
std::mutex stateLock;

uint32_t Microseconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint32_t(tv.tv_usec);
}

}  // namespace

TRanrotWGenerator::TRanrotWGenerator(uint32_t seed)
{
    RandomInit(seed);
    SetInterval(0, 99);
}

TRanrotWGenerator::TRanrotWGenerator(uint32_t seed, int lowEnd, int highEnd)
{
    if (!RandomInitFromSaveState())
        RandomInit(seed);
    SetInterval(lowEnd, highEnd);
}

void TRanrotWGenerator::RandomInit(uint32_t seed)
{
    if (seed == 0)
        seed = 0xFFFFFFFFu;
    for (auto &pair : buffer) {
        for (uint32_t &word : pair) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            word = seed;
        }
    }
    // 1.5 as a double: high word 0x3FF80000.
    randbits = uint64_t(0x3FF80000u) << 32;
    p1 = 0;
    p2 = 10;
    std::memcpy(startCopy, buffer, sizeof buffer);
    std::memcpy(startCopy + kSize, buffer, sizeof buffer);
    for (int i = 0; i < kWarmUp; ++i)
        Step();
}

void TRanrotWGenerator::Step()
{
    uint32_t y = Rotl(buffer[p1][0], 19) + buffer[p2][0];
    uint32_t z = Rotl(buffer[p1][1], 27) + buffer[p2][1];
    buffer[p1][0] = z;
    buffer[p1][1] = y;
    if (--p1 < 0)
        p1 = kSize - 1;
    if (--p2 < 0)
        p2 = kSize - 1;
    // Back at the start of the sequence: the generator would repeat itself
    // from here on, so it is seeded afresh (the program goes on).
    if (buffer[p1][0] == startCopy[0][0] && std::memcmp(buffer, startCopy[kSize - p1], sizeof buffer) == 0 &&
        !reseeding) {
        RTXDebug::Printf("%s\n", (p2 - p1 + kSize) % kSize != 10 ? "Random number generator not initialized"
                                                                 : "Random number generator returned to initial state");
        reseeding = true;
        RandomInit(Microseconds() ^ z ^ 0x9E3779B9u);
        reseeding = false;
        return;
    }
    randbits = uint64_t((y & 0xFFFFFu) | 0x3FF00000u) << 32 | z;
}

double TRanrotWGenerator::Random()
{
    double value = 0;
    std::memcpy(&value, &randbits, sizeof value);
    Step();
    return value - 1.0;
}

int TRanrotWGenerator::iRandom() { return low + int(std::floor(Random() * width)); }

void TRanrotWGenerator::SetInterval(int lowEnd, int highEnd)
{
    low = lowEnd;
    width = highEnd - lowEnd + 1;
}

std::string TRanrotWGenerator::StatePath()
{
    return platform::FolderPath(platform::Folder::Settings) + "/rng_savestate";
}

void TRanrotWGenerator::Serialize(uint8_t out[kSaveBytes]) const
{
    std::memset(out, 0, kSaveBytes);
    // The value, then the first 36 bytes of the generator as it lies in
    // memory, then the positions, the interval and the buffer.
    for (int at : {kValueAt, kValueCopyAt}) {
        Put32(out + at, RandLow());
        Put32(out + at + kSecondWord, RandHigh());
    }
    Put32(out + kSpareAt, spare);
    Put32(out + kMemoryP1At, uint32_t(p1));
    Put32(out + kMemoryP2At, uint32_t(p2));
    Put32(out + kMemoryLowAt, uint32_t(low));
    Put32(out + kMemoryWidthAt, uint32_t(width));
    Put32(out + kMemoryFirstWordsAt, buffer[0][0]);
    Put32(out + kMemoryFirstWordsAt + kSecondWord, buffer[0][1]);
    Put32(out + kP1At, uint32_t(p1));
    Put32(out + kP2At, uint32_t(p2));
    Put32(out + kLowAt, uint32_t(low));
    Put32(out + kWidthAt, uint32_t(width));
    for (int i = 0; i < kSize; ++i) {
        Put32(out + kBufferAt + i * 8, buffer[i][0]);
        Put32(out + kBufferAt + kSecondWord + i * 8, buffer[i][1]);
    }
}

bool TRanrotWGenerator::Restore(const uint8_t *in, size_t length)
{
    if (!in || length < size_t(kSaveBytes))
        return false;
    bool anyWord = false;
    for (int i = 0; i < kSize * 2; ++i)
        anyWord = anyWord || Get32(in + kBufferAt + i * 4) != 0;
    const int first = int(Get32(in + kP1At));
    const int second = int(Get32(in + kP2At));
    // An all-zero buffer would give zeros for ever; positions index the
    // buffer and must lie inside it.
    if (!anyWord || first < 0 || first >= kSize || second < 0 || second >= kSize)
        return false;
    randbits = uint64_t(Get32(in + kValueAt + kSecondWord)) << 32 | Get32(in + kValueAt);
    spare = Get32(in + kSpareAt);
    p1 = first;
    p2 = second;
    low = int(Get32(in + kLowAt));
    width = int(Get32(in + kWidthAt));
    for (int i = 0; i < kSize; ++i) {
        buffer[i][0] = Get32(in + kBufferAt + i * 8);
        buffer[i][1] = Get32(in + kBufferAt + kSecondWord + i * 8);
    }
    std::memcpy(startCopy, buffer, sizeof buffer);
    std::memcpy(startCopy + kSize, buffer, sizeof buffer);
    for (int i = 0; i < kWarmUp; ++i)
        Step();
    return true;
}

bool TRanrotWGenerator::RandomInitFromSaveState()
{
    FILE *f = std::fopen(StatePath().c_str(), "rb");
    if (!f)
        return false;
    uint8_t bytes[kSaveBytes];
    size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return Restore(bytes, got);
}

bool TRanrotWGenerator::SaveState() const
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    FILE *f = std::fopen(StatePath().c_str(), "wb");
    if (!f)
        return false;
    uint8_t bytes[kSaveBytes];
    Serialize(bytes);
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

int RandomizeIndeces(int *i0, int *i1, int *i2, TRanrotWGenerator &g)
{
    g.SetInterval(1, 3);
    int a = g.iRandom();
    if (a == 1) {
        *i0 = 0;
        g.SetInterval(2, 3);
        bool b = g.iRandom() == 2;
        *i1 = b ? 1 : 2;
        *i2 = b ? 2 : 1;
    } else if (a == 2) {
        *i0 = 1;
        g.SetInterval(1, 2);
        bool b = g.iRandom() == 1;
        *i1 = b ? 0 : 2;
        *i2 = b ? 2 : 0;
    } else {
        *i0 = 2;
        g.SetInterval(1, 2);
        bool b = g.iRandom() == 1;
        *i1 = b ? 0 : 1;
        *i2 = b ? 1 : 0;
    }
    return 0;
}

err::Code GetUniqueID(char *out, int length)
{
    if (!out || length < 32)
        return err::Failed;
    std::memset(out, 0, size_t(length));
    std::lock_guard<std::mutex> hold(stateLock);
    TRanrotWGenerator generator(Microseconds(), 0, 99);
    int i[3] = {0, 1, 2};
    RandomizeIndeces(&i[0], &i[1], &i[2], generator);
    double value[3] = {0, 0, 0};
    for (int k : i)
        value[k] = generator.Random();
    // Ten digits of each value after its "0.", in index order. A value
    // that would round up to 1 keeps ten nines, so the text stays 30
    // digits long.
    char text[40] = "";
    for (int k = 0; k < 3; ++k) {
        long long digits = std::llround(value[k] * 1e10);
        if (digits > 9999999999ll)
            digits = 9999999999ll;
        std::snprintf(text + k * 10, sizeof text - size_t(k) * 10, "%010lld", digits < 0 ? 0 : digits);
    }
    std::memcpy(out, text, 30);
    if (!generator.SaveState())
        std::printf("\n%s\n", "Random Number Generator Save State failed!");
    return err::NoError;
}
