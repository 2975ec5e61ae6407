// Three whole recorders, each its own process on its own home, linked on
// the simulated link hub: the link switch on the first makes it the master
// of the other two, and what it does is then judged on the slaves. The
// units start and link once (tens of seconds of the link's own waits), and
// one test then works the linked machine step by step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LinkedUnits.h"

namespace {

using morva::test::LinkedUnits;

// A field of a unit's "state" line ("" when absent).
std::string Field(const std::string &state, const std::string &name)
{
    const std::regex re("(^| )" + name + "=([^ ]*)");
    std::smatch m;
    return std::regex_search(state, m, re) ? m[2].str() : std::string();
}

// Every start counter a unit's log gives for its synchronous plays.
std::vector<std::string> PlayCounters(const std::string &log)
{
    std::vector<std::string> out;
    const std::regex re("Synchronous play at counter ([0-9a-f]{6})H");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// The names of a "names" field, track 1 first.
std::vector<std::string> Split(const std::string &names)
{
    std::vector<std::string> out(24);
    size_t from = 0;
    for (size_t i = 0; i < out.size() && from <= names.size(); ++i) {
        const size_t to = names.find('/', from);
        out[i] = names.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? names.size() + 1 : to + 1;
    }
    return out;
}

// The last lines of a unit's log, for a failure's message.
std::string Tail(const std::string &log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }

class LinkedUnitsTest : public ::testing::Test {
protected:
    // Starts a master and slaves 1 and 2 and switches the link on at the
    // master.
    void Link()
    {
        ASSERT_TRUE(units.Started()) << Tail(units.Output(0));
        ASSERT_EQ(units.Command(1, "id 1"), "0") << Tail(units.Output(1));
        ASSERT_EQ(units.Command(2, "id 2"), "0") << Tail(units.Output(2));
        ASSERT_EQ(units.Command(0, "link"), "0") << Tail(units.Output(0));
        ASSERT_NE(units.Output(0).find("2 slaves configured"), std::string::npos) << Tail(units.Output(0));
        for (int i : {1, 2}) {
            const std::string state = units.Command(i, "state");
            EXPECT_EQ(Field(state, "place"), "slave") << state;
            EXPECT_EQ(Field(state, "unit"), std::to_string(i)) << state;
        }
        const std::string master = units.Command(0, "state");
        ASSERT_EQ(Field(master, "place"), "master") << master;
        // A master is not broadcasting while a link command of its own is
        // under way (the slaves' first status round, on a loaded machine
        // maybe still running): asked until that round is over.
        ASSERT_TRUE(Shows(0, "state", [](const std::string &s) { return Field(s, "broadcasting") == "1"; }))
            << units.Command(0, "state");
    }

    // Asks a unit until what `ask` answers satisfies `holds`; gives up
    // after 60 s (each ask waits for the unit's answer). A slave runs what
    // the master sent on its link task, after the master has answered.
    template <typename Holds>
    bool Shows(int unit, const std::string &ask, Holds holds)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            if (holds(units.Command(unit, ask)))
                return true;
            // Not asked back to back: the unit's link threads need the CPU
            // more than its command pipe does.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < giveUp);
        return false;
    }
    bool StateShows(int unit, const std::string &field, const std::string &text)
    {
        return Shows(unit, "state",
                     [&](const std::string &s) { return Field(s, field).find(text) != std::string::npos; });
    }
    bool StateIs(int unit, const std::string &field, const std::string &value)
    {
        return Shows(unit, "state", [&](const std::string &s) { return Field(s, field) == value; });
    }
    std::string Sample(int unit) { return Field(units.Command(unit, "state"), "sample"); }

    // Play starts every unit on the master's counter; a stop leaves all
    // three at the master's stop sample.
    void PlayAndStop()
    {
        ASSERT_EQ(units.Command(0, "play"), "0") << Tail(units.Output(0));
        for (int i : {1, 2})
            ASSERT_TRUE(units.WaitFor(i, "Synchronous play at counter")) << Tail(units.Output(i));
        const auto master = PlayCounters(units.Output(0));
        ASSERT_EQ(master.size(), 1u) << Tail(units.Output(0));
        for (int i : {1, 2})
            EXPECT_EQ(PlayCounters(units.Output(i)), master) << "unit " << i;
        ASSERT_EQ(units.Command(0, "stop"), "0") << Tail(units.Output(0));
        ExpectAllStoppedWithTheMaster();
    }
    // A slave that heard the play late (a loaded machine) is still playing
    // towards the stop sample when the master answers.
    void ExpectAllStoppedWithTheMaster()
    {
        ASSERT_TRUE(StateIs(0, "state", "0")) << units.Command(0, "state");
        const std::string at = Sample(0);
        for (int i : {1, 2}) {
            ASSERT_TRUE(units.WaitFor(i, "Received a Synchronous Stop")) << Tail(units.Output(i));
            EXPECT_TRUE(StateIs(i, "state", "0")) << "unit " << i << ": " << units.Command(i, "state");
            // A slave whose stop came late goes back to the stop sample.
            EXPECT_TRUE(StateIs(i, "sample", at)) << "unit " << i << ": " << units.Command(i, "state");
        }
    }

    // Tracks 1 and 30 of the linked machine: the master's track 1 and the
    // first slave's track 6; the second slave arms nothing.
    void ArmOneAndThirty()
    {
        ASSERT_EQ(units.Command(0, "arm 1"), "0") << Tail(units.Output(0));
        ASSERT_EQ(units.Command(0, "arm 30"), "0") << Tail(units.Output(0));
        ASSERT_TRUE(units.WaitFor(1, "Received a Slave track arm")) << Tail(units.Output(1));
        EXPECT_EQ(Field(units.Command(0, "state"), "armed"), "1,");
        EXPECT_TRUE(StateIs(1, "armed", "6,")) << units.Command(1, "state");
        EXPECT_EQ(Field(units.Command(2, "state"), "armed"), "");
    }

    // Track 30 of the linked machine is the first slave's track 6; a
    // project copy on the master makes the project on both slaves.
    void NamesAndProjectCopies()
    {
        ASSERT_EQ(units.Command(0, "name 30 Vocals"), "1 6 0") << Tail(units.Output(0));
        ASSERT_TRUE(units.WaitFor(1, "Received Track Name 5 'Vocals'")) << Tail(units.Output(0));
        EXPECT_TRUE(StateShows(1, "names", "Vocals"));
        const std::string names = Field(units.Command(1, "state"), "names");
        EXPECT_EQ(Split(names)[5], "Vocals") << names;
        EXPECT_EQ(Field(units.Command(2, "state"), "names").find("Vocals"), std::string::npos);
        ASSERT_EQ(units.Command(0, "copy 1 5"), "0") << Tail(units.Output(0));
        for (int i : {0, 1, 2})
            EXPECT_TRUE(StateShows(i, "projects", "5,")) << "unit " << i << ": " << units.Command(i, "state");
    }

    // The master's horizontal zoom reaches each slave's screen.
    void Zoom()
    {
        ASSERT_EQ(units.Command(0, "zoom 7"), "7") << Tail(units.Output(0));
        for (int i : {1, 2})
            EXPECT_TRUE(Shows(i, "view",
                              [](const std::string &calls) { return calls.find("HorzZoom(7)") != std::string::npos; }))
                << "unit " << i << ": " << units.Command(i, "view") << Tail(units.Output(i));
    }

    // A take on tracks 1 and 30, an erase inside it on the master that runs
    // on the first slave too, and the master's undo that restores both.
    void EraseAndUndo()
    {
        const long long from = std::stoll(Sample(0));
        ASSERT_EQ(units.Command(0, "record"), "0") << Tail(units.Output(0));
        for (int i : {1, 2})
            ASSERT_TRUE(units.WaitFor(i, "Synchronous record at counter")) << Tail(units.Output(i));
        // A take of a few clusters (two seconds), not the stop's headroom
        // alone: the master's position tells when it is long enough.
        ASSERT_TRUE(Shows(0, "state", [&](const std::string &st) {
            const std::string at = Field(st, "sample");
            return !at.empty() && std::stoll(at) - from >= 96000;
        })) << units.Command(0, "state");
        ASSERT_EQ(units.Command(0, "stop"), "0") << Tail(units.Output(0));
        ASSERT_NO_FATAL_FAILURE(ExpectAllStoppedWithTheMaster());
        const long long to = std::stoll(Sample(0));
        ASSERT_GE(to - from, 96000);
        // Each unit's own track: the master's 1, the first slave's 6.
        const std::string master = units.Command(0, "regions 1");
        const std::string slave = units.Command(1, "regions 6");
        ASSERT_FALSE(master.empty());
        ASSERT_FALSE(slave.empty());
        EXPECT_EQ(units.Command(1, "regions 1"), "");
        EXPECT_EQ(units.Command(2, "regions 6"), "");
        // What each unit's project file holds, read back by the recorder's
        // own reader after a save: the take as the song has it.
        const std::string masterFiled = units.Command(0, "filed 1");
        const std::string slaveFiled = units.Command(1, "filed 6");
        EXPECT_EQ(masterFiled, master);
        EXPECT_EQ(slaveFiled, slave);
        // A cut of a tenth of the take, from a quarter in.
        const long long a = from + (to - from) / 4, b = a + (to - from) / 10;
        const std::string erase = "erase " + std::to_string(a) + " " + std::to_string(b) + " 1 30";
        ASSERT_EQ(units.Command(0, erase), "0") << Tail(units.Output(0));
        // The erase renders the clusters it cuts into anew, so each list
        // changes where the span was.
        EXPECT_NE(units.Command(0, "regions 1"), master);
        ASSERT_TRUE(units.WaitFor(1, "Slave 1 is editing tracks")) << Tail(units.Output(1));
        EXPECT_TRUE(Shows(1, "regions 6", [&](const std::string &r) { return !r.empty() && r != slave; }))
            << units.Command(1, "regions 6") << Tail(units.Output(1));
        EXPECT_EQ(units.Command(2, "regions 6"), "");
        EXPECT_EQ(units.Output(2).find("is editing tracks"), std::string::npos) << Tail(units.Output(2));
        // The erase reaches the project files of the master and the first
        // slave; the second slave's track 6 stays empty there too.
        const std::string masterErased = units.Command(0, "filed 1");
        EXPECT_EQ(masterErased, units.Command(0, "regions 1"));
        EXPECT_NE(masterErased, masterFiled);
        const std::string slaveErased = units.Command(1, "filed 6");
        EXPECT_EQ(slaveErased, units.Command(1, "regions 6"));
        EXPECT_NE(slaveErased, slaveFiled);
        EXPECT_EQ(units.Command(2, "filed 6"), "");
        ASSERT_EQ(units.Command(0, "undo"), "0") << Tail(units.Output(0));
        EXPECT_EQ(units.Command(0, "regions 1"), master);
        EXPECT_TRUE(Shows(1, "regions 6", [&](const std::string &r) { return r == slave; }))
            << units.Command(1, "regions 6") << Tail(units.Output(1));
        // The undo gives both project files back their lists exactly.
        EXPECT_EQ(units.Command(0, "filed 1"), masterFiled);
        EXPECT_EQ(units.Command(1, "filed 6"), slaveFiled);
    }

    // With LINKED_UNITS_LOGS=<prefix> each unit's whole log is kept as
    // <prefix>0.log, <prefix>1.log, ... for a run looked at by hand.
    void TearDown() override
    {
        if (const char *d = std::getenv("LINKED_UNITS_LOGS"))
            for (int i = 0; i < 3; ++i)
                std::ofstream(std::string(d) + std::to_string(i) + ".log") << units.Output(i);
    }
    LinkedUnits units{LINKHUB_EXE, LINKUNIT_EXE, 3};
};

TEST_F(LinkedUnitsTest, TheMasterPlaysStopsArmsNamesCopiesZoomsErasesAndUndoesOnTheSlavesToo)
{
    ASSERT_NO_FATAL_FAILURE(Link());
    EXPECT_NO_FATAL_FAILURE(Zoom());
    EXPECT_NO_FATAL_FAILURE(NamesAndProjectCopies());
    ASSERT_NO_FATAL_FAILURE(PlayAndStop());
    ASSERT_NO_FATAL_FAILURE(ArmOneAndThirty());
    EXPECT_NO_FATAL_FAILURE(EraseAndUndo());
}

}  // namespace
