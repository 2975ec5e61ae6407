// Record files of project directories, flattened-file names, data sets and
// track configurations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "RecordFiles.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "model/TrackConfig.h"
#include "support/LogCapture.h"

namespace {

// Formats one Project text record, with the time as eight hex digits, so 0x9000 becomes
// Time=00009000. The tests push model objects through files on the host volume: typically an
// object is filled and saved, the raw file is checked, and a load into a second object is compared
// field by field. Save and Load return zero only if open, transfer and close all succeed, which is
// why that status is asserted before the fields are read. Binary files begin with a four-byte
// version word, so offsets into their contents start at 4.
std::string ProjectRecord(const char *name, unsigned long time)
{
    char lines[200];
    std::snprintf(lines, sizeof lines, "Name=%s\r\nTime=%08lx\r\n", name, time);
    return "\r\nBEGIN=Project\r\n" + std::string(lines) + "END=Project\r\n";
}

class ModelFiles : public RecordFiles {};

TEST_F(ModelFiles, ProjectTextRecordRoundTrip)
{
    auto a = std::make_unique<ProjectArray>();
    Project *p = a->GetProject(5);
    p->Name("LIVE AT THE HALL", "REEL 7", "TAKE 2");
    p->Time(0x5A5A1234);
    p->LockedFlag(1);
    p->ErrorCount(2);
    p->LastAudioTrack(47);
    p->SelectedFlag(1);
    a->GetProject(999)->Name("LAST");
    a->GetProject(999)->Time(1);
    // Entries 5 and 999 are filled, the second being the highest project number, so the export has
    // to run to the end of the directory.
    ASSERT_EQ(Save<TextFileStream>("projects.txt", [&](FileStream &s) { return a->Export(&s); }), 0);
    const std::string text = ReadAll(Host("projects.txt"));
    // Numbers are written as eight lower-case hex digits, so track 47 appears as 0000002f. The
    // fragment runs from BEGIN to END without a break, which also fixes the order of the keys and
    // shows that the selected flag has no key of its own.
    EXPECT_NE(text.find("BEGIN=Project\r\nName=LIVE AT THE HALL\r\nReelName=REEL 7\r\nVersionName=TAKE 2\r\n"
                        "Time=5a5a1234\r\nLockedFlag=00000001\r\nErrorCount=00000002\r\n"
                        "LastAudioTrack=0000002f\r\nUnused1=00000000\r\nUnused2=00000000\r\nEND=Project\r\n"),
              std::string::npos);

    auto b = std::make_unique<ProjectArray>();
    // A stale value is planted in the target so that the zero expected after the load proves that
    // the entry was cleared and not merely left alone.
    b->GetProject(5)->OldIndex(9);
    ASSERT_EQ(Load<TextFileStream>("projects.txt", [&](FileStream &s) { return b->Import(&s, -1); }), 0);
    const Project *q = b->GetProject(5);
    EXPECT_STREQ(q->Name(), "LIVE AT THE HALL");
    EXPECT_STREQ(q->Reel(), "REEL 7");
    EXPECT_STREQ(q->ReelVersion(), "TAKE 2");
    EXPECT_EQ(q->Time(), 0x5A5A1234u);
    EXPECT_EQ(q->LockedFlag(), 1);
    EXPECT_EQ(q->ErrorCount(), 2);
    EXPECT_EQ(q->LastAudioTrack(), 47);
    EXPECT_EQ(q->SelectedFlag(), 0);  // not part of the record; cleared by the load
    EXPECT_EQ(q->OldIndex(), 0);
    // Entries 5 and 999 both carry a non-zero time. The default name comes from the later stamp,
    // 0x5A5A1234 against 1.
    EXPECT_EQ(b->DefinedProjects(), 2);
    EXPECT_STREQ(b->DefaultName(), "LIVE AT THE HALL");
}

TEST_F(ModelFiles, ShortProjectListsLoadWhatIsThere)
{
    std::string body;
    for (int n = 1; n <= 40; ++n) {
        char name[20];
        // The ordinary stamps run from 0x101 to 0x128, all below 0x9000, so only projects 7 and 30
        // compete for the default name.
        std::snprintf(name, sizeof name, "P%02d", n);
        // Projects 7 and 30 share the latest stamp: the first one names the default.
        body += ProjectRecord(name, n == 7 || n == 30 ? 0x9000 : 0x100 + unsigned(n));
    }
    WriteAll(Host("forty.txt"), TextFile(body));
    auto a = std::make_unique<ProjectArray>();
    // Entry 41 is the first one past the forty in the file, so it shows whether the import touches
    // anything beyond the last record.
    a->GetProject(41)->Name("OLD");
    a->GetProject(41)->Time(3);
    morva::test::LogCapture log;
    // Running out of records early is not an error here: the status stays zero and the shortfall
    // is only logged.
    ASSERT_EQ(Load<TextFileStream>("forty.txt", [&](FileStream &s) { return a->Import(&s, -1); }), 0);
    EXPECT_EQ(log.Count("IMPORT PROJECTS: Only 40 projects found!"), 1);
    EXPECT_STREQ(a->GetProject(40)->Name(), "P40");
    // Entries after the end keep their old contents.
    EXPECT_STREQ(a->GetProject(41)->Name(), "OLD");
    // On equal stamps the earlier entry wins, so a later project must be strictly newer to replace
    // the default.
    EXPECT_STREQ(a->DefaultName(), "P07");
}

TEST_F(ModelFiles, OlderGenerationFilesHoldAtMost99Projects)
{
    auto full = std::make_unique<ProjectArray>();
    for (int n = 1; n < 1000; ++n)
        full->GetProject(n)->Time(unsigned(n));
    ASSERT_EQ(Save<BinaryFileStream>("all.bin", [&](FileStream &s) { return full->Write(&s); }), 0);
    // Each entry is its 68-byte layout; the file starts with its version word.
    const std::string bytes = ReadAll(Host("all.bin"));
    // That is 67936 bytes: projects 1 to 999 are stored and entry 0 is not, so project n starts at
    // 4 + 68 * (n - 1).
    ASSERT_EQ(bytes.size(), 4u + 999u * 68u);
    EXPECT_EQ(uint8_t(bytes[4 + 68 * 4]), 5);  // entry 5's time, little-endian

    auto a = std::make_unique<ProjectArray>();
    // The second argument is an upper bound that is itself excluded: 100 loads projects 1 to 99
    // and leaves the remaining 900 entries of the file unread. With -1, further down, the whole
    // directory is read.
    ASSERT_EQ(Load<BinaryFileStream>("all.bin", [&](FileStream &s) { return a->Read(&s, 100); }), 0);
    EXPECT_EQ(a->DefinedProjects(), 99);
    EXPECT_EQ(a->LastDefinedProject(), 99);

    auto b = std::make_unique<ProjectArray>();
    ASSERT_EQ(Load<BinaryFileStream>("all.bin", [&](FileStream &s) { return b->Read(&s, -1); }), 0);
    EXPECT_EQ(b->DefinedProjects(), 999);
}

TEST_F(ModelFiles, BinaryProjectLayoutAndUnterminatedNames)
{
    Project p;
    // The name is exactly 16 characters, the longest that fits, so its terminator lands in the
    // last byte of the 17-byte field.
    p.Name("ABCDEFGHIJKLMNOP", "REEL", "VER");
    p.Time(0x01020304);
    p.OldIndex(-2);
    p.LastAudioTrack(23);
    ASSERT_EQ(Save<BinaryFileStream>("one.bin", [&](FileStream &s) { return p.Write(&s); }), 0);
    // Drops the version word, so the offsets below count from the start of the entry: time at 0,
    // name at 4, reel at 21 and version at 30.
    std::string bytes = ReadAll(Host("one.bin")).substr(4);
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(4, 17), std::string("ABCDEFGHIJKLMNOP\0", 17));
    // A short name is followed by its terminator and then by blanks up to the field size: four
    // characters, one zero and four blanks make nine bytes.
    EXPECT_EQ(bytes.substr(21, 9), std::string("REEL\0    ", 9));
    EXPECT_EQ(bytes.substr(30, 9), std::string("VER\0     ", 9));
    EXPECT_EQ(bytes.substr(48, 4), std::string("\xfe\xff\xff\xff", 4));  // OldIndex
    EXPECT_EQ(uint8_t(bytes[56]), 23);                                   // LastAudioTrack

    // A valid file reads and writes back byte for byte (the blanks after
    // each terminator included).
    Project again;
    ASSERT_EQ(Load<BinaryFileStream>("one.bin", [&](FileStream &s) { return again.Read(&s); }), 0);
    ASSERT_EQ(Save<BinaryFileStream>("two.bin", [&](FileStream &s) { return again.Write(&s); }), 0);
    EXPECT_EQ(ReadAll(Host("two.bin")), ReadAll(Host("one.bin")));

    // Names without terminators in the file stay inside their fields.
    std::string bad = ReadAll(Host("one.bin"));
    // Skips the version word and the time, then overwrites 17 + 9 + 9 = 35 bytes, which are the
    // three name fields together with their terminators.
    std::memset(&bad[4 + 4], 'X', 35);
    WriteAll(Host("bad.bin"), bad);
    Project q;
    ASSERT_EQ(Load<BinaryFileStream>("bad.bin", [&](FileStream &s) { return q.Read(&s); }), 0);
    // The last byte of each field has to end up as a terminator after reading, which leaves 16, 8
    // and 8 characters. Without that, the first name would run on into the reel.
    EXPECT_EQ(std::strlen(q.Name()), 16u);
    EXPECT_EQ(std::strlen(q.Reel()), 8u);
    EXPECT_EQ(std::strlen(q.ReelVersion()), 8u);
    // OldIndex sits at offset 48, beyond the overwritten bytes, and must come through unchanged.
    EXPECT_EQ(q.OldIndex(), -2);

    // A file that ends inside an entry.
    WriteAll(Host("cut.bin"), bad.substr(0, 4 + 30));
    // Only 30 of the 68 bytes are present, so the read has to report a failure status and not
    // accept a partial entry.
    EXPECT_EQ(Load<BinaryFileStream>("cut.bin", [&](FileStream &s) { return q.Read(&s); }), 27);
}

TEST_F(ModelFiles, FlatNamesRoundTrip)
{
    auto f = std::make_unique<FlatArray>();
    f->FlatName(1, "MIX_A");
    f->FlatName(999, "MIX_Z");
    // Pass 0 goes through the text format and pass 1 through the binary one. Each pass loads into
    // a new array, so names from the first pass cannot hide a failure in the second.
    for (int kind = 0; kind < 2; ++kind) {
        auto g = std::make_unique<FlatArray>();
        int st = kind == 0 ? Save<TextFileStream>("flat", [&](FileStream &s) { return f->Export(&s); })
                           : Save<BinaryFileStream>("flat", [&](FileStream &s) { return f->Write(&s); });
        ASSERT_EQ(st, 0);
        st = kind == 0 ? Load<TextFileStream>("flat", [&](FileStream &s) { return g->Import(&s); })
                       : Load<BinaryFileStream>("flat", [&](FileStream &s) { return g->Read(&s); });
        ASSERT_EQ(st, 0);
        EXPECT_STREQ(g->FlatName(1), "MIX_A");
        // Entry 2 was never given a name and must come back empty, not shifted or filled from a
        // neighbour.
        EXPECT_STREQ(g->FlatName(2), "");
        EXPECT_STREQ(g->FlatName(999), "MIX_Z");
    }
    // Both passes use the same file name, so this looks at the binary file left by the second one.
    EXPECT_NE(ReadAll(Host("flat")).find("MIX_Z"), std::string::npos);
}

TEST_F(ModelFiles, TrackConfigRecords)
{
    // Without group keys: eight tracks a group.
    WriteAll(Host("tc.txt"), TextFile(Record("TrackConfig", "ClusterSize=00020000\r\n")));
    TrackConfig c;
    ASSERT_EQ(Load<TextFileStream>("tc.txt", [&](FileStream &s) { return c.Import(&s); }), 0);
    // Tracks count from 0, so the 48 tracks fall into groups 0 to 5: track 7 is still in group 0,
    // track 8 opens group 1 and track 47 is in group 5.
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(c.Group(t), t / 8) << t;
    EXPECT_EQ(c.ClusterSize(), 0x20000u);
    EXPECT_EQ(c.LinearMapFlag(), 1);
    EXPECT_EQ(c.NewGroup(4), 1);

    // Changed from the loaded 0x20000 so that the round trip carries a value of its own.
    c.ClusterSize(4096);
    for (int kind = 0; kind < 2; ++kind) {
        TrackConfig d;
        int st = kind == 0 ? Save<TextFileStream>("tc2", [&](FileStream &s) { return c.Export(&s); })
                           : Save<BinaryFileStream>("tc2", [&](FileStream &s) { return c.Write(&s); });
        ASSERT_EQ(st, 0);
        if (kind == 1) {
            // The version word plus a fixed 312-byte record. A change to the stored layout shows
            // up here first.
            EXPECT_EQ(ReadAll(Host("tc2")).size(), 4u + 312u);
        }
        st = kind == 0 ? Load<TextFileStream>("tc2", [&](FileStream &s) { return d.Import(&s); })
                       : Load<BinaryFileStream>("tc2", [&](FileStream &s) { return d.Read(&s); });
        ASSERT_EQ(st, 0);
        for (int t = 0; t < 48; ++t)
            EXPECT_EQ(d.Group(t), t / 8) << t;
        EXPECT_EQ(d.ClusterSize(), 4096u);
    }
}

TEST_F(ModelFiles, DataSetRecords)
{
    // A record without keys takes the text defaults.
    WriteAll(Host("ds.txt"), TextFile(Record("DataSet") + Record("TrackConfig")));
    auto d = std::make_unique<DataSet>();
    // The flag and project 3 are set beforehand to tell two effects of the load apart: the flag is
    // cleared, while the project survives because the import is told not to expect projects.
    d->SelectedFlag(1);
    d->Projects()->GetProject(3)->Time(5);
    ASSERT_EQ(Load<TextFileStream>("ds.txt", [&](FileStream &s) { return d->Import(&s, false); }), 0);
    EXPECT_EQ(d->BackupFormat(), 3u);
    EXPECT_EQ(d->TapeNumber(), -1);
    EXPECT_EQ(d->TapeStatus(), -1);
    EXPECT_EQ(d->FirstTrack(), 0);
    EXPECT_EQ(d->LastTrack(), 0);
    EXPECT_EQ(d->SelectedFlag(), 0);
    // Without projects the directory keeps what it held.
    EXPECT_TRUE(d->Projects()->GetProject(3)->IsDefined());
    // A file that ends before the track configuration reports it, keeping
    // the fields read.
    WriteAll(Host("ds2.txt"), TextFile(Record("DataSet", "TapeNumber=00000004\r\n")));
    // The data set record is complete but no TrackConfig record follows. The status is the one a
    // cut binary entry gives, and the tape number read before the failure stays in the object.
    EXPECT_EQ(Load<TextFileStream>("ds2.txt", [&](FileStream &s) { return d->Import(&s, false); }), 27);
    EXPECT_EQ(d->TapeNumber(), 4);

    auto full = std::make_unique<DataSet>();
    full->Name("FRIDAY BACKUP");
    full->StartTape(2);
    full->StartBlock(1000);
    // Block counts add up over the groups: 70 in group 1 and 5 in group 7 give the BlockCount of
    // 75 checked below.
    full->AddGroupCount(1, 70);
    full->AddGroupCount(7, 5);
    full->BackupTime(0x12345678);
    full->TapeNumber(9);
    full->TapeStatus(1);
    full->Config()->ClusterSize(65536);
    full->Projects()->GetProject(12)->Name("SONG TWELVE");
    full->Projects()->GetProject(12)->Time(99);
    for (int kind = 0; kind < 2; ++kind) {
        auto e = std::make_unique<DataSet>();
        int st = kind == 0 ? Save<TextFileStream>("ds", [&](FileStream &s) { return full->Export(&s); })
                           : Save<BinaryFileStream>("ds", [&](FileStream &s) { return full->Write(&s); });
        ASSERT_EQ(st, 0);
        // With true the text import also reads the project directory behind the track
        // configuration. The binary Read takes no such argument and brings the projects back as
        // well.
        st = kind == 0 ? Load<TextFileStream>("ds", [&](FileStream &s) { return e->Import(&s, true); })
                       : Load<BinaryFileStream>("ds", [&](FileStream &s) { return e->Read(&s); });
        ASSERT_EQ(st, 0) << kind;
        EXPECT_STREQ(e->Name(), "FRIDAY BACKUP");
        EXPECT_EQ(e->StartTape(), 2);
        EXPECT_EQ(e->StartBlock(), 1000u);
        EXPECT_EQ(e->BlockCount(), 75u);
        EXPECT_EQ(e->GroupCount(7), 5u);
        EXPECT_EQ(e->BackupTime(), 0x12345678u);
        EXPECT_EQ(e->TapeNumber(), 9);
        EXPECT_EQ(e->TapeStatus(), 1);
        // The test never sets the track range, yet it returns as 1 to 48, unlike the 0 and 0 that
        // a record without keys produces.
        EXPECT_EQ(e->FirstTrack(), 1);
        EXPECT_EQ(e->LastTrack(), 48);
        EXPECT_EQ(e->Config()->ClusterSize(), 65536u);
        EXPECT_STREQ(e->Projects()->GetProject(12)->Name(), "SONG TWELVE");
        // Only project 12 was stamped, so a count of one shows that the load defined no further
        // entries.
        EXPECT_EQ(e->Projects()->DefinedProjects(), 1);
    }
}

}  // namespace
