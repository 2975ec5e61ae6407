#include "engine/EmergencyExit.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/Audio.h"
#include "storage/Storage.h"
#include "storage/StorageDevice.h"

namespace {

int quits = 0;
void CountQuit() { ++quits; }

class CountingAudio : public Audio {
public:
    err::Code Shutdown() override
    {
        ++shutdowns;
        return Audio::Shutdown();
    }
    int shutdowns = 0;
};

class CountingDevice : public StorageDevice {
public:
    explicit CountingDevice(int *count) : StorageDevice(0), count(count) {}
    err::Code Shutdown() override
    {
        ++*count;
        return StorageDevice::Shutdown();
    }
    int *count;
};

}  // namespace

// The emergency exit quits through what start-up installed, and does
// nothing before anything is installed.
TEST(EmergencyExit, QuitsThroughTheInstalledQuit)
{
    quits = 0;
    RI8_EmergencyQuit(nullptr);
    RI8_EmergencyExit();
    EXPECT_EQ(quits, 0);
    RI8_EmergencyQuit(&CountQuit);
    RI8_EmergencyExit();
    EXPECT_EQ(quits, 1);
    RI8_EmergencyQuit(nullptr);
}

// It shuts the audio hardware and the streaming engine down first, each
// only when it exists.
TEST(EmergencyExit, ShutsTheAudioAndStreamingDriversDown)
{
    quits = 0;
    RI8_EmergencyQuit(&CountQuit);
    {
        CountingAudio audio;
        Storage storage(Storage::HostDrivesDisks);
        int deviceShutdowns = 0;
        storage.SetDevice(0, std::make_unique<CountingDevice>(&deviceShutdowns));
        RI8_EmergencyExit();
        EXPECT_EQ(audio.shutdowns, 1);
        EXPECT_EQ(deviceShutdowns, 1);
        EXPECT_EQ(quits, 1);
    }
    ASSERT_EQ(theAudio, nullptr);
    ASSERT_EQ(theStorage, nullptr);
    RI8_EmergencyExit();
    EXPECT_EQ(quits, 2);
    RI8_EmergencyQuit(nullptr);
}
