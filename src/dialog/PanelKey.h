// Front-panel key codes the dialog layer acts on. Every key source (panel,
// remote unit, computer keyboard, foot switches, macros) delivers these
// codes; their names are those of the key table in panel/Buttons.
#pragma once

namespace panelkey {

enum : unsigned {
    kTrack1 = 1,
    kTrack48 = 48,
    kPlay = 49,
    kRevPlay = 50,
    kRecord = 51,
    kStop = 52,
    kRewind = 53,
    kFastFwd = 54,
    kPlayFP = 55,
    kRevPlayFP = 56,
    kRecordFP = 57,
    kStopFP = 58,
    kRewindFP = 59,
    kFastFwdFP = 60,
    kMenuEscFP = 61,
    kAutoPunch = 69,  // the second-function keys run from here ...
    kCycle = 70,
    kUndo = 73,  // ... to here
    kSafe = 82,
    kRecClear = 83,
    kDigIn = 92,
    kMenuPrev = 97,
    kSyncKey = 98,  // SYNC
    kLeft = 100,
    kRight = 101,
    kCancel = 102,
    kShift = 103,
    kFoot1 = 104,
    kFoot3 = 106,
    kUp = 62,
    kDown = 63,
    kBackspace = 107,
    kSpace = 108,
    kDigit0 = 109,
    kDigit9 = 118,
    kLetterA = 119,
    kLetterC = 121,
    kLetterP = 134,
    kLetterR = 136,
    kLetterS = 137,
    kLetterZ = 144,
    kAmpersand = 146,
    kMinus = 147,
    kPlus = 148,
    kShuttle = 150,
    kJog = 151,
    kArmAll = 170,
    kLinkAccept = 174,
    kSpecialFirst = 175,  // the special (debug) keys run from here ...
    kSpecialLast = 187,   // ... to here
    kHorzZoomIn = 420,
    kHorzZoomOut = 421,
    kVertZoomIn = 422,
    kVertZoomOut = 423,
    kScrollUp = 424,
    kScrollDown = 425,
    kFind = 523,
    kEnter2 = 547,
    kShift2 = 548,
    kEnter = 99,
    kCodes = 602,  // codes 0 .. 601
};

// The main transport key a front-panel transport key stands for
// ("PLAY (FP)" for "PLAY", ...); every other key as it is.
constexpr unsigned FoldFrontPanel(unsigned key)
{
    return key >= kPlayFP && key <= kFastFwdFP ? key - (kPlayFP - kPlay) : key;
}

}  // namespace panelkey
