// The disk-space pages and the record file size on a disk image with the
// real engine and controller: RECLAIM SPACE and RECOVER AUDIO answered on
// the LCD do their work on the volume (mdir judges the room and the files),
// and the record file size counts from the next mount.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "MountImageFixture.h"
#include "dialog/DiskOptionDialogs.h"
#include "dialog/DiskSpaceDialogs.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "settings/Options.h"
#include "settings/RecordFileSize.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"

namespace mountimage {
namespace {

class DiskPagesImage : public MountImageTest {
protected:
    void TearDown() override
    {
        MORVA_maxFileSize = 0;
        MountImageTest::TearDown();
    }
    // The volume's free bytes as mdir counts them.
    long long FreeBytes()
    {
        Flush();
        int status = 0;
        const std::string out = nativetest::Mtools("mdir -a", image, "::/", &status);
        EXPECT_EQ(status, 0) << out;
        std::smatch m;
        std::string digits;
        if (std::regex_search(out, m, std::regex("([0-9 ]+) bytes free")))
            for (char c : m[1].str())
                if (c != ' ')
                    digits.push_back(c);
        EXPECT_FALSE(digits.empty()) << out;
        return digits.empty() ? -1 : std::stoll(digits);
    }
    // A page pushed and run on the manager's loop until it closes, its
    // pages answered.
    void RunPage(Dialog *page, const std::vector<Step> &steps, const std::vector<unsigned> &keys = {})
    {
        (void)Run(
            [&] {
                manager->PushDialog(page);
                for (unsigned key : keys)
                    morva::test::TapKey(*manager, key);
                manager->ProcessDialog();
                return 0;
            },
            steps);
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
    }
    // Whether mdir lists a file of the audio folder ("NAME.SND size").
    bool Holds(const std::string &file)
    {
        for (const std::string &f : Files())
            if (f.find("AUDIO/" + file) != std::string::npos)
                return true;
        return false;
    }
    // A pattern of `bytes` bytes (never silence).
    static std::string Pattern(unsigned long bytes, unsigned seed)
    {
        std::string s(bytes, '\0');
        for (unsigned long i = 0; i < bytes; ++i)
            s[i] = char((i * 2654435761u + seed) >> 13);
        return s;
    }
    static unsigned long Bytes(double seconds)
    {
        return FileSystem::Samples2Bytes(SampleNumber((long long)(seconds * 48000)));
    }
};

const Step kSure{"ARE YOU SURE?", "    NO    YES", {panelkey::kRight, panelkey::kEnter}};

// An erased take: a file of the audio folder no project names. The reclaim
// answered YES, NO (keep the undo levels), YES gives its clusters back.
TEST_F(DiskPagesImage, ReclaimGivesTheClustersOfAnErasedTakeBack)
{
    const unsigned long bytes = 2u << 20;
    ASSERT_NO_FATAL_FAILURE(Format([&](FileVolume *v) { Plant(v, "\\AUDIO\\00000010.SND", Pattern(bytes, 3)); }));
    ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
    ASSERT_TRUE(Holds("00000010.SND " + std::to_string(bytes))) << log.Text();
    const long long before = FreeBytes();
    RunPage(new ReclaimSpaceDialog(0), {{"RECLAIM SPACE?", "    NO    YES", {panelkey::kRight, panelkey::kEnter}},
                                        {"DELETE UNDO?", "    NO    YES", {panelkey::kEnter}},
                                        kSure});
    const long long after = FreeBytes();
    EXPECT_GE(after - before, (long long)bytes) << log.Text();
    for (const std::string &f : Files())
        EXPECT_EQ(f.find("00000010.SND"), std::string::npos) << f;
    Fsck();
}

// Unused takes of 5 s and 1 s with the minimum 2 s: one new project holding
// the 5 s take; the 1 s take stays unused on the disk.
TEST_F(DiskPagesImage, RecoverAudioMakesAProjectOfTheTakesAboveTheMinimum)
{
    ASSERT_NO_FATAL_FAILURE(Format([&](FileVolume *v) {
        Plant(v, "\\AUDIO\\00000021.SND", Pattern(Bytes(5), 5));
        Plant(v, "\\AUDIO\\00000022.SND", Pattern(Bytes(1), 1));
    }));
    ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
    const int old = controller->Prefs()->CurProject();
    RunPage(new RecoverAudioDialog(0), {kSure}, {panelkey::kEnter});
    const int project = controller->Prefs()->CurProject();
    EXPECT_NE(project, old) << log.Text();
    ::Song *song = controller->Song();
    ASSERT_NE(song, nullptr);
    int regions = 0;
    for (int t = 0; t < 48; ++t) {
        const RegionList *list = song->RegionList(t);
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            const Region *r = list->GetNext(pos);
            ++regions;
            EXPECT_EQ(r->File().ID(), 0x21ul) << "track " << t;
        }
    }
    EXPECT_EQ(regions, 1);
    EXPECT_TRUE(Holds("00000022.SND " + std::to_string(Bytes(1)))) << "the short take stays";
}

// The record file size counts from the next mount: a volume mounted before
// the switch keeps its largest file.
TEST_F(DiskPagesImage, TheRecordFileSizeTakesEffectAtTheNextMount)
{
    ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
    EXPECT_EQ(engine->SaveVolume()->MaxFileSize(), 2146959360ul);
    RunPage(new RecordFileSizeDialog(0), {{"RECORD FILE SIZE", "  2 GB   8 MB", {panelkey::kRight, panelkey::kEnter}},
                                          {"REMOUNT DISKS", "TO CHANGE SIZE", {panelkey::kEnter}}});
    EXPECT_EQ(int(MORVA_maxFileSize), 1);
    EXPECT_EQ(engine->SaveVolume()->MaxFileSize(), 2146959360ul) << "mounted before the switch";
    ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
    ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
    EXPECT_EQ(engine->SaveVolume()->MaxFileSize(), 8388608ul);
    MORVA_maxFileSize = 0;
    ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
    ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
    EXPECT_EQ(engine->SaveVolume()->MaxFileSize(), 2146959360ul);
}

// The bay's disk as an external disk array (a unit configuration line for
// disk 0): each choice of the mode page sends its vendor command after the
// array's pages were read, and the log line carries no " (err)".
class DiskArrayImage : public DiskPagesImage {
protected:
    std::string MoreDisks(int *count) override
    {
        *count = 0;
        return "disk0_disk_array = 1\n";
    }
};

TEST_F(DiskArrayImage, EachRaidChoiceSendsItsCommandToTheArray)
{
    const auto array =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_NE(array, nullptr);
    const struct {
        int ups;  // UP presses from ALARM OFF
        int mode;
        uint8_t command;
    } rows[] = {{0, 4, 0xF2}, {1, 1, 0xF3}, {2, 2, 0xF4}, {3, 0, 0xF5}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        array->ClearCommands();
        std::vector<unsigned> keys(size_t(row.ups), panelkey::kUp);
        keys.push_back(panelkey::kEnter);
        (void)Run(
            [&] {
                manager->PushDialog(new ConfigureRaidParamDialog(kBay, 0));
                std::vector<unsigned> sent = keys;
                for (unsigned key : sent)
                    morva::test::TapKey(*manager, key);
                manager->ProcessDialog();
                return 0;
            },
            {});
        const std::string line = "ConfigureRAID: Mode " + std::to_string(row.mode) + ", Status = 0";
        EXPECT_EQ(log.Count(line), 1) << log.Text();
        EXPECT_EQ(log.Count(line + " (err)"), 0);
        std::vector<uint8_t> pages, vendor;
        for (const auto &c : array->Commands()) {
            if (c.Opcode() == 0x1A)
                pages.push_back(c.cdb[2] & 0x3F);
            if (c.Opcode() >= 0xF2 && c.Opcode() <= 0xF5)
                vendor.push_back(c.Opcode());
        }
        EXPECT_EQ(pages, (std::vector<uint8_t>{0x3A, 0x3B, 0x3C, 0x3D, 0x3E}));
        EXPECT_EQ(vendor, std::vector<uint8_t>{row.command});
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
    }
}

// A plain disk refuses the array's pages and commands: the line ends in
// " (err)".
TEST_F(DiskPagesImage, ADiskThatIsNoArrayRefusesTheRaidMode)
{
    (void)Run(
        [&] {
            manager->PushDialog(new ConfigureRaidParamDialog(kBay, 0));
            morva::test::TapKey(*manager, panelkey::kEnter);
            manager->ProcessDialog();
            return 0;
        },
        {});
    EXPECT_EQ(log.Count("ConfigureRAID: Mode 4, Status = 0 (err)"), 1) << log.Text();
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

}  // namespace
}  // namespace mountimage
