// Controller: the call log, the placeholder Do methods' answers, the
// start-up members and the few work methods with bodies of their own so
// far (Nothing, dirty and save state).
#include <atomic>
#include <cstring>

#include "control/ContCommands.h"
#include "control/Controller.h"
#include "control/DigitalIOPrefs.h"
#include "engine/RI8.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "rtx/RTXDebug.h"

// ---- the call log ---------------------------------------------------------

void Controller::LogCall(const char *name, std::initializer_list<uintptr_t> words)
{
    std::lock_guard<std::mutex> g(callMutex);
    if (calls.size() >= kCallLogSize)
        calls.pop_front();
    calls.push_back(Call{name, std::vector<uintptr_t>(words)});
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

err::Code Controller::DoSaveState(int mode)
{
    // The project files are not written until they are built on the
    // controller; the request is logged and the marks cleared. The volumes'
    // tables and folders are written all the same: a take stopped since the
    // last save reaches the disk, so a crash after the stop loses nothing.
    int mask = dirtyMask.exchange(0, std::memory_order_relaxed);
    RTXDebug::Printf("SaveState( dirtyMask=%02xH ) mode %d: project not saved\n", unsigned(mask), mode);
    return theRI8 ? theRI8->UpdateVolumes() : err::NoError;
}

// ---- start-up members -----------------------------------------------------

err::Code Controller::LoadPrefs()
{
    RTXDebug::Printf("LoadPrefs(): preferences kept as made\n");
    return err::NoError;
}

void Controller::NewTempSong() { tempSong = std::make_unique<::Song>(SampleNumber(0), 0, ""); }

void Controller::NewSong()
{
    // A song a test or the project code chose stays; the controller's own
    // is replaced by a fresh one.
    if (song == ownSong.get() || song == nullptr) {
        auto fresh = std::make_unique<::Song>(SampleNumber(0), 0, "");
        std::atomic_ref<::Song *>(song).store(fresh.get());
        retiredSong = std::move(ownSong);
        ownSong = std::move(fresh);
    }
    projectLoaded = 0;
}

// The project number light: blank or the last two digits; the scroll of a
// three-digit number comes with the project operations (logged until then).
void Controller::AnimateProjectID(int project, int mode)
{
    LogCall("AnimateProjectID", {uintptr_t(project), uintptr_t(mode)});
    LED *led = theDisplay ? theDisplay->Led() : nullptr;
    if (!led)
        return;
    if (mode == 0)
        led->DigitLight(LED::kDigitBlank);
    else if (mode == 1)
        led->DigitLight(project % 100);
}
