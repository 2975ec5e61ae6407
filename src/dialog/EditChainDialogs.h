// The copy, cut, erase and insert chains. Each works on the time range of
// some tracks that the IN and OUT marks give (insert: silence of a typed
// length at IN).
//
// | chain  | key (code)         | track page prompt                        | range check type      |
// |--------|--------------------|------------------------------------------|-----------------------|
// | copy   | COPY (79)          | "COPY:     TRACKS" / "&ALL    &TRACK ARM"| MID                   |
// | cut    | CUT (78)           | "CUT:      TRACKS"                       | MID                   |
// | erase  | ERASE (75)         | "ERASE:    TRACKS"                       | the standing type     |
// | insert | INSERT SPACE (390) | "INSERT:   TRACKS"                       | MID, IN mark only     |
//
// Pages, each pushed by the previous one's Accept at its level + 1:
// - a new edit: the track page (first-step flag set) runs the edit; insert
//   asks the length on InsertTimeDialog ("INSERT SILENCE:") first;
// - a modify of the last edit: the crossfade page ("CUT:       XFADE"),
//   the IN page ("CUT:          IN"), the OUT page ("CUT:         OUT";
//   not for insert) and the track page with the first-step flag clear.
//   Move, paste, slide, gain, loop and pitch (dialog/MoveChainDialogs.h,
//   dialog/PasteChainDialogs.h, dialog/SlideChainDialogs.h,
//   dialog/GainChainDialogs.h, dialog/LoopChainDialogs.h,
//   dialog/PitchChainDialogs.h) share these modify pages with their own
//   track pages; paste has no IN or OUT page, its crossfade page leads to
//   its track page.
//
// Every page names the chain's key as its cancel key, so the key pressed
// again closes the chain. The track page refuses to start below
// MORVA_lowMemLimit KB of free memory ("OUT OF MEMORY" / "CAN'T DO COPY")
// and with missing or too short marks (the range check's messages); both
// close the chain when dismissed. Accepting with no track picked does
// nothing. The edit runs under "    WORKING     "; a failure shows "NO
// DISK SPACE" / "CAN'T COPY" (CUT, ERASE, INSERT) and closes the chain.
// A modify crossfade page puts the standing edit crossfade back when it
// closes (XfadeDialog::ResetEditXFadeTime), and the controller's edit
// parameters too when a refusal closed the chain before its edit ran.
#pragma once

#include "dialog/EditPointDialogs.h"
#include "dialog/EditRecord.h"
#include "dialog/SMPTEDialog.h"
#include "dialog/TrackSelectDialog.h"
#include "dialog/XfadeDialog.h"

// What one chain is: its key, texts and controller operation.
struct EditChain {
    const char *name;  // the pages' class names start with it ("Copy")
    unsigned key;
    const char *tracksPrompt;
    const char *xfadePrompt;
    const char *inPrompt;
    const char *outPrompt;  // null: the chain has no OUT page
    const char *recallText;
    const char *lowMemory;    // line 1 of "OUT OF MEMORY"
    const char *failure;      // line 1 of "NO DISK SPACE" (null: the chain runs no edit)
    EditOperation operation;  // null: the chain runs no controller edit
    bool standingXfadeType;   // the range check uses the standing crossfade type, else MID
    bool inOnly;              // the edit needs only the IN mark
    // The chain's source or destination track page (first step, level);
    // null: ChainTracksDialog, which runs the edit.
    Dialog *(*tracksPage)(int firstStep, int level) = nullptr;
};

namespace editchain {
extern const EditChain kCopy;
extern const EditChain kCut;
extern const EditChain kErase;
extern const EditChain kInsert;
extern const EditChain kMove;
extern const EditChain kPaste;
extern const EditChain kSlide;
extern const EditChain kGain;
extern const EditChain kLoop;
extern const EditChain kPitch;

// Whether free memory is below MORVA_lowMemLimit KB, where every chain
// refuses to start.
bool LowMemory();
// Pushes a chain's next page on the dialog manager's stack (without a
// manager the page is destroyed).
void Push(Dialog *page);
}  // namespace editchain

// The source-track page of a chain, which runs the edit (insert: pushes the
// length page).
class ChainTracksDialog : public SourceTracksDialog {
public:
    ChainTracksDialog(const EditChain &chain, int firstStep, int level);
    void Initialize() override;
    const char *FormatString() override { return chain.tracksPrompt; }
    int Accept() override;
    const EditChain &Chain() const { return chain; }

private:
    const EditChain &chain;
};

// The crossfade page that starts a modify of the chain's edit.
class ChainXfadeDialog : public XfadeDialog {
public:
    ChainXfadeDialog(const EditChain &chain, int level);
    ~ChainXfadeDialog() override;
    void Initialize() override;
    int Accept() override;

private:
    const EditChain &chain;
};

// The IN page of a modify.
class ChainFromStartDialog : public FromStartDialog {
public:
    ChainFromStartDialog(const EditChain &chain, int level);
    int Accept() override;

private:
    const EditChain &chain;
};

// The OUT page of a modify: the range check first, then the track page.
class ChainFromEndDialog : public FromEndDialog {
public:
    ChainFromEndDialog(const EditChain &chain, int level);
    int Accept() override;

private:
    const EditChain &chain;
};

// The length of the silence an insert puts at IN; its times count from
// zero. ENTER checks the range IN to IN + length and runs the insert.
class InsertTimeDialog : public SMPTEDialog {
public:
    explicit InsertTimeDialog(int level);
    void Initialize() override;
    SampleNumber InitialTime() override;
    int Accept() override;
};

// The pages by their names, as the root keys, the menu and the modify
// dispatcher make them.
#define MORVA_EDIT_CHAIN_PAGES(Chain, chain)                                                                           \
    class Chain##FromTracksDialog : public ChainTracksDialog {                                                         \
    public:                                                                                                            \
        Chain##FromTracksDialog(int firstStep, int level) : ChainTracksDialog(editchain::chain, firstStep, level) {}   \
    };                                                                                                                 \
    class Chain##XfadeDialog : public ChainXfadeDialog {                                                               \
    public:                                                                                                            \
        explicit Chain##XfadeDialog(int level) : ChainXfadeDialog(editchain::chain, level) {}                          \
    };                                                                                                                 \
    class Chain##FromStartDialog : public ChainFromStartDialog {                                                       \
    public:                                                                                                            \
        explicit Chain##FromStartDialog(int level) : ChainFromStartDialog(editchain::chain, level) {}                  \
    };
MORVA_EDIT_CHAIN_PAGES(Copy, kCopy)
MORVA_EDIT_CHAIN_PAGES(Cut, kCut)
MORVA_EDIT_CHAIN_PAGES(Erase, kErase)
MORVA_EDIT_CHAIN_PAGES(Insert, kInsert)
#undef MORVA_EDIT_CHAIN_PAGES

#define MORVA_EDIT_CHAIN_OUT_PAGE(Chain, chain)                                                                        \
    class Chain##FromEndDialog : public ChainFromEndDialog {                                                           \
    public:                                                                                                            \
        explicit Chain##FromEndDialog(int level) : ChainFromEndDialog(editchain::chain, level) {}                      \
    };
MORVA_EDIT_CHAIN_OUT_PAGE(Copy, kCopy)
MORVA_EDIT_CHAIN_OUT_PAGE(Cut, kCut)
MORVA_EDIT_CHAIN_OUT_PAGE(Erase, kErase)
#undef MORVA_EDIT_CHAIN_OUT_PAGE
