// The user interface as the tasks below the dialogs see it. The dialog
// manager runs the dialogs above the controller, the engine and the model,
// which drive nothing of it but these: queue a key event, post a
// two-line LCD message, ask whether the root dialog is on top (the
// heartbeat saves only then) and whether the jog wheel drives the
// transport, and close the open message page. The dialog manager
// implements this and
// registers itself as theUserInterface while it exists; a caller that
// finds it null (before start-up, or in a test without dialogs) does
// without.
//
// Rules of the room: QueueEvent runs on the key sources' threads and never
// waits; Message may be called from any task; RootDialogOnTop reads what the
// dialog task last published. The pointer is set and cleared on the thread
// that makes and deletes the dialog manager, before and after the tasks run.
#pragma once

class MorvaEvent;

class UserInterface {
public:
    // A message line keeps at most 19 characters and its terminator.
    static constexpr int kLineSize = 20;

    virtual ~UserInterface() = default;

    // Queues the event for the dialogs; a full queue refuses it at once. 0
    // or the queue's error.
    virtual int QueueEvent(const MorvaEvent &event, int limit) = 0;
    // Queues a two-line message (a null second line reads "PRESS ANY
    // BUTTON"); a non-zero tick count makes it a timed message.
    virtual void Message(const char *line0, const char *line1, int ticks) = 0;
    // Raises (1) or lowers (0) the flag that closes the open message page
    // on its next tick; the page lowers it as it closes.
    virtual void CancelMessageDialogFlag(int) {}
    // True while the root dialog is on top of the dialog stack (also before
    // any dialog opened).
    virtual bool RootDialogOnTop() const = 0;
    // Non-zero while the top dialog leaves the jog wheel to the transport
    // (the controller's jog servo then follows the wheel); 0 by default.
    virtual int IsJogTransport() const { return 0; }
};

// The dialog manager while it exists; null otherwise.
extern UserInterface *theUserInterface;
