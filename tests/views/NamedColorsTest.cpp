// The palette against the table of named colours, every name once.
#include <gtest/gtest.h>

#include "platform/view/ViewTypes.h"
#include "views/NamedColors.h"

namespace views {
namespace {

struct Named {
    const char *name;
    rgb_color colour;
    int red, green, blue;
};

TEST(NamedColors, EveryNameHasItsValueAndIsOpaque)
{
    const Named table[] = {
        {"NBlack", NBlack, 0, 0, 0},
        {"DarkGrey", DarkGrey, 72, 72, 72},
        {"MedGrey", MedGrey, 128, 128, 128},
        {"UnavailGrey", UnavailGrey, 140, 140, 140},
        {"NWhite", NWhite, 255, 255, 255},
        {"NRed", NRed, 255, 0, 0},
        {"NYellow", NYellow, 255, 255, 0},
        {"NGreen", NGreen, 0, 255, 0},
        {"NCyan", NCyan, 0, 255, 255},
        {"NBlue", NBlue, 0, 0, 255},
        {"KqPurple", KqPurple, 197, 140, 255},
        {"shiftPurple", shiftPurple, 170, 0, 234},
        {"transColor", transColor, 119, 116, 119},
        {"LocGrey", LocGrey, 180, 180, 180},
        {"LocMultiGrey", LocMultiGrey, 200, 200, 200},
        {"LocYellow", LocYellow, 255, 255, 0},
        {"LocPurple", LocPurple, 182, 124, 200},
        {"LocRed", LocRed, 255, 30, 30},
        {"BlackTrack", BlackTrack, 0, 0, 0},
        {"BlackTrackAlt", BlackTrackAlt, 30, 30, 30},
        {"BlackMark", BlackMark, 85, 85, 85},
        {"BlackMarkAlt", BlackMarkAlt, 95, 95, 95},
        {"BlackMultiMark", BlackMultiMark, 120, 120, 120},
        {"BlackMultiMarkAlt", BlackMultiMarkAlt, 130, 130, 130},
        {"BlackOverlappedMark", BlackOverlappedMark, 75, 75, 75},
        {"BlackOverlappedMarkAlt", BlackOverlappedMarkAlt, 85, 85, 85},
        {"GreyOffTrack", GreyOffTrack, 125, 125, 125},
        {"GreyOffTrackAlt", GreyOffTrackAlt, 135, 135, 135},
        {"GreyOffMark", GreyOffMark, 125, 125, 125},
        {"GreyOffMarkAlt", GreyOffMarkAlt, 135, 135, 135},
        {"GreyOffMultiMark", GreyOffMultiMark, 125, 125, 125},
        {"GreyOffMultiMarkAlt", GreyOffMultiMarkAlt, 135, 135, 135},
        {"GreyOffOverlappedMark", GreyOffOverlappedMark, 125, 125, 125},
        {"GreyOffOverlappedMarkAlt", GreyOffOverlappedMarkAlt, 135, 135, 135},
        {"RedTrack", RedTrack, 240, 80, 85},
        {"RedTrackAlt", RedTrackAlt, 255, 85, 85},
        {"RedMark", RedMark, 236, 38, 43},
        {"RedMarkAlt", RedMarkAlt, 255, 47, 47},
        {"RedMultiMark", RedMultiMark, 236, 38, 43},
        {"RedMultiMarkAlt", RedMultiMarkAlt, 255, 47, 47},
        {"RedOverlappedMark", RedOverlappedMark, 236, 38, 43},
        {"RedOverlappedMarkAlt", RedOverlappedMarkAlt, 255, 47, 47},
        {"GreenTrack", GreenTrack, 132, 189, 140},
        {"GreenTrackAlt", GreenTrackAlt, 145, 195, 152},
        {"GreenMark", GreenMark, 76, 164, 83},
        {"GreenMarkAlt", GreenMarkAlt, 83, 175, 90},
        {"GreenMultiMark", GreenMultiMark, 88, 178, 94},
        {"GreenMultiMarkAlt", GreenMultiMarkAlt, 102, 184, 108},
        {"GreenOverlappedMark", GreenOverlappedMark, 67, 145, 73},
        {"GreenOverlappedMarkAlt", GreenOverlappedMarkAlt, 74, 158, 80},
        {"CyanTrack", CyanTrack, 132, 189, 189},
        {"CyanTrackAlt", CyanTrackAlt, 147, 198, 197},
        {"CyanMark", CyanMark, 33, 156, 156},
        {"CyanMarkAlt", CyanMarkAlt, 37, 175, 175},
        {"CyanMultiMark", CyanMultiMark, 43, 205, 201},
        {"CyanMultiMarkAlt", CyanMultiMarkAlt, 50, 216, 212},
        {"CyanOverlappedMark", CyanOverlappedMark, 29, 137, 134},
        {"CyanOverlappedMarkAlt", CyanOverlappedMarkAlt, 32, 157, 154},
        {"BlueTrack", BlueTrack, 51, 102, 255},
        {"BlueTrackAlt", BlueTrackAlt, 81, 122, 255},
        {"BlueMark", BlueMark, 0, 60, 254},
        {"BlueMarkAlt", BlueMarkAlt, 51, 100, 255},
        {"BlueMultiMark", BlueMultiMark, 0, 60, 254},
        {"BlueMultiMarkAlt", BlueMultiMarkAlt, 51, 100, 255},
        {"BlueOverlappedMark", BlueOverlappedMark, 0, 60, 254},
        {"BlueOverlappedMarkAlt", BlueOverlappedMarkAlt, 51, 100, 255},
        {"PurpleTrack", PurpleTrack, 197, 152, 211},
        {"PurpleTrackAlt", PurpleTrackAlt, 211, 163, 225},
        {"PurpleMark", PurpleMark, 176, 117, 195},
        {"PurpleMarkAlt", PurpleMarkAlt, 188, 138, 204},
        {"PurpleMultiMark", PurpleMultiMark, 176, 117, 195},
        {"PurpleMultiMarkAlt", PurpleMultiMarkAlt, 188, 138, 204},
        {"PurpleOverlappedMark", PurpleOverlappedMark, 176, 117, 195},
        {"PurpleOverlappedMarkAlt", PurpleOverlappedMarkAlt, 188, 138, 204},
        {"OrangeTrack", OrangeTrack, 255, 180, 105},
        {"OrangeTrackAlt", OrangeTrackAlt, 255, 193, 131},
        {"OrangeMark", OrangeMark, 255, 147, 39},
        {"OrangeMarkAlt", OrangeMarkAlt, 255, 166, 77},
        {"OrangeMultiMark", OrangeMultiMark, 255, 147, 39},
        {"OrangeMultiMarkAlt", OrangeMultiMarkAlt, 255, 166, 77},
        {"OrangeOverlappedMark", OrangeOverlappedMark, 255, 147, 39},
        {"OrangeOverlappedMarkAlt", OrangeOverlappedMarkAlt, 255, 166, 77},
        {"GreyTrack", GreyTrack, 170, 170, 170},
        {"GreyTrackAlt", GreyTrackAlt, 185, 185, 185},
        {"GreyMark", GreyMark, 140, 140, 140},
        {"GreyMarkAlt", GreyMarkAlt, 155, 155, 155},
        {"GreyMultiMark", GreyMultiMark, 140, 140, 140},
        {"GreyMultiMarkAlt", GreyMultiMarkAlt, 155, 155, 155},
        {"GreyOverlappedMark", GreyOverlappedMark, 140, 140, 140},
        {"GreyOverlappedMarkAlt", GreyOverlappedMarkAlt, 155, 155, 155},
    };
    for (const Named &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.colour.red, row.red);
        EXPECT_EQ(row.colour.green, row.green);
        EXPECT_EQ(row.colour.blue, row.blue);
        EXPECT_EQ(row.colour.alpha, 255);
    }
    // Names that share a value stay names of their own.
    EXPECT_EQ(platform::view::WordOf(LocYellow), platform::view::WordOf(NYellow));
    EXPECT_NE(platform::view::WordOf(BlackMarkAlt), platform::view::WordOf(BlackOverlappedMarkAlt));
    EXPECT_EQ(BlackMarkAlt.red, 95);
    EXPECT_EQ(BlackOverlappedMarkAlt.red, 85);
    EXPECT_EQ(platform::view::WordOf(BlackMark), platform::view::WordOf(BlackOverlappedMarkAlt));
}

TEST(NamedColors, TheStartUpColoursComeFromTheirSources)
{
    InitNamedColors();
    EXPECT_EQ(platform::view::WordOf(LCDGreen), platform::view::WordOf(NGreen));
    EXPECT_EQ(platform::view::WordOf(CalibPurple), platform::view::WordOf(KqPurple));
    EXPECT_EQ(CalibPurple.red, 197);
    EXPECT_EQ(LCDGreen.green, 255);
}

}  // namespace
}  // namespace views
