/*
 * Checks the flattened byte form of platform::Message and the settings file that TPreferences
 * keeps. The message tests flatten a message, read the bytes into a second one, and compare values
 * or expect damaged bytes to be refused. The preference tests work by scope: an inner block ends
 * one object's life before another of the same name opens the file, so what the second one finds
 * must have come from disk. Each of them declares its ScopedUnitHome first, so the home outlives
 * the objects that use it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Folders.h"
#include "settings/TPreferences.h"
#include "support/TempHome.h"

TEST(Message, FlattenRoundTripOfEveryType)
{
    platform::Message m(platform::FourCC("test"));
    m.AddBool("b", true);
    m.AddInt8("i8", -5);
    m.AddInt16("i16", -300);
    // No two of the four bytes are alike, so a swapped or lost byte would change the value.
    m.AddInt32("i32", 0x112ADA36);
    // The same name again appends: 0x112ADA36 stays at index 0 and 7 goes to index 1.
    m.AddInt32("i32", 7);
    m.AddInt64("i64", -1234567890123LL);
    // 1.5 and -2.25 have exact binary forms, so they can be compared below without a tolerance.
    m.AddFloat("f", 1.5f);
    m.AddDouble("d", -2.25);
    m.AddString("s", "ISO 9660");
    m.AddPoint("p", {3, 4});
    m.AddRect("r", {1, 2, 3, 4});
    platform::Message inner(7);
    inner.AddString("x", "y");
    m.AddMessage("m", inner);
    // A name keeps the type of its first value. The refused add must leave the field alone, which
    // the B_BAD_INDEX check at index 2 confirms.
    EXPECT_EQ(m.AddString("i32", "wrong type"), B_BAD_TYPE);

    auto flat = m.Flatten();
    platform::Message back;
    ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
    EXPECT_EQ(back.what, platform::FourCC("test"));
    bool b = false;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0, second = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::string s, x;
    platform::Point p;
    platform::Rect r;
    platform::Message in;
    EXPECT_EQ(back.FindBool("b", &b), B_OK);
    EXPECT_EQ(back.FindInt8("i8", &i8), B_OK);
    EXPECT_EQ(back.FindInt16("i16", &i16), B_OK);
    EXPECT_EQ(back.FindInt32("i32", &i32), B_OK);
    EXPECT_EQ(back.FindInt32("i32", &second, 1), B_OK);
    EXPECT_EQ(back.FindInt64("i64", &i64), B_OK);
    EXPECT_EQ(back.FindFloat("f", &f), B_OK);
    EXPECT_EQ(back.FindDouble("d", &d), B_OK);
    EXPECT_EQ(back.FindString("s", &s), B_OK);
    EXPECT_EQ(back.FindPoint("p", &p), B_OK);
    EXPECT_EQ(back.FindRect("r", &r), B_OK);
    ASSERT_EQ(back.FindMessage("m", &in), B_OK);
    in.FindString("x", &x);
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i32, 0x112ADA36);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(i64, -1234567890123LL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(s, "ISO 9660");
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(in.what, 7u);
    EXPECT_EQ(x, "y");
    // Three failures are told apart: no such name, a name held by another type, and an index past
    // the last value.
    EXPECT_EQ(back.FindInt32("missing", &i32), B_NAME_NOT_FOUND);
    EXPECT_EQ(back.FindInt32("s", &i32), B_BAD_TYPE);
    EXPECT_EQ(back.FindInt32("i32", &i32, 2), B_BAD_INDEX);
}

TEST(Message, CorruptFlattenedFormsAreRefused)
{
    platform::Message m(1);
    m.AddString("name", "value");
    m.AddInt32("n", 5);
    auto flat = m.Flatten();
    // One target serves every attempt, so fields left over from a refused read would show in the
    // count.
    platform::Message back;
    // Every truncation, and a flipped length or count, is refused cleanly.
    for (size_t n = 0; n < flat.size(); ++n) {
        EXPECT_EQ(back.Unflatten(flat.data(), n), B_BAD_DATA) << n;
        EXPECT_EQ(back.CountFields(), 0);
    }
    // High bytes of: total length, field count, first name length, first
    // value count.
    for (size_t at : {size_t(7), size_t(15), size_t(21), size_t(29)}) {
        // A fresh copy each time, so only one number is damaged per attempt.
        auto bad = flat;
        // 0x7F as the high byte makes the number far larger than the data (at least 0x7F00 =
        // 32512, even for a two-byte one) but leaves the sign bit clear, so a test for negative
        // values alone would not catch it.
        bad[at] = 0x7F;
        EXPECT_EQ(back.Unflatten(bad.data(), bad.size()), B_BAD_DATA) << at;
    }
    EXPECT_EQ(back.Unflatten(nullptr, 0), B_BAD_DATA);
}

TEST(TPreferences, FirstRunCreatesTheFileAndNextRunReadsIt)
{
    morva::test::ScopedUnitHome home;
    {
        TPreferences prefs("Morva24_prefs");
        // The new home holds no file, so the load fails, yet the object must still accept and save
        // values.
        EXPECT_NE(prefs.InitCheck(), B_OK);
        prefs.SetInt32("use_count", 1);
        prefs.SetInt32("use_count", 2);  // set twice: one value, the last
        prefs.SetString("user_string", "Morva6");
    }
    TPreferences again("Morva24_prefs");
    ASSERT_EQ(again.InitCheck(), B_OK);
    int32_t count = 0, type_count = 0;
    uint32_t type = 0;
    EXPECT_EQ(again.FindInt32("use_count", &count), B_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(again.GetInfo("use_count", &type, &type_count), B_OK);
    // One value, not two: SetInt32 replaces, where Message::AddInt32 appends.
    EXPECT_EQ(type_count, 1);
    EXPECT_EQ(again.Path(), home.Path() + "/settings/Morva24_prefs");
}

// A read-only object reads what is there and writes nothing back: no file
// is made where there was none, and changes made to it stay in memory.
TEST(TPreferences, ReadOnlyNeverWritesTheFile)
{
    morva::test::ScopedUnitHome home;
    {
        TPreferences reader("Morva24_prefs", TPreferences::Access::ReadOnly);
        EXPECT_EQ(reader.LoadResult(), TPreferences::Load::Missing);
    }
    // Looked at after the reader is gone, so a write made by its destructor would be caught too.
    EXPECT_FALSE(std::ifstream(home.Path() + "/settings/Morva24_prefs").good()) << "no file made";
    {
        TPreferences writer("Morva24_prefs");
        writer.SetInt32("graphics_width", 1440);
    }
    {
        TPreferences reader("Morva24_prefs", TPreferences::Access::ReadOnly);
        int32_t width = 0;
        EXPECT_EQ(reader.FindInt32("graphics_width", &width), B_OK);
        EXPECT_EQ(width, 1440);
        reader.SetInt32("graphics_width", 1600);
    }
    TPreferences again("Morva24_prefs", TPreferences::Access::ReadOnly);
    int32_t width = 0;
    EXPECT_EQ(again.FindInt32("graphics_width", &width), B_OK);
    EXPECT_EQ(width, 1440) << "the reader's change was not written";
}

TEST(TPreferences, CorruptFileReadsEmptyAndIsReplaced)
{
    morva::test::ScopedUnitHome home;
    std::string folder = platform::FolderPath(platform::Folder::Settings);
    platform::MakeFolders(folder);
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // TPreferences opens the file.
    std::ofstream(folder + "/Morva24_prefs") << "this is not a settings file at all";
    {
        TPreferences prefs("Morva24_prefs");
        EXPECT_NE(prefs.InitCheck(), B_OK);
        EXPECT_EQ(prefs.CountFields(), 0);
        prefs.SetInt32("remote_port_mode", 2);
    }
    TPreferences again("Morva24_prefs");
    EXPECT_EQ(again.InitCheck(), B_OK);
    int32_t mode = 0;
    EXPECT_EQ(again.FindInt32("remote_port_mode", &mode), B_OK);
    EXPECT_EQ(mode, 2);
    std::ifstream left(folder + "/Morva24_prefs.TMP");
    EXPECT_FALSE(left.good());  // no temporary file is left behind
}

namespace {
// A flattenable value of its own type code: two 16-bit numbers.
class Pair : public platform::Flattenable {
public:
    Pair(uint16_t a, uint16_t b) : a(a), b(b) {}
    uint32_t TypeCode() const override { return platform::FourCC("PAIR"); }
    size_t FlattenedSize() const override { return 4; }
    status_t Flatten(void *buffer, size_t size) const override
    {
        if (size < 4)
            return B_BAD_VALUE;
        // Two adjacent 16-bit values fill exactly the four bytes FlattenedSize reports, in the
        // machine's own byte order; the test copies them back the same way.
        uint16_t v[2] = {a, b};
        std::memcpy(buffer, v, 4);
        return B_OK;
    }
    status_t Unflatten(uint32_t, const void *, size_t) override { return B_OK; }

private:
    uint16_t a, b;
};
}  // namespace

TEST(TPreferences, SetFlatStoresUnderTheObjectsTypeAndReplacesOnSecondSet)
{
    morva::test::ScopedUnitHome home;
    {
        TPreferences prefs("flat_prefs");
        EXPECT_EQ(prefs.SetFlat("pair", nullptr), B_BAD_VALUE);
        Pair first(1, 2), second(3, 4);
        EXPECT_EQ(prefs.SetFlat("pair", &first), B_OK);
        EXPECT_EQ(prefs.SetFlat("pair", &second), B_OK);
    }
    TPreferences prefs("flat_prefs");
    std::vector<uint8_t> data;
    ASSERT_EQ(prefs.FindData("pair", platform::FourCC("PAIR"), &data), B_OK);
    // Must hold before the memcpy below, which reads four bytes whatever the vector's size.
    ASSERT_EQ(data.size(), 4u);
    uint16_t v[2];
    std::memcpy(v, data.data(), 4);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
    int32_t count = 0;
    uint32_t type = 0;
    prefs.GetInfo("pair", &type, &count);
    // The second SetFlat took the place of (1, 2) instead of adding a value after it.
    EXPECT_EQ(count, 1);
}
