// Controller: the call log, the placeholder Do methods' answers, the
// start-up members and the few work methods with bodies of their own so
// far (Nothing and the dirty marks).
#include <atomic>
#include <cstring>
#include <new>

#include "control/ContCommands.h"
#include "control/Controller.h"
#include "control/DigitalIOPrefs.h"
#include "engine/RI8.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "util/UtilHooks.h"

// ---- the call log ---------------------------------------------------------

void Controller::LogCall(const char *name, std::initializer_list<uintptr_t> words)
{
    std::lock_guard<std::mutex> g(callMutex);
    if (calls.size() >= kCallLogSize)
        calls.pop_front();
    calls.push_back(Call{name, std::vector<uintptr_t>(words)});
}

void Controller::LogLockReport(int lock)
{
    // The same report as the last one kept: nothing to format or allocate,
    // and no lock taken (the heartbeat reports the lock every time).
    if (loggedLock.load(std::memory_order_relaxed) == lock)
        return;
    std::lock_guard<std::mutex> g(callMutex);
    if (loggedLock.load(std::memory_order_relaxed) == lock)
        return;
    loggedLock.store(lock, std::memory_order_relaxed);
    if (calls.size() >= kCallLogSize)
        calls.pop_front();
    calls.push_back(Call{"AsyncLockFlag", {uintptr_t(uint32_t(lock))}});
}

std::vector<Controller::Call> Controller::Calls() const
{
    std::lock_guard<std::mutex> g(callMutex);
    return std::vector<Call>(calls.begin(), calls.end());
}

void Controller::ClearCalls()
{
    std::lock_guard<std::mutex> g(callMutex);
    calls.clear();
    loggedLock.store(kNoLockReport, std::memory_order_relaxed);
}

void Controller::StubResult(const char *name, int result)
{
    std::lock_guard<std::mutex> g(callMutex);
    for (auto &entry : stubResults)
        if (entry.first == name) {
            entry.second = result;
            return;
        }
    stubResults.emplace_back(name, result);
}

void Controller::StubAction(const char *name, std::function<int(const uintptr_t *words)> action)
{
    std::lock_guard<std::mutex> g(callMutex);
    for (auto &entry : stubActions)
        if (entry.first == name) {
            entry.second = std::move(action);
            return;
        }
    stubActions.emplace_back(name, std::move(action));
}

err::Code Controller::StubCall(const char *name, const ContCommand::Words &words)
{
    std::function<int(const uintptr_t *)> action;
    int result = 0;
    {
        std::lock_guard<std::mutex> g(callMutex);
        if (calls.size() >= kCallLogSize)
            calls.pop_front();
        calls.push_back(Call{name, std::vector<uintptr_t>(words.begin(), words.end())});
        for (const auto &entry : stubResults)
            if (entry.first == name)
                result = entry.second;
        for (const auto &entry : stubActions)
            if (entry.first == name)
                action = entry.second;
    }
    // The action runs without the log's lock: it may block or send.
    return err::ToCode(action ? action(words.data()) : result);
}

// ---- work methods ---------------------------------------------------------

err::Code Controller::DoDirtyState(unsigned int bits)
{
    MarkDirty(bits);
    return err::NoError;
}

bool Controller::TestAnswer(const char *name, std::initializer_list<uintptr_t> words, int *answer)
{
    LogCall(name, words);
    std::lock_guard<std::mutex> g(callMutex);
    for (const auto &entry : stubResults)
        if (entry.first == name) {
            *answer = entry.second;
            return true;
        }
    return false;
}

// ---- start-up members -----------------------------------------------------

void Controller::NewTempSong()
{
    RTXNoPreemptionBlock block;
    tempSong.reset(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
    if (!tempSong)
        AssertFailedLine("theTempSong", "control/stubs", __LINE__, 0);
    RTXDebug::Printf("NewTempSong\n");
}

void Controller::NewSong()
{
    // A song a test chose stays; the controller's own is replaced by a
    // fresh one. Either way the project must be loaded again before the
    // state saver may write it.
    if (song == ownSong.get() || song == nullptr) {
        std::unique_ptr<::Song> fresh(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
        if (!fresh)
            AssertFailedLine("theSong", "control/stubs", __LINE__, 0);
        else
            InstallSong(std::move(fresh));
    }
    projectLoaded = 0;
    RTXDebug::Printf("NewSong\n");
}
