#include "remote/LED.h"

#include <cstring>
#include <mutex>

#include "remote/Display.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "settings/Options.h"

namespace {

// A run of the light tables: lights first..last show key codes key,
// key + 1, ... one by one.
struct Run {
    int first, last;
    unsigned key;
};

// Front panel: tracks 1 to 24; its own transport keys and the general ones
// share lights 21 to 25; MENU/PREV shares 28 with MENU/ESC, SYNC 34 with
// EXT SYNC; 45, 46 and 48 are AUTO PUNCH, CYCLE and AUTO PLAY, shown in the
// place of the fifth byte while shifted.
constexpr Run kFPRuns[] = {{0, 6, 1},    {35, 35, 8},  {7, 13, 9},   {36, 36, 16}, {14, 20, 17},
                           {37, 37, 24}, {21, 22, 59}, {23, 23, 55}, {24, 24, 58}, {25, 25, 57},
                           {21, 22, 53}, {23, 23, 49}, {24, 24, 52}, {25, 25, 51}, {28, 28, 97},
                           {28, 34, 61}, {34, 34, 98}, {39, 39, 68}, {45, 46, 69}, {48, 48, 72}};
// Remote unit, first model.
constexpr Run kQuelRuns[] = {{0, 6, 1},     {7, 13, 9},    {14, 20, 17},  {21, 22, 53},  {23, 23, 49},  {24, 24, 52},
                             {25, 25, 51},  {26, 27, 150}, {28, 28, 82},  {29, 29, 84},  {30, 30, 65},  {31, 31, 68},
                             {32, 32, 98},  {33, 33, 103}, {34, 34, 94},  {35, 35, 90},  {36, 36, 72},  {37, 38, 69},
                             {39, 39, 85},  {42, 42, 8},   {43, 43, 16},  {44, 44, 24},  {53, 53, 154}, {52, 52, 155},
                             {51, 51, 156}, {50, 50, 157}, {49, 49, 158}, {55, 55, 159}, {54, 54, 160}, {61, 61, 162},
                             {60, 60, 163}, {59, 59, 164}, {57, 57, 165}, {56, 56, 166}, {62, 62, 167}, {58, 58, 168}};
// Remote unit, second model.
constexpr Run kQuelIIRuns[] = {
    {0, 6, 1},       {7, 13, 9},      {14, 20, 17},    {49, 50, 53},    {51, 51, 49},    {52, 52, 52},
    {53, 53, 51},    {65, 65, 151},   {66, 66, 88},    {54, 54, 82},    {55, 55, 84},    {56, 56, 65},
    {57, 57, 68},    {58, 58, 98},    {59, 59, 103},   {60, 60, 94},    {61, 61, 72},    {62, 63, 69},
    {64, 64, 85},    {42, 42, 8},     {43, 43, 16},    {44, 44, 24},    {109, 109, 154}, {108, 108, 155},
    {107, 107, 156}, {106, 106, 157}, {105, 105, 158}, {111, 111, 159}, {110, 110, 160}, {117, 117, 162},
    {116, 116, 163}, {115, 115, 164}, {113, 113, 165}, {112, 112, 166}, {118, 118, 167}, {114, 114, 168},
    {21, 27, 25},    {45, 45, 32},    {28, 34, 33},    {46, 46, 40},    {35, 41, 41},    {47, 47, 48},
    {70, 76, 395},   {101, 101, 402}, {77, 77, 93},    {78, 78, 411},   {79, 79, 488},   {80, 80, 490},
    {81, 81, 394},   {82, 83, 431},   {102, 102, 433}, {84, 84, 91},    {85, 87, 413},   {88, 88, 417},
    {89, 89, 416},   {90, 90, 418},   {103, 103, 522}, {91, 96, 420},   {97, 97, 427},   {104, 104, 548}};
// Meter bridge: SOLO, INPUT, ARM and EDIT of tracks 1 to 24.
constexpr Run kMBRuns[] = {{0, 23, 236}, {28, 51, 188}, {56, 79, 284}, {84, 107, 332}};
// Second front panel: tracks 25 to 48.
constexpr Run kFP48Runs[] = {{0, 6, 25}, {35, 35, 32}, {7, 13, 33}, {36, 36, 40}, {14, 20, 41}, {37, 37, 48}};
// Second meter bridge: SOLO, INPUT, ARM and EDIT of tracks 25 to 48.
constexpr Run kMB48Runs[] = {{0, 23, 260}, {28, 51, 212}, {56, 79, 308}, {84, 107, 356}};

// Segment patterns of the digits 0 to 9: bit k drives segment key first + k.
constexpr uint8_t kDigitMask[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

constexpr unsigned kCodes = LED::kKeyCodes;
// More than any device's lights (the remote unit's 17 bytes of 7).
constexpr int kLightsPerDevice = 128;

struct Maps {
    int light[LED::kDevices][kCodes];
    int commonBit[kCodes];
    unsigned bitKey[kCodes];
    // A key whose light some device also shows for another key (the
    // device shows the key switched last), or whose remote-unit light the
    // custom map's PLAY/STOP overlay moves: its write always reaches the
    // buffers, so the key written last still wins.
    bool shared[kCodes];
    int commonCount = 0;

    Maps()
    {
        for (auto &device : light)
            for (int &l : device)
                l = -1;
        for (unsigned k = 0; k < kCodes; ++k) {
            commonBit[k] = 0;
            bitKey[k] = 0;
            shared[k] = false;
        }
        // Common bits are numbered by first appearance from 1; bit 0 stands
        // for key code 0. Both remote-unit tables come first so that the
        // numbering does not depend on the model attached.
        Walk(kQuelRuns, -1);
        Walk(kQuelIIRuns, -1);
        Walk(kFPRuns, LED::FrontPanel);
        Walk(kQuelRuns, LED::RemoteUnitI);
        Walk(kQuelIIRuns, LED::RemoteUnitII);
        Walk(kMBRuns, LED::MeterBridge);
        Walk(kFP48Runs, LED::FrontPanel2);
        Walk(kMB48Runs, LED::MeterBridge2);
        commonCount += 1;
        for (const auto &device : light) {
            int keys[kLightsPerDevice] = {};
            for (int l : device)
                if (l >= 0 && l < kLightsPerDevice)
                    ++keys[l];
            for (unsigned k = 0; k < kCodes; ++k)
                if (device[k] >= kLightsPerDevice || (device[k] >= 0 && keys[device[k]] > 1))
                    shared[k] = true;
        }
        for (unsigned key : {49u, 51u, 52u})
            shared[key] = true;
    }

    template <size_t N>
    void Walk(const Run (&runs)[N], int device)
    {
        for (const Run &r : runs)
            for (int l = r.first; l <= r.last; ++l) {
                const unsigned key = r.key + unsigned(l - r.first);
                if (key >= kCodes)
                    continue;
                if (commonBit[key] == 0) {
                    commonBit[key] = ++commonCount;
                    bitKey[commonCount] = key;
                }
                if (device >= 0)
                    light[device][key] = l;  // a later record wins
            }
    }
};

const Maps &TheMaps()
{
    static const Maps maps;
    return maps;
}

std::atomic<bool> gReady{false};
// The custom key map's PLAY/STOP light swap on the second model.
std::atomic<bool> gPlayStopSwap{false};

}  // namespace

void LED::Init()
{
    (void)TheMaps();
    gReady = true;
}
void LED::Quit() { gReady = false; }
bool LED::Ready() { return gReady; }

int LED::LightOf(Device device, unsigned code)
{
    return device >= 0 && device < kDevices && code < kCodes ? TheMaps().light[device][code] : -1;
}

int LED::CommonBitOf(unsigned code) { return code < kCodes ? TheMaps().commonBit[code] : 0; }

unsigned LED::KeyOfCommonBit(int bit) { return bit >= 0 && bit < CommonBitCount() ? TheMaps().bitKey[bit] : 0; }

int LED::CommonBitCount() { return TheMaps().commonCount; }

LED::LED(bool fixedII) : fixedModelII(fixedII)
{
    CheckedLock g(mutex);
    std::memset(fp, 0x7F, sizeof fp);
    std::memset(quel, 0x7F, sizeof quel);
    std::memset(mb, 0x7F, sizeof mb);
    std::memset(fp48, 0x7F, sizeof fp48);
    std::memset(mb48, 0x7F, sizeof mb48);
    quelSize = fixedModelII || MORVA_veroZadirFlag ? kQuelIISize : kQuelISize;
}

void LED::SetBit(uint8_t *bytes, int size, int light, int on)
{
    if (light < 0 || light / 7 >= size)
        return;
    const uint8_t bit = uint8_t(1u << (light % 7));
    if (on)
        bytes[light / 7] &= uint8_t(~bit);
    else
        bytes[light / 7] |= bit;
}

int LED::GetBit(const uint8_t *bytes, int size, int light)
{
    if (light < 0 || light / 7 >= size)
        return 0;
    return (bytes[light / 7] >> (light % 7)) & 1 ? 0 : 1;
}

int LED::QuelLightOf(unsigned code) const
{
    if (quelSize == kQuelISize)
        return LightOf(RemoteUnitI, code);
    if (gPlayStopSwap.load(std::memory_order_acquire)) {
        if (code == 49)
            return 52;
        if (code == 52)
            return 51;
    }
    return LightOf(RemoteUnitII, code);
}

void LED::SetLocked(unsigned code, int on)
{
    if (code >= kCodes)
        return;
    const uint8_t state = on ? 1 : 0;
    // The animator rewrites every light about 19 times a second, nearly
    // all of them as they are: a key whose buffers already show its state
    // is left alone.
    if (inBuffers[code] && keyState[code] == state)
        return;
    keyState[code] = state;
    inBuffers[code] = TheMaps().shared[code] ? 0 : 1;
    SetBit(fp, kFPSize, LightOf(FrontPanel, code), on);
    SetBit(quel, quelSize, QuelLightOf(code), on);
    SetBit(mb, kMBSize, LightOf(MeterBridge, code), on);
    SetBit(fp48, kFPSize, LightOf(FrontPanel2, code), on);
    SetBit(mb48, kMBSize, LightOf(MeterBridge2, code), on);
}

int LED::GetLocked(unsigned code) const { return code < kCodes ? keyState[code] : 0; }

void LED::ButtonLight(unsigned code, int on)
{
    if (code >= kCodes)
        return;
    {
        CheckedLock g(mutex);
        SetLocked(code, on);
    }
    writes.fetch_add(1, std::memory_order_relaxed);
}

void LED::ButtonLights(unsigned first, const uint8_t *on, int count)
{
    if (!on || count <= 0)
        return;
    long done = 0;
    {
        CheckedLock g(mutex);
        for (int i = 0; i < count; ++i) {
            const unsigned code = first + unsigned(i);
            if (code >= kCodes)
                break;
            SetLocked(code, on[i]);
            ++done;
        }
    }
    writes.fetch_add(done, std::memory_order_relaxed);
}

int LED::ButtonLight(unsigned code) const
{
    if (code >= kCodes)
        return 0;
    CheckedLock g(mutex);
    return GetLocked(code);
}

LED::Buffer LED::BufferOf(Bank bank)
{
    switch (bank) {
    case kFPBank: return {fp, kFPSize};
    case kQuelBank: return {quel, quelSize};
    case kMBBank: return {mb, kMBSize};
    case kFP48Bank: return {fp48, kFPSize};
    case kMB48Bank: return {mb48, kMBSize};
    }
    return {nullptr, 0};
}

void LED::Light(Bank bank, int light, int on)
{
    CheckedLock g(mutex);
    const Buffer b = BufferOf(bank);
    SetBit(b.bytes, b.size, light, on);
    // A light set by number may be one a key shows: every key's next write
    // reaches the buffers again.
    std::memset(inBuffers, 0, sizeof inBuffers);
}

int LED::Light(Bank bank, int light) const
{
    CheckedLock g(mutex);
    // The buffer is only read here.
    const Buffer b = const_cast<LED *>(this)->BufferOf(bank);
    return GetBit(b.bytes, b.size, light);
}

void LED::DigitLight(unsigned char value, unsigned firstKey)
{
    const uint8_t mask = kDigitMask[value % 10];
    CheckedLock g(mutex);
    for (unsigned k = 0; k < 7; ++k)
        SetLocked(firstKey + k, (mask >> k) & 1);
}

void LED::DigitLightOff(unsigned firstKey)
{
    CheckedLock g(mutex);
    for (unsigned k = 0; k < 7; ++k)
        SetLocked(firstKey + k, 0);
}

void LED::DigitLight(int number)
{
    digit.store(number >= 0 && number <= 99 ? number : kDigitBlank, std::memory_order_relaxed);
    if (number < 0) {
        DigitLightOff(kLeftDigitKey);
        DigitLightOff(kRightDigitKey);
        return;
    }
    DigitLight((unsigned char)((number / 10) % 10), kLeftDigitKey);
    DigitLight((unsigned char)(number % 10), kRightDigitKey);
}

void LED::ScrollDigitLight(int value, int mode)
{
    scrollValue.store(value, std::memory_order_relaxed);
    scrollMode.store(mode, std::memory_order_relaxed);
    const int n = value < 0 ? -value : value;
    switch (mode) {
    case 0:
        DigitLightOff(kLeftDigitKey);
        DigitLightOff(kRightDigitKey);
        break;
    case 1:
        DigitLightOff(kLeftDigitKey);
        DigitLight((unsigned char)(n % 10), kRightDigitKey);
        break;
    case 2:
        DigitLight((unsigned char)((n / 10) % 10), kLeftDigitKey);
        DigitLight((unsigned char)(n % 10), kRightDigitKey);
        break;
    case 3:
        DigitLight((unsigned char)(n % 10), kLeftDigitKey);
        DigitLightOff(kRightDigitKey);
        break;
    default: break;
    }
}

std::vector<unsigned> LED::LitKeys() const
{
    std::vector<unsigned> lit;
    CheckedLock g(mutex);
    for (unsigned code = 0; code < kCodes; ++code)
        if (GetLocked(code))
            lit.push_back(code);
    return lit;
}

void LED::Reset()
{
    CheckedLock g(mutex);
    uint8_t saved[kCodes];
    for (unsigned code = 0; code < kCodes; ++code)
        saved[code] = uint8_t(GetLocked(code));
    std::memset(fp, 0x7F, sizeof fp);
    std::memset(quel, 0x7F, sizeof quel);
    std::memset(mb, 0x7F, sizeof mb);
    std::memset(fp48, 0x7F, sizeof fp48);
    std::memset(mb48, 0x7F, sizeof mb48);
    quelSize = fixedModelII || MORVA_veroZadirFlag ? kQuelIISize : kQuelISize;
    std::memset(inBuffers, 0, sizeof inBuffers);
    for (unsigned code = 0; code < kCodes; ++code)
        SetLocked(code, saved[code]);
}

int LED::SendPanel(RemoteBusTransmitter *tx, unsigned char system, const uint8_t *bytes)
{
    if (int r = tx->SendByte(system))
        return r;
    if (int r = tx->SendData(bytes, 4))
        return r;
    // Shifted, the fifth byte shows the shifted layout held in byte 6, and
    // the sixth byte's light 39 comes from byte 7.
    const bool shifted = ShiftFlag() != 0;
    const uint8_t fifth = shifted ? bytes[6] : bytes[4];
    const uint8_t sixth = shifted ? uint8_t((bytes[5] & ~0x10) | (bytes[7] & 0x10)) : bytes[5];
    if (int r = tx->SendByte(fifth & 0x7F))
        return r;
    return tx->SendByte(sixth & 0x7F);
}

int LED::Send(RemoteBusTransmitter *tx)
{
    if (!tx)
        return 0;
    CheckedLock g(mutex);
    if (int r = SendPanel(tx, 0xC1, fp))
        return r;
    if (tx->IsDeviceConnected(0x90)) {
        if (int r = tx->SendByte(0x91))
            return r;
        if (int r = tx->SendData(quel, unsigned(quelSize)))
            return r;
        if (Display *display = theDisplay)
            if (int r = display->SendClapper(tx))
                return r;
    }
    if (int r = tx->SendByte(0xC5))
        return r;
    if (int r = tx->SendData(mb, kMBSize))
        return r;
    if (int r = SendPanel(tx, 0xA1, fp48))
        return r;
    if (int r = tx->SendByte(0xA5))
        return r;
    return tx->SendData(mb48, kMBSize);
}

void LED::CopyTo(void *data) const
{
    auto *out = static_cast<uint8_t *>(data);
    const int size = DataSize();
    std::memset(out, 0, size_t(size));
    CheckedLock g(mutex);
    for (int bit = 1; bit < CommonBitCount(); ++bit)
        if (GetLocked(KeyOfCommonBit(bit)))
            out[bit / 8] |= uint8_t(1u << (bit % 8));
}

void LED::CopyFrom(const void *data)
{
    const auto *in = static_cast<const uint8_t *>(data);
    {
        CheckedLock g(mutex);
        for (int bit = 1; bit < CommonBitCount(); ++bit)
            if (unsigned key = KeyOfCommonBit(bit))
                SetLocked(key, (in[bit / 8] >> (bit % 8)) & 1);
    }
    writes.fetch_add(1, std::memory_order_relaxed);
}

std::vector<uint8_t> LED::QuelData() const
{
    CheckedLock g(mutex);
    return std::vector<uint8_t>(quel, quel + quelSize);
}

int LED::QuelSize() const
{
    CheckedLock g(mutex);
    return quelSize;
}

bool DISPLAY_PlayStopSwapped() { return gPlayStopSwap.load(std::memory_order_acquire); }

void DISPLAY_CustomLEDmap(int map)
{
    const bool swap = map == 1 || map == 3;
    Display *display = theDisplay;
    LED *led = display ? display->Led() : nullptr;
    // The lights keep what they show: read before the swap, written after.
    const int play = led ? led->ButtonLight(49) : 0;
    const int stop = led ? led->ButtonLight(52) : 0;
    if (gPlayStopSwap.exchange(swap, std::memory_order_acq_rel) == swap || !led)
        return;
    led->QuelLight(51, 0);
    led->QuelLight(52, 0);
    led->ButtonLight(49, play);
    led->ButtonLight(52, stop);
}
