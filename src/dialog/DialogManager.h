// The user-interface task: every input source feeds it and it runs the
// dialogs. Events queued to it (QueueEvent: key presses and releases, jog
// wheel, touch strip, remote commands) and a 20 Hz tick of its own reach
// the dialog on top of its stack; every handler answers with a pop count,
// the number of dialogs the manager then closes. The root dialog, made by
// the maker start-up installs (RootDialogMaker), stays at the bottom of the
// stack; after start-up the system-check page covers it until "ENTER".
//
// Rules of the room:
// - QueueEvent runs on the input sources' threads, and so do its three
//   hooks (help viewer, debug keys, main-screen scroll), which read the
//   held-key table and their own state: those are atomics. Everything else
//   (the stack, the repeat state, the filters) belongs to the task, or to a
//   test that calls HandleEvent while the task is not scheduled.
// - Both queues hold 512 messages. A key source (limit 0) waits while the
//   button queue is full, so no key is lost; a wheel source (limit 20) and
//   the touch strip (limit 8) are dropped (0 returned) once that many wait.
// - The tick has its own queue and is always served first, so a flood of
//   keys does not delay it; a tick is posted only while none waits, so a
//   busy task misses ticks instead of catching up.
// - A press of a key already held does not reach the dialog (it still
//   reaches the macro recorder and the key log); its release does. While
//   the controller records with record safe on, every key but PLAY, STOP
//   (and their front-panel twins) and SAFE is swallowed, and a swallowed key
//   goes nowhere, not to the copies either.
// - "SHIFT (2)" and "ENTER (2)" arrive as "SHIFT" and "ENTER", except
//   while the key-test page runs (DIALOG_sessionControllerTestFlag).
// - The keys that repeat when held (UP, DOWN, LEFT, RIGHT and the two wind
//   keys) repeat first 15 ticks after the press, then on every second tick,
//   with RepeatFlag() true during the call; the repeat level behind
//   FastValue rises every 61 ticks of repeating, up to 9.
// - "TRACK 1", "TRACK 2", "REWIND" and "FASTFWD" held together open the
//   shutdown page, which gets the last of the four keys.
//
// Any task may post a two-line LCD message (Message); the messages wait in a
// ring of 16 until the manager's tick shows them as message pages, the last
// posted on top; a message posted while 16 wait is dropped with a log line.
//
// The tasks below the dialogs reach the manager only as theUserInterface
// (panel/UserInterface.h). The manager registers itself there while it
// exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/MacroPort.h"
#include "panel/UserInterface.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class ButtonFilter;
class Dialog;
class MorvaEvent;
class RTXQueue;
class RTXQueueTimer;

class DialogManager : public RTXTask, public UserInterface {
public:
    static constexpr unsigned long kQueueSize = 512;
    static constexpr int kMaxMessages = 16;
    static constexpr unsigned kKeyCodes = 602;
    static constexpr int kFilterSlots = 10;
    // QueueEvent's limits of the sources.
    static constexpr int kKeyLimit = 0;
    static constexpr int kWheelLimit = 20;
    static constexpr int kStripLimit = 8;
    // Event types.
    enum : unsigned { kPress = 1, kRelease = 2, kWheel = 3, kStrip = 4, kTickEvent = 5, kMenuPath = 6, kRemote = 100 };
    // Sub-commands of a remote command (word 2). The network remote's disk
    // commands keep their command codes: they run on this task because the
    // mount asks its questions here.
    enum : unsigned {
        kRemoteLocatePoint = 1,
        kRemoteLocateSample = 2,
        kRemoteTouchLock = 3,
        kRemoteMountDisk = 28,
        kRemoteUnmountDisk = 29,
        kRemoteCut = 100,
        kRemoteCopy = 101,
        kRemotePaste = 102
    };

    DialogManager();
    ~DialogManager() override;
    // Initialize, then the event loop until the task is asked to stop.
    void Main() override;

    // Makes the root dialog: start-up installs the menu tree's; without one
    // the stack holds only what is pushed.
    using DialogMaker = Dialog *(*)();
    static void RootDialogMaker(DialogMaker maker);
    // On the task before the first event: Controller::Update, the 20 Hz
    // tick, the root dialog and the start-up system-check page above it.
    void Initialize();
    // The 20 Hz tick alone (part of Initialize; for tests of the loop).
    void StartTick();
    // The event loop: runs events until more dialogs closed than opened
    // since it began (a modal question calls it after pushing its page), or
    // the task is asked to stop.
    void ProcessDialog();
    // Runs one event as the loop does.
    void HandleEvent(const MorvaEvent &event);

    // The dialog stack. PushDialog links the dialog on top and calls its
    // Initialize (a null dialog is logged and changes nothing); PopDialogs
    // closes that many from the top (RestoreContext, delete), refreshes the
    // one left on top and updates the controller's displays.
    void PushDialog(Dialog *dialog);
    void PopDialogs(int count);
    Dialog *PrevDialog() const { return prevDialog; }
    int Nesting() const { return nesting; }

    // The held-key table (any thread may read it).
    bool IsButtonPressed(unsigned key) const;
    void PressButton(unsigned key);
    void ReleaseButton(unsigned key);
    // True only while an auto-repeated press is being delivered.
    bool RepeatFlag() const { return repeatFlag.load(std::memory_order_relaxed); }
    // 10 to the power of the smaller of the repeat level and `limit` (0 to
    // 9): numeric fields step faster while a key is held.
    long FastValue(int limit) const;
    // Whether the SHIFT key's light is on.
    bool IsShifted() const;
    // The top dialog's jog-wheel state, 0 without one.
    int IsJogTransport() const override;
    // The top dialog's menu path, or null.
    const char *WhereAreWe() const;
    // What the task last published of its top dialog (after every event it
    // handled, push and pop): whether it is the root page, and its menu path
    // ("" for none). Any thread: the macro player reads it.
    MacroPort::Top PublishedTop() const;
    // How often the top dialog has been published so far, and whether the
    // key queue still holds events (the macro player waits on both).
    unsigned long PublishCount() const;
    bool KeysQueued() const;
    // 1 when either queue holds 128 messages or more (macro playback waits).
    int QueueFull() const;
    // The start-up check is accepted: the display's bit-mask flag cleared
    // and the task's priority lowered to 10.
    void ResetPriority();

    // Offers the event to the hooks, then queues it (see the rules above).
    // 1 when queued or consumed by a hook, 0 when dropped or the queue
    // failed.
    int QueueEvent(const MorvaEvent &event, int limit) override;
    RTXQueue *Queue() const { return buttonQueue; }
    RTXQueue *TimerQueue() const { return timerQueue; }

    // Queues a two-line message (a null second line reads "PRESS ANY
    // BUTTON"); a non-zero tick count makes it a timed message. A line
    // keeps at most kLineSize - 1 characters.
    void Message(const char *line0, const char *line1, int ticks) override;
    int PendingMessages() const;
    // Set by a message page while it is shown; the cancel flag asks the
    // shown message page to close on its next tick.
    int IsMessageDialog() const { return messageDialog.load(std::memory_order_relaxed); }
    void IsMessageDialog(int on) { messageDialog.store(on, std::memory_order_relaxed); }
    int CancelMessageDialogFlag() const { return cancelMessage.load(std::memory_order_relaxed); }
    void CancelMessageDialogFlag(int on) override { cancelMessage.store(on, std::memory_order_relaxed); }

    // Saves the state and unmounts through the controller, then leaves the
    // final page ("YOU MAY SAFELY" / "TURN OFF POWER") on top for good.
    void Shutdown();
    // Mounts (non-zero) or unmounts the audio disks through the dialogs'
    // common mount steps.
    void Mount(int mount);

    // The dialog on top of the stack and the root dialog; the dialog stack
    // sets them as dialogs open and close (both null until it runs, which
    // reads as "the root dialog is on top").
    Dialog *CurDialog() const { return curDialog.load(std::memory_order_relaxed); }
    Dialog *MainDialog() const { return mainDialog.load(std::memory_order_relaxed); }
    void CurDialog(Dialog *top) { curDialog.store(top, std::memory_order_relaxed); }
    void MainDialog(Dialog *root) { mainDialog.store(root, std::memory_order_relaxed); }
    bool RootDialogOnTop() const override { return CurDialog() == MainDialog(); }

    // The button filter chain: ten slots, which InitFilters fills with the
    // chain of dialog/ButtonFilter.h (the manager's constructor calls it). A
    // filter goes into the first free slot ("NULL FILTER!" for a null one);
    // a key passes the slots in order.
    void AddFilter(ButtonFilter *filter);
    unsigned FilterPress(unsigned key);
    unsigned FilterRelease(unsigned key);
    void InitFilters();
    // InitFilters from another task (the remote bus's model detection): the
    // manager's own task re-installs the filters before its next key, so no
    // filter is freed while a key passes it.
    void RequestInitFilters() { filtersStale.store(true, std::memory_order_release); }
    // Deletes the filters in the slots: keys then pass untranslated.
    void ClearFilters();

    // The hooks QueueEvent runs on the source's thread; each gives 1 when it
    // consumed the event.
    int HandlePDFViewerEvent(const MorvaEvent &event);
    int HandleDebugEvent(const MorvaEvent &event);
    int HandleGrafixEvent(const MorvaEvent &event);
    bool PDFViewerActive() const;
    void PDFViewerButtonMessage(unsigned character, unsigned long mode, unsigned long extra);
    void PDFViewerCommand(int command) { PDFViewerCommand(command, -1); }
    void PDFViewerCommand(int command, int value);
    // The help viewer's shift state and the main screen's scroll marks.
    bool HelpShifted() const { return shifted.load(std::memory_order_relaxed); }
    bool ScrollKeyUp() const { return scrollKeyUp.load(std::memory_order_relaxed); }
    bool ScrollKeyDown() const { return scrollKeyDown.load(std::memory_order_relaxed); }

    // The character of a key code on the remote unit's keypad, 0 for none.
    static int CharOf(unsigned key);
    // The keypad's characters by key code (kKeyCodes entries; 0 for none).
    static const int *CharTable();

private:
    void NewRootDialog();
    int KeyPress(unsigned key);
    int KeyRelease(unsigned key);
    int Tick();
    int ManagerTick();
    void ShowMessages();
    void RemoteCommand(const MorvaEvent &event);
    void LocateRemote(uint64_t sample, int pointId);
    // True when the key is swallowed while the controller records.
    bool HandleRecordSafe(unsigned key) const;
    void HandleTrackDebug(unsigned key);
    bool FourKeyShutdown() const;
    // The copies of a key event to the key log and the macro recorder.
    void CopyKey(unsigned type, unsigned key);
    void ReportMenuPath(const char *macroFailure, const char *keylogFailure);
    void ResetRepeat(unsigned countdown);
    void PublishTop();

    std::atomic<Dialog *> curDialog{nullptr};
    Dialog *prevDialog = nullptr;
    RTXQueue *buttonQueue;
    RTXQueue *timerQueue;
    RTXQueueTimer *tickTimer = nullptr;
    std::atomic<uint8_t> held[kKeyCodes] = {};
    unsigned repeatCountdown = 0;
    unsigned repeatKey = 0;
    std::atomic<bool> repeatFlag{false};
    int levelCountdown = 60;
    int repeatLevel = 0;
    ButtonFilter *filters[kFilterSlots] = {};
    std::atomic<bool> filtersStale{false};
    int nesting = 0;
    std::atomic<Dialog *> mainDialog{nullptr};
    std::atomic<int> messageDialog{0};
    std::atomic<int> cancelMessage{0};
    std::atomic<bool> shifted{false};
    std::atomic<bool> scrollKeyUp{false};
    std::atomic<bool> scrollKeyDown{false};
    std::atomic<unsigned> scrollPresses{0};  // scroll keys whose press the hook took
    struct Entry {
        char line0[kLineSize];
        char line1[kLineSize];
        signed char duration;
    };
    mutable CheckedMutex messageLock;  // the "DLG::Message" lock of the ring
    Entry messages[kMaxMessages] GUARDED_BY(messageLock) = {};
    int messageCount GUARDED_BY(messageLock) = 0;
    int messageHead GUARDED_BY(messageLock) = 0;
    mutable CheckedMutex publishedLock;
    MacroPort::Top published GUARDED_BY(publishedLock);
    unsigned long publishCount GUARDED_BY(publishedLock) = 0;
};

// Null until the task is made.
extern DialogManager *theDialogManager;

// Pushes `dialog` on the running manager and runs the dialog loop until it
// closes; with no manager the dialog is deleted unshown.
void PushModal(Dialog *dialog);
