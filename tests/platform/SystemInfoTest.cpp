// The /proc/stat reader against a /usr/bin/python3 reader of the same
// captured text, and its handling of lines it cannot trust.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SystemInfo.h"
#include "support/TempHome.h"

namespace platform {
namespace {

// The total line "cpu" and the lines after cpu3 must give no entry. For cpu1 the counted fields
// are 1335 + 12 + 90 + 7 + 3 + 11 = 1458 ticks, which is 14580000 microseconds at 100 ticks a
// second; cpu2 was only idle and gives 0.
const char *const kCaptured = "cpu  4705 356 584 3699176 23060 0 277 0 0 0\n"
                              "cpu0 1393280 32966 572056 13343292 6130 0 17875 0 0 0\n"
                              "cpu1 1335 12 90 923 4 7 3 11 0 0\n"
                              "cpu2 0 0 0 100 0 0 0 0 0 0\n"
                              "cpu3 99999 1 2 3 4 5 6 7 8 9\n"
                              "intr 114930548 113199788 3 0 5 263 0 4 [... lots more numbers ...]\n"
                              "ctxt 1990473\n"
                              "btime 1062191376\n"
                              "processes 2915\n"
                              "procs_running 1\n"
                              "procs_blocked 0\n";

// Computes the expected values independently of the C++ parser. It takes the first eight fields
// and leaves out indexes 3 and 4, idle and waiting for I/O. Multiplying before the whole-number
// division keeps fractions of a second. The path goes into the script inside single quotes, so it
// must not contain one. If Python cannot be run the result is empty, which the caller treats as a
// failure.
std::vector<long long> PythonActive(const std::string &path)
{
    const std::string script = "import os\n"
                               "tck = os.sysconf('SC_CLK_TCK')\n"
                               "for line in open('" +
                               path +
                               "'):\n"
                               "    f = line.split()\n"
                               "    if f and f[0].startswith('cpu') and f[0] != 'cpu':\n"
                               "        v = [int(x) for x in f[1:9]]\n"
                               "        print(int((v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) * 1000000 // tck))\n";
    const std::string scriptPath = path + ".py";
    // The stream is closed at the end of the statement, so the script is complete before Python
    // opens it.
    std::ofstream(scriptPath) << script;
    std::vector<long long> out;
    if (FILE *p = popen(("/usr/bin/python3 " + scriptPath).c_str(), "r")) {
        long long v = 0;
        while (std::fscanf(p, "%lld", &v) == 1)
            out.push_back(v);
        pclose(p);
    }
    return out;
}

TEST(SystemInfo, ActiveTimesEqualAPythonReaderOfTheSameText)
{
    morva::test::TempDir home;
    const std::string path = home.Path() + "/stat";
    std::vector<std::string> texts = {kCaptured};
    // The machine's own file, captured once, as a second text.
    std::ifstream live("/proc/stat");
    // Where the file cannot be opened, the test goes on with the captured text alone.
    if (live) {
        std::ostringstream s;
        s << live.rdbuf();
        texts.push_back(s.str());
    }
    for (const std::string &text : texts) {
        // Both readers get this one snapshot, so counters that move on in the meantime cannot make
        // them differ.
        std::ofstream(path) << text;
        const std::vector<long long> expected = PythonActive(path);
        ASSERT_FALSE(expected.empty());
        const std::vector<int64_t> got = SystemInfo::ParseProcStat(text, sysconf(_SC_CLK_TCK));
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ((long long)got[i], expected[i]) << "cpu" << i;
    }
}

TEST(SystemInfo, LinesItCannotTrustAreSkipped)
{
    // At 100 ticks a second one tick is 10000 microseconds. In the four-field case 1 + 2 + 3 = 6
    // ticks give 60000, and the fourth field, idle, is not counted. A rejected line adds no entry
    // at all, not a zero.
    struct Case {
        const char *text;
        std::vector<int64_t> active;
    } cases[] = {
        {"cpu0 100 0 0 50 0 0 0 0\n", {1000000}},
        {"cpu0 1 2 3\n", {}},                                                // too short
        {"cpu0 1 2 3 4\n", {60000}},                                         // the oldest kernels' four fields
        {"cpu0 1 x 3 4 5 6 7 8\n", {}},                                      // not a number
        {"cpux 1 2 3 4 5 6 7 8\n", {}},                                      // no processor number
        {"cpu0 99999999999999999999 0 0 0 0 0 0 0\n", {}},                   // absurd ticks
        {"cpu0 100 0 0 0 0\ncpu1 50 50 0 0 0 0 0 0\n", {1000000, 1000000}},  // an old kernel's short line
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemInfo::ParseProcStat(c.text, 100), c.active) << c.text;
    // The tick rate is a divisor, so zero has to give an empty result before any line is
    // converted.
    EXPECT_TRUE(SystemInfo::ParseProcStat("cpu0 1 1 1 1 1 1 1 1\n", 0).empty()) << "no clock tick";
}

}  // namespace
}  // namespace platform
