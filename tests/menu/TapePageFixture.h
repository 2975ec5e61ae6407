// The tape page's fixture: the controller and dialog fixture over the
// system volume with the real archiver task. The test puts the archiver's
// state, mode, mailbox, error code and reporter where a job's steps would,
// ticks the page through the dialog manager and reads the LCD, the pages
// it opens and the requests the archiver task took (by their handlers'
// names). Questions run on a thread of their own, as the manager's task
// would run them, and are answered with keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "archiver/ArchiverTask.h"
#include "dialog/MessageDialog.h"
#include "dialog/TapeDialog.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "support/WaitUntil.h"

namespace dialogtest {

class TapePage : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        engine->Mounted(1);
        Archiver::Hooks hooks;
        hooks.beforeHandler = [this](const char *name) {
            std::lock_guard<std::mutex> hold(handlerLock);
            handlers.emplace_back(name);
        };
        task.Start(std::move(hooks));
        ASSERT_FALSE(HasFatalFailure());
        TapeDialog::OnStep([this](const char *step) {
            std::lock_guard<std::mutex> hold(handlerLock);
            steps.emplace_back(step);
        });
    }
    void TearDown() override
    {
        TapeDialog::OnStep(nullptr);
        CloseAll();
        task.archiver.reset();
        SystemVolumeTest::TearDown();
    }
    Archiver &A() { return *task; }
    // The handlers the archiver ran since the last call, once `last` ran.
    std::vector<std::string> Took(const char *last = nullptr)
    {
        if (last) {
            EXPECT_TRUE(morva::test::WaitUntil([&] {
                std::lock_guard<std::mutex> hold(handlerLock);
                return std::find(handlers.begin(), handlers.end(), last) != handlers.end();
            })) << "no "
                << last;
        }
        std::lock_guard<std::mutex> hold(handlerLock);
        std::vector<std::string> got;
        got.swap(handlers);
        return got;
    }
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> hold(handlerLock);
        return steps;
    }
    // Puts the archiver at `state` in `mode` with no request running.
    void Put(int state, int mode)
    {
        A().Mode(mode);
        A().State(state);
    }
    struct Answer {
        const char *line0;
        std::vector<unsigned> keys;
    };
    // `act` on a thread of its own; each page whose lines ("LINE0/LINE1")
    // start with an answer's text is answered once it shows. The lines of each answered page are kept.
    // With `handClock` false the test thread keeps driving the clock: a
    // wait of the page's then lasts until what it waits for comes about
    // (another thread calling RTXClock::Recheck) or the test moves the
    // clock on.
    void Modal(const std::function<void()> &act, const std::vector<Answer> &answers, bool handClock = true)
    {
        std::atomic<bool> done{false};
        // The page's waits run on the thread that stands for the manager's
        // task: it drives the clock meanwhile, as the test thread does.
        const bool driving = handClock && RTXClock::IsDriver();
        const int self = RTXTask::ActiveID();
        std::thread t([&] {
            if (driving)
                RTXClock::DriverThread(RTXTask::ActiveID());
            act();
            if (driving)
                RTXClock::DriverThread(self);
            done = true;
        });
        for (const Answer &a : answers) {
            const bool shown = morva::test::WaitUntil([&] {
                const std::string lines = Line(0) + "/" + Line(1);
                return done.load() || lines.rfind(a.line0, 0) == 0;
            });
            EXPECT_TRUE(shown && !done.load()) << "no " << a.line0 << "; shown " << Line(0) << "/" << Line(1);
            asked.push_back(Line(0) + "/" + Line(1));
            for (unsigned key : a.keys) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
                manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
            }
        }
        if (!morva::test::WaitUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "a page left open: " << Line(0) << "/" << Line(1) << "\n" << log.Text();
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, panelkey::kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        }
        t.join();
    }
    std::string MessageOnTop() const
    {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : "";
    }
    using SystemVolumeTest::Open;
    int SystemID() const { return theFileSystem->GetSystemVolumeID(); }
    TapeDialog *Open(const char *title)
    {
        auto *page = new TapeDialog(title, 0);
        SystemVolumeTest::Open(page);
        return page;
    }

    archivertest::ArchiverTask task;
    std::mutex handlerLock;
    std::vector<std::string> handlers;
    std::vector<std::string> steps;
    std::vector<std::string> asked;
};

}  // namespace dialogtest
