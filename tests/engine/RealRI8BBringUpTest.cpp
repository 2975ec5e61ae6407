// The hardware engine's bring-up on simulated units: the start-up status
// word for each unit that lacks or breaks a part, the log line, the order of
// the drivers, and the shut-down that takes them all down again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/ConfigureXilinx.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "engine/RealRI8B.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "sync/Synchronize.h"

namespace {

// The loaders' imageFolder statics hold this path during a test, while the fixture writes the
// image files into the folder that platform::FolderPath gives for Drivers.
constexpr const char *kImages = "/boot/home/config/add-ons/kernel/drivers";

// A synchroniser whose start fails.
class FailingSync : public Synchronize {
public:
    int Initialize() override { return 1; }
};

// Works through the global: the failing object is made only when theSynchronizer is null, and an
// object already there is handed back as it is. The previous one must therefore be gone before a
// case that needs the failure.
Synchronize *MakeFailingSync(int)
{
    if (!theSynchronizer)
        theSynchronizer = new FailingSync;
    return theSynchronizer;
}

// Returns null and leaves theAudio untouched, so after the previous Quit the engine finds no audio
// object at all, which is a different case from an object whose start fails.
Audio *MakeNoAudio(int) { return nullptr; }

class BringUp : public ::testing::Test {
public:
    void SetUp() override
    {
        Tovel::imageFolder = kImages;
        ConfigureXilinx::imageFolder = kImages;
        SyncProcInterface::imageFolder = kImages;
        std::string dir = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(dir);
        // The script writes the card images the loaders read. If it fails, the fatal assertion in
        // SetUp keeps the test body from running, and its output is shown.
        morva::test::ChildProcess make({"/usr/bin/python3", MORVA_SOURCE_DIR "/scripts/make_card_images.py", dir});
        ASSERT_EQ(make.Wait(), 0) << make.Output();
        // Neither success nor any status the tests expect, so a 0 read later must have been
        // written by Init.
        MORVA_initStatus = -1;
    }
    void TearDown() override
    {
        // Runs while the simulated unit still exists, so the drivers go down before their devices
        // do. Some tests have called Quit already, so it has to bear a second call.
        RealRI8B::Quit();
        RealRI8B::UseDriverMakers(RealRI8B::StandardDriverMakers());
        sim::Unit::Remove();
        Tovel::imageFolder = "drivers";
        ConfigureXilinx::imageFolder = "drivers";
        SyncProcInterface::imageFolder = "drivers";
    }
    // An audio-only card on a stepped clock and the sync card, no disks;
    // the extra keys come last and override these.
    void Build(const std::string &extra)
    {
        platform::MakeFolders(platform::UnitRoot());
        // The stream is a temporary, closed at the end of this statement, so the whole
        // configuration is on disk before Unit::Build runs.
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = ao\ncard_count = 1\ncard_clock = stepped\nsync_card = 1\ndisk_count = 0\n"
            << extra;
        sim::Unit::Build([](const std::string &) {});
    }
    std::vector<uint8_t> ReadImage(const std::string &name)
    {
        // A file that cannot be opened yields an empty vector and no error, so a caller has to
        // check for emptiness itself.
        std::ifstream in(platform::FolderPath(platform::Folder::Drivers) + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteImage(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::ofstream(platform::FolderPath(platform::Folder::Drivers) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Gives null when the table has no such device or it is of another type. A caller that
    // dereferences the result needs a unit built with a card.
    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }

    // Made before SetUp and destroyed after TearDown, so the folders the fixture uses are there
    // for the whole test.
    morva::test::ScopedUnitHome home;
};

TEST_F(BringUp, AllPresentComesUpWithStatusZero)
{
    Build("");
    morva::test::LogCapture log;
    RealRI8B::Init();
    EXPECT_EQ(MORVA_initStatus.load(), 0);
    EXPECT_EQ(log.Count("MORVA Hardware Init successful"), 1);
    EXPECT_EQ(log.Count("FAILED"), 0);
    ASSERT_NE(theStorage, nullptr);
    ASSERT_NE(theAudio, nullptr);
    ASSERT_NE(theSynchronizer, nullptr);
    EXPECT_EQ(theAudio->GetMode(), Audio::Cards);
    EXPECT_NE(theSPC, nullptr);
    EXPECT_NE(M_BusyStatus, nullptr);
    // The streaming engine before the audio hardware, which plays 24 tracks.
    std::string text = log.Text();
    EXPECT_LT(text.find("Storage: Pellucor found"), text.find("Audio: Pellucor found"));
    EXPECT_EQ(log.Count("Tovel: Configure Playback 24 tracks"), 1);

    // Called here, and not left to TearDown, so that the log line and the cleared globals can be
    // checked.
    RealRI8B::Quit();
    // Quit says what the host audio path did since start, from the card.
    EXPECT_EQ(log.Count("Audio: at quit, since start: "), 1) << log.Text();
    EXPECT_EQ(log.Count("(the card keeps no counts)"), 0) << log.Text();
    EXPECT_EQ(theStorage, nullptr);
    EXPECT_EQ(theAudio, nullptr);
    EXPECT_EQ(theSynchronizer, nullptr);
    EXPECT_EQ(theTovel, nullptr);
    EXPECT_EQ(theOlfin, nullptr);
    EXPECT_EQ(theSPC, nullptr);
    EXPECT_EQ(M_BusyStatus, nullptr);
    EXPECT_FALSE(Audio::ThreadRunning());
}

// Each part that fails sets its own bit and the bits add up: no card gives 0x0010, a failing
// synchroniser 0x0004, and both together 0x0014. The last case shows that Init goes on to the
// synchroniser after the card has failed.
TEST_F(BringUp, StatusWordFromUnitConfigurations)
{
    struct Case {
        const char *name;
        std::string config;
        // Runs after Build and before Init, so it can spoil an image file or a simulated card that
        // already exists. Null means the configuration alone makes the case.
        void (*prepare)(BringUp &);
        RealRI8B::DriverMakers makers;
        int status;
    };
    const RealRI8B::DriverMakers standard = RealRI8B::StandardDriverMakers();
    RealRI8B::DriverMakers failingSync = standard;
    failingSync.synchronizer = &MakeFailingSync;
    std::vector<Case> cases = {
        {"no card", "card_count = 0\n", nullptr, standard, 0x0010},
        {"malformed DSP image", "card_firmware = load\n",
         [](BringUp &t) {
             t.WriteImage("pellucor-ao.bin", {1, 0, 0, 0, 0, 0, 0, 0});
         },
         standard, 0x0020},
        {"chip image that will not program", "card_firmware = load\n",
         [](BringUp &t) { t.Card()->FailChipProgramming(2, 5); }, standard, 0x0040},
        {"failing synchroniser on a good unit", "", nullptr, failingSync, 0x0004},
        {"failing synchroniser without a card", "card_count = 0\n", nullptr, failingSync, 0x0014},
    };
    const std::vector<uint8_t> goodFirmware = ReadImage("pellucor-ao.bin");
    ASSERT_FALSE(goodFirmware.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the eight-byte image an earlier case may have written. Without it the chip case
        // would start from a broken DSP image.
        WriteImage("pellucor-ao.bin", goodFirmware);
        Build(c.config);
        if (c.prepare)
            c.prepare(*this);
        RealRI8B::UseDriverMakers(c.makers);
        morva::test::LogCapture log;
        RealRI8B::Init();
        EXPECT_EQ(MORVA_initStatus.load(), c.status);
        char line[64];
        // Eight hexadecimal digits, so status 0x14 is looked for as [00000014].
        std::snprintf(line, sizeof line, "MORVA Hardware Init FAILED! [%08x]", unsigned(c.status));
        EXPECT_EQ(log.Count(line), 1);
        EXPECT_EQ(log.Count("MORVA Hardware Init successful"), 0);
        // A driver whose start failed stays in place.
        EXPECT_NE(theStorage, nullptr);
        EXPECT_NE(theAudio, nullptr);
        EXPECT_NE(theSynchronizer, nullptr);
        // Each round takes down its own drivers. MakeFailingSync keeps an existing
        // theSynchronizer, so one left over from a round with the standard makers would hide the
        // failure.
        RealRI8B::Quit();
        RealRI8B::UseDriverMakers(standard);
        sim::Unit::Remove();
    }
}

// A driver whose Create leaves no object: its assertion is logged, the
// status is 0x1000 alone, and without audio the card calls are skipped.
TEST_F(BringUp, MissingDriverObjectIsStatus1000Alone)
{
    // No card alone would give 0x0010, as in the table above. Expecting exactly 0x1000 therefore
    // shows that a missing object replaces the other bits and is not added to them.
    Build("card_count = 0\n");
    RealRI8B::DriverMakers makers = RealRI8B::StandardDriverMakers();
    makers.audio = &MakeNoAudio;
    RealRI8B::UseDriverMakers(makers);
    morva::test::LogCapture log;
    RealRI8B::Init();
    EXPECT_EQ(MORVA_initStatus.load(), 0x1000);
    EXPECT_EQ(log.Count("control/ri8real("), 1);
    EXPECT_EQ(log.Count("ASSERT! [theAudio]"), 1);
    EXPECT_EQ(log.Count("MORVA Hardware Init FAILED! [00001000]"), 1);
    EXPECT_EQ(log.Count("no audio hardware, sample size not set"), 1);
    EXPECT_EQ(theAudio, nullptr);
    // The synchroniser still comes up after the missing audio object.
    EXPECT_NE(theSynchronizer, nullptr);
    EXPECT_NE(theStorage, nullptr);
}

}  // namespace
