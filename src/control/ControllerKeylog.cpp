// The controller's key-log file operations: a new log, the time stamp of
// logging switched on, the append of the key-log task's buffer, and the
// print of the file. Each runs on the calling task (the heartbeat, the
// option line, a dialog) inside a blinking long-operation block; one lock
// lets only one of them touch the file and the buffer's append at a time.
#include <memory>
#include <string>

#include "control/Controller.h"
#include "control/KeylogManager.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileStream.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/ThreadSafety.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace {

// Each operation finds the operating system volume through the engine, builds the log's path on
// it, and opens a stream that carries the software version. The key-log manager supplies the
// content, writing its stamp or buffer to a stream that is already open and positioned at the end.
// The helpers here do not take the lock themselves; the Controller methods hold it around them.
// When several steps fail, the earliest error is the one returned.
CheckedMutex keylogFileLock;

// Null when there is no engine, so the callers test the volume before they build a path from it.
FileVolume *KeylogVolume() { return theRI8 ? theRI8->OpSysVolume() : nullptr; }

std::string KeylogPath(FileVolume *volume) { return statefiles::AppFolder(volume) + KeylogManager::kFileName; }

// The file's stream code: the software version, major x 100 + minor.
unsigned long KeylogVersion() { return MORVA_majorVer * 100UL + MORVA_minorVer; }

// The caller owns the stream, which is destroyed on every way out. The result can be null and has
// to be tested before Open.
std::unique_ptr<FileStream> KeylogStream(FileVolume *volume, const std::string &path, int mode)
{
    return std::unique_ptr<FileStream>(statefiles::NewStream(1, volume, path.c_str(), KeylogVersion(), mode));
}

// Called with the file lock held, when the volume or manager is absent or the log cannot be opened
// for appending.
void SwitchLoggingOff()
{
    if (theKeylogManager)
        theKeylogManager->Active(false);  // without appending: the file is what failed
}

// A new file holding only the version record.
err::Code NewKeylogFile(FileVolume *volume, const std::string &path)
{
    // Only a missing file is created; an existing one goes straight to the open for writing.
    if (!volume->IsFile(path.c_str(), 0)) {
        if (err::Code status = volume->CreateFile(path.c_str(), 0)) {
            RTXDebug::Printf("Controller::NewKeylog:Create file failed! %s\n", ErrorText(status));
            return status;
        }
    }
    std::unique_ptr<FileStream> s = KeylogStream(volume, path, FileStream::kWrite);
    if (!s) {
        RTXDebug::Printf("Controller::NewKeylog:NULL FILE!");
        return err::FileNotFound;
    }
    if (err::Code status = s->Open()) {
        RTXDebug::Printf("Controller::NewKeylog:Open file failed! %s\n", ErrorText(status));
        return status;
    }
    // Nothing is written between Open and Close, since the version record comes from the stream
    // itself. The result of Close therefore decides whether the new file counts as made.
    err::Code status = s->Close();
    if (status != err::NoError)
        RTXDebug::Printf("Controller::NewKeylog:Close file failed! %s\n", ErrorText(status));
    return status;
}

// Opens the file to append to it (version record read, stream at its end).
err::Code OpenForAppend(FileStream *s)
{
    // A failed seek leaves the stream open, so the callers close it even when this returns an
    // error.
    err::Code status = s->Open();
    if (status == err::NoError)
        status = s->SeekToEnd();
    return status;
}

}  // namespace

// Takes the lock and then leaves the work to NewKeylogFile. TimeStampKeylog and AppendKeylog
// already hold the lock, so they call that helper instead of this method.
err::Code Controller::NewKeylog()
{
    CheckedLock g(keylogFileLock);
    FileVolume *volume = KeylogVolume();
    if (!volume)
        return err::NoVolume;
    return NewKeylogFile(volume, KeylogPath(volume));
}

err::Code Controller::TimeStampKeylog()
{
    CheckedLock g(keylogFileLock);
    BlinkOpBlock blink(nullptr, nullptr);
    FileVolume *volume = KeylogVolume();
    if (!volume || !theKeylogManager) {
        // Either pointer may be the null one here; SwitchLoggingOff tests the manager again
        // itself.
        SwitchLoggingOff();
        return err::NoVolume;
    }
    const std::string path = KeylogPath(volume);
    // A missing log is made first, while an existing one keeps its entries and gets the stamp at
    // its end. If the new file cannot be made, logging stays switched on.
    if (!volume->IsFile(path.c_str(), 0))
        if (err::Code status = NewKeylogFile(volume, path))
            return status;
    std::unique_ptr<FileStream> s = KeylogStream(volume, path, FileStream::kUpdate);
    if (!s) {
        RTXDebug::Printf("Controller::TimeStampKeylog:NULL FILE!");
        return err::FileNotFound;
    }
    err::Code status = OpenForAppend(s.get());
    if (status != err::NoError) {
        RTXDebug::Printf("Controller::TimeStampKeylog:Couldn't open file! %s\n", ErrorText(status));
        // Only a failed open or seek switches logging off; an error while writing the stamp is
        // just logged and returned.
        SwitchLoggingOff();
    } else if ((status = theKeylogManager->TimeStampKeylog(s.get())) != err::NoError) {
        RTXDebug::Printf("Controller::TimeStampKeylog:Error time stamping keylog! %s\n", ErrorText(status));
    }
    // The close runs after a failed open too, and its result counts only if nothing failed before
    // it.
    const err::Code closed = s->Close();
    if (status == err::NoError)
        status = closed;
    if (status != err::NoError)
        RTXDebug::Printf("Controller::TimeStampKeylog:Could not time stamp keylog! %s\n", ErrorText(status));
    return status;
}

err::Code Controller::AppendKeylog()
{
    CheckedLock g(keylogFileLock);
    BlinkOpBlock blink(nullptr, nullptr);
    FileVolume *volume = KeylogVolume();
    KeylogManager *keys = theKeylogManager;
    if (!volume || !keys) {
        RTXDebug::Printf("Controller::AppendKeylog:Couldn't open file! %s\n", ErrorText(err::NoVolume));
        SwitchLoggingOff();
        return err::NoVolume;
    }
    const std::string path = KeylogPath(volume);
    RTXDebug::Printf("Appending %c:%s ...\n", volume->DriveLetter(), path.c_str());
    std::unique_ptr<FileStream> s = KeylogStream(volume, path, FileStream::kUpdate);
    if (!s) {
        RTXDebug::Printf("Controller::AppendKeylog:NULL FILE!");
        return err::FileNotFound;
    }
    err::Code status = OpenForAppend(s.get());
    // If the open or seek fails, the log is replaced by a new one holding just the version record,
    // so the earlier entries are given up. The same stream is then opened once more, and a second
    // failure switches logging off.
    if (status != err::NoError && NewKeylogFile(volume, path) == err::NoError)
        status = OpenForAppend(s.get());
    if (status != err::NoError) {
        RTXDebug::Printf("Controller::AppendKeylog:Couldn't open file! %s\n", ErrorText(status));
        SwitchLoggingOff();
    } else if ((status = keys->AppendBuffer(s.get())) != err::NoError) {
        RTXDebug::Printf("Controller::AppendKeylog:Error appending buffer! %s\n", ErrorText(status));
    }
    const err::Code closed = s->Close();
    // The manager is told the result of the close, not the overall status; it already knows the
    // outcome of AppendBuffer. This call also comes when the open failed and AppendBuffer never
    // ran, but not after the two early returns above.
    keys->FinishAppend(closed);
    if (closed != err::NoError)
        RTXDebug::Printf("Controller::AppendKeylog::Couldn't close file! %s\n", ErrorText(closed));
    if (status == err::NoError)
        status = closed;
    if (status != err::NoError)
        RTXDebug::Printf("Controller::AppendKeylog:Could not append keylog! %s\n", ErrorText(status));
    return status;
}

// Reads only: it needs no manager, does not create a missing file, and leaves logging as it is
// when something fails.
err::Code Controller::DumpKeylog()
{
    CheckedLock g(keylogFileLock);
    BlinkOpBlock blink(nullptr, nullptr);
    FileVolume *volume = KeylogVolume();
    if (!volume)
        return err::NoVolume;
    std::unique_ptr<FileStream> s = KeylogStream(volume, KeylogPath(volume), FileStream::kRead);
    if (!s) {
        RTXDebug::Printf("Controller::DumpKeylog:NULL FILE!");
        return err::FileNotFound;
    }
    err::Code status = s->Open();
    if (status != err::NoError) {
        RTXDebug::Printf("Controller::DumpKeylog:Couldn't open file! %s\n", ErrorText(status));
    } else if ((status = s->DumpFile()) != err::NoError) {
        RTXDebug::Printf("Controller::DumpKeylog:Error with DumpFile! %s\n", ErrorText(status));
    }
    // Closing follows a failed open or dump as well, and the first error is kept for the caller.
    const err::Code closed = s->Close();
    if (closed != err::NoError)
        RTXDebug::Printf("Controller::DumpKeylog::Couldn't close file! %s\n", ErrorText(closed));
    if (status == err::NoError)
        status = closed;
    if (status != err::NoError)
        RTXDebug::Printf("Controller::DumpKeylog:Could not dump keylog! %s\n", ErrorText(status));
    return status;
}
