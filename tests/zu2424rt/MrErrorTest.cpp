// The engine's error reporter: report lines on the console sink, the table
// of numbered texts, and questions answered by a responder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "zu2424rt/EngineConsole.h"
#include "zu2424rt/MrError.h"

namespace {

// Checks the process-wide error reporter by swapping in a console sink that gathers text in a
// string, then comparing what was printed and answered. A capture lasts for one scope: its
// constructor installs the sink and keeps the earlier one, and its destructor puts that back, so
// nested captures must end in reverse order. Questions get their words from scripted responders.
// Sink and responder are set through static calls and outlast a test, so a test that sets one has
// to restore or clear it.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        old_ = EngineConsole::SetSink([this](const std::string &text) {
            std::lock_guard<std::mutex> g(mutex_);
            text_ += text;
        });
    }
    // Runs before the members are destroyed, so the sink that holds this is replaced while mutex_
    // and text_ still exist.
    ~ConsoleCapture() { EngineConsole::SetSink(old_); }
    std::string Text()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    EngineConsole::Sink old_;
};

TEST(MrErrorTest, ReportsAreOneLineWithThePrefixOfTheirKind)
{
    struct Case {
        MrErrorType kind;
        const char *text;
        const char *line;
    };
    // "Out Of Memory" appears under two kinds, once with the prefix and once without: the kind
    // decides, not the text.
    const Case cases[] = {
        {kMrErrSystem, "No memory", "ERROR: No memory\n"},
        {kMrErrInternal, "Out Of Memory", "ERROR: Out Of Memory\n"},
        {kMrErrFailed, "Vol is Write Protected", "ERROR: Vol is Write Protected\n"},
        {kMrErrWarning, "Out Of Memory", "Out Of Memory\n"},
        {kMrErrNotice, "Disk Copies Complete", "Disk Copies Complete\n"},
        {MrErrorType(7), "odd kind", "odd kind\n"},
    };
    MrError *reporter = Global<MrError>::GlobalPointer();
    for (const Case &c : cases) {
        ConsoleCapture console;
        reporter->Raise(c.kind, c.text);
        EXPECT_EQ(console.Text(), c.line) << "kind " << int(c.kind);
    }
    ConsoleCapture console;
    reporter->Raise(kMrErrFailed, 43);
    // nullptr cannot convert to int, so this picks the text overload; the report is then the bare
    // prefix and a newline.
    reporter->Raise(kMrErrFailed, nullptr);
    EXPECT_EQ(console.Text(), "ERROR: No Error            \nERROR: \n");
}

TEST(MrErrorTest, TheCodeTableHoldsFortyThreeTextsOfTwentyCharacters)
{
    EXPECT_STREQ(MrError::MapErrorCodeToString(43), "No Error            ");
    EXPECT_STREQ(MrError::MapErrorCodeToString(1), "System Shut Down    ");
    EXPECT_EQ(MrError::MapErrorCodeToString(0), nullptr);
    EXPECT_EQ(MrError::MapErrorCodeToString(44), nullptr);
    EXPECT_EQ(MrError::MapErrorCodeToString(-1), nullptr);
    // Shared texts.
    EXPECT_STREQ(MrError::MapErrorCodeToString(15), MrError::MapErrorCodeToString(22));
    EXPECT_STREQ(MrError::MapErrorCodeToString(16), MrError::MapErrorCodeToString(30));
    for (int code = 1; code <= 43; ++code) {
        const char *text = MrError::MapErrorCodeToString(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_EQ(std::strlen(text), size_t(kMrErrorTextLength)) << code;
    }
}

// Answers with the given words, then reports the end of the input.
MrError::Responder Script(std::deque<std::string> words)
{
    // The lambda owns its queue and is mutable because each call pops a word from it. On an empty
    // queue it leaves word untouched.
    return [words = std::move(words)](std::string &word) mutable {
        if (words.empty())
            return false;
        word = words.front();
        words.pop_front();
        return true;
    };
}

TEST(MrErrorTest, QuestionsTakeTheFirstWordBeginningWithYOrN)
{
    struct Case {
        std::deque<std::string> words;
        bool answer;
    };
    // With {"perhaps", "y"} the first word starts with neither letter, so the second decides. The
    // hundred y's would give yes if they counted; the expected no comes from the "n" after them.
    const Case cases[] = {
        {{"Yes"}, true},
        {{"NO"}, false},
        {{"perhaps", "y"}, true},
        {{"", "maybe", "nope"}, false},
        {{std::string(100, 'y'), "n"}, false},  // a word past 99 characters is skipped
        {{"perhaps"}, false},                   // the input ends: no
        {{}, false},
    };
    MrError *reporter = Global<MrError>::GlobalPointer();
    for (const Case &c : cases) {
        ConsoleCapture console;
        MrError::Responder old = MrError::SetYesNoResponder(Script(c.words));
        EXPECT_EQ(reporter->YesNo("Import to Curr Proj?"), c.answer);
        MrError::SetYesNoResponder(old);
        // The question is printed once, however many words were read before an answer.
        EXPECT_EQ(console.Text(), "Import to Curr Proj?,  <Y>es or <N>o\n");
    }
}

TEST(MrErrorTest, WithoutAResponderTheAnswerIsNoAndStandardInputIsNotRead)
{
    MrError *reporter = Global<MrError>::GlobalPointer();
    MrError::SetYesNoResponder(nullptr);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);

    // A pipe that never writes: reading it would block the test for ever.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write end stays open in fds[1]; were it closed, a read would return end of file at once
    // instead of blocking.
    ASSERT_EQ(dup2(fds[0], 0), 0);
    EXPECT_FALSE(reporter->YesNo("OK To conform xfades?"));
    // Standard input closed.
    close(0);
    EXPECT_FALSE(reporter->YesNo("OK To conform xfades?"));

    // Descriptor 0 has to be refilled from the saved copy before that copy is closed, or a later
    // open could land on 0.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
}

TEST(MrErrorTest, AResponseWithoutAPendingQuestionChangesNothing)
{
    MrError *reporter = Global<MrError>::GlobalPointer();
    // No question is waiting here, so the 1 must not be kept: the next question still takes its
    // answer from the script.
    reporter->SetYesNoResponse(1);
    MrError::SetYesNoResponder(Script({"n"}));
    EXPECT_FALSE(reporter->YesNo("Update the project?"));
    MrError::SetYesNoResponder(nullptr);
}

}  // namespace
