#include "dialog/DialogManager.h"

#include <cstring>

#include "control/Controller.h"
#include "dialog/Dialog.h"
#include "dialog/PanelKey.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"

using namespace panelkey;

DialogManager *theDialogManager = nullptr;

namespace {

std::atomic<DialogManager::DialogMaker> gRootMaker{nullptr};

// Event types the manager runs.
enum : unsigned { kPress = 1, kRelease = 2, kTickEvent = 5 };

// The keys that repeat while held: UP, DOWN, LEFT, RIGHT, REWIND (FP) and
// FASTFWD (FP).
bool Repeats(unsigned key) { return key == 59 || key == 60 || key == 62 || key == 63 || key == 100 || key == 101; }

// "SHIFT (2)" and "ENTER (2)" act as "SHIFT" and "ENTER".
unsigned FoldSecondKey(unsigned key) { return key == kShift2 ? kShift : key == kEnter2 ? kEnter : key; }

}  // namespace

DialogManager::DialogManager()
    : RTXTask("DLG:DialogManager", 20, 100, 1024), queue(new RTXQueue("DialogQueue", kQueueSize)),
      timerQueue(new RTXQueue("Queue::Timer", 4))
{
    theDialogManager = this;
    theUserInterface = this;
}

DialogManager::~DialogManager()
{
    if (theDialogManager == this)
        theDialogManager = nullptr;
    if (theUserInterface == this)
        theUserInterface = nullptr;
    delete tickTimer;
    // The dialogs still on the stack go with the manager.
    while (Dialog *top = CurDialog()) {
        CurDialog(top->PrevDialog());
        delete top;
    }
    delete timerQueue;
    delete queue;
}

void DialogManager::RootDialogMaker(DialogMaker maker) { gRootMaker.store(maker); }

int DialogManager::QueueEvent(const MorvaEvent &event, int)
{
    RTXMessage message;
    message.word[0] = event.Type();
    message.word[1] = event.Button();
    return queue->SendMessage(message, -1);  // -1: poll, never wait
}

void DialogManager::Initialize()
{
    if (!tickTimer) {
        RTXMessage tick;
        tick.word[0] = kTickEvent;
        const int period = RTXSystem::FreqToTicks(20, 1);
        tickTimer = new RTXQueueTimer(timerQueue, tick, period, period, 1);
        tickTimer->Schedule();
    }
    if (!CurDialog()) {
        if (DialogMaker make = gRootMaker.load()) {
            Dialog *root = make();
            MainDialog(root);
            PushDialog(root);
        }
    }
    if (Dialog *top = CurDialog())
        top->Refresh();
}

// The next event: a waiting tick first, else a key; the wait ends after a
// few milliseconds without one so a stop request is seen soon.
bool DialogManager::NextEvent(unsigned *type, unsigned *key)
{
    RTXMessage message;
    if (RTXQueue::ReceiveCTMessage(queue, timerQueue, message, 20'000) != 0)
        return false;
    *type = unsigned(message.word[0]);
    *key = unsigned(message.word[1]);
    return true;
}

void DialogManager::Main()
{
    Initialize();
    while (!StopFlag()) {
        unsigned type = 0, key = 0;
        if (NextEvent(&type, &key))
            HandleEvent(MorvaEvent(type, key, 0, 0));
    }
}

void DialogManager::HandleEvent(const MorvaEvent &event)
{
    if (!CurDialog()) {
        RTXDebug::Printf("ERR: No dialog!\n");
        if (DialogMaker make = gRootMaker.load()) {
            Dialog *root = make();
            MainDialog(root);
            PushDialog(root);
        }
        return;
    }
    switch (event.Type()) {
    case kPress: KeyPress(FoldSecondKey(event.Button())); break;
    case kRelease: KeyRelease(FoldSecondKey(event.Button())); break;
    case kTickEvent: {
        int pops = ManagerTick();
        if (pops == 0) {
            for (Dialog *d = CurDialog(); d; d = d->PrevDialog())
                d->Pulse();
            pops = CurDialog() ? CurDialog()->Tick() : 0;
        }
        if (pops)
            PopDialogs(pops);
        break;
    }
    default: break;
    }
}

void DialogManager::KeyPress(unsigned key)
{
    if (key >= kKeyCodes || HandleRecordSafe(key))
        return;
    if (IsButtonPressed(key))
        return;
    PressButton(key);
    levelCountdown = 60;
    repeatLevel = 0;
    repeatCountdown = Repeats(key) ? 15 : 0;
    if (repeatCountdown)
        repeatKey = key;
    if (int pops = CurDialog()->ButtonPress(key))
        PopDialogs(pops);
}

void DialogManager::KeyRelease(unsigned key)
{
    if (key >= kKeyCodes || HandleRecordSafe(key) || !IsButtonPressed(key))
        return;
    ReleaseButton(key);
    repeatCountdown = 0;
    levelCountdown = 60;
    repeatLevel = 0;
    if (int pops = CurDialog()->ButtonRelease(key))
        PopDialogs(pops);
}

bool DialogManager::HandleRecordSafe(unsigned key) const
{
    Controller *c = theController;
    if (!c || c->State() != Controller::Recording || !c->RecSafeFlag())
        return false;
    return !(key == kPlay || key == kStop || key == kPlayFP || key == kStopFP || key == kSafe);
}

// Auto-repeat. The posted messages wait in the ring until the message
// pages that show them are built.
int DialogManager::ManagerTick()
{
    if (repeatCountdown == 0)
        return 0;
    if (levelCountdown > 0)
        --levelCountdown;
    else if (repeatLevel <= 8) {
        ++repeatLevel;
        levelCountdown = 60;
    }
    if (repeatCountdown > 1) {
        --repeatCountdown;
        return 0;
    }
    repeatCountdown = 2;
    repeatFlag = true;
    const int pops = CurDialog()->ButtonPress(repeatKey);
    repeatFlag = false;
    return pops;
}

void DialogManager::PushDialog(Dialog *dialog)
{
    if (!dialog) {
        RTXDebug::Printf("ERR: NULL DIALOG!\n");
        return;
    }
    prevDialog = CurDialog();
    CurDialog(dialog);
    dialog->Initialize();
}

void DialogManager::PopDialogs(int count)
{
    while (count > 0 && CurDialog()) {
        Dialog *top = CurDialog();
        Dialog *below = top->PrevDialog();
        top->RestoreContext();
        if (MainDialog() == top)
            MainDialog(nullptr);
        delete top;
        CurDialog(below);
        --count;
    }
    if (Dialog *top = CurDialog())
        top->Refresh();
}

bool DialogManager::IsButtonPressed(unsigned key) const { return key < kKeyCodes && held[key]; }

void DialogManager::PressButton(unsigned key)
{
    if (key < kKeyCodes)
        held[key] = 1;
}

void DialogManager::ReleaseButton(unsigned key)
{
    if (key < kKeyCodes)
        held[key] = 0;
}

bool DialogManager::IsShifted() const
{
    Display *display = theDisplay;
    return display && display->Led() && display->Led()->ButtonLight(kShift) != 0;
}

namespace {
void CopyLine(char *to, const char *from)
{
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
    Entry &e = messages[(messageHead + messageCount) % kMaxMessages];
    CopyLine(e.line0, line0 ? line0 : "");
    CopyLine(e.line1, line1);
    e.duration = (signed char)ticks;
    ++messageCount;
}

bool DialogManager::TakeMessage(char *line0, char *line1, int *ticks)
{
    CheckedLock g(messageLock);
    if (messageCount == 0)
        return false;
    const Entry &e = messages[messageHead];
    if (line0)
        std::memcpy(line0, e.line0, kLineSize);
    if (line1)
        std::memcpy(line1, e.line1, kLineSize);
    if (ticks)
        *ticks = e.duration;
    messageHead = (messageHead + 1) % kMaxMessages;
    --messageCount;
    return true;
}

int DialogManager::PendingMessages() const
{
    CheckedLock g(messageLock);
    return messageCount;
}
