// The background task manager as the job tests run it. BackgroundJobRig
// makes the display facade, a virtual clock driven from the test's thread
// and the manager (JobsUp) and undoes them in the reverse order (JobsDown);
// a fixture makes its controller and file system around it. DiscMessages
// catches the disc programs' messages while it lives and hands them to the
// manager as the events the application object makes of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "grafix/Grafix.h"
#include "platform/Message.h"
#include "rtx/RTXClock.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/CFileManagementData.h"

namespace morva::test {

class BackgroundJobRig {
protected:
    void JobsUp()
    {
        ASSERT_NE(Grafix::Create(0), nullptr);
        clock = std::make_unique<VirtualClock>();
        RTXClock::DriverThread(RTXTask::ActiveID());
        manager = std::make_unique<BackgroundTaskManager>();
    }
    void JobsDown()
    {
        manager.reset();
        clock.reset();
        Grafix::Quit();
    }

    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<BackgroundTaskManager> manager;
};

// Empties a list and fills it with (path, sequence number) entries.
inline void FillList(CFileManagementList &list, const std::vector<std::pair<std::string, int>> &entries)
{
    std::lock_guard<std::recursive_mutex> hold(list.Lock());
    while (CFileManagementData *e = list.removeFromHead())
        delete e;
    for (const auto &[path, number] : entries) {
        auto *e = new CFileManagementData(path.c_str(), 0, 0);
        e->Sequence(number);
        list.addToTail(e);
    }
}

class DiscMessages {
public:
    DiscMessages()
    {
        discprogram::InstallPost([this](uint32_t what, int32_t wParam) {
            std::lock_guard<std::mutex> g(lock);
            posted.emplace_back(what, wParam);
        });
    }
    ~DiscMessages() { discprogram::InstallPost(nullptr); }
    DiscMessages(const DiscMessages &) = delete;
    DiscMessages &operator=(const DiscMessages &) = delete;

    // Hands the messages after the last ones handed over to the manager as
    // their events, up to and with the next run's end message (FourCC
    // "iEND" or "cEND"; waited for, a give-up bound only); the events in
    // order.
    // `after` is called after each event.
    std::vector<int> HandUntilEnd(BackgroundTaskManager &manager, uint32_t end,
                                  const std::function<void(int event)> &after = {})
    {
        // The messages and the events the application object makes of them.
        using platform::FourCC;
        static const std::pair<uint32_t, int> kEvents[] = {
            {FourCC("iSTR"), 8},  {FourCC("iSTA"), 9},  {FourCC("cSTA"), 10}, {FourCC("cCOM"), 11},
            {FourCC("iCOM"), 12}, {FourCC("cSTR"), 13}, {FourCC("cFIX"), 14}, {FourCC("cTMB"), 15},
            {FourCC("iTSZ"), 16}, {FourCC("cCEN"), 17}, {FourCC("iCEN"), 18}, {FourCC("cEND"), 19},
            {FourCC("iEND"), 20},
        };
        std::vector<int> handled;
        for (bool ended = false; !ended;) {
            std::pair<uint32_t, int32_t> m;
            if (!WaitUntil([&] {
                    std::lock_guard<std::mutex> g(lock);
                    return posted.size() > taken;
                })) {
                ADD_FAILURE() << "the program's run never ended";
                break;
            }
            {
                std::lock_guard<std::mutex> g(lock);
                m = posted[taken++];
            }
            for (const auto &[code, event] : kEvents)
                if (code == m.first) {
                    manager.HandleEvent(unsigned(event), unsigned(m.second));
                    handled.push_back(event);
                    if (after)
                        after(event);
                    ended = end == m.first;
                }
        }
        return handled;
    }

private:
    std::mutex lock;
    std::vector<std::pair<uint32_t, int32_t>> posted;  // guarded by lock
    size_t taken = 0;                                  // handed over so far; the test's thread alone
};

}  // namespace morva::test
