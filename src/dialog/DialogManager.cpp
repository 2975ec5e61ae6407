/*
 * Carries input events to a stack of dialog pages and closes pages by the counts their handlers
 * return. QueueEvent packs an event into a runtime message on the source's thread; on the task,
 * ProcessDialog unpacks it and HandleEvent picks the handler. A key passes the record-safe test,
 * the filters, the copies to log and recorder and the held table before a page sees it. Loops can
 * nest, because a handler may push a page and run ProcessDialog again; `nesting` tells each loop
 * when its own page has closed. Messages and the published top page cross threads under separate
 * locks.
 */
#include "dialog/DialogManager.h"

#include <cctype>
#include <cstring>

#include "control/Controller.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "dialog/ButtonFilter.h"
#include "dialog/Dialog.h"
#include "dialog/DialogLongOpHost.h"
#include "dialog/DialogMacroPort.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/QuitDialog.h"
#include "dialog/SystemDialogs.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "panel/LongOpBlock.h"
#include "panel/MorvaEvent.h"
#include "panel/ShellHooks.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

using namespace panelkey;

DialogManager *theDialogManager = nullptr;

// The caller waits here until the page closes, while the nested loop goes on serving the same two
// queues. PopDialogs deletes the page as it closes, so `dialog` must not be used after the call.
// The stack changes, so this belongs on the manager's task.
void PushModal(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(dialog);
        manager->ProcessDialog();
    } else {
        delete dialog;
    }
}

namespace {

std::atomic<DialogManager::DialogMaker> gRootMaker{nullptr};

// The second track key of the shutdown combination.
constexpr unsigned kTrack2 = 2;

// The keys that repeat while held: UP, DOWN, LEFT, RIGHT, REWIND (FP) and
// FASTFWD (FP).
bool Repeats(unsigned key) { return key == 59 || key == 60 || key == 62 || key == 63 || key == 100 || key == 101; }

// "SHIFT (2)" and "ENTER (2)" act as "SHIFT" and "ENTER", except while the
// key test shows every key as it is.
unsigned FoldSecondKey(unsigned key)
{
    if (DIALOG_sessionControllerTestFlag)
        return key;
    return key == kShift2 ? kShift : key == kEnter2 ? kEnter : key;
}

// The runtime message of an event: type and word 2 in 16 bits each, words
// 3 and 4 in full; the text is not carried.
RTXMessage ToMessage(const MorvaEvent &event)
{
    // Key codes stay below 602, and the event types and remote sub-commands end at 102, so 16 bits
    // hold them.
    RTXMessage m;
    m.half[0] = uint16_t(event.Type());
    m.half[1] = uint16_t(event.Button());
    m.word[0] = event.Param3();
    m.word[1] = event.Param4();
    return m;
}

MorvaEvent FromMessage(const RTXMessage &m)
{
    return MorvaEvent(m.half[0], m.half[1], unsigned(m.word[0]), unsigned(m.word[1]));
}

}  // namespace

DialogManager::DialogManager()
    : RTXTask("DLG:DialogManager", 20, 100, 1024), buttonQueue(new RTXQueue("Queue::Button", kQueueSize)),
      timerQueue(new RTXQueue("Queue::Timer", kQueueSize))
{
    // Set before the installs below, so that code reached from them already finds this manager.
    theDialogManager = this;
    theUserInterface = this;
    LongOpHost::Install(DialogLongOpHost());
    InitFilters();
    // A port that is already installed is kept; the destructor likewise removes the port only when
    // it is this one.
    if (!MacroManager::Port())
        MacroManager::Port(DialogMacroPort::Instance());
}

DialogManager::~DialogManager()
{
    // Each global is cleared only while it still names this manager. If another manager has taken
    // its place, that one keeps its registrations, the long-operation host and the macro port
    // included.
    if (theDialogManager == this)
        theDialogManager = nullptr;
    if (theUserInterface == this)
        theUserInterface = nullptr;
    if (!theDialogManager)
        LongOpHost::Install(nullptr);
    if (!theDialogManager && MacroManager::Port() == DialogMacroPort::Instance())
        MacroManager::Port(nullptr);
    // The timer posts into timerQueue, so it has to go before that queue does.
    delete tickTimer;
    // The dialogs still on the stack go with the manager.
    while (Dialog *top = CurDialog()) {
        // The link to the page below is read before the page that holds it is deleted.
        CurDialog(top->PrevDialog());
        delete top;
    }
    for (ButtonFilter *&f : filters) {
        delete f;
        f = nullptr;
    }
    delete timerQueue;
    delete buttonQueue;
}

void DialogManager::RootDialogMaker(DialogMaker maker) { gRootMaker.store(maker); }

// ---- the input side, on the sources' threads ----

int DialogManager::QueueEvent(const MorvaEvent &event, int limit)
{
    // The first hook to consume the event ends the call, so a consumed event is neither measured
    // against the limit nor queued.
    if (HandlePDFViewerEvent(event) || HandleDebugEvent(event) || HandleGrafixEvent(event))
        return 1;
    // With a limit of 20 the event goes in while 19 wait and is dropped when 20 do. Limit 0 skips
    // this test.
    if (limit != 0 && RTXQueue::MessageCount(buttonQueue) >= limit)
        return 0;
    return buttonQueue->SendMessage(ToMessage(event), 0) == 0 ? 1 : 0;
}

int DialogManager::QueueFull() const
{
    return RTXQueue::MessageCount(buttonQueue) >= 128 || RTXQueue::MessageCount(timerQueue) >= 128;
}

// ---- start-up and the loop ----

void DialogManager::StartTick()
{
    // A second timer would add a second stream of ticks, so a repeated call changes nothing.
    if (tickTimer)
        return;
    RTXMessage tick;
    tick.half[0] = kTickEvent;
    const int period = RTXSystem::FreqToTicks(20, 1);
    tickTimer = new RTXQueueTimer(timerQueue, tick, period, period, 1);
    tickTimer->Schedule();
    // In step with the other 20 Hz ticks (the link's, the animator's): one
    // wake-up of the timer task serves them all.
    tickTimer->StartInStep();
}

void DialogManager::NewRootDialog()
{
    if (DialogMaker make = gRootMaker.load()) {
        Dialog *root = make();
        // Named as root before the push, because PushDialog publishes whether the top page is the
        // root.
        MainDialog(root);
        PushDialog(root);
    }
}

void DialogManager::Initialize()
{
    if (Controller *c = theController)
        c->Update();
    StartTick();
    if (!CurDialog())
        NewRootDialog();
    PushDialog(new SystemCheckDialog(0));
    if (Dialog *root = MainDialog())
        root->Refresh();
    // The page on top draws last.
    if (Dialog *top = CurDialog(); top && top != MainDialog())
        top->Refresh();
}

void DialogManager::Main()
{
    Initialize();
    while (!StopFlag())
        ProcessDialog();
}

// Example: with only the root open, nesting is 1. PushModal makes it 2; this loop saves the 2 and
// restarts at 1. Closing the page gives 0, the loop ends, and 0 + 2 - 1 hands the enclosing loop
// its 1 back. If a handler closes two pages at once, the count reaches -1, the result is 0, and
// the enclosing loop ends as well.
void DialogManager::ProcessDialog()
{
    const int saved = nesting;
    nesting = 1;
    while (nesting > 0 && !StopFlag()) {
        RTXMessage message;
        // The tick queue first; no time limit (a stop request interrupts).
        const int status = RTXQueue::ReceiveCTMessage(buttonQueue, timerQueue, message, 0);
        // A failed receive leaves no message to handle, so the loop waits again unless a stop was
        // requested.
        if (status != 0) {
            if (StopFlag())
                break;
            continue;
        }
        HandleEvent(FromMessage(message));
    }
    // The loop's starting 1 stands for the page pushed just before it, which
    // `saved` counts already: adding both would leave an enclosing loop one
    // page short of ever ending (a modal page whose handler asked a question
    // of its own would never give its caller back).
    nesting += saved - 1;
}

void DialogManager::HandleEvent(const MorvaEvent &event)
{
    // The event that finds the stack empty is spent on making the root; the next one reaches it.
    // Without an installed maker the following events end here too.
    if (!CurDialog()) {
        RTXDebug::Printf("ERR: No dialog!\n");
        NewRootDialog();
        return;
    }
    int pops = 0;
    switch (event.Type()) {
    case kPress: pops = KeyPress(FoldSecondKey(event.Button())); break;
    case kRelease: pops = KeyRelease(FoldSecondKey(event.Button())); break;
    case kWheel: pops = CurDialog()->Wheel(event.WheelMovement(), event.WheelCounter()); break;
    case kStrip: pops = CurDialog()->Strip(event.StripEvent(), event.Position()); break;
    case kTickEvent: pops = Tick(); break;
    case kRemote: RemoteCommand(event); break;
    default: break;
    }
    // The pops wait until the handler has returned, since PopDialogs deletes the page whose method
    // was just running.
    if (pops)
        PopDialogs(pops);
    // Published even when nothing changed: DialogMacroPort::WaitHandled takes a rise of the count
    // as the sign that its key has been handled.
    PublishTop();
}

// ---- keys ----

void DialogManager::CopyKey(unsigned type, unsigned key)
{
    const bool press = type == kPress;
    // An active key log gets the key in every mode; the exclusions further down apply to the macro
    // side alone.
    if (KeylogManager *log = theKeylogManager; log && log->Active())
        if (!log->QueueEvent(MorvaEvent(type, key, 0, 0), 0))
            RTXDebug::Printf(press ? "DialogManager didn't queue press to KeylogManager properly!\n"
                                   : "DialogManager didn't queue release to KeylogManager properly!\n");
    MacroManager *macros = theMacroManager;
    if (!macros || MORVA_stationFlag || DIALOG_sessionControllerTestFlag || PDFViewerActive())
        return;
    // Outside a recording only the macro keys go on from here; during one, all keys do.
    if (!macros->IsMacroRecording() && !Buttons::IsMacro(key))
        return;
    if (!macros->QueueEvent(MorvaEvent(type, key, 0, 0), 0))
        RTXDebug::Printf(press ? "DialogManager didn't queue press to MacroManager properly!\n"
                               : "DialogManager didn't queue release to MacroManager properly!\n");
}

void DialogManager::ResetRepeat(unsigned countdown)
{
    // A countdown of 0 means no repeat; ManagerTick counts other values down to 1 and repeats
    // there. The level starts over too, so speed gained on one key does not carry over to the
    // next.
    repeatCountdown = countdown;
    levelCountdown = 60;
    repeatLevel = 0;
}

bool DialogManager::FourKeyShutdown() const
{
    // Either twin of each wind key will do, in any mix. The held table is read, so the order of
    // pressing does not matter.
    return IsButtonPressed(kTrack1) && IsButtonPressed(kTrack2) &&
           (IsButtonPressed(kRewind) || IsButtonPressed(kRewindFP)) &&
           (IsButtonPressed(kFastFwd) || IsButtonPressed(kFastFwdFP));
}

int DialogManager::KeyPress(unsigned key)
{
    // The exchange clears the flag before the rebuild, so a request that arrives during the
    // rebuild is still seen at the next key.
    if (filtersStale.exchange(false, std::memory_order_acq_rel))
        InitFilters();
    // The record-safe test sees the key before the filters translate it, and a press swallowed
    // here is not marked held.
    if (key >= kKeyCodes || HandleRecordSafe(key))
        return 0;
    // A filter result of kKeyCodes or more ends the press here: not copied, not marked held, not
    // shown to a page.
    key = FilterPress(key);
    if (key >= kKeyCodes)
        return 0;
    if (MORVA_buttonsFlag)
        RTXDebug::Printf("%s PRESS\n", Buttons::Name(key));
    CopyKey(kPress, key);
    if (IsButtonPressed(key))
        return 0;
    // Marked before the shutdown test, so that the fourth key of the combination counts itself.
    PressButton(key);
    if (FourKeyShutdown())
        PushDialog(new ShutdownDialog(0));
    HandleTrackDebug(key);
    if (Grafix *g = theGrafix)
        g->ResetSaver();
    // 15 ticks at 20 Hz give a pause of three quarters of a second before the first repeat. A
    // press of a key that does not repeat stops the repeat of one still held, which then needs a
    // new press.
    if (Repeats(key)) {
        ResetRepeat(15);
        repeatKey = key;
    } else {
        ResetRepeat(0);
    }
    return CurDialog() ? CurDialog()->ButtonPress(key) : 0;
}

int DialogManager::KeyRelease(unsigned key)
{
    if (filtersStale.exchange(false, std::memory_order_acq_rel))
        InitFilters();
    if (key >= kKeyCodes || HandleRecordSafe(key))
        return 0;
    // While kLinkAccept is marked held, a release of ENTER counts as its release; otherwise the
    // mark could stay set and later presses of that code would be taken for repeats of a held key.
    if (key == kEnter && IsButtonPressed(kLinkAccept))
        key = kLinkAccept;
    key = FilterRelease(key);
    if (key >= kKeyCodes)
        return 0;
    if (MORVA_buttonsFlag)
        RTXDebug::Printf("%s RELEASE\n", Buttons::Name(key));
    CopyKey(kRelease, key);
    // A release whose press was not marked held, such as one swallowed by record safe, is copied
    // but does not reach a page.
    if (!IsButtonPressed(key))
        return 0;
    ReleaseButton(key);
    // The release of any held key ends the repeat, not just that of the repeating one.
    ResetRepeat(0);
    return CurDialog() ? CurDialog()->ButtonRelease(key) : 0;
}

bool DialogManager::HandleRecordSafe(unsigned key) const
{
    Controller *c = theController;
    if (!c || c->State() != Controller::Recording)
        return false;
    // While the link reports itself slave, SAFE is swallowed during the whole recording, even with
    // record safe off, so this test has to come before the flag's.
    if (key == kSafe && theRovazUriz && theRovazUriz->IsSlave())
        return true;
    if (!c->RecSafeFlag())
        return false;
    return !(key == kPlay || key == kStop || key == kPlayFP || key == kStopFP || key == kSafe);
}

namespace {

// Flips the track's bit of a track mask ("ARM_ALL": all set when none is,
// else none) and logs the mask's two halves.
void FlipTrackDebug(PhysicalChannelMask &mask, unsigned key, const char *name)
{
    if (key == kArmAll) {
        if (mask.IsZero())
            mask.SetAllTracks();
        else
            mask.ClearAllTracks();
    } else if (mask.Track(int(key) - 1)) {
        mask.ClearTrack(int(key) - 1);
    } else {
        mask.SetTrack(int(key) - 1);
    }
    RTXDebug::Printf("%s: %06lxH %06lxH\n", name, mask.Mask(0), mask.Mask(1));
}

}  // namespace

// Works only while P, R or C is held, and the first one held in that order decides which mask
// changes. The track key is not consumed: KeyPress still hands it to the top page.
void DialogManager::HandleTrackDebug(unsigned key)
{
    if (!((key >= kTrack1 && key <= kTrack48) || key == kArmAll))
        return;
    if (IsButtonPressed(kLetterP)) {
        FlipTrackDebug(MORVA_playDebug, key, "PLAY-DEBUG");
    } else if (IsButtonPressed(kLetterR)) {
        FlipTrackDebug(MORVA_recordDebug, key, "RECORD-DEBUG");
    } else if (IsButtonPressed(kLetterC)) {
        // The keys share 32 bits: key 33 gives (33 - 1) % 32 = 0, the same bit as key 1. ARM_ALL
        // clears only a full mask here, so 00000001H becomes FFFFFFFFH, whereas the two track
        // masks are cleared as soon as one bit is set.
        unsigned bits = unsigned(int(MORVA_clusterDebug));
        if (key == kArmAll)
            bits = bits == 0xFFFFFFFFu ? 0 : 0xFFFFFFFFu;
        else
            bits ^= 1u << ((key - 1) % 32);
        MORVA_clusterDebug = int(bits);
        RTXDebug::Printf("CLUSTER-DEBUG: %08xH\n", bits);
    }
}

// ---- the tick and the messages ----

int DialogManager::Tick()
{
    // A repeated press that asks for pops ends the tick, so pages about to close get neither Pulse
    // nor Tick. Otherwise the stack is pulsed from the top down, but only the top page ticks; a
    // message page pushed by ManagerTick already takes part.
    int pops = ManagerTick();
    if (pops == 0) {
        for (Dialog *d = CurDialog(); d; d = d->PrevDialog())
            d->Pulse();
        pops = CurDialog() ? CurDialog()->Tick() : 0;
    }
    return pops;
}

// A press sets the countdown to 15. Fourteen ticks bring it to 1, the fifteenth sends the press
// and sets 2, the sixteenth counts to 1 and the seventeenth sends again. A repeated press goes
// straight to whichever page is on top, past the filters, the key log and the macro recorder.
int DialogManager::ManagerTick()
{
    if (repeatCountdown != 0) {
        // Sixty ticks empty the count and the 61st raises the level, so the first rise comes about
        // 3 s after the press and the ninth, the last, after 549 ticks, about 27 s.
        if (levelCountdown > 0) {
            --levelCountdown;
        } else if (repeatLevel <= 8) {
            ++repeatLevel;
            levelCountdown = 60;
        }
    }
    if (repeatCountdown > 1) {
        --repeatCountdown;
    } else if (repeatCountdown == 1) {
        // Set before the call, because the handler may run an event loop of its own: a release
        // handled there zeroes the countdown, and setting it afterwards would start the repeat
        // again.
        repeatCountdown = 2;
        if (Dialog *top = CurDialog()) {
            repeatFlag = true;
            const int pops = top->ButtonPress(repeatKey);
            repeatFlag = false;
            // Waiting messages are left for the next tick, which only counts down and so gets as
            // far as ShowMessages.
            return pops;
        }
    }
    ShowMessages();
    return 0;
}

void DialogManager::ShowMessages()
{
    for (;;) {
        // The entry is copied out and the lock released before the page is pushed. PushDialog runs
        // page code, and a call of Message from there would need the same lock.
        Entry e;
        {
            CheckedLock g(messageLock);
            if (messageCount == 0)
                return;
            e = messages[messageHead];
            --messageCount;
            messageHead = (messageHead + 1) % kMaxMessages;
        }
        if (e.duration != 0)
            PushDialog(new MessageTimeoutDialog(e.line0, e.line1, 0, e.duration));
        else
            PushDialog(new MessageDialog(e.line0, e.line1, 0));
    }
}

long DialogManager::FastValue(int limit) const
{
    static constexpr long kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    // At level 3 a limit of 2 gives 100 and a limit of 5 gives 1000; a negative limit gives 1.
    int level = repeatLevel < limit ? repeatLevel : limit;
    level = level < 0 ? 0 : level > 9 ? 9 : level;
    return kPowers[level];
}

namespace {
void CopyLine(char *to, const char *from)
{
    // strncpy writes no terminator when the text fills the array, so the last byte is set by hand
    // and longer text is cut there.
    std::strncpy(to, from, DialogManager::kLineSize);
    to[DialogManager::kLineSize - 1] = 0;
}
}  // namespace

void DialogManager::Message(const char *line0, const char *line1, int ticks)
{
    if (!line1)
        line1 = "PRESS ANY BUTTON";
    CheckedLock g(messageLock);
    if (messageCount >= kMaxMessages) {
        RTXDebug::Printf("DialogManager: Message stack FULL!\n");
        return;
    }
    // The panel's message also reaches the log, where a unit without a
    // panel shows it.
    RTXDebug::Printf("LCD: %s / %s\n", line0 ? line0 : "", line1);
    // The free slot follows the last waiting message and wraps round: head 14 with 3 waiting gives
    // 17 % 16 = 1.
    Entry &e = messages[(messageHead + messageCount) % kMaxMessages];
    CopyLine(e.line0, line0 ? line0 : "");
    CopyLine(e.line1, line1);
    e.duration = (signed char)ticks;
    ++messageCount;
}

int DialogManager::PendingMessages() const
{
    CheckedLock g(messageLock);
    return messageCount;
}

// ---- the stack ----

void DialogManager::ReportMenuPath(const char *macroFailure, const char *keylogFailure)
{
    const char *path = WhereAreWe();
    if (!path)
        return;
    MorvaEvent event(kMenuPath, 0, 0, 0, path);
    if (MacroManager *macros = theMacroManager; macros && macros->IsMacroRecording())
        if (!macros->QueueEvent(event, 0))
            RTXDebug::Printf("%s", macroFailure);
    if (KeylogManager *log = theKeylogManager; log && log->Active())
        if (!log->QueueEvent(event, 0))
            RTXDebug::Printf("%s", keylogFailure);
}

void DialogManager::PushDialog(Dialog *dialog)
{
    if (!dialog) {
        RTXDebug::Printf("ERR: NULL DIALOG!\n");
        return;
    }
    if (!MORVA_stationFlag) {
        // Reported while the old page is still on top, so the path is that of the page from which
        // the new one opens.
        ReportMenuPath("DialogManager didn't queue string command to MacroManager properly!\n",
                       "DialogManager didn't queue string command to KeylogManager properly!\n");
        if (MacroManager *macros = theMacroManager; macros && WhereAreWe())
            macros->MenuAscend();
    }
    // The count and both pointers are settled before Initialize runs, so a page that opens another
    // one from there builds on a complete stack.
    ++nesting;
    prevDialog = CurDialog();
    CurDialog(dialog);
    dialog->Initialize();
    PublishTop();
}

void DialogManager::PopDialogs(int count)
{
    // Reported once, before the first page closes, however many are to go.
    if (MacroManager *macros = theMacroManager; macros && macros->IsMenuClimbing()) {
        ReportMenuPath("DialogManager didn't queue string command to MacroManager properly!\n",
                       "DialogManager didn't string command to KeylogManager properly!\n");
        macros->MenuDescend();
    }
    // A count larger than the stack is deep stops at the empty stack.
    while (count > 0 && CurDialog()) {
        Dialog *top = CurDialog();
        Dialog *below = top->PrevDialog();
        // RestoreContext runs while the page is still the current one; only then is it unlinked
        // and deleted.
        top->RestoreContext();
        // Closing the root clears this pointer as well, so it does not outlive the page.
        if (MainDialog() == top)
            MainDialog(nullptr);
        CurDialog(below);
        delete top;
        --nesting;
        --count;
    }
    // Only the page left on top at the end redraws, not those uncovered on the way down.
    if (Dialog *top = CurDialog())
        top->Refresh();
    if (Controller *c = theController)
        c->Update();
    PublishTop();
}

void DialogManager::PublishTop()
{
    // Both are read before the lock is taken: the stack belongs to this task, and the page's
    // Selection would otherwise run with the lock held.
    const char *path = WhereAreWe();
    const bool root = RootDialogOnTop();
    CheckedLock g(publishedLock);
    published.root = root;
    published.path = path ? path : "";
    ++publishCount;
}

MacroPort::Top DialogManager::PublishedTop() const
{
    CheckedLock g(publishedLock);
    return published;
}

unsigned long DialogManager::PublishCount() const
{
    CheckedLock g(publishedLock);
    return publishCount;
}

bool DialogManager::KeysQueued() const { return RTXQueue::MessageCount(buttonQueue) > 0; }

int DialogManager::IsJogTransport() const
{
    Dialog *top = CurDialog();
    return top ? top->IsJogWheelActive() : 0;
}

const char *DialogManager::WhereAreWe() const
{
    Dialog *top = CurDialog();
    return top ? top->Selection() : nullptr;
}

void DialogManager::ResetPriority()
{
    if (Display *display = theDisplay)
        display->BitmaskFlag(0);
    (void)Priority(10);
}

// ---- the held-key table ----

bool DialogManager::IsButtonPressed(unsigned key) const
{
    // Each flag stands alone, so relaxed order is enough: a reader learns whether the key is held
    // and nothing about other data. A code out of range reads as not held.
    return key < kKeyCodes && held[key].load(std::memory_order_relaxed);
}

void DialogManager::PressButton(unsigned key)
{
    if (key < kKeyCodes)
        held[key].store(1, std::memory_order_relaxed);
}

void DialogManager::ReleaseButton(unsigned key)
{
    if (key < kKeyCodes)
        held[key].store(0, std::memory_order_relaxed);
}

bool DialogManager::IsShifted() const
{
    // The light decides, not the held table, so the answer can differ from whether the key is
    // down; without a display it is false.
    Display *display = theDisplay;
    return display && display->Led()->ButtonLight(kShift) != 0;
}

// ---- the filter chain ----

void DialogManager::AddFilter(ButtonFilter *filter)
{
    // The chain owns the filter from here on, even when there is no room for it, so the caller
    // must not use or delete it afterwards.
    if (!filter) {
        RTXDebug::Printf("NULL FILTER!\n");
        return;
    }
    for (ButtonFilter *&slot : filters)
        if (!slot) {
            slot = filter;
            return;
        }
    delete filter;  // a filter beyond the tenth is not installed
}

// Each filter gets the code the one before it returned, so the slot order matters: if the first
// turns 10 into 20, the second sees 20.
unsigned DialogManager::FilterPress(unsigned key)
{
    for (ButtonFilter *f : filters)
        if (f)
            key = f->ButtonPress(key);
    return key;
}

// Releases run through the slots in the same order as presses. A release has to come out as the
// code its press did, or that code stays marked held.
unsigned DialogManager::FilterRelease(unsigned key)
{
    for (ButtonFilter *f : filters)
        if (f)
            key = f->ButtonRelease(key);
    return key;
}

// ---- remote commands ----

void DialogManager::LocateRemote(uint64_t sample, int pointId)
{
    Controller *c = theController;
    if (!c || sample == 0)
        return;
    // Set only for a locate by point; a locate by sample passes 0 and leaves the last id as it
    // was.
    if (pointId != 0)
        c->LastLocateID(pointId);
    BlinkOpBlock blink;
    SampleNumber target = c->ApplyPreRoll(SampleNumber((long long)sample));
    (void)c->GotoSample(&target, 1);
}

void DialogManager::RemoteCommand(const MorvaEvent &event)
{
    Controller *c = theController;
    if (!c)
        return;
    switch (event.Param2()) {
    case kRemoteLocatePoint: {
        ::Song *song = c->Song();
        if (!song)
            return;
        const int id = int(event.Param3());
        // Stays 0 when the id matches no point, and LocateRemote then does nothing. Id 0 stands
        // for the start of the song.
        uint64_t sample = 0;
        if (id == 0) {
            sample = song->StartTime().Sample();
        } else if (LocatePoint *point = song->Point(id, 0)) {
            sample = point->SongOffset().Sample();
        }
        LocateRemote(sample, id);
        break;
    }
    // Param3 holds the low 32 bits and Param4 the high ones: 16 and 1 give 4294967296 + 16 =
    // 4294967312.
    case kRemoteLocateSample: LocateRemote(uint64_t(event.Param3()) | (uint64_t(event.Param4()) << 32), 0); break;
    case kRemoteTouchLock:
        if (::Prefs *prefs = c->Prefs()) {
            prefs->TouchscreenLockMode(int(event.Param3()));
            c->MarkDirty(4);
        }
        break;
    case kRemoteMountDisk:
        RTXDebug::Printf("Received a MOUNT_DISK command\n");
        // Without theRI8 the disk counts as not mounted, so a mount is tried here, while the
        // unmount command below only logs.
        if (theRI8 && theRI8->MountedFlag())
            RTXDebug::Printf("Main disk already mounted\n");
        else
            Mount(1);
        break;
    case kRemoteUnmountDisk:
        RTXDebug::Printf("Received an UNMOUNT_DISK command\n");
        if (theRI8 && theRI8->MountedFlag())
            Mount(0);
        else
            RTXDebug::Printf("Main disk already unmounted\n");
        break;
    case kRemoteCut:
    case kRemoteCopy:
    case kRemotePaste: {
        LongOpBlock block;
        if (event.Param2() == kRemoteCut)
            (void)c->NPECut(&block);
        else if (event.Param2() == kRemoteCopy)
            (void)c->NPECopy(&block);
        else
            (void)c->NPEPaste(&block);
        break;
    }
    default: break;
    }
}

// ---- shutdown and mount for the network remote ----

void DialogManager::Shutdown()
{
    Dialog scratch(0, 0, 0);
    if (Display *display = theDisplay)
        display->Lcd()->CursorFlag(0, 0);
    {
        // The inner scope ends the blink block before the final page is pushed.
        BlinkOpBlock blink(&scratch, " SAVING STATE ");
        if (Controller *c = theController)
            (void)c->Shutdown(nullptr, 0, 0, 1);
    }
    if (Display *display = theDisplay)
        display->Lcd()->CursorFlag(0, 0);
    PushDialog(new LoopForeverDialog("YOU MAY SAFELY", "TURN OFF POWER", 1));
}

void DialogManager::Mount(int mount)
{
    // This dialog is not pushed on the stack; it only lends its common mount steps.
    Dialog scratch(0, 0, 0);
    if (mount) {
        const int result = scratch.CommonMount(2);
        scratch.CommonAfterMount(result, 2, 0, 1);
    } else {
        // The follow-up step runs only for a non-zero result here, whereas after a mount it runs
        // for every result.
        const int result = scratch.CommonUnmount(0, 2, 0);
        if (result != 0)
            scratch.CommonAfterUnmount(result, 2, 0);
    }
}
