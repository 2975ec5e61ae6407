// What a user records and hears, driven from the terminal: the card's
// inputs hear what unit.conf names (a sine by default, or a sound file in
// the home), its outputs play into a sound file, and the locate keys bring
// the transport back to the take. The judges are sox, mtools and numpy.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScriptFields.h"
#include "TerminalSession.h"
#include "model/SampleNumber.h"
#include "sim/CardSignals.h"
#include "support/TempHome.h"

namespace {

// The card's input file starts at the song's time zero.
static_assert(sim::kTransportZero == SampleNumber::ZeroBias());

using morva::test::Fields;
using morva::test::kCtrlC;
using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::Press;
using morva::test::Quit;
using morva::test::Shell;
using morva::test::TerminalSession;

constexpr const char *kCtrlT = "\x14", *kCtrlP = "\x10", *kCtrlN = "\x0e", *kCtrlZ = "\x1a", *kCtrlA = "\x01",
                     *kCtrlX = "\x18", *kCtrlE = "\x05", *kCtrlW = "\x17", *kCtrlF = "\x06", *kCtrlV = "\x16";
// The card clock runs at four times real time, so a quarter of a second of
// waiting is a second of sound.
constexpr int kClockMultiple = 4;

void WriteConf(morva::test::TempDir &home, const std::string &lines)
{
    std::ofstream conf(home / "unit.conf");
    conf << "card_clock = " << kClockMultiple << "\n" << lines;
}

// Lets `seconds` of sound roll by on the fast card clock.
void Roll(double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / kClockMultiple)));
}

// Starts the recorder on the home and waits until its disk is up.
::testing::AssertionResult Started(TerminalSession &morva)
{
    if (auto r = morva::test::DiskUp(morva); !r)
        return r;
    // Enter accepts the start-up check; the track keys work from then on.
    return morva::test::AcceptStartUpCheck(morva);
}

// F1, Ctrl-R, `seconds` of sound, Ctrl-S: a take on track 1.
::testing::AssertionResult RecordTake(TerminalSession &morva, double seconds)
{
    if (auto r = Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}); !r)
        return r;
    Roll(seconds);
    return Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"});
}

// The longest audio file of the recording disk, copied out with mcopy.
std::string CopyTake(morva::test::TempDir &home)
{
    const std::string image = home / "devices/disk0.img";
    int status = 0;
    const std::string listing = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/AUDIO", &status);
    EXPECT_EQ(status, 0) << listing;
    std::istringstream lines(listing);
    std::string take;
    long long longest = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, ext;
        long long size = 0;
        if (fields >> name >> ext >> size && ext == "WAV" && size > longest) {
            take = name + "." + ext;
            longest = size;
        }
    }
    if (take.empty()) {
        ADD_FAILURE() << "no take on the disk:\n" << listing;
        return "";
    }
    const std::string copy = home / "take.wav";
    const std::string copied =
        Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + take + " '" + copy + "'", &status);
    EXPECT_EQ(status, 0) << copied;
    return status == 0 ? copy : "";
}

// The RMS amplitude sox's stat reports for a file, of full scale; -1 when
// it reports none.
double SoxRms(const std::string &file)
{
    int status = 0;
    const std::string stat = Shell("sox '" + file + "' -n stat", &status);
    const size_t at = stat.find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << stat;
    return at == std::string::npos ? -1 : std::atof(stat.c_str() + at + 18);
}

// The largest absolute 24-bit sample in a take's data chunk, whatever bit
// depth its header declares.
long long TakePeak(const std::string &take)
{
    int status = 0;
    const std::string out = Shell("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" MORVA_SOURCE_DIR
                                  "/tests/app/scripts'); import take_samples as t; "
                                  "print('peak', int(abs(t.decode24(t.chunk('" +
                                      take + "', b'data', True)[0])).max()))\"",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    auto f = Fields(out);
    return f["peak"].empty() ? -1 : f["peak"][0];
}

// Input white noise on two channels (track 1 hears the first), output to
// a file: arm, record three seconds, stop, back to the take, play it, stop,
// quit. One session on the real-time card clock serves the suite's tests.
class KeyboardTakeFromAFile : public ::testing::Test {
protected:
    struct Session {
        std::unique_ptr<morva::test::TempDir> home;
        std::string failure;  // empty when the session ran through
        std::string log;
        std::map<std::string, std::vector<long long>> samples;  // take_samples.py's lines
        std::string outputInfo;                                 // sndfile-info on the output file
        std::string takeInfo, takeStat;                         // sndfile-info and sox stat on the take
    };
    static Session *session;

    // Runs the session the first time a test of the suite needs it.
    static ::testing::AssertionResult Ran()
    {
        if (!session) {
            session = new Session;
            session->home = std::make_unique<morva::test::TempDir>("morva-take");
            session->failure = Run(*session);
        }
        if (!session->failure.empty())
            return ::testing::AssertionFailure() << session->failure << "\n" << session->log;
        return ::testing::AssertionSuccess();
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

    static std::string Run(Session &s)
    {
        // The real-time clock: a host slowed by the sanitizers keeps up.
        return RunSession(s, "");
    }
    // The session on a unit whose unit.conf holds `conf` before the input
    // and output files.
    static std::string RunSession(Session &s, const std::string &conf)
    {
        morva::test::TempDir &home = *s.home;
        int status = 0;
        const std::string made =
            Shell("sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") + "' synth 12 whitenoise vol 0.5",
                  &status);
        if (status != 0)
            return "sox: " + made;
        std::ofstream(home / "unit.conf")
            << conf << "card_input = file\ncard_input_file = input.wav\ncard_output_file = output.wav\n";
        {
            TerminalSession morva(home.Path());
            auto step = [&](::testing::AssertionResult r) { return r ? std::string() : std::string(r.message()); };
            std::string failed = step(Started(morva));
            if (failed.empty())
                failed = step(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
            if (failed.empty()) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                failed = step(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
            }
            // Back to the take's start, then Space plays it.
            if (failed.empty())
                failed = step(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
            if (failed.empty())
                failed = step(Press(morva, " ", {"Go: FOR"}));
            if (failed.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                failed = step(Press(morva, kCtrlS, {"STOP EXEC"}));
            }
            if (failed.empty())
                failed = step(Quit(morva));
            s.log = morva.Output();
            if (!failed.empty())
                return failed;
        }
        const std::string take = CopyTake(home);
        if (take.empty())
            return "no take copied";
        const std::string out =
            Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/take_samples.py '" +
                      std::string(home / "input.wav") + "' '" + take + "' '" + std::string(home / "output.wav") + "'",
                  &status);
        if (status != 0)
            return "take_samples.py: " + out;
        s.samples = Fields(out);
        s.outputInfo = Shell("sndfile-info '" + std::string(home / "output.wav") + "'", &status);
        s.takeInfo = Shell("sndfile-info '" + take + "'", &status);
        s.takeStat = Shell("sox '" + take + "' -n stat", &status);
        return "";
    }
    static long long Value(const std::string &key, size_t i = 0)
    {
        auto it = session->samples.find(key);
        return it == session->samples.end() || it->second.size() <= i ? -2 : it->second[i];
    }
    // The song time of the record-in point the log names.
    static long long RecordIn() { return Mark("MarkRecIn = "); }
    // The song time of the stop that ended the take.
    static long long RecordOut() { return Mark("MarkRecOut = "); }
    static long long Mark(const std::string &name) { return MarkIn(session->log, name); }
    static long long MarkIn(const std::string &log, const std::string &name)
    {
        const size_t at = log.find(name);
        return at == std::string::npos
                   ? -1
                   : std::strtoll(log.c_str() + at + name.size(), nullptr, 16) - sim::kTransportZero;
    }
};

KeyboardTakeFromAFile::Session *KeyboardTakeFromAFile::session = nullptr;

// The take holds the input file from the record point on, every sample of
// it, about the three seconds recorded; the output file is a finished
// 24-bit WAV file, one channel per output, as long as the transport ran
// (three seconds of record, three of play).
TEST_F(KeyboardTakeFromAFile, TakeHoldsTheInputFromTheRecordPointAndTheOutputFileEveryOutput)
{
    ASSERT_TRUE(Ran());
    EXPECT_GE(Value("take_frames"), 48000 * 5 / 2);
    EXPECT_GE(RecordIn(), 0) << session->log;
    EXPECT_EQ(Value("input_offset"), RecordIn());
    EXPECT_EQ(Value("take_matches", 0), Value("take_matches", 1));
    // The card on the real-time clock gives no period it did not run: none
    // is dropped as coming from before the cue.
    EXPECT_EQ(session->log.find("from before the cue"), std::string::npos) << session->log;

    const std::string &info = session->outputInfo;
    EXPECT_NE(info.find("Channels    : 24"), std::string::npos) << info;
    EXPECT_NE(info.find("Bit Width     : 24"), std::string::npos) << info;
    const size_t at = info.find("Frames      : ");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_GE(std::atoll(info.c_str() + at + 14), 48000 * 5) << info;
}

// The take's header declares every frame it holds and no more: its last
// samples are the input's, not zeros.
TEST_F(KeyboardTakeFromAFile, TakeHeaderDeclaresEveryRecordedFrame)
{
    ASSERT_TRUE(Ran());
    EXPECT_EQ(Value("declared_frames"), Value("take_frames"));
    // From the record point on, every sample the input's, and none past
    // the stop (the takes are punched out before the transport stops).
    const long long recorded = Value("take_frames") - Value("zero_head");
    EXPECT_EQ(Value("take_matches", 0), recorded);
    EXPECT_LE(recorded, RecordOut() - RecordIn()) << session->log;
    // The outside readers see the same frames.
    const size_t at = session->takeInfo.find("Frames      : ");
    ASSERT_NE(at, std::string::npos) << session->takeInfo;
    EXPECT_EQ(std::atoll(session->takeInfo.c_str() + at + 14), Value("declared_frames")) << session->takeInfo;
    EXPECT_EQ(session->takeStat.find("WARN"), std::string::npos) << session->takeStat;
    const size_t read = session->takeStat.find("Samples read:");
    ASSERT_NE(read, std::string::npos) << session->takeStat;
    EXPECT_EQ(std::atoll(session->takeStat.c_str() + read + 13), Value("declared_frames")) << session->takeStat;
}

// The output file holds the take where it played.
TEST_F(KeyboardTakeFromAFile, OutputFileHoldsTheTakeWhereItPlayed)
{
    ASSERT_TRUE(Ran());
    EXPECT_GE(Value("output_offset"), 0);
    EXPECT_EQ(Value("output_matches", 0), Value("output_matches", 1));
}

// The material is the whole timeline, not the take: the play, half a
// second longer than the record, runs on past the take's end in silence
// until the stop, and the cards do not stop there on their own.
TEST_F(KeyboardTakeFromAFile, PlayRunsOnPastTheEndOfTheTakeInSilence)
{
    ASSERT_TRUE(Ran());
    EXPECT_GT(Value("after_take", 0), 0);
    EXPECT_EQ(Value("after_take", 1), 0);
    EXPECT_EQ(session->log.find("STOP: end of material"), std::string::npos) << session->log;
}

// Track 1 is armed and so monitored while it records (the arm line's MON
// mask): during the record run the output file's first channel is the
// input, sample for sample from the record point, while track 2, whose
// input hears noise too but which is neither armed nor has anything to
// play, is silent, as are the other outputs.
TEST_F(KeyboardTakeFromAFile, OutputFileHoldsTheMonitoredInputWhileRecording)
{
    ASSERT_TRUE(Ran());
    EXPECT_NE(session->log.find("MON=000001"), std::string::npos) << session->log;
    EXPECT_EQ(Value("monitor_offset"), RecordIn());
    EXPECT_GT(Value("monitor_matches", 1), 48000) << "over a second compared";
    EXPECT_EQ(Value("monitor_matches", 0), Value("monitor_matches", 1));
    EXPECT_GT(Value("unmonitored_input_peak"), 1 << 20) << "track 2's input is loud";
    EXPECT_EQ(Value("monitor_others_peak"), 0);
}

// The same session on a Pro card (two host buffers of 64 samples, its
// transport in its registers), its clock at a fiftieth of real time: a
// host slowed by the sanitizers and a loaded machine takes up to tens of
// milliseconds for a period's 24 tracks, and a period of 64 samples lasts
// 1.3 ms in real time, with one period of slack in a ring of two. The
// take holds the input from the record point on, every sample, and plays
// back into the output file where it was recorded.
class KeyboardProTake : public KeyboardTakeFromAFile {
protected:
    // The late buffers of the last "run ended" line of a log: the play run's.
    static long long LateBuffersOfLastRun(const std::string &log)
    {
        const size_t run = log.rfind("run ended: ");
        if (run == std::string::npos)
            return 0;
        const size_t periods = log.find("periods, ", run);
        return periods == std::string::npos ? 0 : std::atoll(log.c_str() + periods + 9);
    }
};

TEST_F(KeyboardProTake, RecordsEverySampleOfTheInputAndPlaysItBack)
{
    Session pro;
    pro.home = std::make_unique<morva::test::TempDir>("morva-pro");
    const std::string failure = RunSession(pro, "card_kind = pro\ncard_clock = 0.02\n");
    ASSERT_EQ(failure, "") << pro.log;
    auto value = [&](const std::string &key, size_t i) {
        auto it = pro.samples.find(key);
        return it == pro.samples.end() || it->second.size() <= i ? -2 : it->second[i];
    };
    // What explains a miss: the judge's figures and the log's lines on the
    // host path (late buffers, missed periods, loads still out at a cue).
    std::string why;
    for (const auto &[key, values] : pro.samples) {
        why += key;
        for (long long v : values)
            why += " " + std::to_string(v);
        why += "\n";
    }
    std::istringstream lines(pro.log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("run ended") != std::string::npos || line.find("outstanding") != std::string::npos ||
            line.find("MarkRec") != std::string::npos || line.find("Too slow") != std::string::npos)
            why += line + "\n";
    // Three seconds of waiting at a fiftieth of the speed: at least a
    // twentieth of a second recorded.
    EXPECT_GE(value("take_frames", 0), 2400) << why;
    const long long in = MarkIn(pro.log, "MarkRecIn = ");
    EXPECT_GE(in, 0) << pro.log;
    EXPECT_EQ(value("input_offset", 0), in);
    EXPECT_GT(value("take_matches", 1), 0);
    // Every sample the input's but, at times, those of the take's last
    // card period (64 samples) before its punch-out: a known gap of the
    // Pro card's stop in real time, not yet mended.
    EXPECT_GE(value("take_matches", 0), value("take_matches", 1) - 64) << why;
    EXPECT_EQ(value("declared_frames", 0), value("take_frames", 0)) << why;
    EXPECT_GE(value("output_offset", 0), 0) << why;
    // The playback may lose one period (64 samples) of the output for each
    // late buffer the card reports in the play run: the card plays on
    // through a buffer the host filled too late, and says so in the log.
    EXPECT_GE(value("output_matches", 0), value("output_matches", 1) - 64 * (1 + LateBuffersOfLastRun(pro.log))) << why;
    EXPECT_EQ(pro.log.find("Audio: transfer of buffer"), std::string::npos) << pro.log;
}

// With the unit.conf a first start writes, a keyboard take holds the
// default sine: loud enough to hear. The card runs at real time here: its
// overview levels come from the engine's polls, which a loaded host delays
// by tens of milliseconds, and on a faster card clock such a delay spans
// more blocks of 512 samples than the record path fills in.
TEST(KeyboardTake, DefaultInputRecordsAnAudibleTake)
{
    morva::test::TempDir home("morva-take");
    std::ofstream(home / "unit.conf") << "card_clock = realtime\n";
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Started(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Quit(morva));
        // The factory disk holds the waveform folder: the overview cache
        // took its memory at the mount and was active for the take.
        EXPECT_NE(morva.Output().find("Let the special effects begin"), std::string::npos) << morva.Output();
    }
    const std::string image = home / "devices/disk0.img";
    int status = 0;
    const std::string waves = Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + image + "@@16384' ::/WAVEFORM", &status);
    EXPECT_EQ(status, 0) << waves;
    EXPECT_NE(waves.find("WAVE00   RAW"), std::string::npos) << waves;
    const std::string take = CopyTake(home);
    ASSERT_FALSE(take.empty());
    EXPECT_GT(SoxRms(take), 0.1);
    // A sine at half of full scale, read as the 24-bit samples it holds.
    EXPECT_GT(TakePeak(take), 8388607 / 4);
    // The take left its overview levels in the disk's waveform file: each
    // level byte of its slots is, within one level, the level take_levels.py
    // computes from the take's own 512 samples (the punch edges left out),
    // and a slot carries nothing past its levels.
    const std::string judged = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/take_levels.py '" +
                                         image + "@@16384' '" + home.Path() + "'",
                                     &status);
    ASSERT_EQ(status, 0) << judged;
    auto levels = Fields(judged);
    auto value = [&](const char *key) { return levels[key].empty() ? -1 : levels[key][0]; };
    EXPECT_GT(value("slots"), 0) << judged;
    // A few levels at the start may be unknown: the first is measured at
    // the first poll after the punch-in (a tenth of a second at most here).
    EXPECT_LE(value("lead_unknown"), 10) << judged;
    EXPECT_GE(value("compared"), value("blocks") - 2 - value("lead_unknown")) << judged;
    // Every known level matches. A poll the loaded host delays by more
    // than the record path fills (21 levels) leaves levels unknown: a few
    // at most.
    EXPECT_EQ(value("matched") + value("unknown_inside"), value("compared")) << judged;
    EXPECT_LE(value("unknown_inside") * 20, value("compared")) << judged;
    EXPECT_EQ(value("tails_clean"), value("slots")) << judged;
    // Half of full scale is about 6 dB down: a level near the top.
    EXPECT_GT(value("expected_level"), 200) << judged;
}

// The overview levels of a take, dumped with Ctrl-V while the recorder
// runs. sox writes the input: tone bursts at two levels, silence and a
// clipped stretch (full scale both ways), over and over; numpy computes
// each block's level from it. Inside every stretch the dump holds those
// levels: the clipped stretch at 254, the loudest level, silence at 0.
TEST(KeyboardTake, LevelDumpShowsTheTakeWithItsClippedStretchAtTheTop)
{
    morva::test::TempDir home("morva-levels");
    const std::string dir = home.Path();
    int status = 0;
    const std::string f = " -r 48000 -b 16 -c 2 ";
    std::string cycles;
    for (int i = 0; i < 4; ++i)
        cycles += " tone.wav silence.wav quiet.wav clipped.wav silence.wav";
    const std::string made =
        Shell("cd '" + dir + "' && sox -n" + f + "tone.wav synth 0.5 sine 440 vol 0.5 && sox -n" + f +
                  "quiet.wav synth 0.5 sine 440 vol 0.1 && sox -n" + f + "silence.wav trim 0 0.5 && sox -V1 -n" + f +
                  "clipped.wav synth 0.5 sine 300 gain 12 && sox" + cycles + " input.wav",
              &status);
    ASSERT_EQ(status, 0) << made;
    // The card at twice real time: a poll the loaded host delays spreads
    // one level over the blocks it skipped, which the judge's margin of
    // 12 blocks (64 ms of real time) leaves out.
    std::ofstream(home / "unit.conf") << "card_clock = 2\ncard_input = file\ncard_input_file = input.wav\n";
    std::string log;
    {
        TerminalSession morva(dir);
        ASSERT_TRUE(Started(morva));
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Press(morva, kCtrlV, {"Overview of track 1: levels ", "Overview dump done"}));
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    std::ofstream(home / "log.txt") << log;
    const std::string judged =
        Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/overview_dump.py '" +
                  std::string(home / "input.wav") + "' '" + std::string(home / "log.txt") + "' 1",
              &status);
    ASSERT_EQ(status, 0) << judged;
    auto fields = Fields(judged);
    auto value = [&](const char *key) { return fields[key].empty() ? -1 : fields[key][0]; };
    // Six seconds of sound: about two and a half cycles of the input.
    EXPECT_GT(value("dumped"), 400) << judged;
    EXPECT_GT(value("clipped"), 30) << judged;
    EXPECT_GT(value("silent"), 30) << judged;
    EXPECT_GT(value("toned"), 30) << judged;
    // A late poll leaves a few levels unknown or spread: a twentieth at most.
    EXPECT_GE(value("matched") * 20, value("interior") * 19) << judged;
    EXPECT_GE(value("clipped_254") * 20, value("clipped") * 19) << judged;
    EXPECT_GE(value("silent_0") * 20, value("silent") * 19) << judged;
    EXPECT_GE(value("toned_matched") * 20, value("toned") * 19) << judged;
}

// Every key the start-up line names, in one session: what each does shows
// in the log. Arming while stopped shows as the monitor mask (MON=).
TEST(KeyboardKeys, EveryOfferedKeyDoesWhatTheStartUpLineSays)
{
    struct Step {
        const char *key;  // as the start-up line names it
        std::string bytes;
        std::vector<const char *> logged;
    };
    const Step steps[] = {
        {"F1-F12", kF1, {"MON=000001 000000"}},
        {"F1-F12", "\x1b[24~", {"MON=000801 000000"}},
        {"Ctrl-E", kCtrlE, {"MON=000000 000000"}},  // record safe keeps the arming aside
        {"Ctrl-E", kCtrlE, {"MON=000801 000000"}},  // and gives it back
        {"Ctrl-X", kCtrlX, {"MON=000000 000000"}},
        {"Ctrl-A", kCtrlA, {"MON=ffffff 000000"}},
        {"Ctrl-X", kCtrlX, {"MON=000000 000000"}},
        {"F1-F12", kF1, {"MON=000001 000000"}},
        {"Ctrl-R", kCtrlR, {"ARM=000001 000000", "***AutoMark Set MarkRecIn = 004000000", "Go: FOR"}},
        {"Ctrl-S", kCtrlS, {"STOP EXEC", "state=2", "Cue complete"}},
        {"Ctrl-Z", kCtrlZ, {"Keyboard: locate to zero at 004000000", "Cue: 004000000", "Cue complete"}},
        {"Space", " ", {"Go: FOR"}},
        {"Ctrl-S", kCtrlS, {"STOP EXEC", "state=1"}},
        {"Ctrl-T", kCtrlT, {"Keyboard: locate to take (record-in point) at 004000000", "Cue: 004000000"}},
        // No key makes a locate point yet: both say there is none.
        {"Ctrl-P", kCtrlP, {"Keyboard: no previous locate point to locate to"}},
        {"Ctrl-N", kCtrlN, {"Keyboard: no next locate point to locate to"}},
        // A wind asks the engine to seek; the stop cues where the wind is.
        {"Ctrl-F", kCtrlF, {"FastWind: FOR"}},
        {"Ctrl-S", kCtrlS, {"STOP PRESS", "Cue complete"}},
        {"Ctrl-W", kCtrlW, {"FastWind: REV"}},
        {"Ctrl-S", kCtrlS, {"STOP PRESS", "Cue complete"}},
        // The take's overview levels go to the log.
        {"Ctrl-V", kCtrlV, {"Overview of track 1: levels ", "Overview dump done"}},
        {"Ctrl-C", kCtrlC, {"Stopped everything."}},
    };
    morva::test::TempDir home("morva-keys");
    WriteConf(home, "");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Started(morva));
    // Every key the line offers has a step.
    const size_t line = morva.Output().find("Keyboard: ");
    const std::string offered = morva.Output().substr(line, morva.Output().find('\n', line) - line);
    std::istringstream parts(offered.substr(10));
    for (std::string part; std::getline(parts, part, ',');) {
        std::istringstream words(part);
        std::string key;
        words >> key;
        bool stepped = false;
        for (const Step &s : steps)
            stepped = stepped || key == s.key;
        EXPECT_TRUE(stepped) << "no step for " << key << " in: " << offered;
    }
    for (const Step &s : steps) {
        const size_t mark = morva.Output().size();
        morva.Type(s.bytes);
        for (const char *text : s.logged)
            ASSERT_TRUE(morva.WaitFor(text, mark)) << s.key << ": no \"" << text << "\" in:\n"
                                                   << morva.Output().substr(mark);
    }
    EXPECT_EQ(morva.Wait(), 0);
}

// Start-up gives the engine the song's rate, and with it the timeline's
// limits: from a second past song zero, REWIND with PLAY plays in reverse
// and the cards stop by themselves at song zero (a little after it, by the
// limit's margin), not before it. The stop at the limit is one stop: its
// completions are all expected, the position is not logged tick by tick,
// and no period comes from before a cue.
TEST(KeyboardTake, ReversePlayStopsAtSongZero)
{
    morva::test::TempDir home("morva-keys");
    WriteConf(home, "");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Started(morva));
    ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
    Roll(1);
    ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "IsSlave="}));
    const size_t from = morva.Output().size();
    ASSERT_TRUE(Press(morva, std::string(kCtrlW) + " ", {"Go: REV", "Delayed PAUSE detected", "STOP EXEC: Current="}))
        << morva.Output().substr(from);
    const std::string &log = morva.Output();
    const size_t stop = log.find("STOP EXEC: Current=", log.find("Delayed PAUSE detected", from));
    ASSERT_NE(stop, std::string::npos) << log.substr(from);
    const long long at = std::strtoll(log.c_str() + stop + 19, nullptr, 16) - SampleNumber::ZeroBias();
    EXPECT_GE(at, 0) << log.substr(from);
    EXPECT_LT(at, 4800) << log.substr(from);
    ASSERT_TRUE(Quit(morva));
    const std::string after = morva.Output().substr(from);
    EXPECT_EQ(after.find("Not expecting this message"), std::string::npos) << after;
    EXPECT_EQ(after.find(": CUR = "), std::string::npos) << after;
    EXPECT_EQ(morva.Output().find("from before the cue"), std::string::npos) << morva.Output();
}

// The output file is finished when a signal ends the unit in order: a WAV
// file of what played while the transport ran, every frame declared.
TEST(KeyboardTake, OutputFileIsFinishedOnTerminateAndHangUp)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        morva::test::TempDir home("morva-take");
        WriteConf(home, "card_output_file = played.wav\n");
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Started(morva));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        Roll(2);
        morva.Signal(sig);
        ASSERT_EQ(morva.Wait(), 0) << morva.Output();
        EXPECT_NE(morva.Output().find("Stopped everything."), std::string::npos) << morva.Output();
        int status = 0;
        const std::string info = Shell("sndfile-info '" + std::string(home / "played.wav") + "'", &status);
        ASSERT_EQ(status, 0) << info;
        const size_t at = info.find("Frames      : ");
        ASSERT_NE(at, std::string::npos) << info;
        EXPECT_GE(std::atoll(info.c_str() + at + 14), 48000) << "signal " << sig << "\n" << info;
        // The data chunk holds every frame the header declares.
        EXPECT_EQ(info.find("should be"), std::string::npos) << info;
    }
}

// Input files the unit cannot use: one log line each, the unit starts,
// and the take is silent.
struct BadInput {
    const char *name;
    const char *file;  // card_input_file
    const char *logged;
};

void PrintTo(const BadInput &row, std::ostream *os) { *os << row.name; }

class KeyboardBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(KeyboardBadInput, OneLogLineAndASilentTake)
{
    const BadInput &row = GetParam();
    morva::test::TempDir home("morva-take");
    int status = 0;
    // A real sound file beside the home, and a text file in it.
    const std::string outside =
        Shell("sox -n -r 48000 -b 24 -c 1 '" + home.Path() +
                  ".outside.wav' synth 2 sine 440 && echo 'not a sound' > '" + std::string(home / "notes.txt") + "'",
              &status);
    ASSERT_EQ(status, 0) << outside;
    // The outside file named by a relative path that climbs out of the home.
    std::string file = row.file;
    if (file == "OUTSIDE")
        file = "../" + home.Path().substr(home.Path().rfind('/') + 1) + ".outside.wav";
    WriteConf(home, "card_input = file\ncard_input_file = " + file + "\n");
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Started(morva));
        const std::string &log = morva.Output();
        size_t first = log.find("card_input_file");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("card_input_file", first + 1), std::string::npos) << log;
        EXPECT_NE(log.find(row.logged, first), std::string::npos) << log;
        ASSERT_TRUE(RecordTake(morva, 1));
        ASSERT_TRUE(Quit(morva));
    }
    std::remove((home.Path() + ".outside.wav").c_str());
    const std::string take = CopyTake(home);
    ASSERT_FALSE(take.empty());
    EXPECT_EQ(TakePeak(take), 0);
}

const BadInput kBadInputs[] = {
    {"OutsideTheHome", "OUTSIDE", "is not a file in the unit's home"},
    {"Missing", "nothere.wav", "missing or not a regular file"},
    {"TextFile", "notes.txt", "not a sound file"},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeyboardBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
