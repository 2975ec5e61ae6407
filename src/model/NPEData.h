// The parameters of one non-destructive edit as the edit dialogs collect
// them and the controller's edit operations carry them out: source tracks
// and range with a reference point, destination tracks and range, up to 99
// paste points, loop count, slide time, gain, pitch and the crossfade
// settings. The system record keeps the current parameters; every undo
// level keeps a copy of its edit's.
//
// The binary record is the fixed 1416-byte image below (little-endian;
// positions are signed 64-bit values as held, masks two 32-bit words):
//
//   0 FromTracks    8 FromStart    16 FromEnd     24 FromRef
//  32 ToTracks     40 ToStart      48 LoopCount   52 SlideTime
//  56 EditXfadeTime 60 EditXfadeCount 64 EditMode 68 PointCount
//  72 paste points [99 x 64-bit]  864 paste types [99 x 32-bit]
// 1260 GainStart 1264 GainEnd 1268 PunchXfadeTime 1272 DonePunchXfadeTime
// 1276 PlayXfadeTime 1280 XfadeType 1284 PitchChange 1288 ToEnd
// 1296 reserved [120 bytes]
#pragma once

#include <cstdint>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class FileStream;

class NPEData {
public:
    static constexpr int kMaxPoints = 99;
    static constexpr int kImageSize = 1416;
    static constexpr int kReservedBytes = 120;
    static constexpr int kMaxXfadeTime = 9999;

    NPEData() { Reset(1); }
    ~NPEData() = default;

    // Clears both masks and invalidates the six positions; zero-fills the
    // paste points, their types and the reserved bytes. With withDefaults
    // also sets every number to its default (crossfade times 5 ms, the
    // rest 0, PointCount included); without it PointCount keeps its value.
    void Reset(int withDefaults);

    // ---- positions and numbers ---------------------------------------------
    SampleNumber FromStart() const { return fromStart; }
    void FromStart(SampleNumber s) { fromStart = s; }
    SampleNumber FromEnd() const { return fromEnd; }
    void FromEnd(SampleNumber s) { fromEnd = s; }
    SampleNumber FromRef() const { return fromRef; }
    void FromRef(SampleNumber s) { fromRef = s; }
    SampleNumber ToStart() const { return toStart; }
    void ToStart(SampleNumber s) { toStart = s; }
    SampleNumber ToEnd() const { return toEnd; }
    void ToEnd(SampleNumber s) { toEnd = s; }
    int LoopCount() const { return loopCount; }
    void LoopCount(int v) { loopCount = v; }
    int SlideTime() const { return slideTime; }
    void SlideTime(int v) { slideTime = v; }
    int EditXfadeTime() const { return editXfadeTime; }
    void EditXfadeTime(int v) { editXfadeTime = v; }
    int EditXfadeCount() const { return editXfadeCount; }
    void EditXfadeCount(int v) { editXfadeCount = v; }
    int EditMode() const { return editMode; }
    void EditMode(int v) { editMode = v; }
    int PointCount() const { return pointCount; }
    void PointCount(int v) { pointCount = v; }
    int GainStart() const { return gainStart; }
    void GainStart(int v) { gainStart = v; }
    int GainEnd() const { return gainEnd; }
    void GainEnd(int v) { gainEnd = v; }
    int PunchXfadeTime() const { return punchXfadeTime; }
    void PunchXfadeTime(int v) { punchXfadeTime = v; }
    int DonePunchXfadeTime() const { return donePunchXfadeTime; }
    void DonePunchXfadeTime(int v) { donePunchXfadeTime = v; }
    int PlayXfadeTime() const { return playXfadeTime; }
    void PlayXfadeTime(int v) { playXfadeTime = v; }
    int XfadeType() const { return xfadeType; }
    void XfadeType(int v) { xfadeType = v; }
    int PitchChange() const { return pitchChange; }
    void PitchChange(int v) { pitchChange = v; }
    // Paste points 0 to 98; other indexes read 0 and store nothing.
    SampleNumber PastePoint(int i) const { return ValidPoint(i) ? points[i] : SampleNumber(0); }
    void PastePoint(int i, SampleNumber s)
    {
        if (ValidPoint(i))
            points[i] = s;
    }
    int PasteType(int i) const { return ValidPoint(i) ? types[i] : 0; }
    void PasteType(int i, int t)
    {
        if (ValidPoint(i))
            types[i] = t;
    }
    // The first reserved word, carried by the text form as "Unused".
    unsigned long Unused() const;

    // ---- track masks ---------------------------------------------------------
    // The getters return the stored mask restricted to the valid tracks
    // (the controller's, in physical tracks); the logical forms convert
    // through the controller's interleave.
    void FromTracks(PhysicalChannelMask m) { fromTracks = m; }
    void ToTracks(PhysicalChannelMask m) { toTracks = m; }
    void FromTracksLogical(LogicalChannelMask m);
    void ToTracksLogical(LogicalChannelMask m);
    PhysicalChannelMask FromTracks() const;
    PhysicalChannelMask ToTracks() const;
    LogicalChannelMask FromTracksLogical() const;
    LogicalChannelMask ToTracksLogical() const;

    // FromEnd - FromStart; FromRef - FromStart, or 0 without a reference.
    SampleNumber FromLength() const { return SampleNumber((long long)fromEnd - (long long)fromStart); }
    SampleNumber FromRefDelta() const
    {
        return fromRef.IsInvalid() ? SampleNumber(0) : SampleNumber((long long)fromRef - (long long)fromStart);
    }

    // Stores the edit crossfade time (kept within 0 to 9999 ms) and its
    // length in samples at the rate: twice the half length on the card's
    // edit grid.
    void XfadeTime(int milliseconds, long sampleRate);

    // Appends a point while fewer than 99 are held; otherwise nothing.
    void AddPoint(SampleNumber s, int type);
    // Removes point i (below PointCount), moving the later ones down.
    void DeletePoint(int i);
    int IsPoint(SampleNumber s, int type) const;

    // The undo copies: SaveUndo copies into the level, SwapUndo exchanges
    // with it, GetUndo copies from it; a null level is logged.
    void SaveUndo(NPEData *level);
    void SwapUndo(NPEData *level);
    void GetUndo(NPEData *level);

    // ---- record forms: 0 or the first non-zero status --------------------------
    // A paste-point count outside 0 to 99 read from a file gives
    // err::DataCorrupted and leaves no points.
    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    // Format versions 257 to 261; any other gives 2.
    err::Code Read(FileStream *stream, int version);
    err::Code Write(FileStream *stream) const;

    // The 1416-byte image and back. FromImage refuses (err::DataCorrupted, nothing changed)
    // an image whose paste-point count lies outside 0 to 99.
    void ToImage(unsigned char image[kImageSize]) const;
    err::Code FromImage(const unsigned char image[kImageSize]);

    // Entries of crossfade work per undo operation code 0 to 13; 0 for
    // other codes.
    static int MungeCount(int operation);

private:
    // The fields in file order, for the text form and the older binary
    // generations.
    template <class V>
    void Visit(V &v);
    template <class V>
    void VisitPoints(V &v);
    static bool ValidPoint(int i) { return i >= 0 && i < kMaxPoints; }
    void ClampXfadeTime();
    void CopyFrom(const NPEData &from, int count);

    PhysicalChannelMask fromTracks;
    SampleNumber fromStart = SampleNumber::Invalid();
    SampleNumber fromEnd = SampleNumber::Invalid();
    SampleNumber fromRef = SampleNumber::Invalid();
    PhysicalChannelMask toTracks;
    SampleNumber toStart = SampleNumber::Invalid();
    int32_t loopCount = 0;
    int32_t slideTime = 0;
    int32_t editXfadeTime = 5;
    int32_t editXfadeCount = 0;
    int32_t editMode = 0;
    int32_t pointCount = 0;
    SampleNumber points[kMaxPoints];
    int32_t types[kMaxPoints] = {};
    int32_t gainStart = 0;
    int32_t gainEnd = 0;
    int32_t punchXfadeTime = 5;
    int32_t donePunchXfadeTime = 5;
    int32_t playXfadeTime = 5;
    int32_t xfadeType = 0;
    int32_t pitchChange = 0;
    SampleNumber toEnd = SampleNumber::Invalid();
    unsigned char reserved[kReservedBytes] = {};
};

// Whether an undo level of the operation keeps a clipboard copy in a file
// of the version: cut, copy, paste, reverse and import always, record from
// version 292 on.
bool IsClipboardOperation(int operation, int version);
