// The catalogue through the real queue: every command's name, words,
// trace line, and the Do method its sender reaches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "control/ContCommands.h"
#include "control/ControllerFixture.h"
#include "model/SampleNumber.h"
#include "support/LogCapture.h"

using controltest::ControllerTest;
using morva::test::LogCapture;

namespace {

// A distinct value of each parameter type for parameter i. Pointers are
// addresses that must not be dereferenced (the work methods that read
// through theirs are passed over below).
template <typename T>
T SampleArg(int i)
{
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t(0x7f0000001000ULL + 0x100 * i));
    else if constexpr (std::is_signed_v<T>)
        return T(-(0x100 + i));  // negative: the word keeps the 32-bit pattern
    else
        return T(0xA0000000u + unsigned(i));
}

template <typename... P, size_t... I>
err::Code SendSamples(Controller &c, err::Code (Controller::*sender)(P...), std::index_sequence<I...>)
{
    return (c.*sender)(SampleArg<P>(int(I))...);
}

template <typename... P, size_t... I>
std::vector<uintptr_t> SampleWords(err::Code (Controller::*)(P...), std::index_sequence<I...>)
{
    std::vector<uintptr_t> w = {ContCommand::ToWord(SampleArg<P>(int(I)))...};
    w.resize(ContCommand::kWords, 0);
    return w;
}

template <typename... P>
int ParameterCount(err::Code (Controller::*)(P...))
{
    return int(sizeof...(P));
}

struct Row {
    const char *name;
    bool hasSender;
    std::string className;
    int parameters;
    std::vector<uintptr_t> words;     // what the sender's command carries
    err::Code (*send)(Controller &);  // the sender with the sample arguments
};

#define MORVA_HAS_SENDER_OWN true
#define MORVA_HAS_SENDER_HEARTBEAT false
#define MORVA_SEND_OWN(N)                                                                                              \
    [](Controller &c) {                                                                                                \
        using Fn = decltype(&Controller::Do##N);                                                                       \
        Fn sender = &Controller::N;                                                                                    \
        return SendSamples(c, sender, std::make_index_sequence<ParameterCount_v<Fn>>{});                               \
    }
#define MORVA_SEND_HEARTBEAT(N) nullptr

template <typename F>
struct ParameterCountOf;
template <typename... P>
struct ParameterCountOf<err::Code (Controller::*)(P...)> {
    static constexpr size_t value = sizeof...(P);
};
template <typename F>
constexpr size_t ParameterCount_v = ParameterCountOf<F>::value;

std::vector<Row> Catalogue()
{
    std::vector<Row> rows;
#define MORVA_ROW(kind, N, Params, Args)                                                                               \
    rows.push_back(Row{                                                                                                \
        #N, MORVA_HAS_SENDER_##kind, typeid(N##ContCommand).name(), ParameterCount(&Controller::Do##N),                \
        SampleWords(&Controller::Do##N, std::make_index_sequence<ParameterCount_v<decltype(&Controller::Do##N)>>{}),   \
        MORVA_SEND_##kind(N)});
    MORVA_CONTROLLER_COMMANDS(MORVA_ROW)
#undef MORVA_ROW
    return rows;
}

// Own work methods whose position, mask, clip or directory-entry arguments
// they read, the go-to that loads projects from a volume, the solo key that
// refuses the sample's bad track, and the two that set process-wide run-time
// options (tested with their own operations).
bool ReadsThroughPointer(const char *name)
{
    for (const char *own : {"StopAt",
                            "GotoSample",
                            "GotoSampleWithSlip",
                            "PauseRI8",
                            "CueRI8",
                            "Cycle",
                            "SetSoloMask",
                            "SetZoomSoloMask",
                            "SetEditMask",
                            "SyncOffset",
                            "MuteTracks",
                            "MultiTrackArm",
                            "MultiTrackMonitor",
                            "SetTrackSolo",
                            "StartAsynchronousClip",
                            "StopAsynchronousClip",
                            "StressTest",
                            "SeamlessTracks",
                            "ImportEntry",
                            "GotoProject",
                            "StartTime",
                            "BiphaseCounter",
                            "SyncPlay",
                            "SlipDelta",
                            "AlignmentData"})
        if (std::strcmp(name, own) == 0)
            return true;
    return false;
}

// Own work methods that change the project directory and its files, those
// that repair, move or document projects through their arguments, and the
// archive and import operations that read their data sets, progress blocks
// and folders.
bool IsDirectoryOperation(const char *name)
{
    for (const char *own : {"CopyProject",
                            "DeleteProject",
                            "SwapProjects",
                            "NameProject",
                            "EraseAll",
                            "RepairProject",
                            "MoveAudio",
                            "ReloadUndo",
                            "MakeProjNotesDoc",
                            "MakeDiskNotesDoc",
                            "ProjNote",
                            "MakeAllProjNotesDocs",
                            "TrackNote",
                            "RecoverProject",
                            "ReclaimSpace",
                            "ConvertAll",
                            "MarkProject",
                            "AddWaveforms",
                            "AddFlatFiles",
                            "MergeProjects",
                            "RebuildWaves",
                            "MakeZU2424Project",
                            "InjectZU2424AudioFiles",
                            "FlattenProjectFiles",
                            "FlattenFilesRequiredSpace"})
        if (std::strcmp(name, own) == 0)
            return true;
    return false;
}

std::string TraceLine(const Row &row)
{
    std::string line = std::string(row.name) + ":";
    char word[32];
    for (int i = 0; i < row.parameters; ++i) {
        std::snprintf(word, sizeof word, " %08lx", (unsigned long)row.words[size_t(i)]);
        line += word;
    }
    return line;
}

}  // namespace

TEST_F(ControllerTest, EveryCommandReachesItsOwnWorkMethodWithItsWords)
{
    std::vector<Row> rows = Catalogue();
    ASSERT_EQ(rows.size(), 150u);
    ASSERT_EQ(kContCommandCount, 150);
    int senders = 0;
    for (const Row &row : rows)
        senders += row.hasSender ? 1 : 0;
    EXPECT_EQ(senders, 149);
    Start();
    controller->TraceFlag(1);
    for (const Row &row : rows) {
        // The class is the name with the suffix.
        EXPECT_NE(row.className.find(std::string(row.name) + "ContCommand"), std::string::npos) << row.name;
        if (!row.hasSender) {
            EXPECT_STREQ(row.name, "Tick");
            continue;
        }
        if (std::strcmp(row.name, "Shutdown") == 0)
            continue;  // its own body; the shut-down is tested with the application
        if (std::strcmp(row.name, "NextLocPoint") == 0)
            continue;  // its own body writes through its pointer; tested with the marks
        if (ReadsThroughPointer(row.name))
            continue;  // own bodies that read their positions; tested with the transport
        if (std::strcmp(row.name, "SaveAll") == 0 || std::strstr(row.name, "FileNameTemplate"))
            continue;  // own bodies on the volumes; tested with the state files on a native image
        if (IsDirectoryOperation(row.name))
            continue;  // own bodies on the project directory; tested on a native image
        if (std::strcmp(row.name, "SampleRate") == 0)
            continue;  // refuses the sample rate -256, a rate no card runs; tested with the rate settings
        if (std::strcmp(row.name, "SlaveChaseFlag") == 0)
            continue;  // refused on a unit without a sync processor; tested with the chase
        if (std::strcmp(row.name, "ResetPrefs") == 0)
            continue;  // answers its save's status (no volume here); tested with the rate settings
        LogCapture log;
        const err::Code result = row.send(*controller);
        EXPECT_EQ(result, err::NoError) << row.name;
        // The trace line: the name, a colon, one word per parameter.
        EXPECT_EQ(log.Count(TraceLine(row) + "\n"), 1) << row.name << ": " << log.Text();
    }
}

TEST(ContCommand, NamesWordsAndTracesOfSampleCommands)
{
    // A command without parameters: five zero words, the name and a colon.
    RewindContCommand rewind;
    for (int i = 0; i < ContCommand::kWords; ++i)
        EXPECT_EQ(rewind.Arg(i), 0u) << i;
    EXPECT_STREQ(rewind.Name(), "Rewind");
    RovazUrizIDContCommand id(3);
    EXPECT_STREQ(id.Name(), "RovazUrizID");
    LogCapture log;
    rewind.Trace();
    EXPECT_EQ(log.Count("Rewind:\n"), 1);
    // SyncPlay fills all five words.
    SampleNumber a(1), b(2);
    SyncPlayContCommand play(-1, 0xFFFFFFFFul, &a, 7, &b);
    EXPECT_EQ(play.Arg(0), 0xFFFFFFFFu);
    EXPECT_EQ(play.Arg(1), 0xFFFFFFFFu);
    EXPECT_EQ(play.Arg(2), reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(play.Arg(3), 7u);
    EXPECT_EQ(play.Arg(4), reinterpret_cast<uintptr_t>(&b));
    play.Trace();
    char line[128];
    std::snprintf(line, sizeof line, "SyncPlay: ffffffff ffffffff %08lx 00000007 %08lx\n",
                  (unsigned long)reinterpret_cast<uintptr_t>(&a), (unsigned long)reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(log.Count(line), 1) << log.Text();
    // The heartbeat never traces.
    TickContCommand tick;
    tick.Trace();
    EXPECT_EQ(log.Count("Tick"), 0);
    // The base has no name and writes no trace.
    struct Plain : ContCommand {
        err::Code Execute() override { return err::NoError; }
    } plain;
    EXPECT_STREQ(plain.Name(), "");
    plain.Trace();
    EXPECT_EQ(log.Count(":"), 2) << log.Text();
}
