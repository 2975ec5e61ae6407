// The skins of the main screen: the four built-in pictures by number, and
// the number that stands for a picture of the user's own (at the path in
// MORVA_grafixSkinPath). The skin page offers them and the main page loads
// them by these names.
#pragma once

constexpr int kGrafixSkinCount = 4;
constexpr int kGrafixCustomSkin = 99;

// "Elegant", "Frontier", "Midnight", "Azure": skins 0 to 3.
extern const char *const GRAFIX_skinTypes[kGrafixSkinCount];
