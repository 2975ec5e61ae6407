// The time entry, varispeed and time calculator pages on the running
// recorder, worked by the python peer of the simulated front panel: ENTER
// TIME locates to the time typed and opens on it again, "+" adds an offset,
// VARISPEED steps the factor (the log shows what the page sends), CALC
// stores the sync offset. The judges: the root page's time, the log, and
// the project file read off the disk image with mtools and loaded by the
// model's own reader, before and after a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileStream.h"
#include "model/Song.h"
#include "support/HostVolumeTest.h"
#include "support/TempHome.h"

namespace {

using morva::test::LastLine0;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The project file's version (the binary form the recorder saves).
constexpr unsigned long kProjectVersion = 292;
constexpr long long kRate = 48000;

// What the tests read of a saved project.
struct Saved {
    int factor = 0;
    int flag = 0;
    long long offset = -1;
    int sign = -1;
};

class TransportPagesPanel : public morva::test::HostVolumeTest {
protected:
    static void StartPanel(TerminalSession &morva, std::string *pty, std::string *root)
    {
        ASSERT_TRUE(morva.Started());
        *pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty->empty()) << morva.Output();
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, *pty, root));
    }
    // The project file `bytes` read by the model's reader; false when it
    // refuses it.
    bool Read(const std::string &bytes, Saved *saved)
    {
        if (bytes.empty())
            return false;
        WriteAll(Host("proj.bin"), bytes);
        BinaryFileStream s(volume.get(), Path("proj.bin").c_str(), kProjectVersion, FileStream::kRead);
        if (s.Open() != 0)
            return false;
        Song song(SampleNumber(0), 0, "");
        const err::Code read = song.Read(&s, 48, 0, -1);
        (void)s.Close();
        if (read != err::NoError)
            return false;
        saved->factor = song.VariSpeedFactor();
        saved->flag = song.VariSpeedFlag();
        saved->offset = song.SyncOffset().Sample();
        saved->sign = song.SyncSignFlag();
        return true;
    }
    // The project as the idle save put it on the disk, once it holds `want`.
    bool WaitForSave(TerminalSession &morva, morva::test::TempDir &unit, const std::string &project,
                     const std::function<bool(const Saved &)> &want, Saved *saved)
    {
        for (int i = 0; i < 60; ++i) {
            if (Read(morva::test::ReadOffDisk(unit, project, "saved.bin"), saved) && want(*saved))
                return true;
            (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
        }
        return false;
    }
};

// The time text of the root page's line 0.
std::string TimeText(const std::string &line0)
{
    std::string t = line0.substr(0, 11);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

TEST_F(TransportPagesPanel, TimeEntryOffsetVarispeedAndCalculatorSurviveARestart)
{
    morva::test::TempDir unit("morva-transport-pages");
    std::ofstream(unit / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    std::string project, out;
    {
        TerminalSession morva(unit.Path());
        std::string pty, root;
        ASSERT_NO_FATAL_FAILURE(StartPanel(morva, &pty, &root));
        project = morva::test::LoadedProjectFile(morva.Output());
        ASSERT_FALSE(project.empty()) << morva.Output();
        ASSERT_EQ(TimeText(root), "00:00:00:00") << root;

        // ENTER TIME, 1, 0, 0, 0, ENTER: ten seconds.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("ENTER TIME") + " 'lcd1:00:00:00:00'" + Tap("1") + Tap("0") + Tap("0") + Tap("0") +
                             " 'lcd1:00:00:10:00'" + Tap("ENTER") + " 'notlcd1:00:00:10:00' 'lcd:00:00:10:00'",
                         &out))
            << morva.Output();
        // "+", 5, 0, 0, ENTER: fifteen; the base on line 0, the offset below.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("+") + " 'lcd1:00:00:00:00'" + Tap("5") + Tap("0") + Tap("0") + " 'lcd1:00:00:05:00'" +
                             Tap("ENTER") + " 'notlcd1:00:00:05:00' 'lcd:00:00:15:00'",
                         &out))
            << morva.Output();
        // ENTER TIME again opens on the last time entered.
        ASSERT_TRUE(Peer(
            morva, pty, Tap("ENTER TIME") + " 'lcd1:00:00:10:00'" + Tap("ENTER TIME") + " 'notlcd1:00:00:10:00'", &out))
            << morva.Output();

        // VARISPEED, UP twice: each step goes to the engine at once.
        size_t from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("VARISPEED") + " 'lcd:V-SPEED:+000.00%'" + Tap("UP") + " 'lcd:V-SPEED:+000.01%'" +
                             Tap("UP") + " 'lcd:V-SPEED:+000.02%'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(morva.WaitFor("VariSpeed page: factor 1% (48004 Hz)", from)) << morva.Output().substr(from);
        ASSERT_TRUE(morva.WaitFor("VariSpeed page: factor 2% (48009 Hz)", from)) << morva.Output().substr(from);
        ASSERT_TRUE(Peer(morva, pty, Tap("ENTER") + " 'notlcd:V-SPEED:' lit:68", &out)) << morva.Output();

        // CALC, ENTER: the position over the external time (none: zero),
        // "EX" after the subframes.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("CALC") + " 'lcd:00:00:15:00' 'lcd1:00:00:00:00.00EX'" + Tap("ENTER") +
                             " 'notlcd1:00:00:00:00.00EX'",
                         &out))
            << morva.Output();

        Saved saved;
        ASSERT_TRUE(WaitForSave(
            morva, unit, project, [](const Saved &s) { return s.factor == 2 && s.offset == 15 * kRate; }, &saved))
            << saved.factor << " " << saved.offset;
        EXPECT_EQ(saved.flag, 1);
        EXPECT_EQ(saved.sign, 0);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    {
        // After a restart the project comes back with varispeed on at the
        // factor set: the page shows it and the key is lit.
        TerminalSession morva(unit.Path());
        std::string pty, root;
        ASSERT_NO_FATAL_FAILURE(StartPanel(morva, &pty, &root));
        ASSERT_TRUE(
            Peer(morva, pty,
                 " lit:68" + Tap("VARISPEED") + " 'lcd:V-SPEED:+000.02%'" + Tap("CANCEL") + " 'notlcd:V-SPEED:' lit:68",
                 &out))
            << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    Saved saved;
    ASSERT_TRUE(Read(morva::test::ReadOffDisk(unit, project, "again.bin"), &saved));
    EXPECT_EQ(saved.factor, 2);
    EXPECT_EQ(saved.flag, 1);
    EXPECT_EQ(saved.offset, 15 * kRate);
    EXPECT_EQ(saved.sign, 0);
}

}  // namespace
