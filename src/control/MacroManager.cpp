/*
 * Takes queued key and menu-path events one at a time and routes them: a macro key goes to the one
 * macro it names, other input is offered to the macros that are recording. The same macros are
 * written to and read from streams, either passed in by the caller or opened here on a named file.
 * The dirty flag joins the two halves: the end of a recording and work on named files raise it,
 * and SaveMacros lowers it. Named-file work holds the file system's sync semaphore until it
 * returns.
 */
#include "control/MacroManager.h"

#include <memory>

#include "control/Controller.h"
#include "control/StateFiles.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "panel/Buttons.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

MacroManager *theMacroManager = nullptr;

namespace {

std::atomic<MacroPort *> dialogPort{nullptr};
constexpr unsigned kPressType = 1, kReleaseType = 2, kMenuPathType = 6;

}  // namespace

MacroManager::MacroManager() : RTXTask("MCR:MacroManager", 10, 100, 1024)
{
    for (int i = 0; i < kMacros; ++i)
        macros[i].SetMacroID(i);
    theMacroManager = this;
}

MacroManager::~MacroManager()
{
    // A manager made later may have taken over the global, and destroying this one must not clear
    // that pointer.
    if (theMacroManager == this)
        theMacroManager = nullptr;
}

// The release store pairs with the acquire load in the getter: a task that sees the pointer also
// sees the port object as it was built before this call.
void MacroManager::Port(MacroPort *port) { dialogPort.store(port, std::memory_order_release); }

MacroPort *MacroManager::Port() { return dialogPort.load(std::memory_order_acquire); }

void MacroManager::Main()
{
    if (theController)
        (void)theController->LoadMacros();  // logs its own outcome; no macros is a valid start
    // Events that arrive during the load stay queued until it returns. A null event only leads
    // back to the stop flag, and the unique_ptr frees each event once it is handled.
    while (!StopFlag())
        if (std::unique_ptr<MorvaEvent> event = events.Receive(0))
            HandleEvent(*event);
}

void MacroManager::HandleEvent(const MorvaEvent &event)
{
    // With nothing recording, events that carry no macro key are dropped here. The count includes
    // marks set by MacroRecording for the lights; such a mark lets an event past this test, but
    // the routing asks each macro's own Recording().
    if (!IsMacroRecording() && !Buttons::IsMacro(event.Button()))
        return;
    switch (event.Type()) {
    case kPressType: ButtonPress(event.Button()); break;
    case kReleaseType: ButtonRelease(event.Button()); break;
    case kMenuPathType: StringCommand(event.String()); break;
    default: RTXDebug::Printf("MacroManager::Main:Unrecognized event queued!\n"); break;
    }
}

int MacroManager::IsMacroRecording() const
{
    int n = 0;
    for (int i = 0; i < kMacros; ++i)
        n += IsMacroRecording(i);
    return n;
}

int MacroManager::IsMacroPlaying() const
{
    int n = 0;
    for (int i = 0; i < kMacros; ++i)
        n += IsMacroPlaying(i);
    return n;
}

// ---- routing ----

void MacroManager::ButtonPress(unsigned key)
{
    const int n = Buttons::WhichMacro(key);  // 1 to 8, 0 for other keys
    if (n == 0) {
        for (Macro &m : macros)
            if (m.Recording() && m.ButtonPress(Port(), key) != err::NoError) {
                RTXDebug::Printf("MacroManager::ButtonPress:Macro did not process button press!\n");
                return;
            }
        return;
    }
    // n is 1 to 8 here: the keys of macro 3 give n = 3 and so macros[2].
    Macro &m = macros[n - 1];
    if (Buttons::IsPlayMacro(key)) {
        // Asked before the press is passed on, because that press ends the recording and would
        // change the answer.
        if (m.Recording())
            Dirty(true);
        else
            RTXDebug::Printf("MacroManager::ButtonPress:Playing Macro %d\n", n);
        if (m.ButtonPress(Port(), key) != err::NoError)
            RTXDebug::Printf("MacroManager::ButtonPress:Macro %d did not process PlayMacro button press", n);
    } else if (m.ButtonPress(Port(), key) == err::NoError) {
        RTXDebug::Printf("MacroManager::Recording Macro %d\n", n);
    } else {
        RTXDebug::Printf("MacroManager::ButtonPress:Macro %d did not process RecordMacro button press", n);
    }
}

void MacroManager::ButtonRelease(unsigned key)
{
    // Macro keys act on the press alone; HandleEvent lets their releases through, so they are
    // dropped here and reach no recording.
    if (Buttons::IsMacro(key))
        return;
    for (Macro &m : macros)
        if (m.Recording() && m.ButtonRelease(key) != err::NoError) {
            RTXDebug::Printf("MacroManager::ButtonRelease:Macro did not process button release!\n");
            return;
        }
}

void MacroManager::StringCommand(const char *text)
{
    for (Macro &m : macros)
        if (m.Recording() && m.StringCommand(text) != err::NoError) {
            RTXDebug::Printf("MacroManager::StringCommand:Macro did not process string command!\n");
            return;
        }
}

// ---- the macro set ----

void MacroManager::EmptyAll()
{
    for (Macro &m : macros)
        m.PurgeMacro();
}

err::Code MacroManager::SaveMacros(FileStream *s)
{
    dirty.store(false, std::memory_order_relaxed);
    for (int i = 0; i < kMacros; ++i)
        if (err::Code status = macros[i].Save(s); status != err::NoError) {
            RTXDebug::Printf("MacroManager::SaveMacros:Problem saving macro %d\n", i + 1);
            Dirty(true);  // tried again at the next save
            return status;
        }
    return err::NoError;
}

err::Code MacroManager::LoadMacros(FileStream *s)
{
    for (int i = 0; i < kMacros; ++i)
        if (err::Code status = macros[i].Load(s); status != err::NoError) {
            RTXDebug::Printf("MacroManager::LoadMacros:Problem loading macro #%d\n", i + 1);
            // A failure at i = 3 empties macros 0 to 3, the partly read one included. Macros 4 to
            // 7 keep what they held, so LoadMacrosAs calls EmptyAll first to be left with none.
            for (int j = 0; j <= i; ++j)
                macros[j].PurgeMacro();
            return status;
        }
    return err::NoError;
}

// ---- named files ----

namespace {

FileVolume *VolumeOf(const char *path, const char **rest)
{
    // Without a file system or a path there is no volume, and *rest stays as the caller set it.
    return theFileSystem && path ? theFileSystem->GetVolume(path, rest, false) : nullptr;
}

}  // namespace

int MacroManager::SaveMacrosAs(const char *path)
{
    // Declared before the stream, so the stream is destroyed while the semaphore is still held.
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    const char *rest = nullptr;
    FileVolume *volume = VolumeOf(path, &rest);
    if (!volume)
        return err::NoVolume;
    std::unique_ptr<FileStream> s(
        statefiles::NewStream(1, volume, rest, statefiles::kMacrosVersion, FileStream::kWrite));
    if (!s)
        return err::FileNotFound;
    err::Code status = s->Open();
    if (status != err::NoError) {
        RTXDebug::Printf("Can't create macros file: '%s' Err=%d [%s]", path, int(status), ErrorText(status));
        return status;
    }
    // The stream writes beside the file and puts it in place only after a
    // complete save: a failed save leaves the old file as it was.
    status = SaveMacros(s.get());
    if (status != err::NoError)
        (void)s->FailSave(status);  // the save's own failure is the result
    // Close runs after a failed save too, but its own error counts only when the save succeeded.
    const err::Code closed = s->Close();
    if (status == err::NoError)
        status = closed;
    RTXDebug::Printf("Save Macros: '%s' rc=%d", path, int(status));
    // SaveMacros cleared the flag although only the named file was written; the system's macros
    // file may still be behind.
    Dirty(true);
    return status;
}

int MacroManager::LoadMacrosAs(const char *path)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    const char *rest = nullptr;
    FileVolume *volume = VolumeOf(path, &rest);
    Dirty(true);  // in every case the controller saves what is in memory
    if (!volume)
        return err::NoVolume;
    std::unique_ptr<FileStream> s(
        statefiles::NewStream(1, volume, rest, statefiles::kMacrosVersion, FileStream::kRead));
    if (!s)
        return err::FileNotFound;
    err::Code status = s->Open();
    if (status != err::NoError) {
        RTXDebug::Printf("Can't load macros file: '%s' Err=%d [%s]", path, int(status), ErrorText(status));
        return status;
    }
    int result = err::NoError;
    // Checked before EmptyAll, so a refused file is found out while the macros in memory are still
    // there.
    if (s->FileVersion() == statefiles::kMacrosVersion) {
        EmptyAll();
        result = LoadMacros(s.get());
        // The result stays the requested file's error even when the fallback loads.
        if (result != err::NoError) {
            RTXDebug::Printf("Load Macros: Problem loading requested file. Now trying to load default macros file.");
            if (theController)
                (void)theController->LoadMacros();  // logs its own outcome
        }
    } else {
        RTXDebug::Printf("Load Macros: Different version of software, Macros not loaded");
        result = kOtherVersion;
    }
    const err::Code closed = s->Close();
    if (result == err::NoError)
        result = closed;
    RTXDebug::Printf("Load Macros: '%s' rc=%d", path, result);
    return result;
}
