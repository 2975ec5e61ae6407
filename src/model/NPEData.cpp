/*
 * Holds the parameters of one edit, changes them, and converts them to and from their record
 * forms. The undo methods copy or exchange the set with another instance. Two routes lead to a
 * stream: Visit walks the fields one by one for the text form and the older binary generations,
 * while ToImage and FromImage place them at fixed offsets. Track masks are stored in physical
 * channels and restricted to the valid tracks only when a getter returns them. Points and types
 * are parallel arrays whose live part is set by pointCount, so a count taken from a record is
 * checked before it is stored.
 */
#include "model/NPEData.h"

#include <cstring>
#include <utility>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"

namespace {

// Indexed by operation code: code 4 gives 14. MungeCount tests the index against a literal 14,
// which has to change together with the size of this table.
const int kMungeCount[14] = {0, 0, 6, 4, 14, 18, 2, 12, 6, 0, 2, 14, 14, 14};

using le::Get32;
using le::Get64;
using le::Put32;
using le::Put64;

// The binary image of the edit parameters (kImageSize bytes, all integers
// little-endian): one named offset per field.
namespace npelayout {
constexpr size_t kFromTracks = 0;  // 2 x 32-bit: physical track mask, low then high word
constexpr size_t kFromStart = 8;   // 64-bit sample
constexpr size_t kFromEnd = 16;    // 64-bit sample
constexpr size_t kFromRef = 24;    // 64-bit sample
constexpr size_t kToTracks = 32;   // 2 x 32-bit: physical track mask
constexpr size_t kToStart = 40;    // 64-bit sample
constexpr size_t kWords = 48;      // 6 x 32-bit: loop count, slide, edit crossfade time and
                                   // count, edit mode, paste point count
constexpr size_t kWordCount = 6;
// 48 + 5 * 4 = 68. FromImage reads this word by itself before it stores any field, so it has to
// match the place of pointCount in the word arrays.
constexpr size_t kPointCount = kWords + 5 * 4;  // the last of the words
constexpr size_t kPoints = 72;                  // kMaxPoints x 64-bit sample
constexpr size_t kTypes = 864;                  // kMaxPoints x 32-bit
constexpr size_t kTail = 1260;                  // 7 x 32-bit: gain start and end, punch, done punch and
                                                // play crossfade times, crossfade type, pitch change
constexpr size_t kTailCount = 7;
constexpr size_t kToEnd = 1288;     // 64-bit sample
constexpr size_t kReserved = 1296;  // kReservedBytes, kept as read
// Added to kFromTracks or kToTracks; it is not a position in the image by itself.
constexpr size_t kMask1 = 4;        // the high word of a track mask

// These checks chain the blocks, so a changed size or count stops the build instead of shifting
// the fields behind it: 48 + 4 * 6 = 72, 72 + 8 * 99 = 864, 864 + 4 * 99 = 1260, 1260 + 4 * 7 =
// 1288, and 1296 + 120 = 1416.
static_assert(kWords + 4 * kWordCount == kPoints, "the words end where the points begin");
static_assert(kPoints + 8 * NPEData::kMaxPoints == kTypes, "the points end where the types begin");
static_assert(kTypes + 4 * NPEData::kMaxPoints == kTail, "the types end where the tail begins");
static_assert(kTail + 4 * kTailCount == kToEnd, "the tail ends where the destination end begins");
static_assert(kReserved + NPEData::kReservedBytes == NPEData::kImageSize, "the reserved bytes end the image");
}  // namespace npelayout

// The physical tracks that exist: all of them without a controller.
PhysicalChannelMask ValidPhysical()
{
    if (!theController)
        return PhysicalChannelMask::AllTracks();
    // The controller gives its valid tracks as a logical mask, which must be converted before it
    // can be combined with the stored physical masks.
    return theController->Logical2PhysicalMask(theController->ValidTracks());
}

}  // namespace

void NPEData::Reset(int withDefaults)
{
    fromTracks.ClearAllTracks();
    toTracks.ClearAllTracks();
    fromStart.MakeInvalid();
    fromEnd.MakeInvalid();
    fromRef.MakeInvalid();
    toStart.MakeInvalid();
    toEnd.MakeInvalid();
    if (withDefaults) {
        loopCount = 0;
        slideTime = 0;
        editXfadeTime = 5;
        editXfadeCount = 0;
        editMode = 0;
        pointCount = 0;
        gainStart = 0;
        gainEnd = 0;
        pitchChange = 0;
        punchXfadeTime = 5;
        donePunchXfadeTime = 5;
        playXfadeTime = 5;
        xfadeType = 0;
    }
    // Clears the slots in both modes. After Reset(0) with a pointCount of 3, the three counted
    // points therefore remain, each with sample 0 and type 0.
    for (SampleNumber &p : points)
        p = 0;
    std::memset(types, 0, sizeof types);
    std::memset(reserved, 0, sizeof reserved);
}

unsigned long NPEData::Unused() const { return Get32(reserved); }

// Stores the mask in physical form. Without a controller there is no interleave to apply, so both
// mask words are taken over unchanged. Invalid tracks are not removed here but in the getter.
void NPEData::FromTracksLogical(LogicalChannelMask m)
{
    fromTracks = theController ? theController->Logical2PhysicalMask(m) : PhysicalChannelMask(m.Mask(0), m.Mask(1));
}

void NPEData::ToTracksLogical(LogicalChannelMask m)
{
    toTracks = theController ? theController->Logical2PhysicalMask(m) : PhysicalChannelMask(m.Mask(0), m.Mask(1));
}

// Restricting on each call, not when the mask is stored, lets the result follow the controller's
// current valid tracks, and the stored mask keeps the bits that are not valid at the moment.
PhysicalChannelMask NPEData::FromTracks() const { return fromTracks & ValidPhysical(); }
PhysicalChannelMask NPEData::ToTracks() const { return toTracks & ValidPhysical(); }

LogicalChannelMask NPEData::FromTracksLogical() const
{
    // The restriction comes before the conversion because ValidPhysical is a physical mask.
    PhysicalChannelMask m = FromTracks();
    return theController ? theController->Physical2LogicalMask(m) : LogicalChannelMask(m.Mask(0), m.Mask(1));
}

LogicalChannelMask NPEData::ToTracksLogical() const
{
    PhysicalChannelMask m = ToTracks();
    return theController ? theController->Physical2LogicalMask(m) : LogicalChannelMask(m.Mask(0), m.Mask(1));
}

void NPEData::XfadeTime(int ms, long sampleRate)
{
    if (ms < 0)
        ms = 0;
    if (ms > kMaxXfadeTime)
        ms = kMaxXfadeTime;
    // The time kept is the one after the limits. It is not recomputed from the aligned length
    // below, so it need not correspond exactly to editXfadeCount.
    editXfadeTime = ms;
    // Works on half the length and doubles it at the end, so the sample count is always even. At
    // 44100 and 5 ms, 5 / 2 gives 2 and 44100 * 2 / 1000 gives 88, hence 176 samples without an
    // audio object. An odd millisecond is lost in the halving, so 1 ms gives 0 samples.
    long long half = (long long)sampleRate * (ms / 2) / 1000;
    SampleNumber length(half);
    // The half is aligned before the doubling, so that each side of the crossfade, not just the
    // total, has an aligned length.
    if (theAudio)
        length = theAudio->EditBoundary(length, 0);
    editXfadeCount = int32_t(2 * (long long)length);
    RTXDebug::Printf("***XfadeTime: time = %d, samples = %d\n", ms, int((long long)length));
}

void NPEData::AddPoint(SampleNumber s, int type)
{
    // The setter PointCount(int) accepts any value, so both ends are tested before the count is
    // used as an index. A count of 98 still fills the last slot and becomes 99; from then on calls
    // change nothing.
    if (pointCount < 0 || pointCount > kMaxPoints - 1)
        return;
    points[pointCount] = s;
    types[pointCount] = type;
    ++pointCount;
}

void NPEData::DeletePoint(int i)
{
    // Limits the search for i to slots that exist, because the held count may have been set
    // higher.
    int count = pointCount > kMaxPoints ? kMaxPoints : pointCount;
    if (i < 0 || i >= count)
        return;
    // Both arrays move in step, as a point and its type are paired by index. With 4 points and i =
    // 1, slots 2 and 3 move to 1 and 2; slot 3 keeps its old content, now beyond the count.
    for (int j = i; j + 1 < count; ++j) {
        points[j] = points[j + 1];
        types[j] = types[j + 1];
    }
    --pointCount;
}

int NPEData::IsPoint(SampleNumber s, int type) const
{
    int count = pointCount > kMaxPoints ? kMaxPoints : pointCount;
    // Sample and type must both match, so the same position with another type is not a hit. A
    // negative count ends the loop before its first pass.
    for (int i = 0; i < count; ++i)
        if (points[i] == s && types[i] == type)
            return 1;
    return 0;
}

int NPEData::MungeCount(int operation) { return operation >= 0 && operation < 14 ? kMungeCount[operation] : 0; }

// Copies every field the undo copies carry, and `count` points and types.
void NPEData::CopyFrom(const NPEData &from, int count)
{
    // The reserved bytes are not among the copied fields, so the destination keeps its own, as do
    // its points and types from `count` upwards.
    fromStart = from.fromStart;
    fromEnd = from.fromEnd;
    fromRef = from.fromRef;
    toStart = from.toStart;
    toEnd = from.toEnd;
    // The masks come through the getters, so the copy receives them already restricted to the
    // valid tracks while the source keeps its full ones.
    toTracks = from.ToTracks();
    fromTracks = from.FromTracks();
    loopCount = from.loopCount;
    gainStart = from.gainStart;
    gainEnd = from.gainEnd;
    pitchChange = from.pitchChange;
    slideTime = from.slideTime;
    editXfadeTime = from.editXfadeTime;
    editXfadeCount = from.editXfadeCount;
    editMode = from.editMode;
    punchXfadeTime = from.punchXfadeTime;
    donePunchXfadeTime = from.donePunchXfadeTime;
    playXfadeTime = from.playXfadeTime;
    xfadeType = from.xfadeType;
    pointCount = from.pointCount;
    if (count < 0)
        count = 0;
    if (count > kMaxPoints)
        count = kMaxPoints;
    for (int i = 0; i < count; ++i) {
        points[i] = from.points[i];
        types[i] = from.types[i];
    }
}

void NPEData::SaveUndo(NPEData *level)
{
    if (!level) {
        RTXDebug::Printf("Can't save null NPE\n");
        return;
    }
    // The limit is kMaxPoints + 1, so 99 passes as valid. A larger count, such as 150, is set to
    // 99 in this object too, before CopyFrom hands it to the level.
    if (pointCount >= 100) {
        RTXDebug::Printf("Fixing pointCount from %d to %d\n", int(pointCount), kMaxPoints);
        pointCount = kMaxPoints;
    }
    level->CopyFrom(*this, pointCount);
}

void NPEData::SwapUndo(NPEData *level)
{
    if (!level) {
        RTXDebug::Printf("Can't swap null NPE\n");
        return;
    }
    // Besides saving work, this keeps the stored masks of the object from being replaced by their
    // restricted forms.
    if (level == this)
        return;
    // All four masks are read before one is written, so neither side picks up a value already
    // exchanged. Both sides end up with restricted masks.
    PhysicalChannelMask myFrom = FromTracks(), myTo = ToTracks();
    PhysicalChannelMask itsFrom = level->FromTracks(), itsTo = level->ToTracks();
    fromTracks = itsFrom;
    toTracks = itsTo;
    level->fromTracks = myFrom;
    level->toTracks = myTo;
    std::swap(fromStart, level->fromStart);
    std::swap(fromEnd, level->fromEnd);
    std::swap(fromRef, level->fromRef);
    std::swap(toStart, level->toStart);
    std::swap(toEnd, level->toEnd);
    std::swap(loopCount, level->loopCount);
    std::swap(gainStart, level->gainStart);
    std::swap(gainEnd, level->gainEnd);
    std::swap(pitchChange, level->pitchChange);
    std::swap(slideTime, level->slideTime);
    std::swap(editXfadeTime, level->editXfadeTime);
    std::swap(editXfadeCount, level->editXfadeCount);
    std::swap(editMode, level->editMode);
    std::swap(punchXfadeTime, level->punchXfadeTime);
    std::swap(donePunchXfadeTime, level->donePunchXfadeTime);
    std::swap(playXfadeTime, level->playXfadeTime);
    std::swap(xfadeType, level->xfadeType);
    std::swap(pointCount, level->pointCount);
    // Every slot is exchanged, whatever the counts say, because the two counts may differ and the
    // points of both sides have to survive.
    for (int i = 0; i < kMaxPoints; ++i) {
        std::swap(points[i], level->points[i]);
        std::swap(types[i], level->types[i]);
    }
}

// Copies in the opposite direction to SaveUndo. Unlike SwapUndo it leaves the level unchanged, and
// the previous parameters of this object are not kept.
void NPEData::GetUndo(NPEData *level)
{
    if (!level) {
        RTXDebug::Printf("Can't get null NPE\n");
        return;
    }
    // The level's count bounds the copy: never beyond the 99 points.
    CopyFrom(*level, level->pointCount);
}

// Import and Read call this last, since a record can hold a time that XfadeTime would not have
// stored: 12000 becomes 9999. editXfadeCount stays as read, as no sample rate is known here.
void NPEData::ClampXfadeTime()
{
    if (editXfadeTime < 0)
        editXfadeTime = 0;
    if (editXfadeTime > kMaxXfadeTime)
        editXfadeTime = kMaxXfadeTime;
}

// The record's fields in file order. The text record "NPEData" holds every
// field, the paste points as "PastePoint" records; binary files of
// generations 257 to 259 hold the leading fields, the count, all 99 points
// and all 99 types, then the later fields by generation (ToEnd and the
// reserved bytes keep their values). Generations 260 and 261 are the fixed
// image of ToImage and FromImage.
template <class V>
void NPEData::Visit(V &v)
{
    // One body serves both reading and writing, with V deciding the direction, so the two cannot
    // drift apart. The order of the calls is the order of the record; moving one changes the
    // layout of the binary generations.
    v.Header("NPEData");
    v.Mask(fromTracks, "FromTracks", PhysicalChannelMask());
    v.Pos(fromStart, "FromStart", SampleNumber::Invalid());
    v.Pos(fromEnd, "FromEnd", SampleNumber::Invalid());
    v.Pos(fromRef, "FromRef", SampleNumber::Invalid());
    v.Mask(toTracks, "ToTracks", PhysicalChannelMask());
    v.Pos(toStart, "ToStart", SampleNumber::Invalid());
    v.Num(loopCount, "LoopCount", 0);
    v.Num(slideTime, "SlideTime", 0);
    v.Num(editXfadeTime, "EditXfadeTime", 5);
    v.Num(editXfadeCount, "EditXfadeCount", 0);
    v.Num(editMode, "EditMode", 0);
    // The text form has the pitch change here and the binary form has it at the end, so the two
    // opposite conditions give one visit in either form.
    if (!v.Binary()) {
        v.Num(pitchChange, "PitchChange", 0);
        v.Pos(toEnd, "ToEnd", SampleNumber(0));
        v.Block(reserved, kReservedBytes, "Unused");
    }
    VisitPoints(v);
    v.Num(gainStart, "GainStart", 0, 258);
    v.Num(gainEnd, "GainEnd", 0, 258);
    v.Num(punchXfadeTime, "PunchXfadeTime", 5, 258);
    v.Num(donePunchXfadeTime, "DonePunchXfadeTime", 5, 258);
    v.Num(playXfadeTime, "PlayXfadeTime", 5, 258);
    v.Num(xfadeType, "XfadeType", 0, 258);
    if (v.Binary())
        v.Num(pitchChange, "PitchChange", 0, 259);
}

// The paste-point count, then the points: in the text form one
// "PastePoint" record per counted point, in the binary form every slot. A
// count read outside 0 to 99 fails the record and leaves no points.
template <class V>
void NPEData::VisitPoints(V &v)
{
    // A local copy takes the value read, so a bad count never reaches pointCount, which other
    // methods use as an array limit.
    int32_t count = pointCount;
    v.Num(count, "PointCount", 0);
    if (v.Status() != 0)
        return;
    if (v.Reading() && (count < 0 || count > kMaxPoints)) {
        RTXDebug::Printf("NPEData: %d paste points, at most %d\n", int(count), kMaxPoints);
        pointCount = 0;
        v.Fail(err::DataCorrupted);
        return;
    }
    // After the check above this matters only for writing: a held count of 120 gives 99 passes of
    // the text loop, and a negative one gives none.
    count = count < 0 ? 0 : count > kMaxPoints ? kMaxPoints : count;
    if (v.Reading())
        pointCount = count;
    if (v.Binary()) {
        // The record holds all points as one run and all types as another, so the two loops cannot
        // be merged. Visiting unused slots as well keeps the later fields at the same distance
        // whatever the count.
        for (int i = 0; i < kMaxPoints; ++i)
            v.Pos(points[i], "Point", SampleNumber(0));
        for (int i = 0; i < kMaxPoints; ++i)
            v.Num(types[i], "Type", 0);
        return;
    }
    for (int i = 0; i < count; ++i) {
        v.Header("PastePoint");
        v.Pos(points[i], "Point", SampleNumber(0));
        v.Num(types[i], "Type", 0);
    }
}

err::Code NPEData::Export(FileStream *s) const
{
    // The false selects the text form; Read passes true for the binary one.
    FieldWriter w(s, false);
    const_cast<NPEData *>(this)->Visit(w);  // the visitor only reads when writing
    return w.Status();
}

err::Code NPEData::Import(FileStream *s)
{
    FieldReader r(s, false, int(s->FileVersion()));
    Visit(r);
    // Runs after a failure too, because fields visited before the error may already have been
    // replaced; they are not restored.
    ClampXfadeTime();
    return r.Status();
}

// Fills every byte of the image, which lets Write pass an uninitialized buffer. The masks go out
// as stored, without the restriction of the getters.
void NPEData::ToImage(unsigned char *p) const
{
    using namespace npelayout;
    Put32(p + kFromTracks, uint32_t(fromTracks.Mask(0)));
    Put32(p + kFromTracks + kMask1, uint32_t(fromTracks.Mask(1)));
    Put64(p + kFromStart, uint64_t((long long)fromStart));
    Put64(p + kFromEnd, uint64_t((long long)fromEnd));
    Put64(p + kFromRef, uint64_t((long long)fromRef));
    Put32(p + kToTracks, uint32_t(toTracks.Mask(0)));
    Put32(p + kToTracks + kMask1, uint32_t(toTracks.Mask(1)));
    Put64(p + kToStart, uint64_t((long long)toStart));
    // The order must match the pointer array in FromImage, with pointCount last, where kPointCount
    // looks for it.
    const int32_t words[kWordCount] = {loopCount, slideTime, editXfadeTime, editXfadeCount, editMode, pointCount};
    for (size_t i = 0; i < kWordCount; ++i)
        Put32(p + kWords + 4 * i, uint32_t(words[i]));
    // Unused slots are written too, as the blocks behind them have fixed offsets. Slot 2 lands at
    // 72 + 8 * 2 = 88 and its type at 864 + 4 * 2 = 872.
    for (size_t i = 0; i < size_t(kMaxPoints); ++i) {
        Put64(p + kPoints + 8 * i, uint64_t((long long)points[i]));
        Put32(p + kTypes + 4 * i, uint32_t(types[i]));
    }
    const int32_t tail[kTailCount] = {gainStart,     gainEnd,   punchXfadeTime, donePunchXfadeTime,
                                      playXfadeTime, xfadeType, pitchChange};
    for (size_t i = 0; i < kTailCount; ++i)
        Put32(p + kTail + 4 * i, uint32_t(tail[i]));
    Put64(p + kToEnd, uint64_t((long long)toEnd));
    std::memcpy(p + kReserved, reserved, kReservedBytes);
}

err::Code NPEData::FromImage(const unsigned char *p)
{
    using namespace npelayout;
    // The count is tested before the first assignment; a test after the word loop would come too
    // late to leave the object unchanged.
    int32_t count = int32_t(Get32(p + kPointCount));
    if (count < 0 || count > kMaxPoints) {
        RTXDebug::Printf("NPEData: %d paste points, at most %d\n", int(count), kMaxPoints);
        return err::DataCorrupted;
    }
    fromTracks = PhysicalChannelMask(Get32(p + kFromTracks), Get32(p + kFromTracks + kMask1));
    fromStart = (long long)Get64(p + kFromStart);
    fromEnd = (long long)Get64(p + kFromEnd);
    fromRef = (long long)Get64(p + kFromRef);
    toTracks = PhysicalChannelMask(Get32(p + kToTracks), Get32(p + kToTracks + kMask1));
    toStart = (long long)Get64(p + kToStart);
    // Mirrors the array in ToImage entry by entry. The last entry stores the count that was
    // checked above.
    int32_t *words[kWordCount] = {&loopCount, &slideTime, &editXfadeTime, &editXfadeCount, &editMode, &pointCount};
    for (size_t i = 0; i < kWordCount; ++i)
        *words[i] = int32_t(Get32(p + kWords + 4 * i));
    for (size_t i = 0; i < size_t(kMaxPoints); ++i) {
        points[i] = (long long)Get64(p + kPoints + 8 * i);
        types[i] = int32_t(Get32(p + kTypes + 4 * i));
    }
    int32_t *tail[kTailCount] = {&gainStart,     &gainEnd,   &punchXfadeTime, &donePunchXfadeTime,
                                 &playXfadeTime, &xfadeType, &pitchChange};
    for (size_t i = 0; i < kTailCount; ++i)
        *tail[i] = int32_t(Get32(p + kTail + 4 * i));
    toEnd = (long long)Get64(p + kToEnd);
    std::memcpy(reserved, p + kReserved, kReservedBytes);
    return err::NoError;
}

err::Code NPEData::Write(FileStream *s) const
{
    // The image is built in memory and handed over in one call. This is the form Read expects for
    // versions 260 and 261; the older generations are only read.
    unsigned char image[kImageSize];
    ToImage(image);
    return s->Write(image, kImageSize);
}

err::Code NPEData::Read(FileStream *s, int version)
{
    err::Code st = err::NoError;
    if (version == 260 || version == 261) {
        unsigned char image[kImageSize];
        st = s->Read(image, kImageSize);
        // The buffer is decoded only after a successful read, since its bytes would otherwise be
        // undefined.
        if (st == 0)
            st = FromImage(image);
    } else if (version >= 257 && version <= 259) {
        FieldReader r(s, true, version);
        Visit(r);
        st = r.Status();
    } else {
        // Nothing has been taken from the stream on this path.
        st = err::WrongOpSystem;
    }
    ClampXfadeTime();
    return st;
}

bool IsClipboardOperation(int operation, int version)
{
    switch (operation) {
    case 2:
    case 3:
    case 4:
    case 9:
    case 10: return true;
    // Only this code depends on the version: 291 gives false, 292 gives true.
    case 1: return version > 291;
    default: return false;
    }
}
