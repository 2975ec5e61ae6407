// The folder walk of a match over a native folder, and the wildcard
// comparison against a small independent model of its rule.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/NativeImage.h"
#include "support/LogCapture.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "volume/DirMatch.h"

namespace {

// The rule, written from its statement: a "*" takes the first occurrence
// of the character after it and never goes back; "?" is one non-blank
// character; a trailing ".*" accepts the rest.
bool Model(const std::string &p, const std::string &t)
{
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // signed char could produce.
    auto up = [](char c) { return char(std::toupper((unsigned char)c)); };
    size_t k = 0, pos = 0;
    while (k < p.size() && pos < t.size()) {
        if (p[k] == '*') {
            std::string rest = p.substr(k + 1);
            if (rest.empty() || rest == ".*")
                return true;
            // The character after the star is searched for literally, and both are then used up,
            // hence k += 2. With "*AB" against "AAB" the star stops at the first A, B then meets
            // the second A, and the match fails, although a matcher that tried again would accept
            // it.
            size_t f = pos;
            while (f < t.size() && up(t[f]) != up(rest[0]))
                ++f;
            if (f == t.size())
                return false;
            pos = f + 1;
            k += 2;
            continue;
        }
        if (p[k] == '?') {
            if (t[pos] == ' ')
                return false;
        } else if (up(p[k]) != up(t[pos])) {
            // A mismatch is forgiven only when exactly ".*" is left: "A.*" accepts "AB", because
            // the dot fails against B with ".*" still to go.
            return p.substr(k) == ".*";
        }
        ++k;
        ++pos;
    }
    // One side has run out here. A used-up pattern needs a used-up text, while a used-up text
    // still allows a final "*" or ".*", so "A.*" also accepts "A".
    std::string rest = k < p.size() ? p.substr(k) : std::string();
    return (rest.empty() && pos == t.size()) || rest == "*" || rest == ".*";
}

TEST(DirMatchFindTest, ComparisonAgreesWithTheModel)
{
    // The fixed seed makes a failure repeatable. The small alphabets make matches and near misses
    // frequent, and lengths starting at 0 bring in empty patterns and texts.
    std::mt19937 rng(3141);
    const char pc[] = "AB.*? a", tc[] = "AB. ab";
    for (int n = 0; n < 40000; ++n) {
        std::string p, t;
        for (int i = int(rng() % 7); i > 0; --i)
            p += pc[rng() % (sizeof pc - 1)];
        for (int i = int(rng() % 8); i > 0; --i)
            t += tc[rng() % (sizeof tc - 1)];
        ASSERT_EQ(DirMatch::IsMatch(p.c_str(), int(p.size()), t.c_str(), int(t.size())), Model(p, t))
            << "'" << p << "' / '" << t << "'";
    }
}

// Builds a small FAT16 volume in an image file, with one folder whose four entries the tests
// count: a long-named file, a plain file, a folder and a system file.
class DirMatchWalk : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only returns from that function, so the macro is
        // needed to stop this one too.
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        std::string img = dir / "walk.img";
        nativetest::MakeSparse(img, 65536 * 512);
        dev = std::make_unique<DiskDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<nativetest::TestVolume>(0, 1);
        vol->DeviceID(0, dev.get());
        vol->DriveLetter('0');
        nativetest::FormatSpec spec;
        spec.sectors = 65536;
        spec.kind = BootSector::kFAT16;
        spec.clusterBytes = 2048;
        spec.metaClusters = 1;
        spec.audio = false;
        spec.label = "WALK";
        // The order is fixed: the device must be attached before formatting, and the volume reads
        // the format in Initialize, after which its root folder can be asked for.
        ASSERT_TRUE(nativetest::FormatLikeFormatter(dev.get(), spec));
        ASSERT_EQ(vol->Initialize("WALK", 512), 0);
        root = vol->RootDir();
        DirEntry *subEntry = root->CreateEntry("SUB", DirEntry::kSubdir);
        sub = std::make_unique<Directory>(vol.get(), subEntry, root, 0);
        ASSERT_EQ(sub->Initialize(0, 0), 0);
        sub->CreateLFNEntry("Take One.wav", "wav", DirEntry::kArchive, false);
        sub->CreateEntry("NOTES.TXT", 0);
        sub->CreateEntry("FOLDER", DirEntry::kSubdir);
        sub->CreateEntry("SYS.BIN", DirEntry::kSystem);
    }
    // Members are destroyed in reverse order, so the folder goes before its volume, the volume
    // before its device, and the temporary directory last.
    morva::test::TempDir dir{"walk"};
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<nativetest::TestVolume> vol;
    Directory *root = nullptr;
    std::unique_ptr<Directory> sub;
};

TEST_F(DirMatchWalk, FindFirstNextPrevAndWrap)
{
    DirMatch all(sub.get(), "*.*", 0, true);
    DirEntry *first = all.FindFirst(0);
    ASSERT_NE(first, nullptr);
    char s[20], l[256];
    EXPECT_EQ(all.GetFileName(s, l), err::NoError);
    EXPECT_STREQ(l, "Take One.wav") << "not '.' or '..', not a long-name part";
    int seen = 1;
    // The first match is already counted, so three more must follow to make four.
    while (all.FindNext(0))
        ++seen;
    EXPECT_EQ(seen, 4);
    // Running off the end must not move the index. The next call, with 1, continues from the last
    // match, finds nothing more and starts again at the top.
    int last = all.Index();
    EXPECT_EQ(all.FindNext(0), nullptr);
    EXPECT_EQ(all.Index(), last) << "the index stays";
    EXPECT_EQ(all.FindNext(1), first) << "one restart from the top";

    // Even with wrapping allowed, a pattern that fits nothing must return null after one pass and
    // not circle for ever.
    DirMatch none(sub.get(), "*.XYZ", 0, true);
    EXPECT_EQ(none.FindNext(1), nullptr);
    EXPECT_EQ(all.FindFirst(0), first);
    EXPECT_EQ(all.FindPrev(), nullptr) << "nothing before the first match";

    // The filter bits must all hold for the same entry, so asking for both kinds together finds
    // nothing.
    DirMatch both(sub.get(), "*.*", 0x21, true);
    EXPECT_EQ(both.FindFirst(0), nullptr) << "a plain file and a folder at once";
    // Of the four entries this filter drops SYS.BIN, leaving three.
    DirMatch browse(sub.get(), "*.*", 0x80, true);
    int shown = 0;
    for (DirEntry *e = browse.FindFirst(0); e; e = browse.FindNext(0)) {
        EXPECT_FALSE(e->IsSystem());
        ++shown;
    }
    EXPECT_EQ(shown, 3) << "files and folders, no system entry";
    // The root is searched separately because a FAT volume keeps its label as an entry there.
    DirMatch rootBrowse(root, "*.*", 0x80, true);
    for (DirEntry *e = rootBrowse.FindFirst(0); e; e = rootBrowse.FindNext(0))
        EXPECT_FALSE(e->IsVolume()) << "no volume label";

    // The star runs over " One" to the first dot, then "wav" matches.
    DirMatch wav(sub.get(), "take*.wav", 1, true);
    EXPECT_NE(wav.FindFirst(0), nullptr) << "long names, case-blind";
    EXPECT_EQ(wav.Entry(0), wav.Entry(1)) << "no real entries here";
    char path[1024];
    EXPECT_EQ(wav.GetPathName(path), err::NoError);
    EXPECT_STREQ(path, "0:\\SUB\\Take One.wav");
    // A match with no folder names nothing and says so.
    DirMatch unset;
    EXPECT_EQ(unset.GetFileName(s, l), err::Failed);
    EXPECT_EQ(unset.GetPathName(path), err::Failed);
    // The buffer still held the path from above, so an empty string proves that the failing call
    // cleared it.
    EXPECT_STREQ(path, "");
    sub->MakeDirName(path);
    EXPECT_STREQ(path, "SUB");
    root->MakeDirName(path);
    EXPECT_STREQ(path, "/");

    // The dump line of an entry in a folder: the table's digits and the
    // long name from the run before it.
    morva::test::LogCapture log;
    // The file has no clusters yet, hence 0000. Passing the folder gives four digits for this
    // FAT16 table.
    wav.Entry()->Dump(sub.get());
    EXPECT_EQ(log.Count("[0000H] Take One.wav"), 1) << log.Text();
}

}  // namespace
