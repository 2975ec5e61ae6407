#include "views/ScreenPeers.h"

#include <atomic>

#include "remote/link/RovazUriz.h"
#include "settings/TPreferences.h"

namespace views {

bool ScreenPeers::IsLinkSlave()
{
    RovazUriz *link = theRovazUriz;
    return link && link->IsSlave();
}

bool ScreenPeers::IsLinkMaster()
{
    RovazUriz *link = theRovazUriz;
    return link && link->IsMaster();
}

bool ScreenPeers::IsLinkUnsoloed()
{
    RovazUriz *link = theRovazUriz;
    return link && link->IsUnsoloed();
}

void ScreenPeers::SendLinkWheel(signed char movement, signed char velocity, unsigned long counter)
{
    if (RovazUriz *link = theRovazUriz)
        link->SendWheel(movement, velocity, counter);
}

ScreenSystemConfig ScreenPeers::SystemConfig() { return {}; }

std::unique_ptr<TPreferences> ScreenPeers::OpenSettings() { return std::make_unique<TPreferences>("Morva24_prefs"); }

namespace {

class NoPeers : public ScreenPeers {
public:
    bool FilterKey(ScreenKey *, std::optional<ScreenKey> *) override { return false; }
    bool EmulateKey(const ScreenKey &) override { return false; }
    bool CursorShown() override { return cursor.load(); }
    void ShowCursor(bool shown) override { cursor.store(shown); }

private:
    std::atomic<bool> cursor{true};
};

// Never destroyed: the main window is kept to the end of the process, and
// its thread may still filter a message while the statics go at exit.
NoPeers &noPeers = *new NoPeers;
std::atomic<ScreenPeers *> installed{&noPeers};

}  // namespace

ScreenPeers &Peers() { return *installed.load(); }
void SetScreenPeers(ScreenPeers *peers) { installed.store(peers ? peers : &noPeers); }

}  // namespace views
