// PDF print-outs: the two tools run from argument vectors, a failing tool
// or a missing PDF reported, and the real tools judged by pdftotext.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "platform/ProgramRunner.h"
#include "rtx/ErrorCodes.h"
#include "support/TempHome.h"

namespace {

// Records each argument vector; the PDF tool writes its output unless told
// to fail.
class RecordingRunner : public platform::ProgramRunner {
public:
    // Each call is stored before the outcome is chosen, so a failing run counts too. failAt counts
    // runs from 1, and its default 0 never matches.
    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        runs.push_back(argv);
        if (int(runs.size()) == failAt)
            return 1;
        // The second run is the PDF tool's, whose argv[2] is the output path. A run told to fail
        // has returned already and leaves no file.
        if (runs.size() == 2 && makePDF)
            std::ofstream(argv[2]) << "%PDF-1.4\n";
        return 0;
    }
    std::vector<std::vector<std::string>> runs;
    int failAt = 0;
    bool makePDF = true;
};

class PDFWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = home.Path();
        text = dir + "/notes.txt";
        pdf = dir + "/notes.pdf";
        std::ofstream(text) << "Take 3 of the horn section\n";
    }
    // The real-tools test installs no runner of its own, so a recorder must not stay installed
    // after a test.
    void TearDown() override { platform::ProgramRunner::Install(nullptr); }

    morva::test::ScopedUnitHome home;
    std::string dir, text, pdf;
};

bool Have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST_F(PDFWriterTest, RunsBothToolsAndChecksTheirOutcome)
{
    struct Row {
        const char *name;
        int failAt;
        bool makePDF;
        int expect;
        size_t runs;
    } rows[] = {
        {"both tools succeed", 0, true, 0, 2},
        {"text tool fails", 1, true, err::FileWriteError, 1},
        {"PDF tool fails", 2, true, err::FileWriteError, 2},
        {"no PDF made", 0, false, err::FileWriteError, 2},
    };
    // Each row starts without a PDF and with an empty recorder. A PDF left by the first row would
    // hide the missing one that the last row is about.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ::unlink(pdf.c_str());
        RecordingRunner runner;
        runner.failAt = row.failAt;
        runner.makePDF = row.makePDF;
        platform::ProgramRunner::Install(&runner);
        EXPECT_EQ(FileSystem::PDFWriter(pdf.c_str(), text.c_str()), row.expect);
        ASSERT_EQ(runner.runs.size(), row.runs);
        // Only the program name and the trailing input path are pinned; options between them may
        // change freely.
        EXPECT_EQ(runner.runs[0].front(), "enscript");
        EXPECT_EQ(runner.runs[0].back(), text);
        if (row.runs == 2) {
            // The PostScript file between the tools is named by adding .ps to the whole PDF path,
            // giving notes.pdf.ps.
            EXPECT_EQ(runner.runs[1], (std::vector<std::string>{"ps2pdf", pdf + ".ps", pdf}));
        }
    }
    EXPECT_EQ(FileSystem::PDFWriter(nullptr, text.c_str()), err::FileWriteError);
}

TEST_F(PDFWriterTest, TheRealToolsMakeAPDFHoldingTheText)
{
    if (!Have("enscript") || !Have("ps2pdf") || !Have("pdftotext"))
        GTEST_SKIP() << "enscript, ps2pdf and pdftotext are needed (scripts/deps.d/file-tests.txt)";
    ASSERT_EQ(FileSystem::PDFWriter(pdf.c_str(), text.c_str()), 0);
    ASSERT_EQ(std::system(("pdftotext " + pdf + " " + dir + "/out.txt").c_str()), 0);
    std::ifstream in(dir + "/out.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Take 3 of the horn section"), std::string::npos) << all;
}
