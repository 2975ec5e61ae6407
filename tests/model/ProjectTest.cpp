// Project entries, the project directory and flattened-file names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "control/Controller.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "remote/link/RovazUriz.h"
#include "support/LogCapture.h"

namespace {

// Copies a fixed number of bytes, terminators included, so that the tests can see what lies behind
// the end of a stored name. The tests work upwards from single entries, through naming, version
// suffixes and resets, to searches, sorting and merging over a whole directory. An entry counts as
// defined by its non-zero time, not by its name, so the tests stamp entries that are meant to
// count. The free-project search also depends on a live Controller or link object that is never
// passed to it, so the lifetime of those objects matters.
std::string Field(const char *p, int size) { return std::string(p, size_t(size)); }

TEST(Project, NamesAreBlankFilledAndBounded)
{
    struct Case {
        const char *in;
        const char *stored;
    } cases[] = {
        {"AB", "AB"},
        {"                ", ""},                      // 16 blanks
        {"                  X", ""},                   // first 16 blanks
        {"   ", "   "},                                // fewer than 16 blanks
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},  // cut to 16
        {nullptr, ""},
    };
    // Each case starts from a new Project, so blanks left by a longer name cannot satisfy the
    // check on the next one.
    for (const Case &c : cases) {
        Project p;
        p.Name(c.in);
        EXPECT_STREQ(p.Name(), c.stored) << (c.in ? c.in : "(null)");
        size_t len = std::strlen(c.stored);
        // The 17-byte field holds the name, its terminator and then blanks: "AB" leaves 17 - 2 - 1
        // = 14 of them.
        EXPECT_EQ(Field(p.Name(), 17).substr(len + 1), std::string(16 - len, ' '));
    }
    Project p;
    // The reel is cut to eight characters, and a null argument leaves its field as it was.
    p.Name("SONG", "REELNAMEXX", nullptr);
    EXPECT_STREQ(p.Reel(), "REELNAME");
    EXPECT_STREQ(p.ReelVersion(), "");  // untouched: still zero-filled
    p.ReelVersion("        ");
    EXPECT_STREQ(p.ReelVersion(), "");
    // Storing eight blanks gives an empty string too, but the bytes after the terminator are now
    // blanks, which tells a written field from an untouched one.
    EXPECT_EQ(Field(p.ReelVersion(), 9), std::string("\0        ", 9));
}

TEST(Project, VersionSuffixes)
{
    struct Case {
        int set;
        const char *suffix;
        int read;
    } cases[] = {
        {1, "   ", 1},
        {2, "V-2", 2},
        {7, "V-7", 7},
        {9, "V-9", 9},
        {10, "V10", 10},
        {12, "V12", 12},
        {99, "V99", 99},
        // Out of the suffix's range: brought to 1 or 99, never past the field.
        {0, "   ", 1},
        {-5, "   ", 1},
        {100, "V99", 99},
        {12345, "V99", 99},
    };
    for (const Case &c : cases) {
        Project p;
        // The name has 7 characters, so its terminator lies well before the suffix at offset 13.
        // Setting a version must replace it and fill the gap with blanks, or the suffix could not
        // be reached as part of the name.
        p.Name("MY SONG", "REEL", "VER");
        p.Version(c.set);
        // The suffix takes the last three of the 16 characters. Version 1 is stored as three
        // blanks, one digit follows a dash, and two digits leave no room for the dash.
        EXPECT_EQ(Field(p.Name() + 13, 3), c.suffix) << c.set;
        EXPECT_EQ(p.Name()[16], '\0') << c.set;
        EXPECT_EQ(p.Version(), c.read) << c.set;
        // The reel field follows the name directly in the entry, so a suffix longer than three
        // characters, as 12345 would need, would show up as damage here.
        EXPECT_STREQ(p.Reel(), "REEL") << c.set;
    }
    // Reading: 'V' then '-' and blanks skipped; no digit means version 1.
    struct Read {
        const char *name;
        int version;
    } reads[] = {{"ABCDEFGHIJKLMV 5", 5},
                 {"ABCDEFGHIJKLMVX ", 1},
                 {"ABCDEFGHIJKLMV--", 1},
                 {"ABCDEFGHIJKLMX12", 1},
                 {"SHORT", 1}};
    // Only a 'V' at offset 13 starts a version: in "ABCDEFGHIJKLMX12" the digits are ignored, and
    // "SHORT" ends before that position.
    for (const Read &r : reads) {
        Project p;
        p.Name(r.name);
        EXPECT_EQ(p.Version(), r.version) << r.name;
    }
}

TEST(Project, BaseNames)
{
    Project named, empty, blank;
    named.Name("TAKE ONE     V-3");
    blank.Name("             V-2");
    // Room for the 13 characters in front of the suffix and a terminator.
    char base[14];
    named.GetBaseName(base);
    EXPECT_STREQ(base, "TAKE ONE     ");
    // Exactly 13 characters are compared, so a different suffix still matches while "TAKE ONE"
    // without its padding does not. Callers have to pass the base name with its blanks.
    EXPECT_TRUE(named.IsBaseName("TAKE ONE     "));
    EXPECT_TRUE(named.IsBaseName("TAKE ONE     V12"));
    EXPECT_FALSE(named.IsBaseName("TAKE ONE"));
    EXPECT_FALSE(named.IsBaseName(""));
    // An entry without a base name matches an empty string, or 13 blanks, but not a shorter run of
    // blanks. The entry called blank shows that a version suffix does not make it a named one.
    EXPECT_TRUE(empty.IsBaseName(""));
    EXPECT_TRUE(empty.IsBaseName("             "));
    EXPECT_FALSE(empty.IsBaseName("    "));
    EXPECT_TRUE(blank.IsBaseName(""));
    EXPECT_TRUE(blank.IsBaseName(nullptr));
}

TEST(Project, ResetKeepsFlagsAndMarkEmptyEndsTheName)
{
    Project p;
    p.Name("SESSION", "R1", "V1");
    p.Timestamp();
    EXPECT_TRUE(p.IsDefined());
    p.SelectedFlag(1);
    p.OldIndex(17);
    p.LockedFlag(1);
    p.ErrorCount(3);
    p.LastAudioTrack(40);
    // Clears the name, the time, the error count and the last track. The selected flag, the old
    // index and the lock survive, so code that needs them cleared must do that separately.
    p.Reset();
    EXPECT_FALSE(p.IsDefined());
    EXPECT_FALSE(p.IsNamed());
    EXPECT_EQ(p.ErrorCount(), 0);
    EXPECT_EQ(p.LastAudioTrack(), 0);
    EXPECT_EQ(p.SelectedFlag(), 1);
    EXPECT_EQ(p.OldIndex(), 17);
    EXPECT_EQ(p.LockedFlag(), 1);

    p.Name("SESSION");
    // The reset left the time at zero and naming an entry does not define it, so the mark itself
    // has to set the time.
    p.MarkEmpty();
    // The word goes into the last five of the 16 characters and the gap is blank: 7 + 4 + 5 = 16.
    EXPECT_STREQ(p.Name(), "SESSION    EMPTY");
    EXPECT_TRUE(p.IsDefined());
    p.MarkUnknown();
    EXPECT_STREQ(p.Name(), "UNKNOWN");
}

class Directory : public ::testing::Test {
protected:
    std::unique_ptr<ProjectArray> a = std::make_unique<ProjectArray>();
    // Stamps the entries from first to last inclusive, with times that are never zero and rise
    // with the number. A range whose end is below its start, such as 0 to -1, defines nothing.
    void Define(int from, int to)
    {
        for (int n = from; n <= to; ++n)
            a->GetProject(n)->Time(0x10000 + unsigned(n));
    }
};

TEST_F(Directory, NextFreeProjectRanges)
{
    struct Case {
        const char *what;
        int definedFrom, definedTo;  // defined range (plus project 1..2 when noted)
        int start;
        int newProjectNumber, curProject;
        int expect;
    } cases[] = {
        {"empty, whole range", 0, -1, -1, 0, 1, 1},
        {"from 500 upwards does not wrap", 500, 999, 500, 0, 1, 0},
        {"negative start searches from 1", 500, 999, -1, 0, 1, 1},
        {"start above a defined block", 1, 10, 5, 0, 1, 11},
        {"from the current project", 1, 10, -1, 1, 5, 11},
        {"from the current project, wrapping", 10, 999, -1, 1, 500, 1},
        {"current project 1, all defined", 1, 999, -1, 1, 1, 0},
        {"current project 600, all defined", 1, 999, -1, 1, 600, 0},
        {"all defined", 1, 999, -1, 0, 1, 0},
        {"start out of range", 0, -1, 1000, 0, 1, 0},
    };
    for (const Case &c : cases) {
        // A new directory for each case, because Define only adds entries and ranges from earlier
        // cases would stay defined.
        a = std::make_unique<ProjectArray>();
        Define(c.definedFrom, c.definedTo);
        // The controller is not handed to the directory, yet its preferences steer the search, so
        // it must be alive during the call. With the new-number preference on and a start of -1,
        // the search begins at the current project and wraps: with 10 to 999 defined and project
        // 500 current, it comes round to 1.
        Controller controller{Controller::Bare{}};
        controller.Prefs()->NewProjectNumber(c.newProjectNumber);
        controller.Prefs()->CurProject(c.curProject);
        EXPECT_EQ(a->NextFreeProject(c.start), c.expect) << c.what;
    }
    // 500 to 999 defined and 3 free: a search from 500 finds nothing.
    a = std::make_unique<ProjectArray>();
    Define(1, 2);
    Define(4, 999);
    // An explicit start is a lower limit: project 3 is free but is not offered, and 0 means that
    // nothing was found.
    EXPECT_EQ(a->NextFreeProject(500), 0);
    EXPECT_EQ(a->NextFreeProject(-1), 3);
    EXPECT_EQ(a->LastFreeProject(), 3);
    Define(3, 3);
    EXPECT_EQ(a->LastFreeProject(), 0);
}

// Stands in for linked units that already use projects 1 to 6. It records the last number it was
// offered and raises anything below 7 to 7, so the tests can see both the directory's own
// candidate and the effect of the answer.
class RaisingLink : public RovazUriz {
public:
    int offered = 0;
    int NextRovazUrizedProject(int number) override
    {
        offered = number;
        return number < 7 ? 7 : number;  // the slaves use 1 to 6
    }
};

TEST_F(Directory, LinkedUnitsRaiseTheCandidate)
{
    {
        // A link that no unit answers leaves the candidate as it is.
        RovazUriz quiet;
        Define(1, 2);
        EXPECT_EQ(a->NextFreeProject(-1), 3);
        // The candidate was offered to the link even though no unit answered.
        EXPECT_EQ(quiet.LastCandidateProject(), 3);
    }
    RaisingLink link;
    Define(1, 2);
    EXPECT_EQ(a->NextFreeProject(-1), 7);
    // The directory found 3 by itself, and the 7 came from the link. A raised number still has to
    // be free here, which the next step tests by defining 7.
    EXPECT_EQ(link.offered, 3);
    Define(7, 7);
    // 7 is taken here: the search goes on from 4 (offered 7 again), then 8.
    EXPECT_EQ(a->NextFreeProject(-1), 8);
}

TEST_F(Directory, CountsAndExtremes)
{
    EXPECT_EQ(a->DefinedProjects(), 0);
    // An empty directory reports 1 for both ends, so this value alone does not prove that project
    // 1 is defined. Check the count first.
    EXPECT_EQ(a->FirstDefinedProject(), 1);
    EXPECT_EQ(a->LastDefinedProject(), 1);
    EXPECT_EQ(a->LastFreeProject(), 999);
    Define(20, 30);
    a->GetProject(0)->Time(1);  // entry 0 never counts
    a->GetProject(25)->SelectedFlag(1);
    a->GetProject(21)->LastAudioTrack(30);
    a->GetProject(28)->LastAudioTrack(30);
    EXPECT_EQ(a->DefinedProjects(), 11);
    EXPECT_EQ(a->SelectedCount(), 1);
    EXPECT_EQ(a->FirstDefinedProject(), 20);
    EXPECT_EQ(a->LastDefinedProject(), 30);
    morva::test::LogCapture log;
    EXPECT_EQ(a->LastAudioTrack(), 30);
    // Tracks are stored from 0 and logged from 1, so 30 appears as 31. Projects 21 and 28 tie, and
    // the lower one is named.
    EXPECT_EQ(log.Count("Project 21 has track 31"), 1);
    a->ResetSelected();
    EXPECT_EQ(a->SelectedCount(), 0);
    a->DefaultName("KEEP");
    a->ResetAll();
    EXPECT_EQ(a->DefinedProjects(), 0);
    // The default name belongs to the directory and not to an entry, so resetting all entries
    // leaves it alone.
    EXPECT_STREQ(a->DefaultName(), "KEEP");
    // A number outside the directory reaches no entry.
    a->GetProject(1000)->Time(5);
    a->GetProject(-1)->Time(5);
    EXPECT_EQ(a->DefinedProjects(), 0);
}

TEST_F(Directory, GroupVersions)
{
    const char *names[] = {"MIX          ", "MIX          V-2", "MIX          V12", "OTHER"};
    for (int i = 0; i < 4; ++i) {
        a->GetProject(i + 1)->Name(names[i]);
        a->GetProject(i + 1)->Time(1);
    }
    a->GetProject(9)->Name("MIX          V50");  // not defined: not counted
    EXPECT_EQ(a->GroupCount("MIX          "), 3);
    // The versions under this base are 1, 2 and 12, the first stored as a blank suffix. As a
    // version read from a name is at least 1, a result of 0 marks a group without members.
    EXPECT_EQ(a->MaxGroupVersion("MIX          "), 12);
    EXPECT_EQ(a->MaxGroupVersion("NONE"), 0);
    EXPECT_EQ(a->GroupCount("NONE"), 0);
}

TEST_F(Directory, RenumberGivesEachGroupVersionsFromOne)
{
    struct Entry {
        const char *base;
        int version;
        unsigned time;
    } entries[] = {{"B            ", 4, 5},
                   {"A            ", 5, 2},
                   {"B            ", 3, 4},
                   {"A            ", 2, 9},
                   {"C            ", 1, 3}};
    // The entries start at 10, so the test also sees them move to the front of the directory.
    int n = 10;
    for (const Entry &e : entries) {
        Project *p = a->GetProject(n++);
        p->Name(e.base);
        p->Version(e.version);
        p->Time(e.time);
    }
    // Sorts by base name and then by version, packs the result from project 1 and counts each
    // group from 1 again. B's versions 3 and 4 become 1 and 2 in projects 3 and 4.
    a->Renumber();
    struct Expect {
        const char *name;
    } expect[] = {
        {"A               "}, {"A            V-2"}, {"B               "}, {"B            V-2"}, {"C               "}};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(a->GetProject(i + 1)->Name(), expect[i].name) << i + 1;
    // A's version 2 was stamped 9, version 5 stamped 2: versions keep their order.
    EXPECT_EQ(a->GetProject(1)->Time(), 9u);
    EXPECT_EQ(a->GetProject(2)->Time(), 2u);
    EXPECT_FALSE(a->GetProject(6)->IsDefined());
}

TEST_F(Directory, CompareOrders)
{
    Project named, other, unnamed, undefined;
    named.Name("  ALPHA");
    named.Time(5);
    other.Name("BETA");
    other.Time(1);
    unnamed.Time(3);
    EXPECT_LT(ProjectArray::CompareProjects(&named, &other), 0);  // leading blanks skipped
    // Having a name decides before the time does: the unnamed entry is the older one and still
    // sorts last.
    EXPECT_EQ(ProjectArray::CompareProjects(&unnamed, &named), 1);
    EXPECT_EQ(ProjectArray::CompareProjects(&named, &unnamed), -1);
    // An unnamed entry with a time goes before an undefined one, so undefined entries collect at
    // the end.
    EXPECT_EQ(ProjectArray::CompareProjects(&unnamed, &undefined), -1);
    EXPECT_EQ(ProjectArray::CompareTimestamps(&undefined, &named), 1);
    EXPECT_EQ(ProjectArray::CompareTimestamps(&undefined, &undefined), 0);
    // Older stamps come first, 1 before 5, while a time of zero sorts after every real stamp
    // instead of counting as the oldest.
    EXPECT_EQ(ProjectArray::CompareTimestamps(&other, &named), -1);
    EXPECT_EQ(ProjectArray::CompareTimestamps(&named, &other), 1);
    Project v3, v12;
    v3.Name("SAME NAME    ");
    v3.Version(3);
    v12.Name("SAME NAME    ");
    v12.Version(12);
    // With equal base names the result is the difference of the versions, here -9, so callers
    // should test its sign and not compare it with -1.
    EXPECT_EQ(ProjectArray::CompareProjects(&v3, &v12), 3 - 12);
}

TEST_F(Directory, MergeFillsOnlyFreeEntries)
{
    ProjectArray other;
    other.GetProject(1)->Name("THEIRS");
    other.GetProject(1)->Time(7);
    other.GetProject(2)->Name("SECOND       V-4", "REEL", "RV");
    other.GetProject(2)->Time(8);
    other.GetProject(3)->Time(9);  // unnamed
    a->GetProject(1)->Name("MINE");
    a->GetProject(1)->Time(1);

    ProjectArray plain;
    // With -1 the names are taken over unchanged.
    plain.Merge(&other, -1);
    EXPECT_STREQ(plain.GetProject(2)->Name(), "SECOND       V-4");
    EXPECT_EQ(plain.GetProject(3)->Time(), 9u);

    a->Merge(&other, 2);
    EXPECT_STREQ(a->GetProject(1)->Name(), "MINE");
    // With 2 the name gets the prefix "C:", and two padding blanks are dropped to make room: 2 + 6
    // + 5 characters fill the 13 of the base name, so the suffix stays at offset 13.
    EXPECT_STREQ(a->GetProject(2)->Name(), "C:SECOND     V-4");
    EXPECT_STREQ(a->GetProject(2)->Reel(), "REEL");
    EXPECT_STREQ(a->GetProject(2)->ReelVersion(), "RV");
    EXPECT_EQ(a->GetProject(2)->Time(), 8u);
    // An entry that is defined but has no name receives one, since a prefix alone would say
    // little.
    EXPECT_STREQ(a->GetProject(3)->Name(), "C:UNTITLED");
    // A null source has to be tolerated. There is no result to check beyond the call returning.
    a->Merge(nullptr, 0);
}

TEST_F(Directory, DumpListsDefinedNamedAndSelectedEntries)
{
    // Three entries that each meet one condition: a name without a time, a time without a name,
    // and only the selected flag. The header counts defined entries, so it says 1 although more
    // lines follow.
    a->GetProject(3)->Name("THREE");
    a->GetProject(4)->Time(0xABCD);
    a->GetProject(5)->SelectedFlag(1);
    morva::test::LogCapture log;
    a->Dump("X: ");
    EXPECT_EQ(log.Count("X: Dumping 1 defined projects"), 1);
    EXPECT_EQ(log.Count("PROJ 003: 'THREE           ' TIME=00000000H"), 1);
    EXPECT_EQ(log.Count("PROJ 004: '                ' TIME=0000abcdH"), 1);
    // Project 6 has no name, time or selection and gets no line.
    EXPECT_EQ(log.Count("PROJ 006"), 0);
    EXPECT_EQ(log.Count(" SELECTED"), 1);
}

TEST(FlatArray, NamesAreCutAndStripped)
{
    auto f = std::make_unique<FlatArray>();
    f->FlatName(1, "TRACK 01   ");
    f->FlatName(2, std::string(40, 'n').c_str());
    f->FlatName(999, "LAST");
    // Numbers outside the array are dropped on writing and read back as an empty string.
    f->FlatName(1000, "NOWHERE");
    f->FlatName(-1, "NOWHERE");
    EXPECT_STREQ(f->FlatName(1), "TRACK 01");
    EXPECT_EQ(std::string(f->FlatName(2)), std::string(30, 'n'));
    EXPECT_STREQ(f->FlatName(999), "LAST");
    EXPECT_STREQ(f->FlatName(0), "");
    EXPECT_STREQ(f->FlatName(1000), "");
    // No blanks remain after the name.
    EXPECT_EQ(f->FlatName(1)[9], '\0');
}

}  // namespace
