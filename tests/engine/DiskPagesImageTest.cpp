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
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "settings/Options.h"
#include "settings/RecordFileSize.h"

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
    // The room the engine keeps for recording is not the reclaim's: it is
    // given back before each count.
    ASSERT_EQ(engine->Volume(kBay)->ReclaimReservedClusters(1), 0);
    const long long before = FreeBytes();
    RunPage(new ReclaimSpaceDialog(0), {{"RECLAIM SPACE?", "    NO    YES", {panelkey::kRight, panelkey::kEnter}},
                                        {"DELETE UNDO?", "    NO    YES", {panelkey::kEnter}},
                                        kSure});
    ASSERT_EQ(engine->Volume(kBay)->ReclaimReservedClusters(1), 0);
    const long long after = FreeBytes();
    // The reclaim saves the state first, which may take a few clusters.
    EXPECT_GE(after - before, (long long)bytes - 8 * 65536) << log.Text();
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
    RunPage(new RecoverAudioDialog(0), {kSure}, {panelkey::kEnter});
    // The new project is the current one.
    const int project = controller->Prefs()->CurProject();
    EXPECT_STREQ(controller->System()->Projects()->GetProject(project)->Name(), "RECOVERED       ") << log.Text();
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
