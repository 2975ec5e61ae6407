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

    // The four forms; each returns the download's result: err::NoError,
    // kNotConfigured, or the image load's failure.
    err::Code ProgramXilinx(const char *file, unsigned int readPort, unsigned int writePort, int delay, int reverse,
                            int dump, int fixLength, unsigned char initMask, unsigned char doneMask,
                            unsigned int resetPROGPort, unsigned char resetPROGBit, int writeToResetPROG,
                            unsigned int setPROGPort, unsigned char setPROGBit, int writeToSetPROG);
    err::Code ProgramXilinx(const char *file, unsigned int readPort, unsigned int writePort, int delay, int reverse,
                            int dump, int fixLength, unsigned char initMask, unsigned char doneMask);
    err::Code ProgramXilinx(const char *file, unsigned int readPort, unsigned int writePort, unsigned int resetPROGPort,
                            unsigned int setPROGPort);
    err::Code ProgramXilinx(const char *file, unsigned int readPort, unsigned int writePort);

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
    int ReadInit() { return InPort(readPort) & initMask; }
    int ReadDone() { return InPort(readPort) & doneMask; }
    // Waits until `ready` holds or the limit passes; false on time-out.
    template <class Ready>
    bool WaitFor(Ready ready, long long limit, long long pollEvery, int *polls);

    int delay = 0;
    int reverse = 0;
    int dump = 0;
    int fixLength = 0;
    int resetControl = 0;
    int writeToResetPROG = 0, writeToSetPROG = 0;
    unsigned int readPort = 0, writePort = 0, resetPROGPort = 0, setPROGPort = 0;
    unsigned char initMask = 1, doneMask = 2, resetPROGBit = 0, setPROGBit = 0;
    err::Code result = err::NoError;
    std::string fileName;
    int device;
    Clock clock;
};
