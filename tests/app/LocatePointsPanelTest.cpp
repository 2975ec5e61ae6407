// Locate points on the running recorder, worked by the python peer of the
// simulated front panel: points marked during playback with MARK LOC held
// and a number typed, recalled with RECALL LOC, the points between the
// marks deleted from EDIT LOC. The judges: the project file read off the
// disk image with mtools and loaded by the model's own reader, and a
// restart that recalls the same point to the same time.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileStream.h"
#include "model/LocatePoint.h"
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

// The steps that hold MARK LOC, type a two-digit number and wait for the
// page to show it; the release comes in Release.
std::string HoldAndType(const std::string &number)
{
    return " 'send:press MARK LOC' lit:64" + Tap(number.substr(0, 1)) + Tap(number.substr(1, 1)) + " 'lcd1:LOC:0" +
           number + " MARKING'";
}

std::string Release() { return " 'send:release MARK LOC' unlit:64"; }

// The time on LCD line 0 (the counter's text, without the mark columns).
std::string TimeText(const std::string &line0)
{
    std::string t = line0.substr(0, 14);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

class LocatePointsPanel : public morva::test::HostVolumeTest {
protected:
    // The panel's terminal once the disk is up, and the root page's line 0
    // after the start-up check is passed.
    static void StartPanel(TerminalSession &morva, std::string *pty, std::string *root)
    {
        ASSERT_TRUE(morva.Started());
        *pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty->empty()) << morva.Output();
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, *pty, root));
    }
    // The user and multi-mark points (number * 10 + type, offset) of the
    // project file `bytes`, read by the model's reader, and the reserved
    // numbers in *reserved; false when the reader refuses the file.
    bool ReadPoints(const std::string &bytes, std::set<std::pair<int, long long>> *points, std::set<int> *reserved)
    {
        points->clear();
        reserved->clear();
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
        for (int i = 0; i < song.NumPoints(); ++i) {
            const LocatePoint *p = song.Index2Point(i);
            if (p->ID() > 0)
                points->emplace(p->ID() * 10 + p->Type(), p->SongOffset().Sample());
            else
                reserved->insert(p->ID());
        }
        return true;
    }
};

TEST_F(LocatePointsPanel, MarkRecallAndDeleteBetweenTheMarksSurviveARestart)
{
    morva::test::TempDir unit("morva-locate");
    std::ofstream(unit / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    std::string project, mark12, out;
    long long offset12 = -1;
    {
        TerminalSession morva(unit.Path());
        std::string pty, root;
        ASSERT_NO_FATAL_FAILURE(StartPanel(morva, &pty, &root));
        project = morva::test::LoadedProjectFile(morva.Output());
        ASSERT_FALSE(project.empty()) << morva.Output();

        // During playback: point 12, then IN, points 20 and 21, OUT.
        ASSERT_TRUE(Peer(morva, pty, Tap("PLAY") + " lit:49" + HoldAndType("12"), &out)) << morva.Output();
        mark12 = TimeText(LastLine0(out));
        ASSERT_FALSE(mark12.empty()) << out;
        ASSERT_NE(mark12, TimeText(root)) << "marked away from the start";
        ASSERT_TRUE(Peer(morva, pty, Release(), &out)) << morva.Output();
        size_t from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK IN"), &out));
        ASSERT_TRUE(morva.WaitFor("Mark key: MARK IN", from)) << morva.Output().substr(from);
        ASSERT_TRUE(Peer(morva, pty, HoldAndType("20") + Release() + HoldAndType("21") + Release(), &out))
            << morva.Output();
        from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty, Tap("MARK OUT"), &out));
        ASSERT_TRUE(morva.WaitFor("Mark key: MARK OUT", from)) << morva.Output().substr(from);
        ASSERT_TRUE(Peer(morva, pty, Tap("STOP") + " lit:52", &out)) << morva.Output();

        // RECALL LOC, 1, 2, ENTER: the transport stands on point 12.
        ASSERT_TRUE(Peer(
            morva, pty,
            Tap("RECALL LOC") + " lit:66" + Tap("1") + Tap("2") + " 'lcd1:LOC:012'" + Tap("ENTER") + " unlit:66", &out))
            << morva.Output();

        // EDIT LOC, DEL, RANGE, YES: the points between the marks go.
        from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("EDIT LOC") + " 'lcd:EDIT DEL NEW SWP'" + Tap("RIGHT") + Tap("ENTER") +
                             " 'lcd: SELECT LOCATES'" + Tap("RIGHT") + Tap("ENTER") + " 'lcd:DEL BETWEEN MARK'" +
                             Tap("RIGHT") + Tap("ENTER") + " 'lcd:EDIT DEL NEW SWP'" + Tap("CANCEL") +
                             " 'notlcd:EDIT DEL NEW SWP' 'lcd:" + mark12 + "'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(morva.WaitFor("Saving state", from)) << morva.Output().substr(from);

        // The idle save's project file, read off the disk as soon as the
        // save has put it there: point 12 alone, IN and OUT kept.
        std::set<std::pair<int, long long>> points;
        std::set<int> reserved;
        bool saved = false;
        for (int i = 0; i < 60 && !saved; ++i) {
            saved = ReadPoints(morva::test::ReadOffDisk(unit, project, "saved.bin"), &points, &reserved) &&
                    points.size() == 1;
            if (!saved)
                (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
        }
        ASSERT_TRUE(saved) << points.size() << " user points in the saved file";
        EXPECT_EQ(points.begin()->first, 120);
        offset12 = points.begin()->second;
        EXPECT_TRUE(reserved.count(-1) && reserved.count(-2));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    {
        // After a restart RECALL LOC, 1, 2 shows and locates to the same
        // time.
        TerminalSession morva(unit.Path());
        std::string pty, root;
        ASSERT_NO_FATAL_FAILURE(StartPanel(morva, &pty, &root));
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("RECALL LOC") + Tap("1") + Tap("2") + " 'lcd1:LOC:012' 'lcd:" + mark12 + "'" +
                             Tap("ENTER") + " unlit:66" + Tap("EDIT LOC") + " 'lcd:EDIT DEL NEW SWP'" + Tap("CANCEL") +
                             " 'notlcd:EDIT DEL NEW SWP' 'lcd:" + mark12 + "'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    std::set<std::pair<int, long long>> points;
    std::set<int> reserved;
    ASSERT_TRUE(ReadPoints(morva::test::ReadOffDisk(unit, project, "again.bin"), &points, &reserved));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(*points.begin(), std::make_pair(120, offset12));
}

}  // namespace
