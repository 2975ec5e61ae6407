// The network remote-control link task, on its receive and send ports.
#pragma once

#include <atomic>

#include "rtx/RTXTask.h"

class NetworkLink : public RTXTask {
public:
    NetworkLink(unsigned short receivePort, unsigned short sendPort);
    ~NetworkLink() override;
    void Main() override;
    unsigned short ReceivePort() const { return receivePort; }
    unsigned short SendPort() const { return sendPort; }
    // 0 while the network remote has an archive job running in network link
    // mode (the controller must not save then); 1 otherwise. The remote's
    // archive jobs come with its command dispatch, so until then: 1.
    virtual int CanSaveState() const { return archiveJobRunning.load(std::memory_order_relaxed) ? 0 : 1; }
    void ArchiveJobRunning(bool running) { archiveJobRunning.store(running, std::memory_order_relaxed); }
    // The network remote's mode: the controller selects master, slave or
    // idle. Until the remote's command dispatch runs, the last selection is
    // kept (Mode) and each selection counted (Selections).
    enum ModeKind { kIdle, kMaster, kSlave };
    virtual void SelectMasterMode() { Select(kMaster); }
    virtual void SelectSlaveMode() { Select(kSlave); }
    virtual void SelectIdleMode() { Select(kIdle); }
    int Mode() const { return mode.load(std::memory_order_relaxed); }
    int Selections() const { return selections.load(std::memory_order_relaxed); }
    // The archiver's progress in percent for the network remote. Until the
    // remote's command dispatch sends it, the last percentage is kept
    // (LastArchiverProgress; -1 before the first).
    virtual void SendArchiverProgress(unsigned long percent)
    {
        archiverProgress.store(long(percent), std::memory_order_relaxed);
    }
    long LastArchiverProgress() const { return archiverProgress.load(std::memory_order_relaxed); }

private:
    unsigned short receivePort;
    unsigned short sendPort;
    std::atomic<bool> archiveJobRunning{false};
    void Select(ModeKind kind)
    {
        mode.store(kind, std::memory_order_relaxed);
        selections.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> mode{kIdle};
    std::atomic<int> selections{0};
    std::atomic<long> archiverProgress{-1};
};

// Null until the task is made.
extern NetworkLink *theNetworkLink;
