// File-name templates: reserved components, lengths, the editor cursor and
// the record files (text and binary, a golden text file, corrupt input).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileTestSupport.h"
#include "file/FileNameTemplate.h"
#include "file/FileStream.h"
#include "rtx/ErrorCodes.h"

namespace {

using CD = CComponentData;

// Saves and loads templates through either stream type, on the volume and folder that HostFolder
// provides.
class TemplateFiles : public filetest::HostFolder {
protected:
    // Must agree with the VersionNumber text in Head(), so that handwritten files open as the
    // current version.
    static constexpr unsigned long kVersion = 0x124;

    // S picks the text or binary form. Export runs only if Open succeeded, while Close runs in
    // either case; the first nonzero code is returned, so a failure in Close is not lost after a
    // good Export.
    template <class S>
    int Save(const FileNameTemplate &t, const std::string &name)
    {
        S s(volume.get(), Path(name).c_str(), kVersion, FileStream::kWrite);
        int st = s.Open();
        if (st == 0)
            st = t.Export(&s);
        int closed = s.Close();
        return st != 0 ? st : closed;
    }
    template <class S>
    int Load(FileNameTemplate &t, const std::string &name)
    {
        // Opened with the same version as Save, so a file that was just written shows no version
        // difference.
        S s(volume.get(), Path(name).c_str(), kVersion, FileStream::kRead);
        int st = s.Open();
        if (st == 0)
            st = t.Import(&s);
        const int closed = s.Close();
        return st != 0 ? st : closed;
    }
    // Each entry in `lines` must bring its own "\r\n", because END follows directly.
    static std::string Rec(const std::string &name, const std::string &lines)
    {
        return "\r\nBEGIN=" + name + "\r\n" + lines + "END=" + name + "\r\n";
    }
    static std::string Head() { return "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"; }
};

TEST(ComponentTypes, NamesLengthsAndLookup)
{
    // Holds for the real types only. "OTHER" stands for any number outside them and is not found
    // again, so a file that carries it can't be loaded.
    for (int t = 0; t < CD::kTypeCount; ++t)
        EXPECT_EQ(CD::LookupComponentType(CD::ComponentString(t)), t) << t;
    EXPECT_STREQ(CD::ComponentString(4), "TRACK NUMBER-T##");
    EXPECT_STREQ(CD::ComponentString(10), "OTHER");
    EXPECT_STREQ(CD::ComponentString(-1), "OTHER");
    EXPECT_EQ(CD::LookupComponentType("OTHER"), -1);
    EXPECT_EQ(CD::LookupComponentType("region number"), -1);  // case matters
    EXPECT_EQ(CD::DefaultComponentLength(1), 14);
    EXPECT_EQ(CD::DefaultComponentLength(2), 10);
    // Type 9 is the fixed text, whose length comes from its text; 42 is no type at all. Both give
    // 0.
    EXPECT_EQ(CD::DefaultComponentLength(9), 0);
    EXPECT_EQ(CD::DefaultComponentLength(42), 0);
}

TEST(FileNameTemplate, TotalLengthCountsOneSeparatorBetweenComponents)
{
    FileNameTemplate t;
    EXPECT_EQ(t.TotalLength(), 0);
    // Only the first character of a separator is kept.
    t.FieldSeparator("_-");
    EXPECT_STREQ(t.FieldSeparator(), "_");
    t.AddComponent(CD::RegionNumber, 4);
    t.AddComponent(CD::TrackNumberT, 3);
    // 4 + 1 + 3. With an empty separator, below, just the 4 + 3 remain.
    EXPECT_EQ(t.TotalLength(), 8);
    t.FieldSeparator("");
    EXPECT_EQ(t.FieldSeparatorLength(), 0);
    EXPECT_EQ(t.TotalLength(), 7);
}

TEST(FileNameTemplate, ReservedComponentsDependOnTheExtension)
{
    FileNameTemplate t;
    t.FieldSeparator("_");
    // The fresh extension is of type 0, which counts as a take mark.
    EXPECT_EQ(t.ReservedLength(), 4);
    // The result is the number of components added. The take mark is already in the extension, so
    // only the track number goes in; its 3 characters and a separator are the 4 reserved above.
    EXPECT_EQ(t.AddReservedComponents(), 1);
    ASSERT_EQ(t.ComponentCount(), 1);
    EXPECT_EQ(t.ComponentList().peekHead()->ComponentType(), CD::TrackNumberT);
    EXPECT_EQ(t.ComponentList().peekHead()->ComponentLength(), 3);
    // A second call finds the track number in the list and adds nothing, so repeating it is
    // harmless.
    EXPECT_EQ(t.AddReservedComponents(), 0);

    t.Reset();
    // A fixed text can't carry the take mark, so a name component now has to.
    t.Extension(CD::FixedText, 3, "WAV");
    // 3 + 1 for the track, 4 + 1 for the take mark and 1 + 3 for the dot and "WAV", 13 in all.
    EXPECT_EQ(t.ReservedLength(), 4 + 5 + 4);  // track, take mark, ".WAV"
    EXPECT_EQ(t.AddReservedComponents(), 2);
    ASSERT_EQ(t.ComponentCount(), 2);
    EXPECT_EQ(t.ComponentList().peekTail()->ComponentType(), CD::RegionNumber);
    EXPECT_EQ(t.ComponentList().peekTail()->ComponentLength(), 4);
    // Once both components are in the list they are no longer reserved, which leaves the 4 of
    // ".WAV".
    EXPECT_EQ(t.ReservedLength(), 4);
}

TEST(FileNameTemplate, CursorStaysWithinTheList)
{
    FileNameTemplate t;
    // Stepping back in an empty list stays at 0, where there is no component.
    t.PrevComponent();
    EXPECT_EQ(t.ComponentIndex(), 0);
    EXPECT_EQ(t.GetComponent(), nullptr);
    t.AddComponent(CD::RegionNumber, 4);
    t.AddComponent(CD::FixedText, 2, "AB");
    t.AddComponent(CD::TrackName, 8);
    // Positions count from 1: two steps from 0 reach the second entry, "AB".
    t.NextComponent();
    t.NextComponent();
    ASSERT_NE(t.GetComponent(), nullptr);
    EXPECT_STREQ(t.GetComponent()->ComponentText(), "AB");
    // Returns how many components remain. The index stays at 2, so the entry after the deleted one
    // moves under the cursor.
    EXPECT_EQ(t.DeleteComponent(), 2);
    EXPECT_EQ(t.GetComponent()->ComponentType(), CD::TrackName);

    // An index beyond the end is accepted as given; it is lowered only by the delete that follows.
    t.ComponentIndex(7);
    EXPECT_EQ(t.GetComponent(), nullptr);
    EXPECT_EQ(t.DeleteComponent(), 2);  // nothing removed, index lowered to the count
    EXPECT_EQ(t.ComponentIndex(), 2);
    t.DeleteLastComponent();
    EXPECT_EQ(t.ComponentCount(), 1);
    // Deleting the last component does not move the cursor, so the index may now exceed the count.
    EXPECT_EQ(t.ComponentIndex(), 2);
}

TEST(FileNameTemplate, UpdateCopiesANewTextCutToTheLength)
{
    FileNameTemplate t;
    t.AddComponent(CD::FixedText, 4, "TAKE");
    CD *c = t.ComponentList().peekHead();
    // Compared as a pointer below, to show that an unchanged text keeps its storage and not just
    // its characters.
    char *before = c->ComponentText();
    t.UpdateComponent(c, CD::FixedText, 4, "TAKE");
    EXPECT_EQ(c->ComponentText(), before);  // same text: kept
    t.UpdateComponent(c, CD::FixedText, 3, "SESSION");
    EXPECT_STREQ(c->ComponentText(), "SES");
    // A null text means "leave the text alone"; type and length still change.
    t.UpdateComponent(c, CD::TrackName, 6, nullptr);
    EXPECT_EQ(c->ComponentType(), CD::TrackName);
    EXPECT_STREQ(c->ComponentText(), "SES");
    // Has no check of its own: a null component must simply be ignored.
    t.UpdateComponent(nullptr, 0, 0, "X");
}

// Returns its argument so that it can be filled inside a call to Save.
FileNameTemplate &Sample(FileNameTemplate &t)
{
    t.FieldSeparator("_");
    t.Extension(CD::FixedText, 3, "WAV");
    t.AddComponent(CD::RegionNumber, 4);
    t.AddComponent(CD::FixedText, 4, "TAKE");
    t.AddComponent(CD::TrackName, 6, "Vocals");  // not a fixed text: not kept
    t.AddComponent(CD::TrackNumberT, 3);
    return t;
}

void ExpectSample(const FileNameTemplate &t)
{
    EXPECT_STREQ(t.FieldSeparator(), "_");
    EXPECT_EQ(t.Extension()->ComponentType(), CD::FixedText);
    EXPECT_STREQ(t.Extension()->ComponentText(), "WAV");
    // Stops before the walk below if the count is wrong, since the loop would then step past the
    // last component.
    ASSERT_EQ(t.ComponentCount(), 4);
    const CD *c = t.ComponentList().peekHead();
    // In order: region number, fixed text, track name, track number. "Vocals" comes back as an
    // empty text, because only a fixed text is stored.
    const int types[] = {0, 9, 6, 4}, lengths[] = {4, 4, 6, 3};
    const char *texts[] = {"", "TAKE", "", ""};
    for (int i = 0; i < 4; ++i, c = t.ComponentList().next(const_cast<CD *>(c))) {
        EXPECT_EQ(c->ComponentType(), types[i]) << i;
        EXPECT_EQ(c->ComponentLength(), lengths[i]) << i;
        // A component without text holds an empty string, never null, so callers can use it
        // directly.
        ASSERT_NE(c->ComponentText(), nullptr) << i;
        EXPECT_STREQ(c->ComponentText(), texts[i]) << i;
    }
}

TEST_F(TemplateFiles, TextFileMatchesTheGoldenFileAndReadsBack)
{
    FileNameTemplate t;
    ASSERT_EQ(Save<TextFileStream>(Sample(t), "tmpl.txt"), 0);
    const std::string golden = ReadAll(std::string(MORVA_TEST_DATA) + "/template.txt");
    // Guards against a data file that could not be read, which would otherwise show up as a
    // confusing mismatch.
    ASSERT_FALSE(golden.empty());
    // Compared byte for byte, because a change made to both Export and Import would still pass the
    // read-back.
    EXPECT_EQ(ReadAll(Host("tmpl.txt")), golden);

    FileNameTemplate back;
    ASSERT_EQ(Load<TextFileStream>(back, "tmpl.txt"), 0);
    ExpectSample(back);
}

TEST_F(TemplateFiles, BinaryFileReadsBack)
{
    FileNameTemplate t;
    ASSERT_EQ(Save<BinaryFileStream>(Sample(t), "tmpl.bin"), 0);
    FileNameTemplate back;
    ASSERT_EQ(Load<BinaryFileStream>(back, "tmpl.bin"), 0);
    ExpectSample(back);
}

TEST_F(TemplateFiles, CorruptRecordsFailWithDataCorrupted)
{
    // A valid extension for the cases that must get past it and fail later.
    const std::string ext = Rec("FileExtension", "ExtensionLength=00000000\r\nExtensionType=REGION NUMBER\r\n");
    struct Case {
        const char *what;
        std::string body;
        int components;  // read before the failure
    } cases[] = {
        {"type OTHER",
         Rec("FieldSeparator", "SeparatorChar=_\r\n") + ext +
             Rec("FileNameComponentCount", "ComponentCount=00000002\r\n") +
             Rec("ComponentData", "ComponentLength=00000004\r\nComponentType=REGION NUMBER\r\n") +
             Rec("ComponentData", "ComponentLength=00000004\r\nComponentType=OTHER\r\n"),
         1},
        {"extension of an unknown type",
         Rec("FieldSeparator", "SeparatorChar=_\r\n") +
             Rec("FileExtension", "ExtensionLength=3\r\nExtensionType=WAVE\r\n"),
         0},
        {"fixed text longer than any name",
         Rec("FieldSeparator", "SeparatorChar=_\r\n") + ext +
             Rec("FileNameComponentCount", "ComponentCount=00000001\r\n") +
             Rec("ComponentData", "ComponentLength=7fffffff\r\nComponentType=FIXED TEXT\r\nComponentText=A\r\n"),
         0},
    };
    for (const Case &c : cases) {
        WriteAll(Host("bad.txt"), Head() + c.body);
        FileNameTemplate t;
        EXPECT_EQ(Load<TextFileStream>(t, "bad.txt"), err::DataCorrupted) << c.what;
        // Components read before the bad record stay in the template; the bad one is not added,
        // even where only its length is wrong.
        EXPECT_EQ(t.ComponentCount(), c.components) << c.what;
        // The extension keeps a usable text even when the load stops inside its record.
        ASSERT_NE(t.Extension()->ComponentText(), nullptr) << c.what;
    }
}

TEST_F(TemplateFiles, CountBeyondTheRecordsEndsAtTheFileEnd)
{
    WriteAll(Host("short.txt"),
             Head() + Rec("FieldSeparator", "SeparatorChar=_\r\n") +
                 Rec("FileExtension", "ExtensionLength=00000000\r\nExtensionType=REGION NUMBER\r\n") +
                 Rec("FileNameComponentCount", "ComponentCount=7fffffff\r\n") +
                 Rec("ComponentData", "ComponentLength=00000003\r\nComponentType=TRACK NUMBER-T##\r\n"));
    FileNameTemplate t;
    // The stored count is 2147483647 with one record behind it, so the load must stop at the first
    // failed read instead of trusting the count. Which code it returns is left open.
    EXPECT_NE(Load<TextFileStream>(t, "short.txt"), 0);
    EXPECT_EQ(t.ComponentCount(), 1);
}

}  // namespace
