// The MIDI transmitter task on the MIDI port: it sends the MIDI time code
// output as quarter-frame messages (F1 0ppp dddd), one per quarter-frame
// interrupt of the sync card.
//
// Rules of the room:
// - SendQframe runs on the sync card's interrupt thread and never waits: it
//   sends with timeout -1, and when the port has no room (or quarter frames
//   already wait) it counts the quarter frame for the task, which sends the
//   waiting ones in order after the next tick. A quarter frame the task
//   cannot send either is dropped and counted; the pieces go on advancing,
//   so the next cycle is whole and nothing goes out of order.
// - The clock, the piece and the prepared byte have one writer at a time:
//   SendQframe while no quarter frame waits, the task while some do. The
//   count of waiting quarter frames hands the state over (release on the
//   side that lets go, acquire on the side that takes over).
// - The six set functions (any thread, the interrupt thread included: the
//   controller's frame update sets the next time there) never touch that
//   state. Each publishes its request in an atomic, stamped with a
//   sequence number, and the writer of the moment takes the requests before
//   it sends or prepares: rate first, then a time given at once, then the
//   step; a restart puts the sequence back to piece 0 (7 backward). So no
//   path ever waits on another.
// - The state is class-wide (static), so the functions installed for the
//   synchroniser stay valid for the program's life.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/MTCCallbacks.h"
#include "remote/midi/Timecode.h"
#include "rtx/RTXTask.h"

class RTXCommPort;
class RTXEvent;
class RTXFunctionTimer;

class MIDITransmitter : public RTXTask {
public:
    explicit MIDITransmitter(RTXCommPort *port);
    ~MIDITransmitter() override;
    void Main() override;
    RTXCommPort *Port() const { return ownPort; }

    // ---- the six functions installed for the synchroniser, in order ----
    // The step of a cycle of eight quarter frames times the direction;
    // restarts the sequence.
    static void SetMTCOutStep(int step);
    static void SetMTCOutFWD();
    static void SetMTCOutREV();
    // Rate code to frames per second, drop and MTC rate (0, 6: 24; 1: 25;
    // 2, 5: 30; 3, 4: 30 drop); 7 and above leave the rate. The clock's
    // status (non-zero logged); restarts the sequence.
    static int SetMTCOutRate(unsigned char rate);
    // With boundary non-zero the time is sent at once, restarting at piece
    // 0; with 0 it waits for the start of the next cycle. The clock's
    // status (non-zero logged) or 0.
    static int SetMTCOutTime(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames,
                             unsigned short boundary);
    // Sends the next quarter frame: 0 when it went out, -1 without a port
    // or when it was left for the task.
    static int SendQframe();
    static MTCTransmitterFunctions Functions();

    // The timer's work, on the tick after a quarter frame was left for the
    // task or an error was met on the interrupt path: wakes the task for
    // the waiting quarter frames and logs the error. The timer runs only
    // then, so an idle transmitter never wakes the timer task.
    static void Tick();
    // Sends the waiting quarter frames (the task's work after a wake).
    static void SendWaiting();

    static int FramesPerSecond();
    static bool DropFrame();
    static int Step();
    static int WaitingQuarterFrames();
    static long DroppedQuarterFrames();

private:
    struct Requests;
    // The writer of the moment: takes the requests, then builds or advances.
    static void TakeRequests();
    static void Restart();
    static void PrepareNextByteToSend();
    // Runs Tick on the next tick.
    static void TickSoon();
    static unsigned char DataByte(int piece);

    RTXCommPort *ownPort;
    std::unique_ptr<RTXEvent> event;
    std::unique_ptr<RTXFunctionTimer> timer;

    static std::atomic<RTXCommPort *> port;
    static std::atomic<RTXEvent *> qframeEvent;
    static std::atomic<int32_t> MTC_QframeCount;
    static std::atomic<long> dropped;
    static std::atomic<uint32_t> delayedError;
    static std::atomic<RTXFunctionTimer *> tickTimer;
};
