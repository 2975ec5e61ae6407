// The DSP card driver core against the simulated cards: opening, firmware
// and chip image loading, the command exchange, messages, status and the
// level trigger, word forms and the edit grid, board order, and concurrent
// commands.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "audio/MessageKinds.h"
#include "audio/Pellucor.h"
#include "audio/PellucorAO.h"
#include "audio/PellucorPro.h"
#include "audio/Playlist.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"
#include "settings/MorvaGlobals.h"
#include "sim/CardDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// ---- what the engine's callbacks were given --------------------------------

struct Calls {
    // Each call appends one entry in order of arrival. The tests compare whole vectors, so a
    // missing, doubled or reordered callback fails them.
    std::vector<int> done, errors, moreClusters;
    // First the track, then the direction, as the driver passes them.
    std::vector<std::pair<int, int>> morePlaylists;
    // The entry is copied out of the callback's pointer, so a test can read it, and clear its
    // flags, after the callback has returned.
    std::vector<std::pair<int, Playlist>> recorded;
};
// The callbacks are plain functions with no context argument, so what they collect has to live at
// file scope. SetUp empties it before each test.
Calls gCalls;

void OnDone(unsigned char c) { gCalls.done.push_back(c); }
void OnMorePlaylists(unsigned char t, unsigned char d) { gCalls.morePlaylists.emplace_back(t, d); }
void OnMoreClusters(unsigned char g) { gCalls.moreClusters.push_back(g); }
void OnRecorded(unsigned char t, Playlist *p) { gCalls.recorded.emplace_back(t, *p); }
// Stores nothing. The punch messages in these tests are judged by the entries that reach
// OnRecorded.
void OnPunch(unsigned char, SampleNumber, SampleNumber, int) {}
void OnError(unsigned char c) { gCalls.errors.push_back(c); }

// ---- images ------------------------------------------------------------------

std::vector<uint8_t> ProcessorImage(uint32_t words, uint32_t claimed)
{
    // Two header words come first: the format word and the number of code words claimed. The claim
    // is separate from the count really written, so ProcessorImage(16, 17) makes a file that
    // promises one word more than it holds.
    std::vector<uint32_t> w = {0x30000, claimed};
    for (uint32_t i = 0; i < words; ++i)
        w.push_back(i * 3 + 1);
    // The words are copied in the host's byte order, four bytes each, so ProcessorImage(16, 16) is
    // 18 words or 72 bytes.
    std::vector<uint8_t> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

// Builds a chip image of 16-bit words. The length word counts the words after itself, and 0xFFF2
// is the first of those, which is why the loop starts at 1. ChipImage(40, 20) claims 40 words but
// holds 20, or 42 bytes with the length word.
std::vector<uint8_t> ChipImage(uint16_t length, uint16_t present)
{
    std::vector<uint16_t> w = {length, 0xFFF2};
    for (uint16_t i = 1; i < present; ++i)
        w.push_back(uint16_t(0x100 + i));
    std::vector<uint8_t> bytes(w.size() * 2);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

// A unit home with the configured cards built, the image folder inside it,
// and the driver taken down after each test.
class TovelTest : public ::testing::Test {
protected:
    // The driver keeps its settings in statics and globals that outlive a test, so each one is put
    // back to a known value here.
    void SetUp() override
    {
        gCalls = Calls();
        Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        Tovel_adatLinkType = 0;
        // Starting from 1 means that a test expecting 0 sees a value the driver wrote, not one
        // left from the start.
        cardCount = 1;
    }
    // Runs Reset even after a test that ended with its own Reset, so Reset must stand being called
    // with no driver left. The image folder goes back to the value other tests in the same program
    // expect.
    void TearDown() override
    {
        Reset();
        Tovel::imageFolder = "drivers";
    }
    // Closes the cards, deletes the driver and takes the unit down.
    void Reset() { morva::test::RemoveCardDriver(); }

    // The caller's text must end with a newline, because two more settings are appended directly
    // to it.
    void Build(const std::string &config)
    {
        platform::MakeFolders(platform::UnitRoot());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the unit is built from it.
        std::ofstream(platform::UnitConfigPath()) << config << "sync_card = 0\ndisk_count = 0\n";
        sim::Unit::Build([](const std::string &) {});
    }
    // Opening the stream truncates a file of the same name, so a test can write the good images
    // first and then replace single ones.
    void WriteImage(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string dir = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Every image the load needs, correctly framed.
    void WriteGoodImages()
    {
        // Claimed and real word counts agree at 16, so the size check passes.
        for (const char *name : {"tovelcfg.bin", "tovel.bin", "pellucorp.bin", "pellucor-ao.bin"})
            WriteImage(name, ProcessorImage(16, 16));
        for (const char *name : {"olfin.bin", "olfin2.bin", "olfina2.bin", "delvin.bin", "delva2.bin", "delvada.bin"})
            WriteImage(name, ChipImage(40, 40));
    }
    // Units count from 1, but the driver's boards count from 0: Card(1) is board 0 in the log
    // lines and in SendCommand. The result is null when the device found is not a DspCard.
    std::shared_ptr<sim::DspCard> Card(int unit)
    {
        return std::dynamic_pointer_cast<sim::DspCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/" + std::to_string(unit)));
    }
    // A driver on running cards with the test callbacks installed.
    Tovel *Running(int cards)
    {
        // No card_firmware setting is given, so the cards come up with firmware already running
        // and no image files are needed.
        Build("card_kind = plus\ncard_count = " + std::to_string(cards) + "\n");
        Tovel *t = Tovel::Create(0);
        // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
        EXPECT_EQ(t->Initialize(0), 0);
        t->InstallCallbackFunctions(OnDone, OnMorePlaylists, OnMoreClusters, OnRecorded, OnPunch, OnError);
        return t;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the driver and the
    // cards are gone before the home folder is.
    morva::test::ScopedUnitHome home;
};

// Commands of a code in a card's command log.
int CountCommands(const sim::DspCard &card, uint32_t code, int item = -1)
{
    // The second word of a logged command holds the code in its low 16 bits and the wait in its
    // high 16 bits, so the code is masked out before comparing. A negative item matches any
    // command of that code; otherwise the first parameter must equal it, and a command without
    // parameters doesn't count.
    int n = 0;
    for (auto &c : card.Commands())
        if ((c[1] & 0xFFFF) == code && (item < 0 || (c.size() > 2 && c[2] == uint32_t(item))))
            ++n;
    return n;
}

}  // namespace

TEST_F(TovelTest, OpeningChoosesTheKindByUnitOne)
{
    // Unit 1 decides which class is made. With a classic card there, a Pro device at unit 2 is
    // left out, so the count stays 1.
    struct Case {
        const char *name;
        std::string config;
        bool proOnUnit2;  // a Pro device registered by hand at unit 2
        const std::type_info &kind;
        int count;
    } cases[] = {
        {"no card", "card_count = 0\n", false, typeid(Pellucor), 0},
        {"Pro on unit 1 only", "card_kind = pro\ncard_count = 1\n", false, typeid(PellucorPro), 1},
        {"two Pro cards", "card_kind = pro\ncard_count = 2\n", false, typeid(PellucorPro), 2},
        {"unit 1 classic: unit 2 only as classic", "card_kind = classic\ncard_count = 1\n", true, typeid(Pellucor), 1},
        {"two classic cards", "card_kind = classic\ncard_count = 2\n", false, typeid(Pellucor), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.config);
        // Registered after Build has made the device table's cards and before Create, which does
        // the looking.
        if (c.proOnUnit2)
            sim::DeviceTable::Instance().Register(
                "/dev/misc/morva/pellucorpro/2",
                std::shared_ptr<sim::Device>(sim::CardDevice::Make(sim::CardDevice::Pro, 2)));
        morva::test::LogCapture log;
        Tovel *t = Tovel::Create(0);
        ASSERT_EQ(t, theTovel);
        // typeid on the dereferenced pointer gives the class of the object really created, not the
        // declared Tovel.
        EXPECT_EQ(typeid(*t), c.kind);
        EXPECT_EQ(Tovel::tovelCount, c.count);
        EXPECT_EQ(cardCount.load(), c.count);
        if (c.count == 0) {
            EXPECT_EQ(t->Initialize(0), -1);
        }
        // Done in each round, also when nothing was registered, so the extra device can't leak
        // into the next case.
        sim::DeviceTable::Instance().Unregister("/dev/misc/morva/pellucorpro/2");
        Reset();
    }
}

TEST_F(TovelTest, AudioOnlyAskedMakesTheAudioOnlyKind)
{
    Build("card_kind = ao\ncard_count = 1\n");
    morva::test::LogCapture log;
    Tovel *t = Tovel::Create(1);
    EXPECT_EQ(typeid(*t), typeid(PellucorAO));
    EXPECT_EQ(log.Count("Tovel: Found 1 Pellucor cards (Audio Only)\n"), 1);
}

// The host streams to the first audio-only card only (the audio
// interface's 24 tracks): a second one is brought up with it, and the log
// says how many tracks the unit has.
TEST_F(TovelTest, ASecondAudioOnlyCardCarriesNoTracksAndTheLogSaysSo)
{
    Build("card_kind = ao\ncard_count = 2\n");
    morva::test::LogCapture log;
    Tovel *t = Tovel::Create(1);
    EXPECT_EQ(typeid(*t), typeid(PellucorAO));
    EXPECT_EQ(Tovel::tovelCount, 2);
    EXPECT_EQ(
        log.Count("Tovel: 2 audio-only cards found; the host streams to the first only: this unit has 24 tracks\n"), 1);
    EXPECT_EQ(log.Count("Tovel: Found 2 Pellucor cards (Audio Only)\n"), 1);
    // The card without tracks must not make the start-up fail.
    EXPECT_EQ(t->Initialize(0), 0);
}

TEST_F(TovelTest, RunningFirmwareLoadsNothing)
{
    Build("card_kind = plus\ncard_count = 1\n");
    morva::test::LogCapture log;
    Tovel *t = Tovel::Create(0);
    EXPECT_EQ(t->Initialize(0), 0);
    // The model is told from the running card, as no image was loaded that could have set it.
    EXPECT_EQ(t->ModelCode(), Tovel::Plus);
    EXPECT_EQ(log.Count("Tovel: SIM running, firmware already loaded\n"), 1);
    EXPECT_EQ(log.Count("Tovel: Detected Pellucor Plus\n"), 1);
    EXPECT_EQ(log.Count("Loading"), 0);
    // The card's own record confirms what the log says: the driver neither booted it nor
    // programmed its chip.
    EXPECT_FALSE(Card(1)->Booted());
    EXPECT_EQ(Card(1)->ChipProgrammings(), 0);
    EXPECT_EQ(Tovel::tovelCount, 1);
}

TEST_F(TovelTest, LoadBootsConfiguresAndProgramsEachCard)
{
    // Two cards are used so that the checks show each one gets a full load of its own, not just
    // the first.
    struct Case {
        const char *kind;
        int ao;
        const std::type_info &cls;
        int model;
        const char *chip;
    } cases[] = {
        {"classic", 0, typeid(Pellucor), Tovel::Classic, "drivers/olfin2.bin"},
        {"plus", 0, typeid(Pellucor), Tovel::Plus, "drivers/delvin.bin"},
        // The audio-only kind has a start-up of its own (PellucorAOTest).
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Build(std::string("card_kind = ") + c.kind +
              "\ncard_count = 2\ncard_firmware = load\ncard_hardware_version = 3\n");
        // The images go in before Initialize, because that is the call that reads them.
        WriteGoodImages();
        morva::test::LogCapture log;
        Tovel *t = Tovel::Create(c.ao);
        EXPECT_EQ(typeid(*t), c.cls);
        EXPECT_EQ(t->Initialize(0), 0);
        for (int unit : {1, 2}) {
            EXPECT_TRUE(Card(unit)->FirmwareStarted());
            // The file has 18 words; the two header words are not counted as code, which leaves
            // 16.
            EXPECT_EQ(Card(unit)->CodeWordsLoaded(), 16u);
            // The length word is stripped as well: 40 words arrive and the first is 0xFFF2.
            EXPECT_EQ(Card(unit)->ChipImage().size(), 40u);
            EXPECT_EQ(Card(unit)->ChipImage()[0], 0xFFF2);
        }
        EXPECT_EQ(t->ModelCode(), c.model);
        EXPECT_EQ(t->HardwareVersion(), 3u);
        EXPECT_EQ(Tovel::tovelCount, 2);
        // The number in brackets is the board counted from 0, so this line belongs to the second
        // card.
        EXPECT_EQ(log.Count("Tovel: 56301 configured [1]\n"), 1);
        // This line and the next are expected once although two cards are loaded, so they are not
        // written per card.
        EXPECT_EQ(log.Count(std::string("OLFIN: Hardware version = 3\n")), 1);
        EXPECT_EQ(log.Count("OLFIN: Code loaded\n"), 1);
        EXPECT_NE(log.Text().find(c.chip), std::string::npos);
        Reset();
    }
}

TEST_F(TovelTest, ChipImageFollowsTheFlags)
{
    // The flags override the images the previous test expects: classic would otherwise take
    // olfin2.bin and plus delvin.bin. The first flag is an argument of Initialize, the second a
    // global.
    struct Case {
        const char *kind;
        int ada;
        int32_t adat;
        const char *image;
    } cases[] = {
        {"classic", 1, 0, "delvada.bin"},
        {"classic", 0, kAdatLinkTypeII, "olfina2.bin"},
        {"plus", 0, kAdatLinkTypeII, "delva2.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        Build(std::string("card_kind = ") + c.kind + "\ncard_count = 1\ncard_firmware = load\n");
        WriteGoodImages();
        // Has to be set after SetUp's reset and before Initialize, which picks the image.
        Tovel_adatLinkType = c.adat;
        morva::test::LogCapture log;
        EXPECT_EQ(Tovel::Create(0)->Initialize(c.ada), 0);
        // The closing quote in the pattern ties the match to the end of the file name.
        EXPECT_EQ(log.Count(std::string("drivers/") + c.image + "' ..."), 1);
        Reset();
    }
}

TEST_F(TovelTest, BadImagesLeaveTheSystemWithoutCards)
{
    struct Case {
        const char *name;
        // The three-byte configuration {0, 0, 3} holds the first three bytes of the right format
        // word 0x30000 in little-endian order. A reader that filled up the missing byte with zero
        // would take the word as good, so the length has to be checked first.
        std::vector<uint8_t> config, chip;
        int status;
        const char *message;
    } cases[] = {
        {"code size claims more words than the file", ProcessorImage(16, 17), ChipImage(40, 40), err::BadDSPImage,
         "Tovel ERROR: Code size incorrect\n"},
        {"wrong format word",
         {1, 0, 0, 0, 0, 0, 0, 0},
         ChipImage(40, 40),
         err::BadDSPImage,
         "Tovel ERROR: Code format incorrect\n"},
        {"configuration shorter than its header",
         {0, 0, 3},
         ChipImage(40, 40),
         err::BadDSPImage,
         "Tovel ERROR: Code format incorrect\n"},
        {"short chip image", ProcessorImage(16, 16), ChipImage(40, 20), err::OlfinNotLoaded,
         "OLFIN ERROR: Code incomplete\n"},
        {"empty chip image", ProcessorImage(16, 16), {}, err::OlfinNotLoaded, "OLFIN ERROR: No Length Word\n"},
        {"one-byte chip image", ProcessorImage(16, 16), {7}, err::OlfinNotLoaded, "OLFIN ERROR: No Length Word\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build("card_kind = classic\ncard_count = 1\ncard_firmware = load\n");
        // All images are written whole first, so the one replaced with bad contents is the only
        // reason for the failure.
        WriteGoodImages();
        WriteImage("tovelcfg.bin", c.config);
        WriteImage("olfin2.bin", c.chip);
        morva::test::LogCapture log;
        EXPECT_EQ(Tovel::Create(0)->Initialize(0), c.status);
        EXPECT_EQ(log.Count(c.message), 1);
        // A failed load must clear both counts; the configured card would otherwise still be taken
        // as present.
        EXPECT_EQ(Tovel::tovelCount, 0);
        EXPECT_EQ(cardCount.load(), 0);
        Reset();
    }
}

TEST_F(TovelTest, MissingImageIsReportedAndLeavesNoCard)
{
    // No images are written and the home is new for each test, so the first file asked for is
    // missing.
    Build("card_kind = classic\ncard_count = 1\ncard_firmware = load\n");
    morva::test::LogCapture log;
    EXPECT_EQ(Tovel::Create(0)->Initialize(0), err::FileNotFound);
    EXPECT_EQ(log.Count("Tovel Error"), 1);
    EXPECT_EQ(Tovel::tovelCount, 0);
}

TEST_F(TovelTest, OneProgrammingErrorRetriesOnceWithoutTheVersionRead)
{
    Build("card_kind = classic\ncard_count = 1\ncard_firmware = load\n");
    WriteGoodImages();
    // Arms one failed programming with error code 5; the attempt after it succeeds.
    Card(1)->FailChipProgramming(1, 5);
    morva::test::LogCapture log;
    EXPECT_EQ(Tovel::Create(0)->Initialize(0), 0);
    // The call itself succeeds with rc = 0 and the failure shows only in the error code, so both
    // have to be looked at.
    EXPECT_EQ(log.Count("OLFIN: Error loading code (rc = 0, programErrorCode = 5)\n"), 1);
    EXPECT_EQ(log.Count("Tovel: Failed to program Olfin; trying again...\n"), 1);
    // The failed attempt and the good one.
    EXPECT_EQ(Card(1)->ChipProgrammings(), 2);
    // Item 7 is the hardware version. One read for two attempts shows that the retry leaves it
    // out.
    EXPECT_EQ(CountCommands(*Card(1), Tovel::CmdGet, 7), 1);
    EXPECT_EQ(Tovel::tovelCount, 1);

    // Two errors: the retry fails too and the system runs without cards.
    Reset();
    Build("card_kind = classic\ncard_count = 1\ncard_firmware = load\n");
    // The images written above are still in the home. That is why the expected error is the
    // programming one and not a missing file.
    Card(1)->FailChipProgramming(2, 5);
    EXPECT_EQ(Tovel::Create(0)->Initialize(0), err::OlfinNotProgrammed);
    EXPECT_EQ(Tovel::tovelCount, 0);
}

TEST_F(TovelTest, CommandExchange)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    // A command block is its length in words, the code, then the parameters. Here the parameter
    // asks for the hardware version.
    uint32_t block[3] = {3, Tovel::CmdGet, 7};
    uint32_t reply = 0;
    EXPECT_EQ(t->SendCommand(block, &reply, -1, 5000), 0);
    // The wait travels in the high half of the code word. The 5000 asked for reaches the card as
    // 1800, while the 45 below goes through unchanged.
    EXPECT_EQ(card->Commands().back()[1], (1800u << 16) | 0);
    EXPECT_EQ(reply, 1u);  // the configured hardware version
    EXPECT_EQ(t->SendCommand(block, &reply, 0, 45), 0);
    EXPECT_EQ(card->Commands().back()[1], (45u << 16) | 0);

    // A card that refuses the send and a card that never answers give different errors. Each
    // failure is armed for one command only.
    card->FailSends(1);
    morva::test::LogCapture log;
    EXPECT_EQ(t->SendCommand(block, &reply, -1, 45), err::CantExecuteCommand);
    EXPECT_EQ(log.Count("Tovel: Send command 0 (length 3) failed [0]\n"), 1);
    card->FailWaits(1);
    EXPECT_EQ(t->SendCommand(block, &reply, -1, 45), err::CommandTimedOut);
    EXPECT_EQ(log.Count("Tovel: Waiting timeout for command 0 [0]\n"), 1);
    // A card that is not open takes no command.
    EXPECT_EQ(t->SendCommand(block, &reply, 1, 45), err::CantExecuteCommand);
}

TEST_F(TovelTest, ChipRegistersThroughCommands33And34)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    // Status and control registers share their numbers but are separate stores: the test sets
    // status 5 to 0xA7 and later writes control 5.
    card->SetChipStatus(5, 0xA7);
    int value = -1;
    EXPECT_EQ(t->ReadOlfin(5 + 0x80, &value, 0, 0), 0);  // the register is taken modulo 128
    EXPECT_EQ(value, 0xA7);
    // Registers are eight bits wide, so 0x1FF is cut to 0xFF.
    EXPECT_EQ(t->WriteOlfin(5, 0x1FF, 0), 0);
    EXPECT_EQ(card->ChipControl(5), 0xFF);
    // The status register read back is not the control register written.
    EXPECT_EQ(t->ReadOlfin(5, &value, 0, 0), 0);
    EXPECT_EQ(value, 0xA7);
    card->FailWaits(1);
    // The marker 42 shows that a read which times out leaves the caller's variable alone.
    value = 42;
    EXPECT_EQ(t->ReadOlfin(5, &value, 0, 0), err::CommandTimedOut);
    EXPECT_EQ(value, 42);
}

TEST_F(TovelTest, MessagesReachTheCallbacks)
{
    Tovel *t = Running(2);
    auto c0 = Card(1), c1 = Card(2);
    morva::test::LogCapture log;

    // A completion slot: done once, after the second card's message.
    c0->PostMessage((65u << 16) | 65);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_TRUE(gCalls.done.empty());
    c1->PostMessage((65u << 16) | 65);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls.done, std::vector<int>{65});
    // A second round on the same slot shows that its record of reporting cards is cleared once the
    // callback has been made.
    c0->PostMessage((65u << 16) | 65);
    c1->PostMessage((65u << 16) | 65);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls.done, (std::vector<int>{65, 65}));

    // More play lists: the track counts from the card; bit 7 is reverse.
    c1->PostMessage((66u << 16) | 0x83);
    c0->PostMessage((66u << 16) | 0x7F);
    // More clusters: the disk group.
    c0->PostMessage((67u << 16) | 2);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls.morePlaylists, (std::vector<std::pair<int, int>>{{127, 1}, {27, 0}}));
    EXPECT_EQ(gCalls.moreClusters, std::vector<int>{2});

    // Recorded clusters, punch-in and punch-out.
    c0->PostMessage((68u << 16) | 4, 0x123456, 0x9A, 0x100, 0x7FFFFF);
    c0->PostMessage((68u << 16) | 5, 1, 0, 0x800010, 0x800020);
    c0->PostMessage((75u << 16) | 7, 0x800400);
    // This kind gives the end before the start: out 0x300, in 0x200. Track 1 of the second card is
    // 1 + 24 = 25.
    c1->PostMessage((69u << 16) | 1, 0x300, 0x200);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    ASSERT_EQ(gCalls.recorded.size(), 4u);
    // Recorded entries carry flags in their sample words: a reader takes
    // the flags first and clears them before it reads positions.
    auto takeFlags = [](Playlist &p) {
        // One number sums up the flags: 1 for the in fade, 2 for the out fade, 4 for punch-out. So
        // 3 means both fades, and 6 an out fade with punch-out.
        int flags = (p.InFade() ? 1 : 0) | (p.OutFade() ? 2 : 0) | (p.PunchOut() ? 4 : 0);
        p.InFade(0);
        p.OutFade(0);
        p.PunchOut(0);
        return flags;
    };
    auto &[t0, p0] = gCalls.recorded[0];
    EXPECT_EQ(t0, 4);
    EXPECT_EQ(p0.Cluster().ID(), 0x9A123456ul);
    EXPECT_EQ(takeFlags(p0), 4);
    EXPECT_EQ(p0.OutSample(), 0x7FFFFFul);
    auto &[t1, p1] = gCalls.recorded[1];
    EXPECT_EQ(t1, 5);
    EXPECT_EQ(takeFlags(p1), 3);
    EXPECT_EQ(p1.InSample(), 0x10ul);
    EXPECT_EQ(p1.OutSample(), 0x20ul);
    // Card 0 is drained before card 1.
    auto &[t2, p2] = gCalls.recorded[2];
    EXPECT_EQ(t2, 7);
    EXPECT_TRUE(p2.IsSilent());
    EXPECT_EQ(takeFlags(p2), 6);
    EXPECT_EQ(p2.InSample(), 0ul);
    EXPECT_EQ(p2.OutSample(), 0x400ul);
    auto &[t3, p3] = gCalls.recorded[3];
    EXPECT_EQ(t3, 25);
    EXPECT_TRUE(p3.IsSilent());
    EXPECT_EQ(p3.InSample(), 0x200ul);
    EXPECT_EQ(p3.OutSample(), 0x300ul);

    // Card errors, a debug word, an unknown kind, lost messages.
    for (uint32_t code : {1u, 2u, 0u, 9u})
        c0->PostMessage((71u << 16) | code);
    c0->PostMessage(72u << 16, 0xBEEF);
    c0->PostMessage(0x4D0003);
    c0->LoseMessages(3);
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls.errors, (std::vector<int>{50, 12, 14, 0, 9, 1}));
    EXPECT_EQ(log.Count("Tovel DEBUG: beef\n"), 1);
    EXPECT_EQ(log.Count("Tovel ERROR: Unknown message 4d0003\n"), 1);
    EXPECT_EQ(log.Count("***3 messages lost\n"), 1);
}

TEST_F(TovelTest, MessageReadRetriesOnceThenReportsTheFailure)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    card->PostMessage((67u << 16) | 1);
    // The first read finds the card not ready; the retry must still deliver the message, so it
    // isn't lost.
    card->AnswerNotReadyOnce();
    morva::test::LogCapture log;
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(log.Count("***Tovel: Waiting for message parameters\n"), 1);
    EXPECT_EQ(gCalls.moreClusters, std::vector<int>{1});
    // A completion slot outside 64 to 67 is an unknown message, not an
    // index past the masks.
    card->PostMessage((65u << 16) | 200);
    // An unknown message doesn't fail the read. It goes to the error callback as code 1, like an
    // unknown kind.
    EXPECT_EQ(t->ReadCommandBuffer(), 0);
    EXPECT_EQ(gCalls.errors, std::vector<int>{1});
    EXPECT_TRUE(gCalls.done.empty());
}

TEST_F(TovelTest, StatusLoadAndLevels)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    int64_t now = 1000000;
    // The lambda refers to the local variable, so adding to it moves the card's clock forward.
    card->SetClock([&] { return now; });
    // With true the position runs with the clock: 500000 microseconds at 48 kHz add 24000 samples
    // to it.
    card->SetPosition(0x1234567, true);
    now += 500000;  // half a second at 48 kHz
    card->SetLevel(3, 0x123456);
    card->SetStatusWord(6, 0x84);
    card->SetStatusWord(8, 0x8);
    // An idle count of 1000 gives 50 percent load and 0 gives 100. At 5000 the load is held at 0
    // and doesn't go negative.
    for (auto [idle, load] : {std::pair{5000u, 0}, {0u, 100}, {1000u, 50}}) {
        card->SetStatusWord(7, idle);
        unsigned short state = 0, cpu = 0;
        SampleNumber sample;
        long levels[48];
        // Filled with -1 so that the zeros expected for tracks 24 to 47 must have been written by
        // GetStatus: one card supplies only 24 levels.
        std::fill(std::begin(levels), std::end(levels), -1);
        unsigned long w4 = 0, w5 = 0;
        PhysicalChannelMask rec;
        EXPECT_EQ(t->GetStatus(&state, &sample, &cpu, levels, &w4, &w5, &rec, 0), 0);
        EXPECT_EQ(cpu, load) << idle;
        EXPECT_EQ(state, 0x84);
        EXPECT_EQ(sample.Sample(), 0x1234567 + 24000);
        // The 24-bit level is shifted left by 8 to fill the 32-bit word.
        EXPECT_EQ(levels[3], 0x12345600);
        for (int i = 24; i < 48; ++i)
            EXPECT_EQ(levels[i], 0) << i;
        EXPECT_EQ(rec, PhysicalChannelMask(0x8, 0));
        EXPECT_EQ(w4, 24000ul);
    }
    SampleNumber s;
    unsigned long w4 = 0;
    long long sys = 0;
    EXPECT_EQ(t->GetStatus(&s, &w4, &sys, 0), 0);
    EXPECT_EQ(sys, now);
    // The driver remembers the sample of the latest status, so it can be asked for without another
    // exchange.
    EXPECT_EQ(t->LastStatusSample(), s);
}

TEST_F(TovelTest, LevelTriggerModes)
{
    // With threshold 20 the levels 10, 30, 50, 40, 60 cross it at poll 1. Mode 1 takes that
    // crossing, sample 2000. Mode 0 takes the peak before the first fall, 50 at poll 2, sample
    // 3000. The later 60 changes neither.
    struct Case {
        int mode;
        long expectedAtPoll;  // the poll whose sample the trigger takes; -1 none
    } cases[] = {{0, 2}, {1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Tovel *t = Running(1);
        auto card = Card(1);
        t->SetSyncMarkTriggerMode(c.mode);
        t->SetThresholdLevel(20);
        long levels[48];
        const uint32_t read[] = {10, 30, 50, 40, 60};
        for (int poll = 0; poll < 5; ++poll) {
            // The position stands still and is different at each poll, so the trigger's sample
            // tells which poll it was taken from.
            card->SetPosition(1000 * (poll + 1), false);
            card->SetLevel(2, read[poll] << 8);  // the level word is the card's level shifted left 8
            // Outputs that aren't wanted may be null; the trigger works from the levels alone.
            EXPECT_EQ(t->GetStatus(nullptr, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0), 0);
        }
        EXPECT_EQ(t->GetThresholdSample(2).Sample(), 1000 * (c.expectedAtPoll + 1));
        // Track 3 never passed the threshold, and 99 is no track at all. Both must answer with an
        // invalid sample.
        EXPECT_TRUE(t->GetThresholdSample(3).IsInvalid());
        EXPECT_TRUE(t->GetThresholdSample(99).IsInvalid());
        // A new threshold clears the trigger.
        t->SetThresholdLevel(20);
        EXPECT_TRUE(t->GetThresholdSample(2).IsInvalid());
        Reset();
    }
}

TEST_F(TovelTest, WordFormsAndBoundaries)
{
    Build("card_kind = classic\ncard_count = 1\n");
    Tovel *classic = Tovel::Create(0);
    ASSERT_EQ(classic->Initialize(0), 0);
    ASSERT_FALSE(classic->IsPellucorPlus());

    EXPECT_EQ(Tovel::ClusterIDLo(ClusterID(0x9A123456ul)), 0x123456ul);
    EXPECT_EQ(Tovel::ClusterIDHi(ClusterID(0x9A123456ul)), 0x9Aul);
    EXPECT_EQ(Tovel::ClusterIDHiLo(0x9A, 0x123456).ID(), 0x9A123456ul);
    // The low word is the last 24 bits, 0x56789A, which leaves 0x1234 above. Classic keeps 8 bits
    // of that, 0x34; the plus card further down keeps 12, 0x234.
    EXPECT_EQ(Tovel::SampleNumberLo(SampleNumber(0x123456789ALL)), 0x56789Aul);
    EXPECT_EQ(classic->SampleNumberHi(SampleNumber(0x123456789ALL)), 0x34ul);
    EXPECT_EQ(Tovel::SampleNumberHiLo(0x1234, 0x56789A).Sample(), 0x123456789ALL);
    // The immediate pair.
    EXPECT_EQ(Tovel::SampleNumberHiLo(0, Tovel::kImmediateWord).Sample(), 0xFFFFFF);
    EXPECT_EQ(Tovel::kImmediateWord, 0xFFFFFFu);

    // Positions fall on a grid of 16. Rounding 0 goes down, 1 up and 2 to the nearest, so 33
    // becomes 32, 48 and 32. The halfway value 40 goes up to 48, and 32 is already on the grid and
    // stays.
    struct Edge {
        long long sample;
        int rounding;
        long long edit;
    } edges[] = {{33, 0, 32}, {33, 1, 48}, {33, 2, 32}, {40, 2, 48}, {32, 1, 32}, {47, 0, 32}};
    for (const Edge &e : edges) {
        EXPECT_EQ(classic->EditBoundary(e.sample, e.rounding).Sample(), e.edit) << e.sample << "/" << e.rounding;
        EXPECT_EQ(classic->CueBoundary(e.sample, e.rounding).Sample(), e.edit);
        EXPECT_EQ(classic->GoBoundary((unsigned long)e.sample, e.rounding), (unsigned long)e.edit);
    }
    // Classic: the go word cut to 16, the sample moved back and rounded.
    SampleNumber s(1000);
    unsigned long go = 37;
    // Cutting 37 to 32 starts 5 samples earlier, so the cue moves back by the same 5, from 1000 to
    // 995, before it is rounded.
    classic->AdjustCueAndGoBoundary(&s, &go, 0);
    EXPECT_EQ(go, 32ul);
    EXPECT_EQ(s.Sample(), 992);  // 995 rounded to the nearest 16
    EXPECT_EQ(classic->InterleaveFactor(48000), 1ul);
    EXPECT_EQ(classic->InterleaveFactor(96000), 2ul);
    EXPECT_EQ(classic->InterleaveFactor(192000), 4ul);
    EXPECT_EQ(classic->MaxJogFactor(), 1);
    EXPECT_EQ(classic->CounterFrequencyAdjustment(), 1012);
    EXPECT_EQ(classic->PreFadeNonSeamlessPunch(), 1);
    EXPECT_EQ(classic->NumTracks(), 24);
    EXPECT_EQ(classic->DelayChainSamples(), 80);
    // Deletes the classic driver, so its pointer must not be used after this. The plus driver
    // needs a unit with no driver standing.
    Reset();

    Build("card_kind = plus\ncard_count = 2\n");
    Tovel *plus = Tovel::Create(0);
    ASSERT_EQ(plus->Initialize(0), 0);
    ASSERT_TRUE(plus->IsPellucorPlus());
    EXPECT_EQ(plus->SampleNumberHi(SampleNumber(0x123456789ALL)), 0x234ul);
    // Plus has no grid for cues: 33 stays 33 even when rounding up.
    EXPECT_EQ(plus->CueBoundary(33, 1).Sample(), 33);
    s = 1000;
    go = 200;
    // The go word loses 8, from 200 to 192, and the cue moves back by 8 to 992.
    plus->AdjustCueAndGoBoundary(&s, &go, 0);
    EXPECT_EQ(go, 192ul);
    EXPECT_EQ(s.Sample(), 992);
    for (unsigned long rate : {48000ul, 96000ul, 192000ul})
        EXPECT_EQ(plus->InterleaveFactor(rate), 1ul);
    EXPECT_EQ(plus->MaxJogFactor(), 4);
    EXPECT_EQ(plus->CounterFrequencyAdjustment(), 1000);
    EXPECT_EQ(plus->CanMirrorDisks(), 1);
    // Two cards of 24 tracks each.
    EXPECT_EQ(plus->NumTracks(), 48);
}

TEST_F(TovelTest, WordTransfers)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    const uint32_t out[3] = {1, 2, 3};
    EXPECT_EQ(t->TransmitWords(out, 3, 0, 0), 0);
    EXPECT_EQ(card->TransmittedWords(), (std::vector<uint32_t>{1, 2, 3}));
    // Fewer words than the three asked for. The rest of the buffer is expected to be zeroed, not
    // left at 9.
    card->SetReceiveWords({7, 8});
    uint32_t in[3] = {9, 9, 9};
    EXPECT_EQ(t->ReceiveWords(in, 3, 1, 0), 0);
    EXPECT_EQ(in[0], 7u);
    EXPECT_EQ(in[1], 8u);
    EXPECT_EQ(in[2], 0u);
    EXPECT_EQ(card->Log().Requests().back().command, 115u);
    Reset();

    // No card open: both transfers report the time-out.
    Build("card_count = 0\n");
    // The old pointer died with Reset, so it is taken anew. Initialize is not called, as there is
    // no card to open.
    t = Tovel::Create(0);
    EXPECT_EQ(t->TransmitWords(out, 3, 0, 0), err::CommandTimedOut);
    EXPECT_EQ(t->ReceiveWords(in, 3, 0, 0), err::CommandTimedOut);
}

TEST_F(TovelTest, BoardWithTheSyncProcessorComesFirst)
{
    Build("card_kind = plus\ncard_count = 2\ncard_firmware = load\n");
    WriteGoodImages();
    // The sync processor sits on unit 2.
    Card(1)->SetSyncProcessor(false);
    Card(2)->SetSyncProcessor(true);
    morva::test::LogCapture log;
    Tovel *t = Tovel::Create(0);
    // The handles are noted before Initialize so that the swap can be seen: afterwards the first
    // slot holds what was the second.
    int before[2] = {Tovel::tovelDriver[0], Tovel::tovelDriver[1]};
    EXPECT_EQ(t->Initialize(0), 0);
    EXPECT_EQ(Tovel::tovelDriver[0], before[1]);
    EXPECT_EQ(Tovel::tovelDriver[1], before[0]);
    EXPECT_EQ(log.Count("Tovel: Board 1 has sync processor\n"), 1);
    EXPECT_EQ(log.Count("Tovel: Swapped order of boards\n"), 1);
    // Card goes by unit number and isn't affected by the swap, so these lines check both boards
    // whatever their order.
    EXPECT_EQ(Card(1)->ChipControl(9), 12);
    EXPECT_EQ(Card(2)->ChipControl(9), 12);
}

TEST_F(TovelTest, ShutdownSendsCommand22AndClosesTheCards)
{
    Tovel *t = Running(1);
    morva::test::LogCapture log;
    // The cards are closed but the driver object remains; TearDown deletes it.
    EXPECT_EQ(t->Shutdown(), 0);
    // The simulated card stays in the device table after it is closed, so its command log can
    // still be read.
    EXPECT_EQ(CountCommands(*Card(1), Tovel::CmdShutdown), 1);
    EXPECT_EQ(Tovel::tovelDriver[0], -1);
    EXPECT_EQ(log.Count("Tovel: Driver closed\n"), 1);
}

TEST_F(TovelTest, TwoThreadsOnOneCardEachGetTheirOwnReply)
{
    Tovel *t = Running(1);
    auto card = Card(1);
    // Two registers with different contents, one for each thread, so a reply handed to the wrong
    // thread shows up as a wrong value.
    card->SetChipStatus(10, 0x11);
    card->SetChipStatus(11, 0x22);
    // Atomic because both threads may add to it at once.
    std::atomic<int> wrong{0};
    auto reader = [&](int reg, int expected) {
        for (int i = 0; i < 500; ++i) {
            // Reset on each pass, so a value left from the last read can't hide a reply that never
            // came.
            int value = -1;
            if (t->ReadOlfin(reg, &value, 0, 0) != 0 || value != expected)
                ++wrong;
        }
    };
    std::thread a(reader, 10, 0x11), b(reader, 11, 0x22);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TovelTest, CompletionMessagesGoThroughTheQueue)
{
    Tovel *t = Running(1);
    // The completion is put on the driver's queue and not reported by a direct call, so the test
    // has to take it out again to see it.
    EXPECT_EQ(t->SendCommandComplete(7), 0);
    RTXMessage m;
    ASSERT_EQ(t->MessageQueue()->ReceiveMessage(m, -1), 0);
    // The second half-word names the kind of message, and the first word carries the number given
    // to SendCommandComplete.
    EXPECT_EQ(m.half[1], msgkind::QueueWord(msgkind::Queue::Done));
    EXPECT_EQ(m.word[0], 7u);
    EXPECT_STREQ(t->MessageQueue()->Name(), "TovelMessageQueue");
}
