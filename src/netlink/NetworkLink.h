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

private:
    unsigned short receivePort;
    unsigned short sendPort;
    std::atomic<bool> archiveJobRunning{false};
};

// Null until the task is made.
extern NetworkLink *theNetworkLink;
