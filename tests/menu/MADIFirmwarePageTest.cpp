// "INSTALL FIRMWARE" on a unit with the simulated MADI card: the images of
// the drivers folder listed by the shell's firmware service, the card's
// version word read and the image programmed through the sync processor
// driver, the card's programming state stepped by the test. The pages are
// read on the LCD; the questions and the modal messages run on a thread of
// their own, as the dialog manager's task would run them, and are answered
// with keys. The judge of the programming is the simulated card: the code
// it received against the image file's words.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "audio/SyncProcInterface.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/MADIFirmwareDialog.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "settings/Options.h"
#include "shell/SoftwareUpdate.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

// The audio hardware interface's MADI calls, as the card driver answers
// them: the version word's low byte, the load and the programming state.
class MADIAudio : public Audio {
public:
    int ReadHardwareVersion(int target) override
    {
        unsigned long word = 0;
        if (target != 6 || !theSPC || theSPC->GetMADIVersion(&word) != err::NoError)
            return 0;
        return int(word & 0xFF);
    }
    err::Code ProgramHardware(int target, const char *file) override
    {
        ++programs;
        return target == 6 && theSPC ? theSPC->ProgramMADICard(file) : err::NoError;
    }
    int ProgramHardwareStatus(int target) override { return target == 6 && theSPC ? theSPC->ProgramMADIStatus() : 0; }
    int programs = 0;
};

int ReadMADIWord(unsigned long *word) { return theSPC && theSPC->GetMADIVersion(word) == err::NoError ? 0 : -1; }

class MADIFirmwarePage : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        savedExpert = MORVA_expertFlag;
        MORVA_expertFlag = 0;
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\ndisk_count = 0\nsync_card = 0\nmadi_card = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1) << "the MADI card alone";
        SyncProcInterface *spc = SyncProcInterface::Create();
        ASSERT_EQ(spc->Initialize(), err::NoError);
        card =
            std::dynamic_pointer_cast<sim::SyncCard>(sim::DeviceTable::Instance().Find(SyncProcInterface::kMADIDevice));
        ASSERT_NE(card, nullptr);
        audio = std::make_unique<MADIAudio>();
        MORVA_SetMADIVersionReader(ReadMADIWord);
        ShellHooks hooks;
        hooks.madiFirmwareVersions = MORVA_MADIFirmwareVersions;
        PanelInstallShellHooks(hooks);
        drivers = platform::MapPath("/boot/home/morva/drivers");
        fs::create_directories(drivers);
        Image("madi.bin.1.0.7", 0x07);
        Image("madi.bin.1.0.9", 0x09);
        Image("madi.bin.1.1.7", 0x17);
        Image("notes.txt", 0);
        Open(new Dialog(0, 0, 0));
    }
    void TearDown() override
    {
        DialogKeysTest::TearDown();
        MORVA_expertFlag = savedExpert;
        PanelInstallShellHooks(ShellHooks{});
        MORVA_SetMADIVersionReader(nullptr);
        audio.reset();
        card.reset();
        delete theSPC;
        sim::Unit::Remove();
    }
    // An image of 64 words that differ from one image to the next.
    void Image(const std::string &name, uint32_t seed)
    {
        std::vector<uint32_t> words(64);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = seed * 0x01000193u + uint32_t(i) * 0x9E3779B9u;
        std::ofstream(drivers + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(words.data()), std::streamsize(words.size() * 4));
    }
    std::vector<uint32_t> Words(const std::string &name) const
    {
        std::ifstream in(drivers + "/" + name, std::ios::binary);
        std::vector<uint32_t> words(64);
        in.read(reinterpret_cast<char *>(words.data()), std::streamsize(words.size() * 4));
        return words;
    }
    // The installed firmware: the maker in bits 8 to 15, the version below.
    void Installed(uint32_t version, uint32_t maker = 0)
    {
        card->SetRegister(SyncProcInterface::kVersionRegister, 0x00010000u | maker << 8 | version);
    }
    void Status(int percent) { card->SetRegister(SyncProcInterface::kMADIProgramRegister, uint32_t(percent)); }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    MADIUpdateFirmwareDialog *Page() const { return dynamic_cast<MADIUpdateFirmwareDialog *>(manager->CurDialog()); }
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }
    // `act` on a thread of its own; each modal page is answered with its
    // keys once its lines ("LINE0/LINE1", trailing blanks cut) show. The
    // lines of the pages answered, in order.
    std::vector<std::string> Modal(const std::function<void()> &act,
                                   const std::vector<std::pair<std::string, std::vector<unsigned>>> &answers)
    {
        std::atomic<bool> done{false};
        std::vector<std::string> shown;
        std::thread t([&] {
            act();
            done = true;
        });
        for (const auto &[lines, keys] : answers) {
            const bool came =
                morva::test::WaitUntil([&] { return done.load() || (Line(0) + "/" + Line(1)).rfind(lines, 0) == 0; });
            EXPECT_TRUE(came && !done.load()) << "no " << lines << "; shown " << Line(0) << "/" << Line(1);
            shown.push_back(Line(0) + "/" + Line(1));
            for (unsigned key : keys) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
                manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
            }
        }
        if (!morva::test::WaitUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "a page left open: " << Line(0) << "/" << Line(1);
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        }
        t.join();
        RunQueued();
        return shown;
    }
    // `key` pressed, and the questions it opens answered. As on the panel,
    // the key is let go while the question shows: its release waits in the
    // queue the question reads.
    std::vector<std::string> Ask(unsigned key,
                                 const std::vector<std::pair<std::string, std::vector<unsigned>>> &answers)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        return Modal([&] { Press(key); }, answers);
    }
    // Opens the page and dismisses its opening message; the message's lines.
    std::string OpenPage()
    {
        auto shown = Modal([&] { Open(new MADIUpdateFirmwareDialog(0)); }, {{"MADI FIRMWARE/", {kEnter}}});
        return shown.empty() ? "" : shown[0];
    }
    // ENTER and two YES answers: the card is being programmed.
    void Install()
    {
        Ask(kEnter, {{"INSTALL FIRMWARE/VER 09?", {kRight, kEnter}}, {"ARE YOU SURE?", {kRight, kEnter}}});
    }

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::SyncCard> card;
    std::unique_ptr<MADIAudio> audio;
    std::string drivers;
    int savedExpert = 0;
};

// The opening message and the "-INST" mark by the card's firmware: the
// installed version marks its image only, and is current when no image is
// newer; another maker's firmware marks none. The page opens on the last
// image of the folder, whatever its version.
TEST_F(MADIFirmwarePage, TheOpeningSaysWhetherTheCardIsCurrentAndMarksTheInstalledImage)
{
    const struct {
        uint32_t version, maker;
        const char *state;
        const char *choices;
    } cases[] = {
        {9, 0, "MADI FIRMWARE/IS CURRENT", "&07     &09-INST"},
        {10, 0, "MADI FIRMWARE/IS CURRENT", "&07     &09     "},
        {5, 0, "MADI FIRMWARE/IS NOT CURRENT", "&07     &09     "},
        {7, 0, "MADI FIRMWARE/IS NOT CURRENT", "&07-INST&09     "},
        {9, 3, "MADI FIRMWARE/IS NOT MORVA", "&07     &09     "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state + std::string(" ") + std::to_string(c.version));
        Installed(c.version, c.maker);
        EXPECT_EQ(OpenPage(), c.state);
        ASSERT_NE(Page(), nullptr) << Top();
        EXPECT_STREQ(Page()->Choices(), c.choices);
        EXPECT_EQ(Line(0), "INSTALL FIRMWARE");
        EXPECT_EQ(Line(1), c.version == 9 && c.maker == 0 ? "VERSION: 09-INST" : "VERSION: 09");
        Tap(kCancel);
        EXPECT_EQ(Page(), nullptr) << Top();
    }
    EXPECT_EQ(log.Count("MADIInstallFirmware: Installed version = 09, current version = 09"), 1);
    EXPECT_EQ(log.Count("MADIInstallFirmware: Installed version (09) is not MORVA, current version = 09"), 1);

    // The expert option lists the image of another type too; the page
    // still opens on the folder's last image.
    MORVA_expertFlag = 1;
    Installed(9);
    EXPECT_EQ(OpenPage(), "MADI FIRMWARE/IS CURRENT");
    ASSERT_NE(Page(), nullptr);
    EXPECT_STREQ(Page()->Choices(), "&07     &09-INST&07     ");
    EXPECT_EQ(Line(1), "VERSION: 07");
    Tap(kCancel);

    // No image: the page closes with its message.
    for (const char *name : {"madi.bin.1.0.7", "madi.bin.1.0.9", "madi.bin.1.1.7"})
        fs::remove(drivers + "/" + name);
    Open(new MADIUpdateFirmwareDialog(0));
    EXPECT_EQ(Line(0), "NO MADI FIRMWARE");
    EXPECT_EQ(Line(1), "UPDATES FOUND");
    Tap(kEnter);
    EXPECT_EQ(Top(), "?(0)");
}

// NO to either question programs nothing and closes the page.
TEST_F(MADIFirmwarePage, NoToEitherQuestionProgramsNothing)
{
    Installed(7);
    for (bool secondNo : {false, true}) {
        SCOPED_TRACE(secondNo ? "the second" : "the first");
        (void)OpenPage();
        std::vector<std::pair<std::string, std::vector<unsigned>>> answers{
            {"INSTALL FIRMWARE/VER 09?", {secondNo ? kRight : kLeft, kEnter}}};
        if (secondNo)
            answers.push_back({"ARE YOU SURE?", {kEnter}});
        Ask(kEnter, answers);
        EXPECT_EQ(Page(), nullptr) << Top();
    }
    EXPECT_EQ(audio->programs, 0);
    EXPECT_TRUE(card->MADICode().empty());
}

// Two YES answers send the image to the card; while it is programmed the
// progress line is rewritten every sixth tick with its marker alternating
// and CANCEL and ENTER do nothing; 100 ends with the success and the
// reboot request.
TEST_F(MADIFirmwarePage, TwoYesAnswersProgramTheCardAndTheTickFollowsItToTheReboot)
{
    Installed(7);
    Status(-1);
    (void)OpenPage();
    Install();
    ASSERT_NE(Page(), nullptr) << Top();
    EXPECT_TRUE(Page()->Installing());
    EXPECT_EQ(card->MADICode(), Words("madi.bin.1.0.9"));
    EXPECT_EQ(log.Count("MADIInstallFirmware: Installing Version 09"), 1);

    // No state known yet: the page waits.
    Tick(3);
    EXPECT_EQ(Line(1), "VERSION: 09");
    std::vector<std::string> lines;
    for (int percent = 0; percent <= 99; ++percent) {
        Status(percent);
        Tick();
        lines.push_back(Lcd(1));
        if (percent == 40) {
            for (unsigned key : {unsigned(kCancel), unsigned(kEnter), unsigned(kMenuPrev)})
                Tap(key);
            EXPECT_EQ(Page(), manager->CurDialog());
            ASSERT_NE(Page(), nullptr);
            EXPECT_EQ(audio->programs, 1) << "ENTER starts no second installation";
        }
    }
    EXPECT_EQ(lines[0], "+  0% COMPLETE +");
    EXPECT_EQ(lines[5], "+  0% COMPLETE +");
    EXPECT_EQ(lines[6], "   6% COMPLETE  ");
    EXPECT_EQ(lines[11], "   6% COMPLETE  ");
    EXPECT_EQ(lines[12], "+ 12% COMPLETE +");
    EXPECT_EQ(lines[42], "  42% COMPLETE  ");
    EXPECT_EQ(lines[48], "+ 48% COMPLETE +");
    EXPECT_EQ(lines[96], "+ 96% COMPLETE +");
    EXPECT_EQ(lines[99], "+ 96% COMPLETE +");

    Status(100);
    (void)Modal([&] { Tick(); }, {{"FIRMWARE INSTALL/SUCCESSFUL", {kEnter}}});
    EXPECT_EQ(Line(0), "REBOOT TO ENABLE");
    EXPECT_EQ(Line(1), "FIRMWARE CHANGES");
    Tap(kEnter);
    EXPECT_EQ(Top(), "?(0)");
}

// A card that refuses the image, or a programming state below -1: the
// failure, and the page closes with it.
TEST_F(MADIFirmwarePage, AFailedProgrammingSaysSo)
{
    Installed(7);
    (void)OpenPage();
    Status(-1);
    Install();
    Status(-5);
    Tick();
    EXPECT_EQ(Line(0), "FIRMWARE INSTALL");
    EXPECT_EQ(Line(1), "FAILED");
    Tap(kEnter);
    EXPECT_EQ(Top(), "?(0)");

    // The image gone after the listing: the card driver refuses the load.
    (void)OpenPage();
    fs::remove(drivers + "/madi.bin.1.0.9");
    Install();
    EXPECT_EQ(Line(0), "FIRMWARE INSTALL");
    EXPECT_EQ(Line(1), "FAILED");
    Tap(kEnter);
    EXPECT_EQ(Top(), "?(0)");
}

}  // namespace
}  // namespace dialogtest
