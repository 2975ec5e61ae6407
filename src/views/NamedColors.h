// The screen's palette: every colour the main screen's views name, as
// constants read by every panel. A colour is red, green, blue and alpha;
// every palette colour is opaque (alpha 255). Several names share a value
// (`LocYellow` is `NYellow`, and most families repeat their `Mark` colour
// in `MultiMark` and `OverlappedMark`); each stays a name of its own.
//
// `LCDGreen` and `CalibPurple` are the two that are not constants: each is
// set once by InitNamedColors, at start-up before any view is built, from
// `NGreen` and `KqPurple`, and only read after that. Views never write a
// palette colour.
#pragma once

#include "platform/Bitmap.h"

namespace views {

using platform::rgb_color;

// ---- plain colours ----
constexpr rgb_color NBlack{0, 0, 0, 255};
constexpr rgb_color DarkGrey{72, 72, 72, 255};
constexpr rgb_color MedGrey{128, 128, 128, 255};
constexpr rgb_color UnavailGrey{140, 140, 140, 255};
constexpr rgb_color NWhite{255, 255, 255, 255};
constexpr rgb_color NRed{255, 0, 0, 255};
constexpr rgb_color NYellow{255, 255, 0, 255};
constexpr rgb_color NGreen{0, 255, 0, 255};
constexpr rgb_color NCyan{0, 255, 255, 255};
constexpr rgb_color NBlue{0, 0, 255, 255};
constexpr rgb_color KqPurple{197, 140, 255, 255};
constexpr rgb_color shiftPurple{170, 0, 234, 255};
constexpr rgb_color transColor{119, 116, 119, 255};
constexpr rgb_color LocGrey{180, 180, 180, 255};
constexpr rgb_color LocMultiGrey{200, 200, 200, 255};
constexpr rgb_color LocYellow{255, 255, 0, 255};
constexpr rgb_color LocPurple{182, 124, 200, 255};
constexpr rgb_color LocRed{255, 30, 30, 255};
// ---- the colours set once at start-up ----
extern const rgb_color &LCDGreen;     // NGreen
extern const rgb_color &CalibPurple;  // KqPurple
// Sets the two from their sources; the shell calls it at start-up, before
// any view is built (and again does nothing new).
void InitNamedColors();

// ---- track colour families ----
// Per family: `Track` an unmarked pixel column, `Mark` one inside the edit
// range, `MultiMark` one inside a multi-mark range, `OverlappedMark` one
// inside both; the plain name for odd tracks (first, third, ...), `Alt` for
// even ones.
// Black
constexpr rgb_color BlackTrack{0, 0, 0, 255};
constexpr rgb_color BlackTrackAlt{30, 30, 30, 255};
constexpr rgb_color BlackMark{85, 85, 85, 255};
constexpr rgb_color BlackMarkAlt{95, 95, 95, 255};
constexpr rgb_color BlackMultiMark{120, 120, 120, 255};
constexpr rgb_color BlackMultiMarkAlt{130, 130, 130, 255};
constexpr rgb_color BlackOverlappedMark{75, 75, 75, 255};
constexpr rgb_color BlackOverlappedMarkAlt{85, 85, 85, 255};
// GreyOff
constexpr rgb_color GreyOffTrack{125, 125, 125, 255};
constexpr rgb_color GreyOffTrackAlt{135, 135, 135, 255};
constexpr rgb_color GreyOffMark{125, 125, 125, 255};
constexpr rgb_color GreyOffMarkAlt{135, 135, 135, 255};
constexpr rgb_color GreyOffMultiMark{125, 125, 125, 255};
constexpr rgb_color GreyOffMultiMarkAlt{135, 135, 135, 255};
constexpr rgb_color GreyOffOverlappedMark{125, 125, 125, 255};
constexpr rgb_color GreyOffOverlappedMarkAlt{135, 135, 135, 255};
// Red
constexpr rgb_color RedTrack{240, 80, 85, 255};
constexpr rgb_color RedTrackAlt{255, 85, 85, 255};
constexpr rgb_color RedMark{236, 38, 43, 255};
constexpr rgb_color RedMarkAlt{255, 47, 47, 255};
constexpr rgb_color RedMultiMark{236, 38, 43, 255};
constexpr rgb_color RedMultiMarkAlt{255, 47, 47, 255};
constexpr rgb_color RedOverlappedMark{236, 38, 43, 255};
constexpr rgb_color RedOverlappedMarkAlt{255, 47, 47, 255};
// Green
constexpr rgb_color GreenTrack{132, 189, 140, 255};
constexpr rgb_color GreenTrackAlt{145, 195, 152, 255};
constexpr rgb_color GreenMark{76, 164, 83, 255};
constexpr rgb_color GreenMarkAlt{83, 175, 90, 255};
constexpr rgb_color GreenMultiMark{88, 178, 94, 255};
constexpr rgb_color GreenMultiMarkAlt{102, 184, 108, 255};
constexpr rgb_color GreenOverlappedMark{67, 145, 73, 255};
constexpr rgb_color GreenOverlappedMarkAlt{74, 158, 80, 255};
// Cyan
constexpr rgb_color CyanTrack{132, 189, 189, 255};
constexpr rgb_color CyanTrackAlt{147, 198, 197, 255};
constexpr rgb_color CyanMark{33, 156, 156, 255};
constexpr rgb_color CyanMarkAlt{37, 175, 175, 255};
constexpr rgb_color CyanMultiMark{43, 205, 201, 255};
constexpr rgb_color CyanMultiMarkAlt{50, 216, 212, 255};
constexpr rgb_color CyanOverlappedMark{29, 137, 134, 255};
constexpr rgb_color CyanOverlappedMarkAlt{32, 157, 154, 255};
// Blue
constexpr rgb_color BlueTrack{51, 102, 255, 255};
constexpr rgb_color BlueTrackAlt{81, 122, 255, 255};
constexpr rgb_color BlueMark{0, 60, 254, 255};
constexpr rgb_color BlueMarkAlt{51, 100, 255, 255};
constexpr rgb_color BlueMultiMark{0, 60, 254, 255};
constexpr rgb_color BlueMultiMarkAlt{51, 100, 255, 255};
constexpr rgb_color BlueOverlappedMark{0, 60, 254, 255};
constexpr rgb_color BlueOverlappedMarkAlt{51, 100, 255, 255};
// Purple
constexpr rgb_color PurpleTrack{197, 152, 211, 255};
constexpr rgb_color PurpleTrackAlt{211, 163, 225, 255};
constexpr rgb_color PurpleMark{176, 117, 195, 255};
constexpr rgb_color PurpleMarkAlt{188, 138, 204, 255};
constexpr rgb_color PurpleMultiMark{176, 117, 195, 255};
constexpr rgb_color PurpleMultiMarkAlt{188, 138, 204, 255};
constexpr rgb_color PurpleOverlappedMark{176, 117, 195, 255};
constexpr rgb_color PurpleOverlappedMarkAlt{188, 138, 204, 255};
// Orange
constexpr rgb_color OrangeTrack{255, 180, 105, 255};
constexpr rgb_color OrangeTrackAlt{255, 193, 131, 255};
constexpr rgb_color OrangeMark{255, 147, 39, 255};
constexpr rgb_color OrangeMarkAlt{255, 166, 77, 255};
constexpr rgb_color OrangeMultiMark{255, 147, 39, 255};
constexpr rgb_color OrangeMultiMarkAlt{255, 166, 77, 255};
constexpr rgb_color OrangeOverlappedMark{255, 147, 39, 255};
constexpr rgb_color OrangeOverlappedMarkAlt{255, 166, 77, 255};
// Grey
constexpr rgb_color GreyTrack{170, 170, 170, 255};
constexpr rgb_color GreyTrackAlt{185, 185, 185, 255};
constexpr rgb_color GreyMark{140, 140, 140, 255};
constexpr rgb_color GreyMarkAlt{155, 155, 155, 255};
constexpr rgb_color GreyMultiMark{140, 140, 140, 255};
constexpr rgb_color GreyMultiMarkAlt{155, 155, 155, 255};
constexpr rgb_color GreyOverlappedMark{140, 140, 140, 255};
constexpr rgb_color GreyOverlappedMarkAlt{155, 155, 155, 255};
}  // namespace views
