// What a DSP card hands the driver: the first input byte picks the input,
// the rest is its bytes. 0: the processor configuration image, 1: the
// firmware image, 2: the interface chip image (each loaded by a card that
// needs its firmware); 3: message words and status words the card reports
// (read through ReadCommandBuffer and the full status poll); 4 to 7: the sync
// card's FPGA image, downloaded into a simulated sync card.
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "audio/ConfigureXilinx.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"

namespace {

const char *const kImages[3] = {"tovelcfg.bin", "tovel.bin", "olfin.bin"};

void PutImage(const char *name, const uint8_t *data, size_t size)
{
    std::string dir = platform::FolderPath(platform::Folder::Drivers);
    platform::MakeFolders(dir);
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

// Correctly framed images for the inputs a case does not fuzz.
void PutGoodImages()
{
    uint32_t code[4] = {0x30000, 2, 1, 2};
    PutImage("tovelcfg.bin", reinterpret_cast<uint8_t *>(code), sizeof code);
    PutImage("tovel.bin", reinterpret_cast<uint8_t *>(code), sizeof code);
    uint16_t chip[3] = {2, 0xFFF2, 7};
    PutImage("olfin.bin", reinterpret_cast<uint8_t *>(chip), sizeof chip);
}

void OnError(unsigned char) {}
void OnRecorded(unsigned char, Playlist *) {}

void FeedMessages(const uint8_t *data, size_t size)
{
    auto card = std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    if (!card)
        return;
    size_t words = size / 4;
    for (size_t i = 0; i + 5 <= words && i < 5 * 64; i += 5) {
        uint32_t w[5];
        std::memcpy(w, data + 4 * i, sizeof w);
        card->PostMessage(w[0], w[1], w[2], w[3], w[4]);
        card->SetLevel(int(w[0] % 24), w[1]);
        card->SetStatusWord(6 + int(w[0] % 10), w[2]);
    }
    theTovel->InstallCallbackFunctions(nullptr, nullptr, nullptr, OnRecorded, nullptr, OnError);
    // Only a crash or a sanitizer report counts here: a read the fuzzed
    // words make fail is an answer like any other.
    (void)theTovel->ReadCommandBuffer();
    long levels[48];
    (void)theTovel->GetStatus(nullptr, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0);
}

long long gNow = 0;
long long Now() { return gNow; }
void Sleep(long long us) { gNow += us; }

void DownloadFPGA(const uint8_t *data, size_t size)
{
    PutImage("schip.bin", data, size);
    ConfigureXilinx::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
    auto card = std::make_shared<sim::SyncCard>(sim::CardDevice::SyncProcessor);
    sim::DeviceTable::Instance().Register("/dev/misc/morva/spc/1", card);
    int fd = RTXDriver::Open("/dev/misc/morva/spc/1", 2, 0, 0);
    if (fd >= 0) {
        ConfigureXilinx x(fd, {Now, Sleep});
        // Any outcome is fine here: the fuzzer looks for crashes, not results.
        (void)x.ProgramXilinx(
            "schip.bin",
            {.statusPort = 319, .dataPort = 288, .pulsePROG = true, .resetPROGPort = 319, .setPROGPort = 319});
        RTXDriver::Close(fd);
    }
    sim::DeviceTable::Instance().Unregister("/dev/misc/morva/spc/1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    int which = data[0] & 7;
    ++data;
    --size;
    if (which >= 4) {
        DownloadFPGA(data, size);
        return 0;
    }
    Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
    std::ofstream(platform::UnitConfigPath())
        << "card_kind = classic\ncard_count = 1\nsync_card = 0\ndisk_count = 0\ncard_firmware = "
        << (which == 3 ? "running" : "load") << "\n";
    sim::Unit::Build([](const std::string &) {});
    PutGoodImages();
    if (which < 3)
        PutImage(kImages[which], data, size);
    Tovel::Create(0);
    if (theTovel->Initialize(0) == 0 && which == 3)
        FeedMessages(data, size);
    for (int &fd : Tovel::tovelDriver) {
        if (fd >= 0)
            RTXDriver::Close(fd);
        fd = -1;
    }
    delete theTovel;
    sim::Unit::Remove();
    return 0;
}
