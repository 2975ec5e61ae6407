/*
 * Loads a configuration image from disk and sends it byte by byte, through driver register calls,
 * to a Xilinx chip. ProgramXilinx stores the file name and options the later steps read,
 * GoConfigure turns the file into 16-bit words, and ProgramChip checks the length, resets or tests
 * the chip, sends the words and waits for DONE. All waiting goes through the clock given at
 * construction. A failed load or check ends the run, and its code is kept as the result.
 */
#include "audio/ConfigureXilinx.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "util/LittleEndian.h"

namespace {

constexpr unsigned long kReadRegister = 16;
constexpr unsigned long kWriteRegister = 17;
constexpr long long kResetWait = 66000;
constexpr long long kSettle = 100000;
constexpr long long kInitLimit = 1000000;
constexpr long long kDoneFirstWait = 33000;
constexpr long long kDonePoll = 16000;
constexpr long long kDoneLimit = 1000000;
// How often a settle looks at the chip's ready line.
constexpr long long kReadyPoll = 1000;

long long RealNow() { return RTXSystem::Time(); }
void RealSleep(long long us) { RTXTask::Sleepus(us); }

// Mirrors the bit order: bit i moves to bit 7 - i, so 0x13 becomes 0xC8.
unsigned char Reversed(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= uint8_t(0x80u >> i);
    return r;
}

}  // namespace

const char *ConfigureXilinx::imageFolder = "drivers";

ConfigureXilinx::ConfigureXilinx(int device) : ConfigureXilinx(device, Clock{}) {}

ConfigureXilinx::ConfigureXilinx(int device, Clock c) : device(device), clock(c)
{
    // Each missing clock function falls back to the real one on its own, so a caller may replace
    // just one.
    if (!clock.now)
        clock.now = RealNow;
    if (!clock.sleep)
        clock.sleep = RealSleep;
}

// The one-word block carries the register number in and the value out. A failed driver call reads
// as 0.
int ConfigureXilinx::InPort(unsigned int reg)
{
    uint32_t block[1] = {reg};
    if (RTXDriver::Control(device, kReadRegister, block, 1) != 0)
        return 0;
    return int(block[0] & 0xFF);
}

void ConfigureXilinx::OutPort(unsigned int reg, unsigned char value)
{
    uint32_t block[2] = {reg, value};
    RTXDriver::Control(device, kWriteRegister, block, 2);
}

err::Code ConfigureXilinx::ProgramXilinx(const char *file, const Options &o)
{
    fileName = file ? file : "";
    options = o;
    result = GoConfigure();
    return result;
}

err::Code ConfigureXilinx::GoConfigure()
{
    if (fileName.empty()) {
        Printf("XLNX: Configuration file not specified\n");
        return kNotConfigured;
    }
    char path[RTXSystem::kMaxPathLength];
    std::snprintf(path, sizeof path, "%s/%s", imageFolder, fileName.c_str());
    Printf("XLNX: Loading '%s' ...\n", path);
    unsigned char *raw = nullptr;
    unsigned long bytes = kMaxImageBytes;
    err::Code rc = err::ToCode(RTXSystem::LoadFile(path, &raw, &bytes));
    // Takes ownership before the status is looked at, so every return below releases the buffer.
    std::unique_ptr<unsigned char[]> data(raw);
    if (rc == 0)
        Printf("XLNX: Loaded '%s' (%d bytes)\n", path, int(bytes));
    else
        PrintError(rc, "XLNX Error");
    if (rc != 0 || !data || bytes == 0) {
        Printf("XLNX: Can't load %s\n", path);
        return rc != err::NoError ? rc : kNotConfigured;
    }
    Printf("XLNX: Downloading %s to Xilinx Chip ...\n", path);
    // An odd last byte is dropped: 7 bytes give 3 words.
    unsigned long count = bytes / 2;
    std::unique_ptr<unsigned short[]> words(new unsigned short[count ? count : 1]);
    for (unsigned long i = 0; i < count; ++i)
        words[i] = le::Get16(data.get() + 2 * i);
    return ProgramChip(words.get(), count);
}

// Tests the condition before the limit, so a line that is already up costs no sleep and one last
// test follows the final sleep. `polls` counts the sleeps: with exact sleeps, a limit of 1000000
// polled every 16000 gives up after 63.
template <class Ready>
bool ConfigureXilinx::WaitFor(Ready ready, long long limit, long long pollEvery, int *polls)
{
    long long start = clock.now();
    while (!ready()) {
        if (clock.now() - start >= limit)
            return false;
        if (polls)
            ++*polls;
        clock.sleep(pollEvery);
    }
    return true;
}

template <class Also>
void ConfigureXilinx::Settle(long long limit, Also also)
{
    // Without a ready mask there is no line to poll, so the full time is slept and `also` is not
    // consulted.
    if (!options.readyMask) {
        clock.sleep(limit);
        return;
    }
    // A chip still not ready at the bound goes on as after the full time;
    // the checks that follow judge it.
    (void)WaitFor([&] { return ReadReady() != 0 && also(); }, limit, kReadyPoll, nullptr);
}

void ConfigureXilinx::Settle(long long limit)
{
    Settle(limit, [] { return true; });
}

err::Code ConfigureXilinx::ProgramChip(unsigned short *words, unsigned long count)
{
    // Word 0 holds the number of words after it: a stream of 5 words must start with 4.
    if (!words || count == 0 || count != (unsigned long)words[0] + 1) {
        Printf("XLNX: Invalid Xilinx word stream\n");
        return kNotConfigured;
    }
    unsigned long n = words[0];
    // Writes the stream's length in bits, 24 bits wide, into word 2 and the high byte of word 3.
    // For n = 0x0FFF that is 0x10000 bits, giving 0x0100 and 0x00FF. Word 3 exists only from n = 3
    // on.
    if (options.fixLength && n >= 3) {
        unsigned long bits = (n + 1) * 16;
        words[2] = (unsigned short)((bits >> 8) & 0xFFFF);
        words[3] = (unsigned short)(((bits & 0xFF) << 8) | 0xFF);
    }
    if (options.pulsePROG) {
        if (ResetChip() != 0) {
            Printf("XLNX: Xilinx chip is NOT configured\n");
            return kNotConfigured;
        }
    } else if (!ReadInit()) {
        Printf("XLNX: !INIT is currently low: the chip was not properly reset\n");
        return kNotConfigured;
    }
    FillBytes();
    Printf("XLNX: Downloading %04lxH words ...\n", n);
    if (!WaitFor([&] { return ReadInit() != 0; }, kInitLimit, 1000, nullptr)) {
        Printf("XLNX: Timeout waiting for initial !INIT\n");
        return kNotConfigured;
    }
    Settle(kSettle);
    // Word 0 is not sent. The high byte goes first, so file bytes 12 34, read as 0x3412, leave as
    // 34 then 12.
    for (unsigned long i = 1; i <= n; ++i) {
        err::Code rc = DownloadByte((unsigned char)(words[i] >> 8));
        if (rc == 0)
            rc = DownloadByte((unsigned char)(words[i] & 0xFF));
        if (rc != 0) {
            Printf("XLNX: Error detected with %04lxH words remaining\n", n - i + 1);
            return rc;
        }
    }
    Printf("XLNX: Download complete.  Waiting for DONE\n");
    Settle(kDoneFirstWait, [&] { return ReadDone() != 0; });
    int polls = 0;
    if (!WaitFor([&] { return ReadDone() != 0; }, kDoneLimit, kDonePoll, &polls)) {
        Printf("XLNX: ABORTING the wait for DONE after %04xH CCLK toggles!\n", polls);
        return kNotConfigured;
    }
    Printf("XLNX: Xilinx Chip is now configured.\n");
    // These go straight to the port, since DownloadByte refuses to send once DONE is high.
    FillBytes();
    return err::NoError;
}

err::Code ConfigureXilinx::ResetChip()
{
    if (options.writeToResetPROG)
        OutPort(options.resetPROGPort, options.resetPROGBit);
    else
        InPort(options.resetPROGPort);
    clock.sleep(kResetWait);  // PROG- held low: no status read until it is released
    if (options.writeToSetPROG)
        OutPort(options.setPROGPort, options.setPROGBit);
    else
        InPort(options.setPROGPort);
    // The chip clears its memory and raises INIT-.
    Settle(kResetWait, [&] { return ReadInit() != 0; });
    // Settle does not report a timeout, so INIT is read again here.
    if (!ReadInit()) {
        Printf("XLNX ERROR: INIT- is still low after coming out of reset!\n");
        return kNotConfigured;
    }
    // A DONE still high would make the first DownloadByte fail as an early end of file.
    if (ReadDone()) {
        Printf("XLNX ERROR: DONE is high after RESET!\n");
        return kNotConfigured;
    }
    return err::NoError;
}

void ConfigureXilinx::FillBytes()
{
    for (int i = 0; i < 4; ++i) {
        OutPort(options.dataPort, 0xFF);
        Settle(kResetWait);
    }
}

// DONE is checked before the byte and INIT after it, so a rejected byte stops the download at
// once.
err::Code ConfigureXilinx::DownloadByte(unsigned char b)
{
    if (ReadDone()) {
        Printf("XLNX: DONE is high during download, must be an early end-of-file\n");
        return kNotConfigured;
    }
    if (options.reverseBits) {
        if (options.dump)
            Printf("[%02x]", b);
        b = Reversed(b);
    }
    if (options.dump)
        Printf("%02x ", b);
    OutPort(options.dataPort, b);
    if (ReadInit()) {
        if (options.byteDelay)
            clock.sleep(options.byteDelay);
        return err::NoError;
    }
    Printf("XLNX: !INIT is low during download, must be an error\n");
    return kNotConfigured;
}
