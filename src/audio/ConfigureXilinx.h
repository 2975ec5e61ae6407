// The serial configuration download of the sync card's FPGA: reset the chip
// through its PROG- line, wait for INIT-, send the image byte by byte through
// a data register while watching INIT- for errors, and wait for DONE. The
// ports, bit masks and PROG- handling are parameters; the sync card uses the
// form with PROG- ports ("schip.bin", status 319, data 288, PROG- 319).
//
// The image ("drivers/" + name, at most 65536 bytes) is little-endian 16-bit
// words: word 0 the count n of data words that follow; the file must hold
// exactly n + 1 words. Words 2 and 3 carry the length count (bits 8-23, then
// bits 0-7 in the high byte of word 3 with 0xFF below).
//
// One object lives for one download. Waits use an injectable clock so tests
// do not sleep through the chip's settle times.
#pragma once

#include <cstdint>
#include <string>

#include "rtx/ErrorCodes.h"

class ConfigureXilinx {
public:
    // Time in microseconds and a sleep, for the waits of a download.
    struct Clock {
        long long (*now)() = nullptr;
        void (*sleep)(long long microseconds) = nullptr;
    };

    explicit ConfigureXilinx(int device);
    ConfigureXilinx(int device, Clock clock);
    virtual ~ConfigureXilinx() = default;

    // A download that did not configure the chip (no image, a bad word
    // stream, INIT- or DONE wrong, a time-out); the sync card's start-up
    // reports this value as its own.
    static constexpr err::Code kNotConfigured = err::UnknownError;

    // How one download drives the chip. The defaults are the sync card's
    // wiring apart from the ports: bytes bit-reversed, the length count
    // fixed into the stream, INIT- on bit 0 and DONE on bit 1 of the status
    // port, no delay between bytes.
    struct Options {
        unsigned int statusPort = 0;  // INIT- and DONE are read here
        unsigned int dataPort = 0;    // image bytes are written here
        int byteDelay = 0;            // microseconds after each byte; 0 none
        bool reverseBits = true;      // send each byte least significant bit first
        bool dump = false;            // print every byte sent
        bool fixLength = true;        // rewrite the length count in words 2 and 3
        unsigned char initMask = 1;
        unsigned char doneMask = 2;
        // The chip's ready line on the status port. The chip needs time
        // after each step (PROG- released, a fill byte, INIT- up, the last
        // byte): with a ready line each of those waits ends once the chip
        // reads ready, its data-sheet time kept as the bound; 0 (no line)
        // waits every settle out in full. PROG- held low is always timed:
        // reading the status port would release it.
        unsigned char readyMask = 0;
        // Reset through PROG- before the download: pull it low at
        // resetPROGPort, release it at setPROGPort (each a write of the bit,
        // or a read when its write flag is off). Off: the chip must already
        // show INIT- high.
        bool pulsePROG = false;
        unsigned int resetPROGPort = 0;
        unsigned char resetPROGBit = 0;
        bool writeToResetPROG = true;
        unsigned int setPROGPort = 0;
        unsigned char setPROGBit = 0;
        bool writeToSetPROG = false;
    };

    // Loads "imageFolder/file" and downloads it: err::NoError,
    // kNotConfigured, or the image load's failure.
    err::Code ProgramXilinx(const char *file, const Options &opts);

    // The download of a word stream (word 0 the count); err::NoError or
    // kNotConfigured.
    err::Code ProgramChip(unsigned short *words, unsigned long count);
    // The result of the last ProgramXilinx.
    err::Code Result() const { return result; }

    static constexpr unsigned long kMaxImageBytes = 65536;
    // The folder of the images ("drivers" beside the program, or a
    // recorder path).
    static const char *imageFolder;

private:
    err::Code GoConfigure();
    err::Code ResetChip();
    void FillBytes();
    err::Code DownloadByte(unsigned char b);
    int InPort(unsigned int reg);
    void OutPort(unsigned int reg, unsigned char value);
    int ReadInit() { return InPort(options.statusPort) & options.initMask; }
    int ReadDone() { return InPort(options.statusPort) & options.doneMask; }
    int ReadReady() { return InPort(options.statusPort) & options.readyMask; }
    // One settle of the chip: until it reads ready (and `also` holds), at
    // most `limit` microseconds; without a ready line the whole `limit`.
    template <class Also>
    void Settle(long long limit, Also also);
    void Settle(long long limit);
    // Waits until `ready` holds or the limit passes; false on time-out.
    template <class Ready>
    bool WaitFor(Ready ready, long long limit, long long pollEvery, int *polls);

    Options options;
    err::Code result = err::NoError;
    std::string fileName;
    int device;
    Clock clock;
};
