/*
 * Records keys and page texts into one event list and plays the list back through the dialog
 * manager's port. ButtonPress, ButtonRelease and StringCommand decide from the recording and
 * playing flags whether an input is stored, starts something or is refused. Recording and playback
 * both pass through ReturnToRoot first, so a replay begins on the same page as its recording. The
 * list and the start time share one lock, which is not held while keys are being sent.
 */
#include "control/Macro.h"

#include <iterator>

#include "control/MacroPort.h"
#include "control/MacroReplay.h"
#include "file/FileStream.h"
#include "grafix/Grafix.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"

namespace {

constexpr unsigned kPressType = 1;
constexpr unsigned kReleaseType = 2;
// Rounds of waiting for the dialog manager's queue, and the ticks of each.
constexpr int kQueueWaits = 10;
constexpr int kQueueWaitTicks = 5;

}  // namespace

int Macro::Count() const
{
    CheckedLock g(lock);
    return int(events.size());
}

std::vector<MacroEvent> Macro::Events() const
{
    CheckedLock g(lock);
    return events;
}

// Called after each change of a flag, so that the display follows; before theGrafix exists the
// change goes unreported.
void Macro::Tell() const
{
    if (theGrafix)
        theGrafix->UpdateMacroStatus(id, Playing(), Recording());
}

// ---- routing ----

err::Code Macro::ButtonPress(MacroPort *port, unsigned key)
{
    err::Code status = err::NoError;
    if (Recording()) {
        // While recording, a play key only ends the recording; the branch that plays is not
        // reached by the same press. The "CANCEL" test looks at the list, not at a press counter,
        // so several in a row are left out until another event is stored.
        if (Buttons::IsPlayMacro(key))
            StopRecordingMacro();
        else if (!Buttons::IsMacro(key) && !(key == kCancel && Count() == 0))
            status = AddPress(key);
    } else if (Buttons::IsPlayMacro(key) && !Playing()) {
        status = PlayMacro(port);
        if (status != err::NoError)
            RTXDebug::Printf("Macro::ButtonPress:Macro failed to play macro!\n");
    }
    // Stands outside the branches above, so a record key pressed during a recording starts a new
    // one.
    if (status == err::NoError && Buttons::IsRecordMacro(key))
        status = StartRecordingMacro(port);
    if (status != err::NoError)
        RTXDebug::Printf("Macro::ButtonPress:Button press failed!\n");
    return status;
}

err::Code Macro::ButtonRelease(unsigned key)
{
    if (!Recording()) {
        RTXDebug::Printf("Macro::ButtonRelease:Macro was not recording!\n");
        return err::Failed;
    }
    // Mirrors the test in ButtonPress, so that a key whose press was left out does not leave a
    // lone release in the list.
    if (Buttons::IsMacro(key) || (key == kCancel && Count() == 0))
        return err::NoError;
    err::Code status = AddRelease(key);
    if (status != err::NoError)
        RTXDebug::Printf("Macro::ButtonRelease:Macro failed to process button release!\n");
    return status;
}

err::Code Macro::StringCommand(const char *text)
{
    if (!Recording()) {
        RTXDebug::Printf("Macro::StringCommand:Macro was not recording!\n");
        return err::Failed;
    }
    err::Code status = AddStringCommand(text);
    if (status != err::NoError)
        RTXDebug::Printf("Macro::StringCommand:Macro failed to process string command!\n");
    return status;
}

// ---- recording and playing ----

err::Code Macro::ReturnToRoot(MacroPort *port, const char *cancelFailure, const char *rootFailure)
{
    (void)SendButton(port, kCancel);  // only the second press decides, as the first may close a page alone
    err::Code status = SendButton(port, kCancel);
    port->Sleep(10);
    if (status != err::NoError) {
        RTXDebug::Printf("%s", cancelFailure);
        return status;
    }
    // The presses are only queued, so the root flag is read after the wait; before it, the flag
    // could still describe the earlier page.
    port->WaitHandled();
    if (!port->Published().root) {
        RTXDebug::Printf("%s", rootFailure);
        return err::Failed;
    }
    return err::NoError;
}

err::Code Macro::StartRecordingMacro(MacroPort *port)
{
    // Recording goes off before the two "CANCEL" presses are sent. If the root page is not reached
    // it stays off, and the old events remain, as they are cleared only afterwards.
    StopRecordingMacro();
    err::Code status = ReturnToRoot(
        port,
        "Macro::StartRecordingMacro:Macro record BUT_CANCEL button presses did not process correctly... aborting "
        "macro play!\n",
        "Macro::StartRecordingMacro:Not at root menu... aborting macro record!\n");
    if (status != err::NoError)
        return status;
    {
        // The list and its time base change under one lock, so no event in the new list is timed
        // from the old start.
        CheckedLock g(lock);
        events.clear();
        startTime = RTXSystem::Time();
    }
    recording.store(true, std::memory_order_relaxed);
    Tell();
    return err::NoError;
}

void Macro::StopRecordingMacro()
{
    recording.store(false, std::memory_order_relaxed);
    Tell();
}

err::Code Macro::PlayMacro(MacroPort *port)
{
    err::Code status = ReturnToRoot(
        port, "Macro::PlayMacro:MacroPlay BUT_CANCEL button press did not process correctly... aborting macro play!\n",
        "Macro::PlayMacro:Not at root menu... aborting macro play!\n");
    if (status != err::NoError)
        return status;
    playing.store(true, std::memory_order_relaxed);
    Tell();
    MacroReplay replay(port);
    // The copy returned by Events() lives until the loop ends, so a load or purge meanwhile does
    // not disturb the replay. The first event that fails ends it, and the break still reaches the
    // lines that lower the playing flag.
    for (const MacroEvent &event : Events()) {
        status = replay.Process(event);
        if (status != err::NoError) {
            RTXDebug::Printf("Macro::PlayMacro:MacroEvent did not play correctly... aborting macro play!\n");
            break;
        }
        port->Sleep(2);  // about 5 ms for the dialog task between events
    }
    if (status != err::NoError)
        RTXDebug::Printf("Macro::PlayMacro:Macro failed to play MacroEvent!\n");
    playing.store(false, std::memory_order_relaxed);
    Tell();
    return status;
}

err::Code Macro::SendButton(MacroPort *port, unsigned key)
{
    int waits = 0;
    while (port->QueueFull()) {
        // The queue is tested up to eleven times with ten sleeps of 5 ticks between, so a jam is
        // given up after 50 ticks.
        if (waits == kQueueWaits) {
            RTXDebug::Printf("%s press/release jammed... aborting button press/release!\n", Buttons::Name(key));
            return err::Failed;
        }
        RTXDebug::Printf("MacroManager waiting for DialogManager queue to open up\n");
        port->Sleep(kQueueWaitTicks);
        ++waits;
    }
    // The release is sent only when the press was accepted.
    if (!port->Send(MorvaEvent(kPressType, key, 0, 0)) || !port->Send(MorvaEvent(kReleaseType, key, 0, 0)))
        return err::Failed;
    port->Sleep(2);
    return err::NoError;
}

// ---- storing ----

err::Code Macro::AddKey(unsigned key, int type, const char *failure)
{
    CheckedLock g(lock);
    try {
        // Times are relative to the start: with a start at 5,000,000, a key at 5,250,000 is stored
        // as 250,000.
        events.emplace_back(key, type, RTXSystem::Time() - startTime);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("%s", failure);
        return err::NoMemory;
    }
    return err::NoError;
}

err::Code Macro::AddPress(unsigned key)
{
    return AddKey(key, MacroEvent::kPress, "Macro::AddPress:MacroEvent not created!!\n");
}

err::Code Macro::AddRelease(unsigned key)
{
    return AddKey(key, MacroEvent::kRelease, "Macro::AddRelease:MacroEvent not created!!\n");
}

err::Code Macro::AddStringCommand(const char *text)
{
    CheckedLock g(lock);
    // A text is placed before the latest key and takes its time, so there must be one already.
    if (events.empty()) {
        RTXDebug::Printf("Macro::AddStringCommand:Not allowed as first MacroEvent!!\n");
        return err::Failed;
    }
    // The text goes before the key that opened or closed its page, and a
    // value page's text stands for the keys that typed the value.
    MacroEvent last = events.back();
    MacroEvent page(text, last.Time());
    // The closing key comes off before the purge; left in place, a closing "ENTER" would itself be
    // the last one found and the typed keys would stay. Example: with ENTER press, ENTER release,
    // 5 press, 5 release, ENTER press stored, a value text takes off the last press, purges both
    // events of 5, and leaves ENTER press, ENTER release, text, ENTER press.
    events.pop_back();
    if (MacroEvent::IsValuePage(page.Type()))
        PurgeAllFromLastEnter();
    events.push_back(std::move(page));
    events.push_back(std::move(last));
    return err::NoError;
}

void Macro::PurgeAllFromLastEnter()
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->Key() == kEnter && it->Text() == nullptr) {
            // The base of a reverse iterator is the element after the one it points at, so the
            // "ENTER" itself stays. Without any "ENTER" nothing is erased.
            events.erase(it.base(), events.end());
            return;
        }
    RTXDebug::Printf("Macro::PurgeAllFromLastBUT_ENTER:Did not find BUT_ENTER!\n");
}

// The start time is kept, so a recording that goes on still counts from its original start.
void Macro::PurgeMacro()
{
    CheckedLock g(lock);
    events.clear();
}

// ---- the record ----

err::Code Macro::Save(FileStream *s) const
{
    // Held for the whole write, so that the counter matches the events that follow it; a key to be
    // added waits meanwhile.
    CheckedLock g(lock);
    if (s->WriteHeader(kRecord) != err::NoError) {
        RTXDebug::Printf("Macro::Save:Unsuccessful header write!\n");
        return err::Failed;
    }
    if (s->Write(int(events.size()), "MacroEventCounter") != err::NoError) {
        RTXDebug::Printf("Macro::Save:Unsuccessful MacroEventCounter write!\n");
        return err::Failed;
    }
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].Save(s) != err::NoError) {
            RTXDebug::Printf("Macro::Save:Unsuccessful MacroEvent %d write!\n", int(i + 1));
            return err::Failed;
        }
    return err::NoError;
}

err::Code Macro::Load(FileStream *s)
{
    int count = 0;
    if (s->ReadHeader(kRecord) != err::NoError) {
        RTXDebug::Printf("Macro::Load:Unsuccessful header read!\n");
        return err::DataCorrupted;
    }
    if (s->Read(&count, "MacroEventCounter", 0) != err::NoError) {
        RTXDebug::Printf("Macro::Load:Unsuccessful MacroEventCounter read!\n");
        return err::DataCorrupted;
    }
    // Events are gathered in a local list, and the lock is taken only to move it in, so a slow or
    // failing read neither blocks nor alters the stored macro.
    std::vector<MacroEvent> loaded;
    for (int i = 0; i < count; ++i) {
        MacroEvent event;
        if (event.Load(s) != err::NoError) {
            RTXDebug::Printf("Macro::Load:MacroEvent %d did not load!\n", i + 1);
            return err::DataCorrupted;
        }
        loaded.push_back(std::move(event));
    }
    CheckedLock g(lock);
    events = std::move(loaded);
    return err::NoError;
}
