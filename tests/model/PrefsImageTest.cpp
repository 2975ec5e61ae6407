// The preference record's 2864-byte binary image, checked by a decoder of
// its own that knows only the published offset table: every field at its
// offset, with its width, its reset value and its byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PrefsTable.h"
#include "control/Controller.h"
#include "model/Prefs.h"
#include "model/PrefsKeys.h"
#include "support/LogCapture.h"

namespace {

using namespace prefs_table;

// Checks the image of a fresh record against offsets and values written out here, so a field that
// moves or a default that changes shows up even if the writer and the reader still agree with each
// other.
TEST(PrefsImage, ResetImageHoldsEveryResetValueAtItsOffset)
{
    Prefs p;
    Image img(p);
    for (const Row &r : kScalars)
        EXPECT_EQ(img.At(r.offset, r.width), r.reset) << r.key << " at " << r.offset;

    // Arrays of eight 32-bit entries, so entry i lies 4 * i bytes after the first. Only group 0
    // starts with a mask, 63, which is its lowest six bits.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(img.I32At(528 + 4 * i), 1) << "EnableDiskID" << i;
        EXPECT_EQ(img.I32At(568 + 4 * i), i == 0 ? 63 : 0) << "CustomGroupMask" << i;
        EXPECT_EQ(img.U32At(600 + 4 * i), 0) << "LastVolumeID" << i;
        EXPECT_EQ(img.I32At(1116 + 4 * i), 0) << "MMCLocateAssign" << i;
    }
    // The three entries start at -1, -2 and -3, each one different.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(img.I32At(1104 + 4 * i), -1 - i) << "FootSwitchAssign" << i;
    // The inputs repeat after 24, so entries 24 to 47 name 0 to 23 again. The outputs do not: the
    // upper half is -1, unassigned.
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(img.I32At(1224 + 4 * i), i % 24) << "AdatIn" << i;
        EXPECT_EQ(img.I32At(1416 + 4 * i), i < 24 ? i : -1) << "AdatOut" << i;
    }
    // Masks: track 1 only; invalid (all ones) for the other two.
    EXPECT_EQ(img.U32At(648), 1);
    EXPECT_EQ(img.U32At(652), 0);
    // A mask takes two words, and both must be all ones to be invalid.
    for (int off : {1632, 2844}) {
        EXPECT_EQ(img.U32At(off), 0xFFFFFFFFll) << off;
        EXPECT_EQ(img.U32At(off + 4), 0xFFFFFFFFll) << off;
    }
    // ADAT blocks: 0 except the reference pulse source (field 9) = 3.
    for (int block : {1704, 1776})
        for (int f = 0; f < 18; ++f)
            EXPECT_EQ(img.I32At(block + 4 * f), f == 9 ? 3 : 0) << block << " field " << f;

    // Strings: the template is blank-filled after its terminator.
    EXPECT_EQ(img.StrAt(716), "DEFAULT SETTINGS");
    for (int i = 716 + 17; i < 716 + 257; ++i)
        ASSERT_EQ(img.bytes[i], ' ') << i;
    EXPECT_EQ(img.StrAt(16), "");
    EXPECT_EQ(img.StrAt(272), "");
    EXPECT_EQ(img.StrAt(1956), "");
    EXPECT_EQ(img.StrAt(2276), "Morva6");
    EXPECT_EQ(img.StrAt(2293), "0.0.0.0");
    EXPECT_EQ(img.StrAt(2310), "");
    EXPECT_EQ(img.StrAt(2374), "");
    EXPECT_EQ(img.StrAt(2438), "");
    EXPECT_EQ(img.StrAt(2502), "0.0.0.0");
    EXPECT_EQ(img.StrAt(2532), Prefs::kDefaultSupportEmail);
    EXPECT_EQ(img.StrAt(2660), Prefs::kDefaultSalesEmail);
    // Padding bytes are written as 0.
    for (int off : {706, 707, 973, 974, 975, 2213, 2214, 2215, 2519})
        EXPECT_EQ(img.bytes[off], 0) << off;
}

// Each accessor pair must reach the field at the offset of its key.
struct AccessorRow {
    // Holds plain function pointers, which the captureless lambdas of the table convert to. The
    // getter widens to long long so that one type fits accessors with different return types.
    const char *name;
    int offset;
    void (*set)(Prefs &, int);
    long long (*get)(const Prefs &);
};

// Relies on the setter and the getter sharing one name, told apart by the argument. The name is
// also turned into the text shown when a check fails.
#define ACC(Name, off)                                                                                                 \
    {                                                                                                                  \
#Name, off, [](Prefs & p, int v) { p.Name(v); }, [](const Prefs &p) { return (long long)p.Name(); }            \
    }

// Lists fields that are 4 bytes wide and stored as given. A field with another width, an index, a
// mask or an inverted value does not fit this pattern and belongs in the test of special
// accessors.
const AccessorRow kAccessors[] = {
    ACC(CurProject, 0),
    ACC(SingleDiskConfigID, 8),
    ACC(DualDiskMirrorID, 12),
    ACC(LastSaveID, 632),
    ACC(LiveRecord192Mode, 640),
    ACC(PlaybackTracksMode, 644),
    ACC(RecoveryWarningEnabledFlag, 656),
    ACC(CustomKeymap, 660),
    ACC(StartUpSyncMode, 664),
    ACC(StartUpLinkMode, 668),
    ACC(PowerUpChaseFlag, 672),
    ACC(LimitWaveMemMode, 676),
    ACC(ConvertOnUnmount, 680),
    ACC(DefaultSampleRate, 684),
    ACC(DefaultAudioFormat, 688),
    ACC(DefaultTimecodeFormat, 692),
    ACC(DefaultSmpteRate, 696),
    ACC(DefaultStartMask, 700),
    ACC(DefaultBiphaseRate, 708),
    ACC(DefaultClusterFillRatio, 712),
    ACC(SettingsAsk, 980),
    ACC(NewProjectNumber, 984),
    ACC(RecordMode, 988),
    ACC(WindRate, 992),
    ACC(MaxJogRateFlag, 996),
    ACC(ArmMode, 1000),
    ACC(MonitorMode, 1004),
    ACC(SoloMode, 1008),
    ACC(SoloZoomAudio, 1012),
    ACC(TrkArmGrouping, 1016),
    ACC(VariSpeedUnits, 1020),
    ACC(AutoPlayFlag, 1024),
    ACC(AutoPunchFlag, 1028),
    ACC(AutoInputFlag, 1032),
    ACC(AutoMarkInOutFlag, 1036),
    ACC(RecordOnChaseFlag, 1040),
    ACC(NewProjectPerTakeFlag, 1044),
    ACC(PeakHoldTime, 1048),
    ACC(ClipHoldTime, 1052),
    ACC(DiskLowMinutes, 1056),
    ACC(DefaultField, 1060),
    ACC(SuperReclaimFlag, 1068),
    ACC(UndoDimension, 1072),
    ACC(SlideUnits, 1076),
    ACC(SnapMode, 1080),
    ACC(SaveStateDelay, 1084),
    ACC(ScrollProjectLedFlag, 1088),
    ACC(MuteIOOnStopFlag, 1092),
    ACC(ArrowKeyLocateFlag, 1096),
    ACC(TrackArmRecallFlag, 1148),
    ACC(ZoomLevelRecallFlag, 1152),
    ACC(SlaveSync, 1156),
    ACC(PosSource, 1160),
    ACC(SmpteRate, 1164),
    ACC(VideoRef, 1168),
    ACC(SmpteLockSpeed, 1172),
    ACC(FreewheelFrames, 1176),
    ACC(BiphaseRate, 1180),
    ACC(BiphaseBus, 1184),
    ACC(RechaseFlag, 1188),
    ACC(ShowSyncDriftMode, 1192),
    ACC(SyncThresholdAdjust, 1196),
    ACC(SyncOutput, 1200),
    ACC(StaticSmpteOutFlag, 1204),
    ACC(LostSyncRecordFlag, 1208),
    ACC(ChaseCueTimeFine, 1216),
    ACC(AsyncCueTime, 1220),
    ACC(AudioLevel, 1612),
    ACC(SDQFactor96k, 1616),
    ACC(SDQFactor192k, 1620),
    ACC(DigitalFormat, 1624),
    ACC(AesMultiSyncChannelPair, 1656),
    ACC(AESFlagIgnoreMode, 1664),
    ACC(DigitalOutEmphasis, 1668),
    ACC(TdifSamplePoint, 1672),
    ACC(TdifSamplePoint48, 1676),
    ACC(TdifTrackGroup, 1680),
    ACC(TdifTrackGroup48, 1684),
    ACC(TdifRephaseFlag, 1688),
    ACC(TdifRephaseFlag48, 1692),
    ACC(TdifClockSource, 1696),
    ACC(AdatRouting, 1700),
    ACC(MADIInputStatusChannel, 1848),
    ACC(MADILegacy96kHzFlag, 1852),
    ACC(MADIInterlaceChannels, 1856),
    ACC(MADIOpticalIO, 1860),
    ACC(RovazUrizID, 1864),
    ACC(MachineCtrlType, 1872),
    ACC(SonyID, 1876),
    ACC(SonyChaseMode, 1880),
    ACC(SonyAutoChaseMode, 1884),
    ACC(SonyEditPresetMode, 1888),
    ACC(SonyVarispeedMode, 1892),
    ACC(SonyShuttleZeroMode, 1896),
    ACC(SonyEnableFlag, 1900),
    ACC(SonyFakeSmpteOutCue, 1904),
    ACC(SonyFakeSmpteOutCueAndGo, 1908),
    ACC(MidiID, 1912),
    ACC(MMCEnableFlag, 1916),
    ACC(ParallelMode, 1920),
    ACC(WriteVerifyFlag, 1924),
    ACC(WriteVerifyDVDFlag, 1928),
    ACC(ArchiveDevice, 1932),
    ACC(BackupMode, 1940),
    ACC(ShowBackupSize, 1944),
    ACC(FileNameOption, 1948),
    ACC(FileNameFormat, 1952),
    ACC(ImportProjectStartTime, 2216),
    ACC(ExportFileFormat, 2220),
    ACC(ExportStereoFileFormat, 2224),
    ACC(ExportFillSilenceFormat, 2228),
    ACC(ExportRange, 2232),
    ACC(ExportType, 2236),
    ACC(ExportLeft, 2240),
    ACC(ExportRight, 2244),
    ACC(ImportDestination, 2248),
    ACC(RateConvertMode, 2252),
    ACC(ResampleAudioQualityFormat, 2256),
    ACC(DVDBurnMode, 2260),
    ACC(DVDBurnSpeed, 2264),
    ACC(NetworkInterfaceConfiguredFlag, 2268),
    ACC(NetworkServerConfiguredFlag, 2272),
    ACC(NetworkControlFlag, 2520),
    ACC(NetworkTCPClientServerFlag, 2524),
    ACC(NetworkTransferProtocolFlag, 2528),
    ACC(ScreenSaverDelay, 2788),
    ACC(ScreenSaverEffectsFlag, 2792),
    ACC(ClockMode, 2800),
    ACC(NumMeters, 2804),
    ACC(TouchscreenLockMode, 2812),
    ACC(SyncFrames, 2820),
    ACC(DefaultFFOAOffset, 2824),
    ACC(FrameCalcMode, 2828),
    ACC(StartCount, 2832),
    ACC(SyncMarkTriggerAllTracksFlag, 2840),
    ACC(SyncMarkTriggerLevel, 2852),
    ACC(SyncMarkTriggerMode, 2856),
    ACC(DamselMode, 2860),
};

// Writing through the setter and then looking at raw bytes catches two accessors tied to the wrong
// fields, which a set and get alone would not.
TEST(PrefsImage, EveryAccessorReachesTheFieldAtItsOffset)
{
    for (const AccessorRow &a : kAccessors) {
        // A new record for each row keeps an earlier row's value from hiding a stray write.
        Prefs p;
        Image before(p);
        // Adding the offset gives each row its own value, 4096 for CurProject and 6956 for the
        // field at 2860. Such values lie outside the range of some fields; the setters store them
        // all the same, and ranges are tested with ReadImage.
        const int value = 0x1000 + a.offset;
        a.set(p, value);
        EXPECT_EQ(a.get(p), value) << a.name;
        Image after(p);
        EXPECT_EQ(after.I32At(a.offset), value) << a.name;
        // Nothing else moved.
        for (int i = 0; i < Prefs::kImageSize; ++i) {
            // Skips the four bytes of the field itself and requires every other byte of the image
            // to be as before.
            if (i < a.offset || i >= a.offset + 4) {
                ASSERT_EQ(before.bytes[i], after.bytes[i]) << a.name << " also changed byte " << i;
            }
        }
    }
}

TEST(PrefsImage, SpecialAccessorsReachTheirFields)
{
    Prefs p;
    p.DefaultWaveNoiseFloor(0xBEEF);
    // The field holds the opposite sense, hide instead of show, so 0 goes in as 1 at offset 1064
    // and the getter turns it back.
    p.ShowSubframes(0);
    p.BeOSDevice(7);
    p.TransportViewMode(3);
    // The highest index of each array is used, where a wrong stride shows most: entry 7 is 28
    // bytes in, and entry 47 is 188. The value has its top bit set, so it must be read back as
    // unsigned.
    p.LastVolumeID(7, 0xCAFEF00Dul);
    p.FootSwitchAssign(2, 42);
    p.MMCLocateAssign(7, 43);
    p.InputRouting(47, 5);
    p.OutputRouting(47, 6);
    // The two halves differ, which makes exchanged words visible. The first word of a mask lies at
    // the lower offset.
    p.PlaybackTracksMask(LogicalChannelMask(0x123456, 0x654321));
    p.SyncMarkTriggerTracksPref(LogicalChannelMask(0x000001, 0x800000));
    // A new parameter block already has the reference pulse source 3 in field 9, checked at 1776 +
    // 36. The changed field is the last of the 18, at 1776 + 68.
    AdatParameters adat;
    adat.OutExtendDelayC = 99;
    p.AdatParams48(&adat);
    Image img(p);
    // The noise floor is 16 bits wide, so the byte after it, 706, is padding and must still be 0.
    EXPECT_EQ(img.U16At(704), 0xBEEF);
    EXPECT_EQ(img.bytes[706], 0);
    EXPECT_EQ(img.I32At(1064), 1);  // HideSubframes
    EXPECT_EQ(p.ShowSubframes(), 0);
    EXPECT_EQ(img.I32At(1936), 7);
    EXPECT_EQ(img.I32At(2808), 3);
    EXPECT_EQ(img.U32At(600 + 28), 0xCAFEF00Dll);
    EXPECT_EQ(img.I32At(1104 + 8), 42);
    EXPECT_EQ(img.I32At(1116 + 28), 43);
    EXPECT_EQ(img.I32At(1224 + 188), 5);
    EXPECT_EQ(img.I32At(1416 + 188), 6);
    EXPECT_EQ(img.U32At(648), 0x123456);
    EXPECT_EQ(img.U32At(652), 0x654321);
    EXPECT_EQ(img.U32At(2844), 1);
    EXPECT_EQ(img.U32At(2848), 0x800000);
    EXPECT_EQ(img.I32At(1776 + 68), 99);
    EXPECT_EQ(img.I32At(1776 + 36), 3);
}

// The key table is the one list behind reset, text and image: its fields
// must tile the image exactly, leaving only the padding bytes.
TEST(PrefsImage, KeyTableCoversEveryByteOnce)
{
    // Counts how many keys claim each byte. A count of 2 means overlapping fields, and 0 outside
    // the padding means a gap.
    std::vector<int> cover(Prefs::kImageSize, 0);
    std::vector<std::string> names;
    for (const prefs_keys::Key &k : prefs_keys::Table()) {
        for (int i = 0; i < k.size; ++i)
            cover[k.offset + i]++;
        names.push_back(k.name);
    }
    // A field added to the table has to change this list if it uses padding, or the image size if
    // it comes after the end.
    const std::vector<int> padding = {706, 707, 973, 974, 975, 2213, 2214, 2215, 2519};
    for (int i = 0; i < Prefs::kImageSize; ++i) {
        bool pad = std::find(padding.begin(), padding.end(), i) != padding.end();
        ASSERT_EQ(cover[i], pad ? 0 : 1) << "byte " << i;
    }
    // Equal names become neighbours once sorted, which is where adjacent_find looks. The names are
    // copies, so the table keeps its order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "duplicate key";
    // The table is not ordered by offset: its last key names a string near the start of the image.
    // The order is fixed here by its two ends.
    EXPECT_EQ(prefs_keys::Table().front().name, "CurProject");
    EXPECT_EQ(prefs_keys::Table().back().name, "DualDiskMirrorName");
}

TEST(PrefsImage, ImageRoundTripKeepsEveryByte)
{
    Prefs a;
    // 998 is near the top of the accepted range; 1000 would make ReadImage refuse the whole image.
    a.CurProject(998);
    a.NewProjectTemplate("MY TEMPLATE");
    a.FileNameTemplate("%P-%T");
    a.NetworkServerName("server");
    a.LastVolumeID(3, 0xFFFFFFFFul);
    a.SyncMarkTriggerLevel(-80);
    a.DefaultWaveNoiseFloor(65535);
    unsigned char image[Prefs::kImageSize];
    a.WriteImage(image);
    Prefs b;
    ASSERT_EQ(b.ReadImage(image, sizeof image), 0);
    // Writing a second image and comparing bytes covers each field at once, including those this
    // test never sets.
    unsigned char again[Prefs::kImageSize];
    b.WriteImage(again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    EXPECT_STREQ(b.NewProjectTemplate(), "MY TEMPLATE");
    // The blank fill after the terminator comes back too.
    EXPECT_EQ(b.NewProjectTemplate()[12], ' ');
    EXPECT_EQ(b.LastVolumeID(3), 0xFFFFFFFFul);
}

// Describes one 32-bit value to plant in an otherwise good image.
struct BadImage {
    const char *what;
    int offset;
    int32_t value;
};

TEST(PrefsImage, BadImageFallsBackToResetWithALogLine)
{
    // Each value lies just outside a range. Projects run from 1 to 999, since 0 and 1000 fail; an
    // ADAT entry must stay below 48; an output may be -1 for unassigned, but not -2.
    const BadImage cases[] = {
        {"CurProject", 0, 0},          {"CurProject", 0, 1000}, {"UndoDimension", 1072, -1},
        {"UndoDimension", 1072, 100},  {"NumMeters", 2804, 0},  {"NumMeters", 2804, 25},
        {"AdatIn", 1224 + 4 * 47, 48}, {"AdatOut", 1416, -2},   {"DigitalInLeft", 1652, 48},
        {"ExportLeft", 2244, -1},
    };
    Prefs reset;
    Image resetImage(reset);
    for (const BadImage &c : cases) {
        Prefs p;
        // Project 5 is valid and differs from the reset value 1, so the comparison below proves
        // that the record was really reset and not just left alone.
        p.CurProject(5);
        unsigned char image[Prefs::kImageSize];
        p.WriteImage(image);
        // Plants the value with its low byte first, as the image stores it: 1000 is 0x3E8 and
        // becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i)
            image[c.offset + i] = uint8_t(uint32_t(c.value) >> (8 * i));
        morva::test::LogCapture log;
        EXPECT_EQ(p.ReadImage(image, sizeof image), 5) << c.what << "=" << c.value;
        // The message must come once for each refused image, however many fields the check goes
        // through.
        EXPECT_EQ(log.Count("Default preferences assumed"), 1) << c.what;
        Image after(p);
        // One bad field discards the entire image; no good field from it is kept.
        EXPECT_EQ(std::memcmp(after.bytes, resetImage.bytes, Prefs::kImageSize), 0) << c.what;
    }
}

TEST(PrefsImage, ShortOrUnterminatedImageIsRejected)
{
    // One byte longer than an image, so that the length of kImageSize + 1 tried below still lies
    // within the buffer.
    unsigned char image[Prefs::kImageSize + 1];
    Prefs p;
    p.WriteImage(image);
    for (size_t length : {size_t(0), size_t(Prefs::kImageSize - 1), size_t(Prefs::kImageSize + 1)}) {
        morva::test::LogCapture log;
        // Set in each pass because the refused read before it has put the project back to 1.
        p.CurProject(7);
        EXPECT_EQ(p.ReadImage(image, length), 5) << length;
        EXPECT_EQ(p.CurProject(), 1) << length;
    }
    EXPECT_EQ(p.ReadImage(nullptr, Prefs::kImageSize), 5);
    // A network name that fills its array without a terminator.
    for (int off : {16, 716, 1956, 2276, 2293, 2310, 2502, 2532, 2660}) {
        // A fresh image for each string, since the last pass overwrote another one and would cause
        // a refusal by itself.
        p.WriteImage(image);
        // The size of the array at that offset, terminator included. It has to be exact: one byte
        // less would leave a terminator in place, and one more would spill into the next field.
        // Offsets not named in the expression have 17 bytes, as 2276 + 17 = 2293 shows.
        int size = off == 16 ? 256 : off == 716 || off == 1956 ? 257 : off == 2310 ? 64 : off >= 2532 ? 128 : 17;
        std::memset(image + off, 'A', size_t(size));
        morva::test::LogCapture log;
        EXPECT_EQ(p.ReadImage(image, Prefs::kImageSize), 5) << off;
        EXPECT_EQ(log.Count("unterminated"), 1) << off;
    }
}

TEST(PrefsFields, StringSettersAlwaysLeaveATerminator)
{
    // Longer than the largest string array, so every setter in the table has to cut it.
    const std::string longText(400, 'x');
    Prefs p;
    struct Case {
        const char *name;
        void (*set)(Prefs &, const char *);
        const char *(*get)(const Prefs &);
        // The longest text the field keeps, one less than its array: 255 of 256 bytes, or 16 of
        // 17.
        size_t max;
    } cases[] = {
        {"SingleDiskConfigName", [](Prefs &q, const char *s) { q.SingleDiskConfigName(s); },
         [](const Prefs &q) { return q.SingleDiskConfigName(); }, 255},
        {"DualDiskMirrorName", [](Prefs &q, const char *s) { q.DualDiskMirrorName(s); },
         [](const Prefs &q) { return q.DualDiskMirrorName(); }, 255},
        {"NewProjectTemplate", [](Prefs &q, const char *s) { q.NewProjectTemplate(s); },
         [](const Prefs &q) { return q.NewProjectTemplate(); }, 256},
        {"FileNameTemplate", [](Prefs &q, const char *s) { q.FileNameTemplate(s); },
         [](const Prefs &q) { return q.FileNameTemplate(); }, 256},
        {"NetworkMachineName", [](Prefs &q, const char *s) { q.NetworkMachineName(s); },
         [](const Prefs &q) { return q.NetworkMachineName(); }, 16},
        {"NetworkServerIP", [](Prefs &q, const char *s) { q.NetworkServerIP(s); },
         [](const Prefs &q) { return q.NetworkServerIP(); }, 16},
        {"NetworkServerName", [](Prefs &q, const char *s) { q.NetworkServerName(s); },
         [](const Prefs &q) { return q.NetworkServerName(); }, 63},
        {"NetworkServerShare", [](Prefs &q, const char *s) { q.NetworkServerShare(s); },
         [](const Prefs &q) { return q.NetworkServerShare(); }, 63},
        {"NetworkClientWorkgroup", [](Prefs &q, const char *s) { q.NetworkClientWorkgroup(s); },
         [](const Prefs &q) { return q.NetworkClientWorkgroup(); }, 63},
        {"SupportEmail", [](Prefs &q, const char *s) { q.SupportEmail(s); },
         [](const Prefs &q) { return q.SupportEmail(); }, 127},
        {"SalesEmail", [](Prefs &q, const char *s) { q.SalesEmail(s); }, [](const Prefs &q) { return q.SalesEmail(); },
         127},
    };
    Image before(p);
    for (const Case &c : cases) {
        c.set(p, longText.c_str());
        EXPECT_EQ(std::string(c.get(p)), longText.substr(0, c.max)) << c.name;
        // A null pointer is taken as an empty string and clears what the long text left.
        c.set(p, nullptr);
        EXPECT_STREQ(c.get(p), "") << c.name;
    }
    // Neighbouring numeric fields are untouched.
    Image after(p);
    // Numeric fields lie between the strings in the image, so a setter that wrote past its array
    // would change one of them.
    for (const Row &r : kScalars)
        EXPECT_EQ(after.At(r.offset, r.width), before.At(r.offset, r.width)) << r.key;
}

TEST(PrefsFields, ScrollFlagOtherThanContinuousScrollsThreeTimes)
{
    // The setter finds the controller through a global pointer, so it must exist before the first
    // call.
    Controller controller{Controller::Bare{}};
    Prefs p;
    p.ScrollProjectLedFlag(1);
    EXPECT_EQ(controller.ScrollProjectLEDCount(), 0);
    // The count was still 0 after the flag was set to 1; setting it to 0 asks for three scrolls at
    // once.
    p.ScrollProjectLedFlag(0);
    EXPECT_EQ(controller.ScrollProjectLEDCount(), 3);
    // Takes the controller away while the local object still exists, to show that the setter looks
    // at the pointer before using it.
    theController = nullptr;
    p.ScrollProjectLedFlag(2);  // no controller: the value is still stored
    EXPECT_EQ(p.ScrollProjectLedFlag(), 2);
}

TEST(PrefsFields, DiskIdsWithoutAFlagCountAsEnabled)
{
    Prefs p;
    unsigned char image[Prefs::kImageSize];
    p.WriteImage(image);
    // Clears the eight enable flags at 528 to 559 directly in the image. Zero is an accepted value
    // there, so the read that follows succeeds.
    for (int i = 0; i < 8; ++i)
        std::memset(image + 528 + 4 * i, 0, 4);
    ASSERT_EQ(p.ReadImage(image, sizeof image), 0);
    for (int id = 0; id <= 7; ++id)
        EXPECT_EQ(p.IsDiskIDEnabled(id), 0) << id;
    // IDs outside 0 to 7 have no flag to look at and count as enabled, even with all eight flags
    // off.
    EXPECT_EQ(p.IsDiskIDEnabled(8), 1);
    EXPECT_EQ(p.IsDiskIDEnabled(-1), 1);
}

TEST(PrefsFields, ResetClearsTheBurnModeAndTouchesNothingElse)
{
    Prefs p;
    // Both start at 0 in a fresh record, so they are given other values first to make the effect
    // of Reset visible.
    p.DVDBurnMode(1);
    p.DVDBurnSpeed(4);
    morva::test::LogCapture log;
    p.Reset();
    EXPECT_EQ(p.DVDBurnMode(), 0);
    EXPECT_EQ(p.DVDBurnSpeed(), 0);
    // A direct Reset is silent, whereas the fallback in ReadImage logs that defaults are assumed.
    // The message therefore belongs to the reader and not to Reset.
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
