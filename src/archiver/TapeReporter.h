// The progress reporter the archiver passes to every block transfer of its
// jobs. It keeps two status lines, the megabytes left ("FILES%6d MB") and
// the time left, which the tape dialog and the network remote show; sends
// the percentage done to the network remote when the remote started the
// job; logs the files it is told about; and stops the transfer (answers
// err::UserCancelled) while the archiver aborts.
//
// Written on the archiver task; the two lines are read from other threads
// as whole copies under a lock of their own.
#pragma once

#include <cstdarg>

#include "rtx/ThreadSafety.h"
#include "volume/ProgressReporter.h"

class Archiver;

class TapeReporter : public ProgressReporter {
public:
    static constexpr int kLineSize = 20;
    static constexpr unsigned long kBlocksPerMB = 2048;  // 512-byte blocks
    static constexpr long kMaxMinutes = 999;

    // The archiver whose abort and remote start it follows (null: none).
    explicit TapeReporter(Archiver *owner = nullptr) : owner(owner) {}
    ~TapeReporter() override = default;

    err::Code Report(unsigned long blocks, long long microseconds) override
    {
        return ProgressReporter::Report(blocks, microseconds);
    }
    err::Code Report(const char *name, unsigned long size, int code) override
    {
        return ProgressReporter::Report(name, size, code);
    }
    // Logs "%s %s [%08lxH]" for the codes kBackupFile, kRestoreFile and
    // kCopyFile; err::UserCancelled while the archiver aborts.
    static constexpr int kBackupFile = -6;
    static constexpr int kRestoreFile = -4;
    static constexpr int kCopyFile = -2;
    err::Code Report(const DirEntry *entry, int code) override;
    err::Code ShowProgress(long long microsecondsLeft) override;

    void Status(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void Status2(const char *format, ...) __attribute__((format(printf, 2, 3)));
    struct Line {
        char text[kLineSize] = {};
        const char *c_str() const { return text; }
    };
    Line Status() const;
    Line Status2() const;
    unsigned long BlocksLeft() const { return blocksLeft; }

private:
    bool Aborting() const;
    void SetLine(char *line, const char *format, va_list args) __attribute__((format(printf, 3, 0)));
    Archiver *owner;
    mutable CheckedMutex lineLock;
    char line1[kLineSize] GUARDED_BY(lineLock) = {};
    char line2[kLineSize] GUARDED_BY(lineLock) = {};
    unsigned long blocksLeft = 0;
};
