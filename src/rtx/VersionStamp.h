// Version stamps: a version written as a FAT time word whose seconds field
// is 31 (62 seconds, which no real time has). The hour field holds the major
// version (0-31), the minute field the minor version: an even minor m as
// m / 2, an odd minor up to 17 as m / 2 + 50, an odd minor above 17 as m / 2
// (the even minor below it).
#pragma once

class VersionStamp {
public:
    // The stamp word of a version, cut to 16 bits.
    static unsigned short VerToTime(unsigned major, unsigned minor);
    // Decodes a stamp word: 1 with the version, or 0 with both set to 255
    // when the word is no stamp.
    static int TimeToVer(unsigned short word, unsigned *major, unsigned *minor);
    // The running application's version (null path): 1 with major, minor,
    // build and release kind when the program carries a version; else 0
    // with every output 0. A path gives 0 and zeros.
    static int GetVersion(const char *path, unsigned *major, unsigned *minor, unsigned *build, unsigned *type);

    // Reads the program's own version record: 1 with the version and the
    // program file's modification time, else 0 (the time may still be set).
    using ProgramVersionReader = int (*)(long *modified, unsigned *major, unsigned *minor, unsigned *build,
                                         unsigned *type);
    // The shell installs the reader of the version record it carries; until
    // then only the program file's time is read.
    static void ProgramVersion(ProgramVersionReader reader);
};
