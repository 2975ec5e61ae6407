// The pictures the unit draws for itself, opened by Pillow; a second run
// writes only what is missing, byte for byte the same, and never replaces
// a file that is there.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "views/StandInPictures.h"

namespace views {
namespace {

namespace fs = std::filesystem;

std::string Sha256(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char b : digest)
        hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    return hex;
}

std::map<std::string, std::string> Digests(const std::string &folder)
{
    std::map<std::string, std::string> all;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            all[entry.path().string()] = Sha256(entry.path().string());
    return all;
}

TEST(StandInPictures, WrittenOnceOpenedByPillowAndNeverReplaced)
{
    morva::test::TempDir dir("standins");
    const std::string resources = dir / "resources";
    {
        morva::test::LogCapture log;
        EXPECT_EQ(WriteStandInPictures(resources), 27);
        EXPECT_EQ(log.Count("stand-in pictures written into " + resources + "/Skins and " + resources + "/ZGraphics"),
                  1)
            << log.Text();
    }
    const std::string check =
        "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/views/scripts/standin_check.py " + resources;
    ASSERT_EQ(std::system(check.c_str()), 0) << "needs python3-pil: " << check;
    const auto first = Digests(resources);
    ASSERT_EQ(first.size(), 27u);

    // A user's own skin stays; a missing key image is written again, the
    // same to the byte; nothing else is touched.
    const std::string frontier = resources + "/Skins/Frontier.jpg";
    std::ofstream(frontier, std::ios::binary | std::ios::trunc) << "a user's own skin";
    const std::string mine = Sha256(frontier);
    const std::string key = resources + "/ZGraphics/button-redDown.bmp";
    fs::remove(key);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(WriteStandInPictures(resources), 1);
        EXPECT_EQ(log.Count("stand-in pictures written"), 1) << log.Text();
    }
    auto second = Digests(resources);
    EXPECT_EQ(second[frontier], mine);
    second[frontier] = first.at(frontier);
    EXPECT_EQ(second, first);

    morva::test::LogCapture quiet;
    EXPECT_EQ(WriteStandInPictures(resources), 0);
    EXPECT_EQ(quiet.Count("stand-in pictures written"), 0);
}

}  // namespace
}  // namespace views
