// Unique identifiers: the buffer rules, continuity through the state file,
// damaged state files, and the generator against a python model.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "filelib/NativeImage.h"
#include "filelib/UniqueID.h"
#include "support/TempHome.h"

namespace {

// Stops at the first byte that is no digit, so a zero byte before n counts as failure. The cast
// matters because isdigit is undefined for negative char values other than EOF.
bool AllDigits(const char *text, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isdigit((unsigned char)text[i]))
            return false;
    return true;
}

TEST(UniqueID, BufferRules)
{
    morva::test::ScopedUnitHome home;
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    // One byte below the minimum is refused before the buffer is touched, as the 'x' still in
    // place shows.
    EXPECT_EQ(GetUniqueID(buffer, 31), -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetUniqueID(nullptr, 32), -1);
    // Of the 32 bytes, 30 are digits and the last two are zero; the 'x' at index 32 shows that the
    // write stops at the given length.
    ASSERT_EQ(GetUniqueID(buffer, 32), 0);
    EXPECT_TRUE(AllDigits(buffer, 30)) << buffer;
    EXPECT_EQ(buffer[30], 0);
    EXPECT_EQ(buffer[31], 0);
    EXPECT_EQ(buffer[32], 'x');

    // The second continues from the saved state, so it differs even within
    // one microsecond.
    char again[32];
    ASSERT_EQ(GetUniqueID(again, 32), 0);
    EXPECT_NE(std::string(buffer, 30), std::string(again, 30));
    // Opened at its end, the stream's position is the file size.
    std::ifstream state(TRanrotWGenerator::StatePath(), std::ios::binary | std::ios::ate);
    EXPECT_EQ(int(state.tellg()), TRanrotWGenerator::kSaveBytes);
}

TEST(UniqueID, DamagedStateFilesAreIgnored)
{
    morva::test::ScopedUnitHome home;
    char first[32];
    ASSERT_EQ(GetUniqueID(first, 32), 0);
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {{"zeroed", std::string(TRanrotWGenerator::kSaveBytes, '\0')},
                 {"short", std::string(50, '\x11')},
                 {"empty", std::string()},
                 {"positions outside", std::string(TRanrotWGenerator::kSaveBytes, '\x7F')}};
    for (const Case &c : cases) {
        // The damaged bytes replace the state saved by the previous call, and the temporary stream
        // closes here, before GetUniqueID reads the file.
        std::ofstream(TRanrotWGenerator::StatePath(), std::ios::binary | std::ios::trunc) << c.bytes;
        char id[32];
        ASSERT_EQ(GetUniqueID(id, 32), 0) << c.what;
        EXPECT_TRUE(AllDigits(id, 30)) << c.what << ": " << id;
        char next[32];
        ASSERT_EQ(GetUniqueID(next, 32), 0) << c.what;
        EXPECT_NE(std::string(id, 30), std::string(next, 30)) << c.what;
    }
}

TEST(UniqueID, SavedStateRestartsTheSequence)
{
    TRanrotWGenerator a(12345u);
    uint8_t saved[TRanrotWGenerator::kSaveBytes];
    a.Serialize(saved);
    // Seeded differently from c, so equal draws have to come from the restored bytes.
    TRanrotWGenerator b(999u);
    ASSERT_TRUE(b.Restore(saved, sizeof saved));
    // Both warm up 97 steps from the same buffer.
    TRanrotWGenerator c(12345u);
    ASSERT_TRUE(c.Restore(saved, sizeof saved));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b.Random(), c.Random());
    EXPECT_FALSE(b.Restore(saved, sizeof saved - 1));
}

TEST(UniqueID, GeneratorMatchesModel)
{
    for (uint32_t seed : {1u, 0u, 123456789u, 0xDEADBEEFu}) {
        int status = 0;
        std::string model = nativetest::Run(
            "/usr/bin/python3 " + nativetest::Script("ranrot.py") + " " + std::to_string(seed) + " 1000", &status);
        ASSERT_EQ(status, 0) << model;
        TRanrotWGenerator g(seed);
        std::istringstream lines(model);
        std::string line;
        int n = 0;
        while (std::getline(lines, line)) {
            double expected = std::strtod(line.c_str(), nullptr);
            double got = g.Random();
            // Compared exactly, without a tolerance: the model has to print enough digits for
            // strtod to give back the same double.
            ASSERT_EQ(got, expected) << "seed " << seed << " draw " << n;
            ASSERT_GE(got, 0.0);
            ASSERT_LT(got, 1.0);
            ++n;
        }
        // A model that stops early would otherwise pass, since the loop ends with its output.
        EXPECT_EQ(n, 1000);
    }
    // The interval and the order of three.
    TRanrotWGenerator g(7u);
    // Both ends of the interval belong to it.
    g.SetInterval(1, 3);
    for (int i = 0; i < 200; ++i) {
        int v = g.iRandom();
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 3);
    }
    int i0 = -1, i1 = -1, i2 = -1;
    EXPECT_EQ(RandomizeIndeces(&i0, &i1, &i2, g), 0);
    // Three different values summing to 3 fit the indices 0, 1 and 2 in some order; the starting
    // values of -1 would sum to -3.
    EXPECT_EQ(i0 + i1 + i2, 3);
    EXPECT_TRUE(i0 != i1 && i1 != i2 && i0 != i2);
}

}  // namespace
