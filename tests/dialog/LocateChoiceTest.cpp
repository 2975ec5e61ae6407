// The locate point choice on a song of its own: the opening choice, "UP"
// and "DOWN" with and without every point allowed, typed point numbers,
// the mark keys' choices, the letter search and the shown texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialog/LocateChoice.h"
#include "model/LocatePoint.h"
#include "model/SampleNumber.h"
#include "model/Song.h"

namespace {

class LocateChoiceTest : public ::testing::Test {
protected:
    // Points 1, 12, 123, 4 and the reserved ones, in position order:
    // IN, 1, STARTMARK, LFOA, FFOA, REC IN, REC OUT, 12, OUT, 4, 123, and a
    // named multi-mark in point "CHORUS" (type -1) last.
    void SetUp() override
    {
        Add(100, -1, "");
        Add(200, 1, "VERSE");
        Add(300, -5, "");
        Add(400, -6, "");
        Add(500, -7, "");
        Add(600, -8, "");
        Add(700, -9, "");
        Add(800, 12, "BRIDGE");
        Add(900, -2, "");
        Add(1000, 4, "");
        Add(1100, 123, "CODA");
        Add(1200, Song::MultiMarkInPointID(1), "CHORUS", -1);
        song.SortPoints();
    }
    void Add(long long at, int id, const char *name, int type = 0)
    {
        song.AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + at), id, name, type));
    }
    LocateChoice Choice(int allFlag)
    {
        LocateChoice c(4, allFlag);
        c.OnChange([this](int id, int type) { reports.emplace_back(id, type); });
        return c;
    }
    std::string Shown(const LocateChoice &c) const
    {
        char text[LocateChoice::kTextSize];
        c.Text(song, text);
        return text;
    }

    Song song{SampleNumber(0), 0, ""};
    std::vector<std::pair<int, int>> reports;
};

TEST_F(LocateChoiceTest, UpSkipsTheReservedPointsUnlessAllAreAllowed)
{
    const char *editOnly[] = {"001 ", "012 ", "OUT ", "004 ", "123 ", "CHORUS      "};
    LocateChoice edit = Choice(0);
    edit.Initialize(song, -1, 0);
    EXPECT_EQ(Shown(edit), "IN ");
    for (const char *shown : editOnly) {
        EXPECT_TRUE(edit.Up(song));
        EXPECT_EQ(Shown(edit), shown);
    }
    EXPECT_FALSE(edit.Up(song));
    const char *all[] = {"001 ", "STARTMARK ", "LFOA ", "FFOA ", "REC IN ", "REC OUT ", "012 "};
    LocateChoice locate = Choice(1);
    locate.Initialize(song, -1, 0);
    for (const char *shown : all) {
        EXPECT_TRUE(locate.Up(song));
        EXPECT_EQ(Shown(locate), shown);
    }
    // And back down over them.
    EXPECT_TRUE(locate.Down(song));
    EXPECT_EQ(Shown(locate), "REC OUT ");
    EXPECT_TRUE(edit.Down(song));
    EXPECT_EQ(Shown(edit), "123 ");
}

TEST_F(LocateChoiceTest, TypedDigitsFormThreeDigitNumbers)
{
    LocateChoice c = Choice(0);
    c.Initialize(song, -1, 0);
    reports.clear();
    const int expected[] = {1, 12, 123, 4};
    const char *shown[] = {"001 ", "012 ", "123 ", "004 "};
    for (int i = 0; i < 4; ++i) {
        c.Digit(song, i + 1);
        EXPECT_EQ(c.PointID(), expected[i]);
        EXPECT_EQ(Shown(c), shown[i]);
    }
    // Each typed number names an existing point here, so each is reported.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 0}, {12, 0}, {123, 0}, {4, 0}}));
    // A number without a point changes the number only.
    reports.clear();
    const int place = c.Index();
    c.Digit(song, 9);
    EXPECT_EQ(c.PointID(), 49);
    EXPECT_EQ(c.Index(), place);
    EXPECT_TRUE(reports.empty());
}

TEST_F(LocateChoiceTest, MarksAndLetters)
{
    LocateChoice c = Choice(0);
    c.Initialize(song, 12, 0);
    EXPECT_EQ(Shown(c), "012 ");
    EXPECT_FALSE(c.Mark(song, -3));  // no SYNC point: nothing shown
    EXPECT_EQ(c.PointID(), -3);
    EXPECT_TRUE(c.Mark(song, -2));
    EXPECT_EQ(Shown(c), "OUT ");
    // Letters search the names from the next place, wrapping, in upper case.
    EXPECT_TRUE(c.Letter(song, 'c'));
    EXPECT_EQ(Shown(c), "123 ");  // "CODA"
    EXPECT_TRUE(c.Letter(song, 'C'));
    EXPECT_EQ(Shown(c), "CHORUS      ");
    EXPECT_TRUE(c.Letter(song, 'V'));
    EXPECT_EQ(Shown(c), "001 ");
    // A letter no name starts with changes nothing.
    reports.clear();
    EXPECT_FALSE(c.Letter(song, 'Q'));
    EXPECT_EQ(Shown(c), "001 ");
    EXPECT_TRUE(reports.empty());
}

TEST_F(LocateChoiceTest, OpeningChoices)
{
    // The last located point, reported.
    LocateChoice c = Choice(0);
    c.Initialize(song, 123, 0);
    EXPECT_EQ(Shown(c), "123 ");
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{123, 0}}));
    // A last located point that cannot be chosen: place 0, "000", nothing
    // reported.
    reports.clear();
    LocateChoice d = Choice(0);
    d.Initialize(song, -6, 0);
    EXPECT_EQ(d.Index(), 0);
    EXPECT_EQ(Shown(d), "000 ");
    EXPECT_TRUE(reports.empty());
    // A last located point that no longer exists: the first choosable one.
    LocateChoice e = Choice(0);
    e.Initialize(song, 77, 0);
    EXPECT_EQ(Shown(e), "IN ");
    EXPECT_EQ(e.Index(), 0);
    // A song without points: IN, nothing reported.
    reports.clear();
    Song empty(SampleNumber(0), 0, "");
    LocateChoice f = Choice(0);
    f.Initialize(empty, 5, 0);
    EXPECT_EQ(f.PointID(), -1);
    EXPECT_EQ(Shown(f), "IN ");
    EXPECT_TRUE(reports.empty());
}

TEST_F(LocateChoiceTest, CursorStandsOnTheLastCharacterOfTheShownName)
{
    LocateChoice c = Choice(1);
    c.Initialize(song, -5, 0);
    EXPECT_EQ(Shown(c), "STARTMARK ");
    EXPECT_EQ(c.CursorX(), 8);
    c.Initialize(song, 4, 0);
    EXPECT_EQ(c.CursorX(), 2);
    c.Initialize(song, Song::MultiMarkInPointID(1), -1);
    EXPECT_EQ(c.CursorX(), 4);
    // The wheel moves over choosable places only.
    LocateChoice w = Choice(0);
    w.Initialize(song, -1, 0);
    EXPECT_FALSE(w.WheelTo(song, 2));  // STARTMARK
    EXPECT_TRUE(w.WheelTo(song, 1));
    EXPECT_EQ(Shown(w), "001 ");
}

}  // namespace
