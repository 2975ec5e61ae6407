/*
 * Writes the engine's reports to its console, looks up numbered error texts and asks yes/no
 * questions. A report by code is first turned into its text and then takes the same path as a
 * report by text. The state behind questions is shared by the whole process, whichever object
 * asks: one lock keeps questions one at a time, another guards the responder that supplies the
 * words.
 */
#include "zu2424rt/MrError.h"

#include <cctype>

#include "rtx/ThreadSafety.h"

#include "zu2424rt/EngineConsole.h"

const MrErrorMapEntry errMapArray[kMrErrorMapSize] = {
    {0, nullptr},
    {1, "System Shut Down    "},
    {2, "Unknown Error       "},
    {3, "No PCI Bios         "},
    {4, "No PRX Card         "},
    {5, "New Handler Failure "},
    {6, "Catch/throw mismatch"},
    {7, "Ext Wordclock Range "},
    {8, "Lost Vfrsyn Lock    "},
    {9, "Record Not Locked   "},
    {10, "Rehearse Not Locked "},
    {11, "Lost Reference Frame"},
    {12, "Lost Video Lock     "},
    {13, "Lost Lynx Frame Lock"},
    {14, "Lynx Bus Error      "},
    {15, "Lynx Defer Overflow "},
    {16, "Serial Tran Checksum"},
    {17, "Serial Tran NAK     "},
    {18, "Capstan Error       "},
    {19, "Lynx Defer Error    "},
    {20, "Error C00           "},
    {21, "Loss of Film        "},
    {22, "Lynx Defer Overflow "},
    {23, "No Code             "},
    {24, "No Video (Ser Tran) "},
    {25, "No Video            "},
    {26, "Video Ref Required  "},
    {27, "Serial Tran Timeout "},
    {28, "Tape Out            "},
    {29, "Tran Clear          "},
    {30, "Serial Tran Checksum"},
    {31, "No Sync-2 Card      "},
    {32, "Sync-2 Phys         "},
    {33, "Sync-2 RAM          "},
    {34, "No M2 Card          "},
    {35, "No M4 Card          "},
    {36, "Dig In Emphasis On  "},
    {37, "Not Available       "},
    {38, "Loop Points Inverted"},
    {39, "Loop Too Short      "},
    {40, "MMR Bus Failure: Clk"},
    {41, "MMR Bus WARNING: Clk"},
    {42, "DSP Underrun        "},
    {43, "No Error            "},
};

namespace {

// The longest word of an answer that counts; a longer one is skipped.
constexpr size_t kMaxAnswerWord = 99;

struct QuestionState {
    // YesNo takes this before responderMutex. SetYesNoResponder takes only the second, so it need
    // not wait for a question to end.
    CCriticalSection question;  // held for a whole question
    CheckedMutex responderMutex;
    MrError::Responder responder GUARDED_BY(responderMutex);
};

QuestionState &Questions()
{
    // Never destroyed: a question may be asked while statics end.
    static QuestionState *s = new QuestionState;
    return *s;
}

}  // namespace

MrError::MrError() = default;

MrError::~MrError() = default;

void MrError::Raise(MrErrorType kind, const char *text)
{
    // The lookup by code gives null for an unknown code, so such a report still prints: code 99 as
    // a warning writes an empty line.
    const char *t = text != nullptr ? text : "";
    if (kind == kMrErrSystem || kind == kMrErrInternal || kind == kMrErrFailed)
        EngineConsole::Printf("ERROR: %s\n", t);
    else
        EngineConsole::Printf("%s\n", t);
}

void MrError::Raise(MrErrorType kind, MrErrorCode code) { Raise(kind, MapErrorCodeToString(code)); }

const char *MrError::MapErrorCodeToString(MrErrorCode code)
{
    // Starts at 1 because entry 0 has no text; codes 0 and 44 both fall through to null.
    for (int i = 1; i < kMrErrorMapSize; ++i)
        if (errMapArray[i].code == code)
            return errMapArray[i].text;
    return nullptr;
}

bool MrError::YesNo(const char *question)
{
    QuestionState &s = Questions();
    s.question.Enter();
    EngineConsole::Printf("%s,  <Y>es or <N>o\n", question != nullptr ? question : "");
    Responder responder;
    {
        // The responder is copied under its lock and called without it, so a slow answer does not
        // hold up SetYesNoResponder. A replacement made meanwhile counts from the next question.
        CheckedLock<> g(s.responderMutex);
        responder = s.responder;
    }
    bool answer = false;
    std::string word;
    // Without a responder the loop never runs and the answer stays no. Given the words "maybe",
    // then "Yes", the first is passed over and the second, lowered to y, ends the loop with true.
    while (responder && responder(word)) {
        if (word.empty() || word.size() > kMaxAnswerWord)
            continue;
        // The cast matters where char is signed: tolower is undefined for negative values other
        // than EOF.
        const int c = std::tolower(static_cast<unsigned char>(word[0]));
        if (c == 'y' || c == 'n') {
            answer = c == 'y';
            break;
        }
    }
    s.question.Leave();
    return answer;
}

void MrError::SetYesNoResponse(unsigned char answer)
{
    bool pending = true;
    if (!mQuestionPending.compare_exchange_strong(pending, false))
        return;
    mAnswer.store(answer);
    mEvent.set();
}

MrError::Responder MrError::SetYesNoResponder(Responder responder)
{
    QuestionState &s = Questions();
    CheckedLock<> g(s.responderMutex);
    Responder old = std::move(s.responder);
    s.responder = std::move(responder);
    return old;
}
