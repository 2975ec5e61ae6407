// The runtime's serial-port layer: eight numbered ports behind one interface.
// Ports come from installable factories (buffer-only dummy ports everywhere,
// the sync card's UARTs on 4 to 7 when the card is there). Sending and
// receiving go byte by byte through the port's transmit and receive buffers;
// a caller that has to wait sleeps on a per-port semaphore, and its timeout
// counts port ticks (0 without limit, -1 no wait, n > 0 up to n ticks).
//
// A receiver that waits is woken by the card's receive interrupt
// (ReceiveInterrupt). The port timer runs only while some port needs it: a
// time-out to count, a sender or a flush waiting for the transmitter to
// drain, a paused receiver to resume, an RTS hold to count down. It then
// runs at the first tick any of them is due, so an idle unit whose
// receivers wait without limit never wakes for its ports.
//
// Callers and the port timer share one lock per port. A caller holds it only
// for short sections that never wait, so the timer (on the tick thread) is
// never held up by a caller's wait. A caller that starts a wait asks for
// the port timer inside that section: whoever sees the wait (the timer's
// run, a test stepping the ticks) also finds the timer set for it. Lock
// order: a port's lock, then the timer plan's lock, then the tick device.
#pragma once

#include <cstdint>
#include <mutex>

class RTXPool;
class RTXSimpleCommPort;
class RTXTimer;
namespace platform {
class SerialPort;
}

class RTXCommPort {
public:
    enum PortNumType { Port0, Port1, Port2, Port3, Port4, Port5, Port6, Port7 };
    enum BaudRateType {
        Baud50,
        Baud75,
        Baud110,
        Baud134,
        Baud150,
        Baud300,
        Baud600,
        Baud1200,
        Baud1800,
        Baud2000,
        Baud2400,
        Baud3600,
        Baud4800,
        Baud7200,
        Baud9600,
        Baud19200,
        Baud38400,
        Baud57600,
        Baud115200,
        Baud31250
    };
    enum DataBitsType { Bits5, Bits6, Bits7, Bits8 };
    enum ParityType { NoParity, OddParity, EvenParity };
    enum StopBitsType { OneStopBit, TwoStopBits };
    using Factory = RTXCommPort *(*)(PortNumType);

    static constexpr int kPorts = 8;

    // Flow word bits the port layer uses.
    enum : unsigned short {
        kFlowReceiveControl = 0x02,
        kFlowReceiverPaused = 0x04,
        kFlowSendResume = 0x10,
        kFlowPauseNotSent = 0x20,
        kFlowRtsControlled = 0x40,
        kFlowTransmitActivity = 0x80,
    };

    RTXCommPort(PortNumType port, BaudRateType rate, DataBitsType bits, ParityType parity, StopBitsType stop);
    virtual ~RTXCommPort();
    RTXCommPort(const RTXCommPort &) = delete;
    RTXCommPort &operator=(const RTXCommPort &) = delete;

    // Layer.
    static void Init();
    static void Quit();
    static void InstallPort(PortNumType port, Factory factory);
    static void Install();
    // The port classes of a card above the runtime (the sync card's UARTs)
    // are brought up by Init and down by Quit through these hooks, which
    // the card's library installs at start-up before Init; without them
    // the layer has only the host and dummy ports. Null hooks do nothing.
    using LayerHook = void (*)();
    static void InstallCardPortHooks(LayerHook init, LayerHook quit);
    static RTXCommPort *GetPort(PortNumType port, BaudRateType rate, DataBitsType bits, ParityType parity,
                                StopBitsType stop);
    static RTXSimpleCommPort *GetSimplePort(PortNumType index, BaudRateType rate, DataBitsType bits, ParityType parity,
                                            StopBitsType stop);
    static void MasterReset();
    // One port tick served by hand: every enabled port's waits, flow and
    // RTS hold, as the port timer serves them when it runs.
    static void Tick();
    // The card's receive interrupt for a port (0 to 7): data entered its
    // receive queue, so a receiver waiting on it takes it at once.
    static void ReceiveInterrupt(int port);
    static long BitsPerSecond(int rate);
    static int Test(PortNumType port);
    static int PlatformPortCount() { return numBePorts; }

    // Setters store a clamped value and return it.
    int PortNum(int port);
    int BaudRate(int rate);
    int ParityLevel(int parity);
    int StopBits(int stop);
    int DataBits(int bits);
    int PortNum() const { return portNum; }
    int BaudRate() const { return baudRate; }
    int ParityLevel() const { return parity; }
    int StopBits() const { return stopBits; }
    int DataBits() const { return dataBits; }
    void LoopBack(int on) { loopBack = on; }
    int LoopBack() const { return loopBack; }
    void FlowMode(int mode) { flowMode = mode; }
    int FlowMode() const { return flowMode; }

    void Reset();
    void Enable() { enabled = 1; }
    int Enabled() const { return enabled; }
    int RtsReload() const { return rtsReload; }
    int RtsCount() const { return rtsCount; }
    // 1 while a caller sleeps on the port's send, receive or flush semaphore.
    int SendWaiting() const;
    int RecvWaiting() const;
    int FlushWaiting() const;

    int SendByte(unsigned char byte, int timeout);
    // SendByte on a port that may be missing: -1 when there is none.
    static int SendByteTo(RTXCommPort *port, unsigned char byte, int timeout);
    virtual int SendData(const void *data, int length, int timeout);
    int SendString(const char *text, int timeout);
    virtual int Receive(int timeout);
    int Flush(int timeout);
    int WakeUp();
    int Break(int length);
    void DebugMode(int mode);

    // The hardware side of a port (the UART layer).
    virtual void SmartEnableXmit() = 0;
    virtual void EnableXmit() = 0;
    virtual bool IsXmitEmpty() = 0;
    virtual void EnableRTS() = 0;
    virtual void DisableRTS() = 0;
    virtual void DisableInts() = 0;
    virtual void ResetUart() = 0;
    virtual void Reconfigure() = 0;
    virtual void SendBreak(int length) = 0;
    virtual void DebugRegs() = 0;
    virtual int Test() = 0;
    virtual bool ReceiverIsFull() = 0;
    virtual bool ReceiverIsEmpty() = 0;
    virtual bool ReceiverNotEmpty() = 0;
    virtual bool ReceiverIsPaused() = 0;
    virtual bool ReceiverIsResumed() = 0;
    virtual bool TransmitterIsFull() = 0;
    virtual bool TransmitterIsEmpty() = 0;
    virtual bool TransmitterNotEmpty() = 0;
    virtual bool TransmitterIsPaused() = 0;
    virtual bool TransmitterIsResumed() = 0;
    virtual void PortReset() = 0;
    virtual void ReceiverAdd(unsigned short word) = 0;
    virtual unsigned short ReceiverGet() = 0;
    virtual void TransmitterAdd(unsigned short byte) = 0;
    virtual unsigned short TransmitterGet() = 0;
    virtual void Xflow(unsigned short flow) = 0;
    virtual unsigned short Xflow() = 0;
    virtual void PortDebug(unsigned short on) = 0;
    virtual bool TransmitterCantHold(unsigned short n) = 0;

protected:
    // Takes the port's lock for one short section.
    std::unique_lock<std::mutex> Critical() { return std::unique_lock<std::mutex>(lock); }
    // Gives up the port's registration (dummy ports claim no number).
    void Unregister();

private:
    struct Capture {
        char text[77] = {};
        int length = 0;
    };
    void CaptureAdd(Capture &capture, unsigned char byte);
    void CapturePrint(Capture &capture);
    // Serves the port's waits, flow and RTS hold at port tick `now`; returns
    // the ticks until it next needs serving (0: not before a caller or the
    // card asks).
    int ServeTick(uint32_t now);
    // Wakes a receiver waiting for the data that has just arrived.
    void ReceiveArrived();
    static void StartPortTimer();
    static void StopPortTimer();
    // The port timer's run: serves every port and arms the timer for the
    // first tick a port needs again, or leaves it stopped.
    static void ServeAll();
    // Makes the port timer run within `ticks` port ticks (at least one).
    static void Demand(uint32_t ticks);
    // Makes the port timer run by port tick `due` (the next tick when that
    // has passed). A caller that starts a wait asks while it holds the
    // port's lock, so the wait never shows without its demand.
    static void DemandBy(uint32_t due);
    // The port layer's tick count: the tick device's ticks plus the ticks
    // served by hand.
    static uint32_t Now();

    // The port's lock (Critical). It guards the state the port timer and
    // the callers share: the enable flag, the waits and their countdowns,
    // the RTS hold, the debug mode and captures, and the derived port's
    // buffers and flow word. The line settings are the owner's: set while
    // it configures the port (Reset re-reads them under the lock).
    std::mutex lock;
    int enabled = 0;                                         // guarded by lock
    int poolId = -1;                                         // set at construction
    int portNum = 0;                                         // set at construction
    int baudRate = 0;                                        // line setting (owner)
    int parity = 0;                                          // line setting (owner)
    int stopBits = 0;                                        // line setting (owner)
    int dataBits = 0;                                        // line setting (owner)
    int sendTimeout = 0, recvTimeout = 0, flushTimeout = 0;  // guarded by lock
    // The tick at which a wait with a limit runs out.
    uint32_t sendDeadline = 0, recvDeadline = 0, flushDeadline = 0;  // guarded by lock
    int sendWaiting = 0, recvWaiting = 0, flushWaiting = 0;          // guarded by lock
    int loopBack = 0;                                                // line setting (owner)
    int flowMode = 0;                                                // line setting (owner)
    int rtsCount = 0;                                                // guarded by lock
    int rtsReload = 1;                                               // guarded by lock
    int debugMode = 0;                                               // guarded by lock
    Capture recvDebugText;                                           // guarded by lock
    Capture xmitDebugText;                                           // guarded by lock

    // The layer's tables, guarded by layerLock (the factories and the host
    // ports are set up by Init and Install before any task runs).
    static RTXCommPort *portTable[kPorts];
    static Factory newPortFuncs[kPorts];
    static bool installedFlag;
    static RTXPool *portPool;
    static RTXTimer *portTimer;
    static int sendXEvent[kPorts], recXEvent[kPorts], flushXEvent[kPorts];
    static platform::SerialPort *bePorts[kPorts];
    static int numBePorts;
    static std::mutex layerLock;

    friend class RTXSimpleCommPort;
};

// A port whose UART is not the host's to drive (no UART at all, or one a
// card serves on its own): the UART controls do nothing, the transmitter
// always counts as empty and the self-test finds no UART. The queues are the
// kind's own.
class RTXNoUartPort : public RTXCommPort {
public:
    using RTXCommPort::RTXCommPort;

    void SmartEnableXmit() override {}
    void EnableXmit() override {}
    bool IsXmitEmpty() override { return true; }
    void EnableRTS() override {}
    void DisableRTS() override {}
    void DisableInts() override {}
    void ResetUart() override {}
    void Reconfigure() override {}
    void SendBreak(int) override {}
    void DebugRegs() override {}
    int Test() override { return 0; }
};

// A port with buffers and no hardware: nothing drains its transmit ring and
// nothing fills its receive ring.
class RTXDummyPort : public RTXNoUartPort {
public:
    static constexpr int kRingSize = 1024;
    explicit RTXDummyPort(PortNumType port);
    ~RTXDummyPort() override;
    static void Init();
    static RTXCommPort *NewDummy(PortNumType port);

    bool ReceiverIsFull() override;
    bool ReceiverIsEmpty() override;
    bool ReceiverNotEmpty() override;
    bool ReceiverIsPaused() override;
    bool ReceiverIsResumed() override;
    bool TransmitterIsFull() override;
    bool TransmitterIsEmpty() override;
    bool TransmitterNotEmpty() override;
    bool TransmitterIsPaused() override;
    bool TransmitterIsResumed() override;
    void PortReset() override;
    void ReceiverAdd(unsigned short word) override;
    unsigned short ReceiverGet() override;
    void TransmitterAdd(unsigned short byte) override;
    unsigned short TransmitterGet() override;
    void Xflow(unsigned short flow) override;
    unsigned short Xflow() override;
    void PortDebug(unsigned short on) override;
    bool TransmitterCantHold(unsigned short n) override;

    struct Ring {
        unsigned short head = 0, tail = 0, count = 0, pauseLevel = 0, resumeLevel = 0;
        unsigned short entries[kRingSize] = {};
        void Reset();
        void Add(unsigned short word);
        unsigned short Get();
    };
    struct Buffers {
        unsigned short flow = 0;
        unsigned short debug = 0;
        Ring receive;
        Ring transmit;
    };

private:
    Buffers *buffers;
};
