/*
 * Turns block counts and a time estimate into two short status lines and passes the archiver's
 * abort back to the transfer. ShowProgress formats through Status and Status2, which both end in
 * SetLine; their overloads without arguments hand readers a copy made under the same lineLock.
 * ShowProgress and Report finish by asking the owner, so an abort takes effect at the next call of
 * either, and without an owner neither cancels.
 */
#include "archiver/TapeReporter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "archiver/Archiver.h"
#include "filelib/DirEntry.h"
#include "rtx/RTXDebug.h"

bool TapeReporter::Aborting() const { return owner && owner->IsAborting(); }

// The percentage goes to the remote in 64-bit-safe arithmetic: current
// blocks x 100 in 32 bits overflows above about 43 million blocks.
err::Code TapeReporter::ShowProgress(long long microsecondsLeft)
{
    const long long seconds = microsecondsLeft > 0 ? microsecondsLeft / 1000000 : 0;
    long long minutes = seconds / 60;
    if (minutes > kMaxMinutes)
        minutes = kMaxMinutes;
    if (owner && owner->WasStartedByDQT()) {
        const unsigned total = unsigned(TotalBlocks());
        Archiver::SendProgress(total ? Percent(unsigned(CurrentBlock()), total) : 0);
    }
    // blocksLeft is unsigned: without this test a current block past the total would wrap to a
    // huge remainder.
    blocksLeft = TotalBlocks() > CurrentBlock() ? TotalBlocks() - CurrentBlock() : 0;
    Status("FILES%6d MB", int(blocksLeft / kBlocksPerMB));
    // 605 seconds shows as 010 MIN, 125 as 2:05 MIN and 45 as 45 SEC.
    if (seconds >= 600)
        Status2("FILES  %03d MIN", int(minutes));
    else if (seconds < 60)
        Status2("FILES   %02d SEC", int(seconds));
    else
        Status2("FILES %1d:%02d MIN", int(minutes), int(seconds % 60));
    return Aborting() ? err::UserCancelled : err::NoError;
}

err::Code TapeReporter::Report(const DirEntry *entry, int code)
{
    // Other codes log nothing but still get the abort answer.
    const char *what = code == kBackupFile    ? "BACKUP"
                       : code == kRestoreFile ? "RESTORE"
                       : code == kCopyFile    ? "COPY"
                                              : nullptr;
    if (what && entry)
        RTXDebug::Printf("%s %s [%08lxH]\n", what, entry->GetFilename().c_str(), (unsigned long)entry->Size());
    return Aborting() ? err::UserCancelled : err::NoError;
}

// Formats into one of the two lines, written whole under the line lock.
void TapeReporter::SetLine(char *line, const char *format, va_list args)
{
    // Formatted before the lock is taken, so readers wait only for the short copy; text past 19
    // characters is cut.
    char text[kLineSize];
    std::vsnprintf(text, sizeof text, format, args);
    CheckedLock<> hold(lineLock);
    std::snprintf(line, kLineSize, "%s", text);
}

void TapeReporter::Status(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    SetLine(line1, format, args);
    va_end(args);
}

void TapeReporter::Status2(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    SetLine(line2, format, args);
    va_end(args);
}

TapeReporter::Line TapeReporter::Status() const
{
    Line copy;
    CheckedLock<> hold(lineLock);
    std::snprintf(copy.text, sizeof copy.text, "%s", line1);
    return copy;
}

TapeReporter::Line TapeReporter::Status2() const
{
    Line copy;
    CheckedLock<> hold(lineLock);
    std::snprintf(copy.text, sizeof copy.text, "%s", line2);
    return copy;
}
