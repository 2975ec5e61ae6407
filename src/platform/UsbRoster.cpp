#include "platform/UsbRoster.h"

#include <atomic>

namespace platform {

namespace {
// A roster with no devices, until the simulated bus installs itself.
class EmptyRoster : public UsbRoster {
public:
    void Start(UsbWatcher *) override {}
    void Stop() override {}
};
EmptyRoster gEmpty;
std::atomic<UsbRoster *> gRoster{&gEmpty};
}  // namespace

UsbRoster *TheUsbRoster() { return gRoster.load(); }

void InstallUsbRoster(UsbRoster *roster) { gRoster = roster ? roster : &gEmpty; }

}  // namespace platform
