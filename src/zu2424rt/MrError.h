// The engine's error reporter. Every part of the engine reports failures,
// warnings and notices here and then returns its own failure result; the
// reporter writes each report as one line on the engine's console
// (EngineConsole). It also keeps the table of numbered error texts and asks
// yes/no questions.
//
// Questions are answered by an installed responder (a test script, or what
// the shell installs); without one the answer is no at once. The process's
// standard input is never read: it belongs to the terminal keyboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "zu2424rt/Global.h"
#include "zu2424rt/OsSync.h"

// A report's kind: 0 to 2 are errors, every other kind is printed alone.
enum MrErrorType : int32_t {
    kMrErrSystem = 0,    // system memory could not be had
    kMrErrInternal = 1,  // internal limits and allocation failures
    kMrErrFailed = 2,    // a failed operation
    kMrErrWarning = 3,
    kMrErrNotice = 9,
};

// A numbered error text: codes 1 to 43 of the table.
using MrErrorCode = int32_t;

struct MrErrorMapEntry {
    MrErrorCode code;
    const char *text;  // exactly 20 characters; null for entry 0
};

inline constexpr int kMrErrorMapSize = 44;
inline constexpr int kMrErrorTextLength = 20;
extern const MrErrorMapEntry errMapArray[kMrErrorMapSize];

class MrError : public Global<MrError> {
public:
    // Gives the next word of the answer to a question in `word`; false at
    // the end of the input.
    using Responder = std::function<bool(std::string &word)>;

    MrError();
    ~MrError() override;

    // "ERROR: %s\n" for kinds 0 to 2, "%s\n" for every other kind.
    void Raise(MrErrorType kind, const char *text);
    void Raise(MrErrorType kind, MrErrorCode code);
    // The text of `code`, or null when the table has none.
    static const char *MapErrorCodeToString(MrErrorCode code);

    // Prints "%s,  <Y>es or <N>o\n" and reads words from the responder until
    // one begins with y or n in either case; true for y. No at the end of
    // the input, and at once without a responder. Questions from several
    // threads are asked one after another.
    bool YesNo(const char *question);
    // Answers a question marked pending; nothing otherwise.
    void SetYesNoResponse(unsigned char answer);

    // Installs the responder for every question (an empty one removes it)
    // and returns the one it replaced.
    static Responder SetYesNoResponder(Responder responder);

private:
    std::atomic<unsigned char> mAnswer{0};
    std::atomic<bool> mQuestionPending{false};
    CEvent mEvent;
};
