// The network remote's project and track-name commands through the link's
// dispatch, against the real controller and engine on a disk image: the
// project list, the song, the preferences and mdir of the image judge what
// each command did.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MountImageFixture.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"

namespace mountimage {
namespace {

using Bytes = std::vector<unsigned char>;

// A link that keeps its replies: (command, type, code, value).
class KeepingLink : public NetworkLink {
public:
    KeepingLink() : NetworkLink(0, 0) {}
    struct Reply {
        unsigned long command = 0, type = 0, code = 0, value = 0;
    };
    // Acknowledgements are dropped, so the list below holds return data alone.
    int SendAck(unsigned, uint32_t) override { return 0; }
    // The link hands over the reply, which is freed here once its fields are copied out.
    int SendReturnData(NetworkLinkPacket *reply) override
    {
        std::unique_ptr<NetworkLinkPacket> p(reply);
        const int at = NetworkLinkPacket::kHeaderSize;
        // The four words are read at 1, 5, 13 and 17 bytes past the header. The word at 9 is
        // passed over, so the offsets are not evenly spaced.
        replies.push_back({p->Data32(at + 1), p->Data32(at + 5), p->Data32(at + 13), p->Data32(at + 17)});
        return 1;
    }
    std::vector<Reply> replies;
};

// Four bytes, lowest first: 1000 is 0x3E8 and becomes E8 03 00 00.
Bytes Word(unsigned long v)
{
    return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)};
}

// The characters alone, with neither length byte nor terminator. Tests put the length in front
// themselves, which lets them send one that does not match.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Joins the pieces of a command's data in order, as in Word(1) + Bytes{4} + Text("LATE"). The left
// side is taken by value, so the operands stay unchanged.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test starts on a mounted image with project 1 defined, current and named FIRST. Commands go
// in through Run, and the tests then read the controller, the log and the image to see what
// happened.
class NetworkProjects : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
        ASSERT_EQ(controller->NameProject(1, "FIRST", nullptr, nullptr), err::NoError);
        link = std::make_unique<KeepingLink>();
    }
    void TearDown() override
    {
        // The link goes first, while the controller it works on still exists. Stubs are cleared
        // before the base class shuts down, so that the shutdown runs the real calls.
        link.reset();
        controller->ClearStubs();
        MountImageTest::TearDown();
    }
    ProjectArray *Projects() { return controller->System()->Projects(); }
    // One command through the dispatch, asking for return data: its reply.
    KeepingLink::Reply Run(unsigned long command, const Bytes &data = {})
    {
        NetworkLinkPacket sent(0xFF, command, 0x1234);
        sent.Flags(NetworkLinkPacket::kWantsReturnData);
        if (!data.empty())
            sent.SetData(data.data(), int(data.size()));
        // Computed last, so that it covers the flags and data as they are sent.
        sent.ComputeChecksum();
        NetworkLinkPacket received(0, 0, 0);
        received.Reset();
        // The whole packet, header included, is copied in as bytes, so the link parses what a
        // remote would send and not the object built above.
        received.SetData(sent.Data(), int(sent.PacketSize()), 1);
        // The count is taken first because back() below would otherwise return an older reply
        // unnoticed when the command sends none.
        const size_t before = link->replies.size();
        // Kept apart from the reply: this is the link's own verdict, 0 for a command that worked
        // and 1 for one that failed.
        result = link->ProcessPacket(&received);
        EXPECT_EQ(link->replies.size(), before + 1);
        return link->replies.empty() ? KeepingLink::Reply{} : link->replies.back();
    }
    // Counts recorded controller calls by exact name since the last ClearCalls.
    int Calls(const char *name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    std::string TrackName(int track) { return controller->Song()->TrackName(track); }

    std::unique_ptr<KeepingLink> link;
    int result = 0;
};

TEST_F(NetworkProjects, NewProjectMakesTheNextFreeProjectGoesThereAndSaves)
{
    // Drops the calls recorded during SetUp, so that a SaveState counted below comes from the
    // command.
    controller->ClearCalls();
    const auto reply = Run(nlcmd::NEW_PROJECT);
    EXPECT_EQ(reply.type, 2u);
    EXPECT_EQ(reply.code, 0u);
    // The value carries the number of the new project: 1 is taken, so the next free one is 2.
    EXPECT_EQ(reply.value, 2u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(controller->Prefs()->CurProject(), 2);
    EXPECT_TRUE(Projects()->GetProject(2)->IsDefined());
    EXPECT_GE(Calls("SaveState"), 1);
    std::string listing;
    for (const std::string &file : Files())
        listing += file + "\n";
    // The dot closes the number, so a file of project 20 would not pass for project 2.
    EXPECT_NE(listing.find("PROJECTS/PROJ02."), std::string::npos) << listing;
}

TEST_F(NetworkProjects, NewProjectWithEveryNumberInUseReplies47AndStillSaves)
{
    // Giving a project a time is enough to make it count as defined, so the numbers up to 999 fill
    // up without a file being written for each.
    for (int n = 1; n <= 999; ++n)
        if (!Projects()->GetProject(n)->IsDefined())
            Projects()->GetProject(n)->Time(0x5A210000ul);
    controller->ClearCalls();
    const auto reply = Run(nlcmd::NEW_PROJECT);
    EXPECT_EQ(reply.code, 47u);
    // No project was made, so the value is 0 and project 1 stays current below.
    EXPECT_EQ(reply.value, 0u);
    EXPECT_EQ(result, 1) << "the command counts as failed";
    EXPECT_EQ(controller->Prefs()->CurProject(), 1);
    EXPECT_GE(Calls("SaveState"), 1);
    EXPECT_EQ(log.Count("DQT: No more projects left!"), 1);
}

TEST_F(NetworkProjects, GotoProjectGoesToADefinedProjectAndCallsNothingForTheCurrentOne)
{
    // Going to 3 with a name defines it. The return to 1 makes 1 the current project for the next
    // check.
    ASSERT_EQ(controller->GotoProject(3, "THIRD"), err::NoError);
    ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError);
    // With the stub in place a call would be recorded but would not switch projects. The count of
    // 0 below shows that the command did not even ask.
    controller->StubResult("GotoProject", err::NoError);
    controller->ClearCalls();
    EXPECT_EQ(Run(nlcmd::GOTO_PROJECT, Word(1)).code, 0u);
    EXPECT_EQ(Calls("GotoProject"), 0);
    // The real GotoProject has to be back before the next command, which must really move to
    // project 3.
    controller->ClearStubs();

    EXPECT_EQ(Run(nlcmd::GOTO_PROJECT, Word(3)).code, 0u);
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);

    // One row without a number, then three numbers that name no project: 5 is in range but
    // undefined, while 1000 and 0 lie just outside 1 to 999.
    struct Row {
        Bytes data;
        unsigned long code;
        const char *logged;
    } const rows[] = {
        {{}, 4, "No project ID given for GOTO_PROJECT"},
        {Word(5), 46, "Cannot goto project 5 because it does not exist (GOTO_PROJECT)"},
        {Word(1000), 46, "Cannot goto project 1000 because it does not exist"},
        {Word(0), 46, "Cannot goto project 0 because it does not exist"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(Run(nlcmd::GOTO_PROJECT, row.data).code, row.code) << row.logged;
        EXPECT_GE(log.Count(row.logged), 1) << row.logged;
    }
    // The four refusals left the project reached before them current.
    EXPECT_EQ(controller->Prefs()->CurProject(), 3);
}

TEST_F(NetworkProjects, NameProjectChecksItsFieldsInOrder)
{
    // Rolling: refused before any field is read, malformed or not.
    controller->State(Controller::Playing, 0);
    EXPECT_EQ(Run(nlcmd::NAME_PROJECT, {0xFF}).code, 16u);
    EXPECT_EQ(Run(nlcmd::NAME_PROJECT).code, 16u);
    EXPECT_EQ(log.Count("Cannot name project while transport rolling (NAME_PROJECT)"), 2);
    // Stopped again, or each row below would be refused with 16 before its data was read.
    controller->State(Controller::Stopped, 0);

    // Each row but the last gets one check further than the one before: no number, out of range,
    // undefined, no name, bad length. The lengths 0 and 17 sit just outside the limits of 1 and
    // 16.
    struct Row {
        Bytes data;
        unsigned long code;
        const char *logged;
    } const rows[] = {
        {{}, 4, "No project ID given for NAME_PROJECT"},
        {Word(1000) + Bytes{4} + Text("LATE"), 46,
         "Cannot name project 1000 because that number is outside of the valid project number range"},
        {Word(5) + Bytes{4} + Text("GONE"), 46, "Cannot name project 5 because it does not exist (NAME_PROJECT)"},
        {Word(1), 4, "No project name given for NAME_PROJECT 1"},
        {Word(1) + Bytes{0}, 45, "Invalid string size, expecting 1-16 but received 0"},
        {Word(1) + Bytes{17} + Text("SEVENTEEN LETTERS"), 45, "Invalid string size, expecting 1-16 but received 17"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(Run(nlcmd::NAME_PROJECT, row.data).code, row.code) << row.logged;
        // Exactly one, so a row that also set off another row's message would be caught.
        EXPECT_EQ(log.Count(row.logged), 1) << row.logged;
    }
    EXPECT_STREQ(Projects()->GetProject(1)->Name(), "FIRST");

    // Length 16 with 10 bytes: named with those 10, and the warning.
    controller->ClearDirtyMask();
    EXPECT_EQ(Run(nlcmd::NAME_PROJECT, Word(1) + Bytes{16} + Text("LIVE SET 2")).code, 0u);
    EXPECT_EQ(log.Count("DQT Command WARNING: Project name 'LIVE SET 2' for project 1 was truncated"), 1);
    // Only the ten bytes sent are compared; what the stored name holds after them is left open.
    EXPECT_EQ(std::string(Projects()->GetProject(1)->Name()).substr(0, 10), "LIVE SET 2");
    // The mask was cleared just before the command, so this bit comes from the naming.
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyProject, 0);
    EXPECT_EQ(Run(nlcmd::NAME_PROJECT, Word(1) + Bytes{8} + Text("Live Set")).code, 0u);
    EXPECT_EQ(log.Count("NLNK: Received name project 1 'Live Set'"), 1);
}

TEST_F(NetworkProjects, TrackNamesAreSetUntilTheFirstBadEntry)
{
    // Cleared so that the dirty bit checked below can only come from the command.
    controller->ClearDirtyMask();
    // Three entries, the second of length 0: the first named, 45, the
    // third ignored, the project dirty all the same.
    const Bytes entries = Bytes{1, 4} + Text("Kick") + Bytes{2, 0} + Bytes{3, 5} + Text("Snare");
    EXPECT_EQ(Run(nlcmd::NAME_TRACKS, entries).code, 45u);
    // Tracks count from 1 in the command and from 0 in the song, so entry 1 is read back at index
    // 0 and entry 3 at index 2.
    EXPECT_EQ(TrackName(0), "Kick");
    EXPECT_EQ(TrackName(2), "");
    EXPECT_EQ(log.Count("Invalid string size for track 2, expecting 1-16 but received 0"), 1);
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyProject, 0);

    // The last two tracks, 47 and 48, land at indexes 46 and 47: the upper edge of the range.
    EXPECT_EQ(Run(nlcmd::NAME_TRACKS, Bytes{47, 3} + Text("Vox") + Bytes{48, 4} + Text("Room")).code, 0u);
    EXPECT_EQ(TrackName(46), "Vox");
    EXPECT_EQ(TrackName(47), "Room");

    // Track 49 names nothing and replies 0.
    EXPECT_EQ(Run(nlcmd::NAME_TRACK, Bytes{49, 3} + Text("Bad")).code, 0u);
    EXPECT_EQ(log.Count("TrackName 49 out of range"), 1);
    EXPECT_EQ(Run(nlcmd::NAME_TRACK, Bytes{5, 6} + Text("Guitar")).code, 0u);
    EXPECT_EQ(TrackName(4), "Guitar");
    // A name shorter than its length byte is the bytes that are there.
    EXPECT_EQ(Run(nlcmd::NAME_TRACK, Bytes{6, 9} + Text("Bass")).code, 0u);
    EXPECT_EQ(TrackName(5), "Bass");

    // Byte 7 shows up in these messages as track 6, its index. NAME_TRACKS has its own message for
    // a missing length, where NAME_TRACK reports a missing name.
    struct Row {
        unsigned long command;
        Bytes data;
        unsigned long code;
        const char *logged;
    } const rows[] = {
        {nlcmd::NAME_TRACK, {}, 4, "No logical track given for naming"},
        {nlcmd::NAME_TRACK, {7}, 4, "No track name given for track 6"},
        {nlcmd::NAME_TRACK, {7, 17}, 45, "expecting 1-16 but received 17"},
        {nlcmd::NAME_TRACKS, {}, 4, "No logical track given for naming"},
        {nlcmd::NAME_TRACKS, {7}, 4, "No track name size value given for track 6"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Run(row.command, row.data).code, row.code) << row.logged;
    // Track 7 was given in three of the rows and still has no name.
    EXPECT_EQ(TrackName(6), "");
}

TEST_F(NetworkProjects, DeleteProjectOfAnUndefinedProjectRemovesNoFile)
{
    // Project 2 is made here so that the last deletion has something to remove, and project 1 is
    // made current again so that the deleted one is not in use.
    ASSERT_EQ(controller->GotoProject(2, "SECOND"), err::NoError);
    ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError);
    // A snapshot of the image's files. Comparing whole sets catches a file added as well as one
    // removed.
    const std::set<std::string> before = Files();
    EXPECT_EQ(Run(nlcmd::DELETE_PROJECT, Word(5)).code, 46u);
    EXPECT_EQ(log.Count("Cannot delete project 5 because it does not exist (DELETE_PROJECT)"), 1);
    EXPECT_EQ(Run(nlcmd::DELETE_PROJECT).code, 4u);
    EXPECT_EQ(Files(), before);

    EXPECT_EQ(Run(nlcmd::DELETE_PROJECT, Word(2)).code, 0u);
    EXPECT_FALSE(Projects()->GetProject(2)->IsDefined());
    EXPECT_EQ(log.Count("NLNK: Received delete project 2"), 1);
}

}  // namespace
}  // namespace mountimage
