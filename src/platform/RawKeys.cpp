#include "platform/RawKeys.h"

namespace platform {

namespace {

struct Pair {
    int scancode;
    int raw;
};

// SDL scancode numbers are the USB HID keyboard usages and never change.
constexpr Pair kScancodes[] = {
    {41, 1},                                                             // Escape
    {58, 2},    {59, 3},    {60, 4},    {61, 5},   {62, 6},   {63, 7},   // F1..F6
    {64, 8},    {65, 9},    {66, 10},   {67, 11},  {68, 12},  {69, 13},  // F7..F12
    {70, 14},   {71, 15},   {72, 16},                                    // Print Screen, Scroll Lock, Pause
    {53, 17},                                                            // `
    {30, 18},   {31, 19},   {32, 20},   {33, 21},  {34, 22},             // 1..5
    {35, 23},   {36, 24},   {37, 25},   {38, 26},  {39, 27},             // 6..0
    {45, 28},   {46, 29},   {42, 30},                                    // - = Backspace
    {73, 31},   {74, 32},   {75, 33},                                    // Insert Home PageUp
    {83, 34},   {84, 35},   {85, 36},   {86, 37},                        // NumLock, keypad / * -
    {43, 38},                                                            // Tab
    {20, 39},   {26, 40},   {8, 41},    {21, 42},  {23, 43},             // Q W E R T
    {28, 44},   {24, 45},   {12, 46},   {18, 47},  {19, 48},             // Y U I O P
    {47, 49},   {48, 50},   {49, 51},                                    // [ ] backslash
    {76, 52},   {77, 53},   {78, 54},                                    // Delete End PageDown
    {95, 55},   {96, 56},   {97, 57},   {87, 58},                        // keypad 7 8 9 +
    {57, 59},                                                            // Caps Lock
    {4, 60},    {22, 61},   {7, 62},    {9, 63},   {10, 64},             // A S D F G
    {11, 65},   {13, 66},   {14, 67},   {15, 68},                        // H J K L
    {51, 69},   {52, 70},   {40, 71},                                    // ; ' Enter
    {92, 72},   {93, 73},   {94, 74},                                    // keypad 4 5 6
    {225, 75},                                                           // left Shift
    {29, 76},   {27, 77},   {6, 78},    {25, 79},  {5, 80},              // Z X C V B
    {17, 81},   {16, 82},                                                // N M
    {54, 83},   {55, 84},   {56, 85},                                    // , . /
    {229, 86},                                                           // right Shift
    {82, 87},                                                            // Up
    {89, 88},   {90, 89},   {91, 90},   {88, 91},                        // keypad 1 2 3 Enter
    {224, 92},  {226, 93},  {44, 94},   {230, 95}, {228, 96},            // Ctrl Alt Space AltGr Ctrl
    {80, 97},   {81, 98},   {79, 99},                                    // Left Down Right
    {98, 100},  {99, 101},                                               // keypad 0 .
    {227, 102}, {231, 103}, {101, 104},                                  // left/right logo keys, Menu
    {100, 105},                                                          // the key left of Z
    {50, 51},                                                            // the ISO key left of Enter, as backslash
};

}  // namespace

int RawKeyFromScancode(int scancode)
{
    for (const Pair &p : kScancodes)
        if (p.scancode == scancode)
            return p.raw;
    return 0;
}

}  // namespace platform
