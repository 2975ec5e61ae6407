// The application object: brings the whole recorder up when its message
// loop starts, turns the progress messages of external programs into events
// for the background task manager, and takes everything down exactly once
// when asked to quit. Every handler runs on the thread that runs the loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/Message.h"
#include "platform/RawKeys.h"

class MorvaApp {
public:
    static constexpr const char *APP_SIGNATURE = "application/x-vnd.MORVA6";
    // Loop messages of the application itself.
    static constexpr uint32_t kQuitRequested = platform::FourCC("QUIT");
    static constexpr uint32_t kAboutRequested = platform::FourCC("ABOU");
    // Key messages of the keyboard emulation (down and up): the platform's
    // own key messages, so the emulation takes them like typed keys.
    static constexpr uint32_t kKeyDown = platform::kKeyDownMessage;
    static constexpr uint32_t kKeyUp = platform::kKeyUpMessage;
    // A command of the network remote that the dialogs carry out, with its
    // command code as int32 "command": MOUNT_DISK (28) or UNMOUNT_DISK (29).
    // Any other code is logged and dropped.
    static constexpr uint32_t kNetworkRemoteCommand = platform::FourCC("NRcm");
    static constexpr int32_t kMountDiskCommand = 28;
    static constexpr int32_t kUnmountDiskCommand = 29;

    MorvaApp();
    virtual ~MorvaApp();
    MorvaApp(const MorvaApp &) = delete;
    MorvaApp &operator=(const MorvaApp &) = delete;

    // The message loop: ReadyToRun, then each posted message in turn until a
    // quit request is accepted. Returns 0.
    int Run();
    // Posts a message to the loop; from any thread.
    void PostMessage(const platform::Message &message);
    void PostMessage(uint32_t what) { PostMessage(platform::Message(what)); }

    virtual void ReadyToRun();
    virtual void MessageReceived(platform::Message *message);
    // True the first time (the system is then down), false ever after.
    virtual bool QuitRequested();
    virtual void AboutRequested();
    virtual void ArgvReceived(long, char **) {}
    virtual void AppActivated(bool) {}
    bool IsQuitting() const { return quitting; }

protected:
    // Hands one emulated front-panel key message (kKeyDown or kKeyUp with an
    // int32 "key") to the keyboard emulation of panel keys.
    virtual void EmulateKey(platform::Message &message);
    // Hands a kNetworkRemoteCommand message's disk command to the dialogs.
    void NetworkRemoteCommand(const platform::Message &message);

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<platform::Message> queue;
    bool quitting = false;
    bool quitOnce = false;
};
