// The network link's tables and checks: command names, protocol versions,
// the packet's log lines, the acceptance check that decides which
// datagrams the unit takes, the unit's tag and the memory check.
#include <gtest/gtest.h>

#include <string>

#include "NetlinkFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using netlinktest::NetlinkTest;

namespace {

// The line printed for a packet, without the log's task and time prefix.
std::string DumpLine(const NetworkLinkPacket &p, const char *title)
{
    // A fresh capture for each call means the search for the title can't hit an earlier dump. If
    // the title is missing, the whole text goes back, so the failed comparison shows what was
    // logged instead.
    LogCapture log;
    p.Dump(title);
    std::string text = log.Text();
    const size_t at = text.find(title);
    return at == std::string::npos ? text : text.substr(at);
}

}  // namespace

TEST(NetworkLinkNamesTest, EveryCommandNumberHasItsName)
{
    struct Row {
        unsigned long command;
        const char *name;
    };
    // Number 90 is the last one here with a name and 91 the first without. The large values check
    // that a number far past the table gets the fallback text too.
    const Row rows[] = {
        {0, "SCAN_ALL_SLAVES"},
        {1, "SLAVE_ACK"},
        {8, "WAIT_FOR_SLAVES"},
        {10, "ROVAZURIZ"},
        {11, "POLL_SLAVES"},
        {14, "PLAY"},
        {36, "SLAVE_RETURN_DATA"},
        {60, "FILE_IMPORT"},
        {84, "BATCH_PROGRESS"},
        {90, "CLOSE_DVD_DRIVE"},
        {91, "?UnknownNlinkCmd?"},
        {1000, "?UnknownNlinkCmd?"},
        {0xFFFFFFFF, "?UnknownNlinkCmd?"},
    };
    for (const Row &row : rows)
        EXPECT_STREQ(NetworkLink::CommandName(row.command), row.name) << row.command;
    // The rows above only sample the names. This walk takes each number below kCount, so a command
    // added without a name fails here with its number.
    for (unsigned long c = 0; c < nlcmd::kCount; ++c)
        EXPECT_STRNE(NetworkLink::CommandName(c), "?UnknownNlinkCmd?") << c;
}

TEST(NetworkLinkNamesTest, VersionsFromOneHundredToOneTenAreCompatible)
{
    struct Row {
        unsigned major, minor, build, numeric;
    };
    // Inside the range the number is major * 100 + minor, so 1.5 gives 105, and the build plays no
    // part: 1.10.99 still gives 110. Anything outside gives 99, one below the lowest good value.
    const Row rows[] = {
        {1, 10, 99, 110}, {1, 0, 0, 100}, {1, 5, 7, 105}, {1, 11, 0, 99},
        {0, 99, 0, 99},   {2, 0, 0, 99},  {0, 0, 0, 99},  {0xFFFFFFFFu, 110, 0, 99},  // no wrap into the range
    };
    for (const Row &row : rows) {
        EXPECT_EQ(NetworkLink::Convert2NumericSWversion(row.major, row.minor, row.build), row.numeric)
            << row.major << "." << row.minor;
        // The table's 99 doubles as the mark for a refused version, so only the first three rows
        // expect 1.
        EXPECT_EQ(NetworkLink::VersionCompatible(row.major, row.minor, row.build), row.numeric != 99 ? 1 : 0);
    }
    // This program's own version has to sit inside the range it accepts from others: 1 * 100 + 10
    // = 110, the upper end.
    EXPECT_EQ(NetworkLink::GetCurrentMajorDQTversion() * 100 + NetworkLink::GetCurrentMinorDQTversion(), 110u);
}

TEST(NetworkLinkDumpTest, ThreeLineFormsAndNothingForPolls)
{
    // The order of the SetData calls matters, as the dump reads the data back by position: first
    // the byte for slaveID, then the word for CMD. 0x1234 is printed in decimal as 04660. The
    // count before slaveID is one more than the data bytes set: 1 + 4 gives 0006.
    NetworkLinkPacket ack(0, nlcmd::SLAVE_ACK, 0x1234);
    ack.SetData8(3);
    ack.SetData32(nlcmd::PLAY);
    ack.ComputeChecksum();
    EXPECT_EQ(DumpLine(ack, "TX"), "TX: 000 0001 01 10 00 04660 00 0006 slaveID=03 CMD=0014 SLAVE_ACK\n");

    // Of the five words only the first three are printed, as CMD, DT and DS; 0 and 42 are left to
    // the dots. The count covers them all the same: 1 + 5 * 4 data bytes and one more make 0022.
    // This form also has a tab after the title.
    NetworkLinkPacket data(0, nlcmd::SLAVE_RETURN_DATA, 77);
    data.Flags(2);
    data.SetData8(5);
    data.SetData32(nlcmd::NEW_PROJECT);
    data.SetData32(2);
    data.SetData32(8);
    data.SetData32(0);
    data.SetData32(42);
    data.ComputeChecksum();
    EXPECT_EQ(DumpLine(data, "RD"),
              "RD:\t000 0036 01 10 00 00077 02 0022 slaveID=05 CMD=0018 DT=0002 DS=0008 ... SLAVE_RETURN_DATA\n");

    // Other commands show just their first data byte, in decimal without a label: 0xC8 comes out
    // as 200. The 16-bit value after it is seen only in the count, 1 + 2 + 1 = 0004.
    NetworkLinkPacket play(0x03, nlcmd::ARM_TRACKS, 9);
    play.Flags(1);
    play.SetData8(0xC8);
    play.SetData16(0);
    play.ComputeChecksum();
    EXPECT_EQ(DumpLine(play, "RX"), "RX: 003 0030 01 10 00 00009 01 0004 200 ARM_TRACKS\n");

    // Both packets carry a data byte and a checksum like the ones above, so it is the command
    // number that keeps them out of the log, not a missing payload.
    for (unsigned long quiet : {nlcmd::POLL_SLAVES, nlcmd::SLAVE_STATUS}) {
        NetworkLinkPacket p(0xFF, quiet, 1);
        p.SetData8(1);
        p.ComputeChecksum();
        LogCapture log;
        p.Dump("X");
        EXPECT_EQ(log.Text(), "") << quiet;
    }
}

// ---- the acceptance check ---------------------------------------------------------------------

TEST_F(NetlinkTest, TheAcceptanceCheckOverCommandVersionSwitchAndArchiver)
{
    enum Class { kIdentify, kPoll, kOther };
    // Indexed by Class, so the order here must stay that of the enum.
    const unsigned commandOf[] = {nlcmd::GRANT_SLAVE_ID, nlcmd::POLL_SLAVES, nlcmd::PLAY};
    struct Version {
        unsigned major, minor;
        bool good;
    };
    const Version versions[] = {{1, 10, true}, {1, 0, true}, {0, 0, false}, {1, 11, false}};
    for (int cls = kIdentify; cls <= kOther; ++cls)
        for (const Version &v : versions)
            for (bool on : {false, true})
                for (int archiver : {0, 3}) {
                    NetworkLink::AcceptanceInputs in;
                    in.networkControlOn = on;
                    in.archiverState = archiver;
                    // The order of these branches is the rule under test: version, then switch,
                    // then archiver. A PLAY from 1.11 with the switch off and archiver state 3 is
                    // a bad version; from 1.10 it is answered with the switch; with the switch on,
                    // the archiver is the reason. Identify commands skip the version step, and
                    // polls skip the archiver step.
                    int want;
                    if (cls != kIdentify && !v.good)
                        want = NetworkLink::kBadVersion;
                    else if (!on)
                        want = NetworkLink::kNetworkControlOff;
                    else if (cls != kPoll && archiver != 0)
                        want = NetworkLink::kArchiverBusy;
                    else
                        want = NetworkLink::kAccepted;
                    EXPECT_EQ(link->AcceptIncomingPacket(in, v.major, v.minor, 0, commandOf[cls]), want)
                        << "class " << cls << " version " << v.major << "." << v.minor << " switch " << on
                        << " archiver " << archiver;
                }
    // The named cases.
    NetworkLink::AcceptanceInputs busy;
    busy.networkControlOn = true;
    busy.archiverState = 1;
    // Plain numbers are used here to pin the values behind the names: 0 is accepted, 7 a bad
    // version and 9 a busy archiver. SCAN_ALL_SLAVES with version 0.0 gets 9 and not 7, which
    // shows that it is excused from the version check.
    EXPECT_EQ(link->AcceptIncomingPacket(busy, 1, 10, 0, nlcmd::POLL_SLAVES), 0);
    EXPECT_EQ(link->AcceptIncomingPacket(busy, 1, 10, 0, nlcmd::PLAY), 9);
    EXPECT_EQ(link->AcceptIncomingPacket(busy, 0, 0, 0, nlcmd::SCAN_ALL_SLAVES), 9);
    NetworkLink::AcceptanceInputs idle;
    idle.networkControlOn = true;
    // Version 0.0 passes for GRANT_SLAVE_ID but not for DUPLICATE_SLAVE_ID, so the excuse from the
    // version check doesn't extend to each command about slave IDs.
    EXPECT_EQ(link->AcceptIncomingPacket(idle, 0, 0, 0, nlcmd::GRANT_SLAVE_ID), 0);
    EXPECT_EQ(link->AcceptIncomingPacket(idle, 0, 0, 0, nlcmd::DUPLICATE_SLAVE_ID), 7);
    EXPECT_EQ(link->AcceptIncomingPacket(idle, 1, 10, 0, 999), 0) << "unknown commands are the dispatch's to refuse";
}

TEST_F(NetlinkTest, WithoutAControllerNothingIsAccepted)
{
    // No controller, serial link or archiver in this process: the switch
    // reads as off, so the gate stays shut.
    EXPECT_EQ(NetworkLink::CurrentAcceptanceInputs().networkControlOn, false);
    // This shorter overload is given no inputs by the caller. Version 1.10 is good, so the version
    // step can't hide the answer about the switch, and even a poll is refused.
    EXPECT_EQ(link->AcceptIncomingPacket(1, 10, 0, nlcmd::POLL_SLAVES), NetworkLink::kNetworkControlOff);
    EXPECT_EQ(link->AcceptIncomingPacket(1, 10, 0, nlcmd::PLAY), NetworkLink::kNetworkControlOff);
}

TEST_F(NetlinkTest, TheSerialSlaveFlagIsSetAndNeverCleared)
{
    NetworkLink::AcceptanceInputs in;
    in.networkControlOn = true;
    in.serialSlave = true;  // a slave of a link that is off: not yet
    // The results of these calls are ignored, as the flag is a side effect of the check. It needs
    // serialSlave and serialLinkOn together; one alone leaves it 0.
    link->AcceptIncomingPacket(in, 1, 10, 0, nlcmd::PLAY);
    EXPECT_EQ(link->GetMvlinkSlaveFlag(), 0);
    in.serialLinkOn = true;
    link->AcceptIncomingPacket(in, 0, 0, 0, nlcmd::PLAY);  // refused, but the flag is still taken
    EXPECT_EQ(link->GetMvlinkSlaveFlag(), 1);
    in.serialSlave = false;
    in.serialLinkOn = false;
    // Both inputs are false again, yet the flag stays 1: later calls can't take it back.
    link->AcceptIncomingPacket(in, 1, 10, 0, nlcmd::PLAY);
    EXPECT_EQ(link->GetMvlinkSlaveFlag(), 1);
}

// ---- identity, tag and memory -----------------------------------------------------------------

namespace {
long long FixedTime() { return 0x12345; }
// Shared by both draw functions, so it must be set to 0 before each use; otherwise ZeroFirst would
// start with 7 and never give the zero sum.
int draws = 0;
// The first draw cancels the time's low word exactly (a tag of 0).
unsigned ZeroFirst() { return draws++ == 0 ? 0x10000u - 0x2345u : 7u; }
// Cancels the time five times and then gives 1, so a single second draw is not enough: MakeTag has
// to repeat until the tag is non-zero.
unsigned AlwaysZeroSum() { return draws++ < 5 ? 0x10000u - 0x2345u : 1u; }
}  // namespace

TEST_F(NetlinkTest, TheTagIsNeverZero)
{
    draws = 0;
    // The tag is the low 16 bits of time plus draw. 0x2345 + 0xDCBB = 0x10000 leaves 0, so the
    // next draw counts: 0x2345 + 7 = 0x234C.
    EXPECT_EQ(NetworkLink::MakeTag(&FixedTime, &ZeroFirst), 0x234C);
    EXPECT_EQ(draws, 2) << "a zero tag is drawn again";
    draws = 0;
    EXPECT_EQ(NetworkLink::MakeTag(&FixedTime, &AlwaysZeroSum), 0x2346);
    // Construction with a forced zero first draw, many times over.
    link.reset();
    // TagSource hands back the draw function it replaces. It is kept and put back below, so that
    // links made later don't draw from this test's counter.
    NetworkLink::TagDraw old = NetworkLink::TagSource(&ZeroFirst);
    for (int i = 0; i < 40; ++i) {
        draws = 0;
        NetworkLink made(8934, 8932);
        EXPECT_NE(made.UniqueTag(), 0);
        // The global follows the life of the object: it points to each link while that link exists
        // and is null once the last one is gone. That is why the fixture's own link is released
        // first.
        EXPECT_EQ(theNetworkLink, &made);
    }
    EXPECT_EQ(theNetworkLink, nullptr);
    NetworkLink::TagSource(old);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(NetworkLink(8934, 8932).UniqueTag(), 0);
}

TEST_F(NetlinkTest, ConstructionLeavesTheDocumentedState)
{
    EXPECT_EQ(theNetworkLink, link.get());
    EXPECT_STREQ(link->FullName(), "NLN:NetworkLink");
    EXPECT_EQ(link->Priority(), 60);
    EXPECT_EQ(link->GetReceivePort(), 8934);
    EXPECT_EQ(link->SendPort(), 8932);
    EXPECT_EQ(link->UnitID(), 1);
    EXPECT_EQ(link->Status(), NetworkLink::kNothingToReport);
    EXPECT_EQ(link->GetNetFlag(), 1) << "both sockets made, on this machine's address";
    EXPECT_EQ(link->GetLocalIPAddressAndRecvPort(), "127.0.0.1:8934");
    // This flag is still 0 although GetNetFlag() is already 1, so the one can't stand in for the
    // other.
    EXPECT_EQ(link->GetSocketsInitializedFlag(), 0);
    EXPECT_EQ(link->GetLocalIPAddress(), "0.0.0.0") << "no file system, no address";
    EXPECT_EQ(link->Mode(), NetworkLink::kIdle);
    EXPECT_EQ(link->IsBroadcastMode(), 1);
    EXPECT_EQ(link->NumUnits(), 8);
    EXPECT_EQ(link->NumSlaves(), 7);
    EXPECT_EQ(link->CurrentVersion(), 110u);
    // Unit n has bit n - 1, so 7 gives 0x40. Unit 8 gets no bit, in line with the seven slaves
    // above.
    EXPECT_EQ(link->IDBit(1), 0x01);
    EXPECT_EQ(link->IDBit(7), 0x40);
    EXPECT_EQ(link->IDBit(8), 0);
    EXPECT_STREQ(link->CommandQueue()->Name(), "Event::Command");
    EXPECT_STREQ(link->TimerQueue()->Name(), "Event::Timer");
    EXPECT_EQ(link->CommandQueue()->QueueSize(), NetworkLink::kQueueSize);
    EXPECT_STREQ(link->GetSyncSem()->Name(), "NLNK:Sync");
    EXPECT_STREQ(link->GetRecvSocketSem()->Name(), "NLNK:recvSocket");
    EXPECT_STREQ(link->GetSendSocketSem()->Name(), "NLNK:sendSocket");
    EXPECT_EQ(link->CanSaveState(), 1);
}

TEST_F(NetlinkTest, RAMCheckSpeaksOnlyForNoMemory)
{
    LogCapture log;
    // Of the codes tried here only 3 means that there is no memory. The others answer false and
    // must leave the log empty.
    EXPECT_FALSE(link->RAMCheck(0, "ARCHIVE"));
    EXPECT_FALSE(link->RAMCheck(4, "ARCHIVE"));
    EXPECT_EQ(log.Text(), "");
    // The name is cut in the line: ARCHIVE PROGRESS is printed as its first ten characters.
    EXPECT_TRUE(link->RAMCheck(3, "ARCHIVE PROGRESS"));
    EXPECT_EQ(log.Count("NetworkLink::RAMCheck(): CAN'T ARCHIVE PR : NO FREE RAM!"), 1) << log.Text();
    // A null name is allowed and still answers true; the line then has neither a name nor the word
    // CAN'T.
    EXPECT_TRUE(link->RAMCheck(3, nullptr));
    EXPECT_EQ(log.Count("NetworkLink::RAMCheck():  : NO FREE RAM!"), 1) << log.Text();
}

TEST(PacketInfoTest, APlanListIsEmptiedByTheLink)
{
    CDList<PacketInfo> plans;
    for (int i = 1; i <= 3; ++i) {
        // The objects are made with new and not deleted here: the test leaves them to
        // DeletePacketInfoList.
        auto *info = new PacketInfo;
        info->packetNumber = i;
        plans.addToTail(info);
    }
    NetworkLink::DeletePacketInfoList(&plans);
    EXPECT_TRUE(plans.isEmpty());
    // A null list is allowed; the test only needs the call to return.
    NetworkLink::DeletePacketInfoList(nullptr);
}

// The network master's wait for its slaves: nothing pending ends it at once;
// a time-out answers 38, clears the count, and a completion that comes late
// does not end the next wait.
TEST_F(NetlinkTest, TheMastersCompletionWaitEndsByCompletionOrTimeOut)
{
    LogCapture log;
    MORVA_DQTDebug3Flag = 1;
    EXPECT_EQ(link->WaitForCommandComplete(60), 0);

    // The count goes 2, 1, 0 before anyone waits, so the wait below finds nothing pending and
    // returns 0.
    link->PendingSlaveCount(2);
    link->SlaveCompleted();
    EXPECT_EQ(link->PendingSlaveCount(), 1);
    link->SlaveCompleted();
    EXPECT_EQ(link->WaitForCommandComplete(1), 0);
    // Both completed before the wait: their release is not left for the
    // next wait.
    link->PendingSlaveCount(1);
    EXPECT_EQ(link->WaitForCommandComplete(1), 38);

    link->PendingSlaveCount(1);
    EXPECT_EQ(link->WaitForCommandComplete(1), 38);
    // The time-out itself sets the count to 0. The late completion below therefore has nothing to
    // count down, and the wait after it runs out as well.
    EXPECT_EQ(link->PendingSlaveCount(), 0);
    EXPECT_EQ(log.Count("NLNK: Timeout waiting for command complete"), 2);
    link->SlaveCompleted();  // late: counts nothing, releases nothing
    link->PendingSlaveCount(1);
    EXPECT_EQ(link->WaitForCommandComplete(1), 38);

    // Not a network master: no slave track maps to the whole machine.
    EXPECT_EQ(link->SlaveToMasterTrack(0, 3), 0);
    // The name is cut to 16 characters, and the space that ends up last is kept.
    link->SlaveTrackName("Slave Name That Is Long");
    EXPECT_STREQ(link->SlaveTrackName(), "Slave Name That ");
}
