/*
 * Turns queued key and menu-path events into time-stamped macro events and hands them to the
 * controller's file operations. Main feeds ProcessEvent, which adds to the buffer under the lock.
 * The switching methods work the other way: they call the controller, whose file operations use
 * the steps at the end. An append has two halves: AppendBuffer writes and parks the written
 * events, then FinishAppend drops or restores them once the stream's close result is known, so it
 * has to follow before the next append.
 */
#include "control/KeylogManager.h"

#include <ctime>

#include "control/Controller.h"
#include "file/FileStream.h"
#include "panel/Buttons.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"

KeylogManager *theKeylogManager = nullptr;

namespace {

// Types of the queued MorvaEvent, not of MacroEvent: a menu path arrives here as 6 but is stored
// with the kind its text gives.
constexpr unsigned kPressType = 1, kReleaseType = 2, kMenuPathType = 6;

}  // namespace

KeylogManager::KeylogManager() : RTXTask("MBG:KeylogManager", 10, 100, 1024) { theKeylogManager = this; }

KeylogManager::~KeylogManager()
{
    if (theKeylogManager == this)
        theKeylogManager = nullptr;
}

void KeylogManager::Main()
{
    // A receive that brings nothing leads straight back to the stop test; an event already
    // received is finished first.
    while (!StopFlag())
        if (std::unique_ptr<MorvaEvent> event = events.Receive(0))
            ProcessEvent(*event);
}

void KeylogManager::ProcessEvent(const MorvaEvent &event)
{
    const long long now = RTXSystem::Time();
    MacroEvent logged;
    switch (event.Type()) {
    case kPressType: logged = MacroEvent(event.Button(), MacroEvent::kPress, now); break;
    case kReleaseType: logged = MacroEvent(event.Button(), MacroEvent::kRelease, now); break;
    // A null text becomes "", so the event still counts as a text event and is saved with
    // "StringSize" 1, not 0.
    case kMenuPathType: logged = MacroEvent(event.String() ? event.String() : "", now); break;
    default: RTXDebug::Printf("KeylogManager::ProcessEvent:Invalid event type!\n"); return;
    }
    const unsigned key = logged.Key();
    // Track and transport keys are buffered like the others but do not raise the dirty flag; they
    // go out with the next append.
    const bool quiet = Buttons::IsTrack(key) || Buttons::IsTransport(key);
    try {
        CheckedLock g(lock);
        buffer.push_back(std::move(logged));
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("KeylogManager::ButtonPress::MacroEvent not created!!\n");
        return;
    }
    if (!quiet)
        Dirty(true);
}

int KeylogManager::Count() const
{
    CheckedLock g(lock);
    return int(buffer.size());
}

// ---- switching ----

void KeylogManager::Enable()
{
    if (!theController || theController->TimeStampKeylog() != err::NoError) {
        RTXDebug::Printf("KeylogManager::Enable:Save enable info failed!\n");
        return;
    }
    PurgeBuffer();
    Active(true);
    RTXDebug::Printf("Keylog enabled\n");
}

void KeylogManager::Disable()
{
    Active(false);
    if (theController)
        (void)theController->AppendKeylog();  // logs its own failure
    RTXDebug::Printf("Keylog disabled\n");
}

void KeylogManager::Toggle()
{
    if (Active())
        Disable();
    else
        Enable();
}

err::Code KeylogManager::NewKeylog()
{
    if (!theController)
        return err::Failed;
    err::Code status = theController->NewKeylog();
    // Enable does not run again for the new file, so an active log needs its enable record written
    // here.
    if (status == err::NoError && Active())
        status = theController->TimeStampKeylog();
    return status;
}

err::Code KeylogManager::DumpKeylog()
{
    if (!theController)
        return err::Failed;
    err::Code status = theController->AppendKeylog();
    if (status != err::NoError) {
        RTXDebug::Printf("KeylogManager::DumpKeylog:Failed to dump!\n");
        return status;
    }
    return theController->DumpKeylog();
}

// ---- the file steps ----

err::Code KeylogManager::TimeStampKeylog(FileStream *s)
{
    // The format gives 20 characters with a three-letter month (4 + 3 + 2 + 8 and three
    // separators), plus the terminator.
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    (void)localtime_r(&now, &local);
    (void)std::strftime(stamp, sizeof stamp, "%Y-%b-%d %H:%M:%S", &local);
    if (s->WriteHeader(kEnableRecord) != err::NoError) {
        RTXDebug::Printf("KeylogManager::TimeStampKeylog:Unsuccessful Enable Keylog header write!\n");
        return err::Failed;
    }
    if (s->Write(stamp, "Time") != err::NoError) {
        RTXDebug::Printf("KeylogManager::TimeStampKeylog:Unsuccessful Time write!\n");
        return err::Failed;
    }
    return err::NoError;
}

err::Code KeylogManager::AppendBuffer(FileStream *s)
{
    std::deque<MacroEvent> taken;
    {
        CheckedLock g(lock);
        taken.swap(buffer);
        // Cleared under the same lock as the swap: cleared later, it could wipe the flag of a key
        // that arrived in between.
        Dirty(false);
    }
    if (appendHook)
        appendHook();
    err::Code status = s->SeekToEnd();
    if (status == err::NoError)
        status = s->ResetRecord();
    int number = 0;
    // With three events and a failure on the second, the first is in written while the second and
    // third go back below. If the close fails too, FinishAppend puts the first in front of them,
    // which restores the order 1, 2, 3.
    while (status == err::NoError && !taken.empty()) {
        ++number;
        status = taken.front().Save(s);
        if (status != err::NoError) {
            RTXDebug::Printf("KeylogManager::AppendBuffer:MacroEvent %d did not save!\n", number);
            (void)s->ResetRecord();  // the half-built record is dropped, not written at the close
            break;
        }
        written.push_back(std::move(taken.front()));
        taken.pop_front();
    }
    if (!taken.empty())
        PutBack(taken);
    return status;
}

void KeylogManager::FinishAppend(err::Code closed)
{
    if (closed != err::NoError)
        PutBack(written);  // written in part at most: kept to be written again
    written.clear();
}

// Takes the lock itself, so it is called without it.
void KeylogManager::PutBack(std::deque<MacroEvent> &back)
{
    CheckedLock g(lock);
    buffer.insert(buffer.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
    back.clear();
    Dirty(true);
}

void KeylogManager::PurgeBuffer()
{
    CheckedLock g(lock);
    buffer.clear();
}
