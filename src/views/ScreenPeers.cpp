#include "views/ScreenPeers.h"

#include <atomic>

namespace views {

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

NoPeers noPeers;
std::atomic<ScreenPeers *> installed{&noPeers};

}  // namespace

ScreenPeers &Peers() { return *installed.load(); }
void SetScreenPeers(ScreenPeers *peers) { installed.store(peers ? peers : &noPeers); }

}  // namespace views
