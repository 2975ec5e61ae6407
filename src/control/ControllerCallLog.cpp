// Controller: the call log, the dirty-state command and the start-up
// members that make the live and temporary songs.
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

void Controller::StubResult(const std::string &name, err::Code result)
{
    StubAction(name, [result](const ContCommand &) { return result; });
}

void Controller::StubAction(const std::string &name, StubFunction action)
{
    std::lock_guard<std::mutex> g(callMutex);
    stubs[name] = std::move(action);
    anyStubs.store(true, std::memory_order_release);
}

void Controller::ClearStubs()
{
    std::lock_guard<std::mutex> g(callMutex);
    stubs.clear();
    anyStubs.store(false, std::memory_order_release);
}

bool Controller::RunStub(const ContCommand *command, err::Code *result)
{
    if (!command || !anyStubs.load(std::memory_order_acquire))
        return false;
    StubFunction stub;
    {
        std::lock_guard<std::mutex> g(callMutex);
        auto found = stubs.find(command->Name());
        if (found == stubs.end())
            return false;
        stub = found->second;
        std::vector<uintptr_t> words;
        for (int i = 0; i < ContCommand::kWords; ++i)
            words.push_back(command->Arg(i));
        if (calls.size() >= kCallLogSize)
            calls.pop_front();
        calls.push_back(Call{command->Name(), std::move(words)});
    }
    *result = stub(*command);
    return true;
}

// ---- work methods ---------------------------------------------------------

err::Code Controller::DoDirtyState(unsigned int bits)
{
    MarkDirty(bits);
    return err::NoError;
}

// ---- start-up members -----------------------------------------------------

void Controller::NewTempSong()
{
    RTXNoPreemptionBlock block;
    tempSong.reset(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
    if (!tempSong)
        AssertFailedLine("theTempSong", "control/calllog", __LINE__, 0);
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
            AssertFailedLine("theSong", "control/calllog", __LINE__, 0);
        else
            InstallSong(std::move(fresh));
    }
    projectLoaded = 0;
    RTXDebug::Printf("NewSong\n");
}
