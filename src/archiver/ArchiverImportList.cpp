// Archiver: the list of files to import, one list per logical track. Adding
// a file checks its header, converts its start and length to the target
// rate and depth, chooses free tracks and refuses overlaps and time stamps
// outside the day; the tracks with files become the controller's edit mask.
#include <cstdio>
#include <cstring>
#include <new>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/SMPTECounter.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"

namespace {

// Multiplied by a sample rate this gives the length of a day in samples, the exclusive upper limit
// for positions: 48000 x 86400 = 4147200000, which already needs more than 31 bits, hence the
// 64-bit type.
constexpr long long kSecondsPerDay = 86400;

// a x b / c rounded to the nearest integer (halves away from zero); c > 0.
// The product is formed in 128 bits: a rate read from a file may be as
// large as its 32-bit field.
long long MulDivRound(long long a, long long b, long long c)
{
    const __int128 product = (__int128)a * b;
    // Integer division truncates toward zero, so half the divisor is added to the magnitude and
    // the sign put back afterwards: -7 x 1 / 2 gives -((7 + 1) / 2) = -4, mirroring +4 for 7.
    const __int128 half = c / 2;
    return (long long)(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

bool Linked() { return theController && theController->RovazUrizFlag() != 0; }
// Returns 0 when unlinked, so callers can add the result to a track number without testing for a
// link first.
int LinkFirstTrack() { return Linked() && theRovazUriz ? theRovazUriz->FirstTrack() : 0; }

// Without an engine to ask, each non-negative track passes; PlaceFile bounds the logical index
// itself.
bool IsValidPhysical(int track) { return track >= 0 && (!theRI8 || theRI8->IsValidTrack(track)); }

bool ToClipboard()
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs && prefs->ImportDestination() == 1;
}

// The default start time of the preferences as a position at `rate`.
long long DefaultStart(int rate)
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    const SMPTECounter *counter = theController ? theController->SmpteCounter() : nullptr;
    // With no preferences or no counter the default start is the beginning of the day, position 0.
    if (!prefs || !counter)
        return 0;
    int fields[5] = {};
    // The packed preference value must be split into its fields first, because GetSample turns
    // those fields into a position at the wanted rate.
    counter->IntToValue(int(prefs->DefaultStartMask()), fields);
    return counter->GetSample(fields, rate);
}

}  // namespace

// What AddFile decided about one file before it is placed.
struct Archiver::Placement {
    int channels = 1;
    bool bwav = false;
    bool clipboard = false;
    // Factor from a logical track index to the physical one: PlaceFile asks the engine about tc *
    // ratio, so with a ratio of 2 logical track 3 is checked as physical track 6.
    int ratio = 1;
    int fileRate = 0;
    int fileBits = 0;
    int rate = 0;
    int bits = 0;
    // First and last sample, both inclusive, at the target rate once AddFile has converted them;
    // until then start counts at the file's own rate.
    long long start = 0;
    long long end = 0;
    // Samples in 24 hours at the target rate; start and end must both stay below it.
    long long day = 0;
    // Length in bytes over all channels, at the target rate and depth, cut to whole sample blocks.
    uint32_t dataLength = 0;
    uint64_t timeReference = 0;
};

// Works in a fixed order: check the header, convert to the target format, trim the length, test
// against the day, then place. Nothing enters the lists before PlaceFile has accepted the file, so
// an error return here leaves them as they were. A rate or bits of 0 keeps the file's own value.
err::Code Archiver::AddFile(const char *name, int *track, int rate, int bits, int level)
{
    // Held through PlaceFile as well, so the lists cannot change between the overlap test and the
    // insertion.
    CheckedLock<> hold(importLock);
    CImportFileData found;
    if (err::Code rc = CheckFile(name, &found, rate, bits, level, false); rc != err::NoError)
        return rc;
    Placement p;
    p.channels = wave.channels;
    p.bwav = wave.bwavFlag != 0;
    p.ratio = wave.trackRatio > 0 ? wave.trackRatio : 1;
    p.fileRate = found.SampleRate();
    p.fileBits = found.BitsPerSample();
    p.rate = rate ? rate : p.fileRate;
    p.bits = bits ? bits : p.fileBits;
    p.timeReference = found.TimeReference();
    // A rate beyond what the recorder counts in (the field holds 32 bits).
    if (p.fileRate <= 0 || p.rate <= 0)
        return err::BadSampleRate;
    if (p.bits < 8)
        return err::BadBitDepth;
    // A file without a time stamp starts at the preference default, taken at the file's rate so
    // that the conversion below treats both cases alike.
    p.start = p.bwav ? (long long)found.StartSample() : DefaultStart(p.fileRate);
    // A stamp outside the day at the file's rate stays outside it at the
    // target's; refused before it is converted.
    if (p.start < 0 || p.start >= (long long)p.fileRate * kSecondsPerDay) {
        RTXDebug::Printf("Import:  bwav time stamp %09llx beyond 24 hours\n", (unsigned long long)p.start);
        if (level >= kMessageLevel)
            Message("%s", "   TIME STAMP   \nBEYOND 24 HOURS ");
        return err::BadTimeStamp;
    }
    long long length = found.DataLength();
    if (p.rate != p.fileRate || p.bits != p.fileBits) {
        // Example: sample 100000 at 44100 Hz becomes 100000 x 48000 / 44100 = 108843.5, stored as
        // 108844 at 48000 Hz.
        p.start = MulDivRound(p.start, p.rate, p.fileRate);
        RTXDebug::Printf("Resample firstSample by %f ratio to %llx\n", double(p.rate) / p.fileRate,
                         (unsigned long long)p.start);
        // Bytes scale with rate and depth together; the channel count cancels out. One second of
        // 16-bit stereo at 44100 Hz is 176400 bytes and becomes 288000 bytes at 48000 Hz and 24
        // bits.
        length = MulDivRound(length, (long long)p.rate * p.bits, (long long)p.fileRate * p.fileBits);
        RTXDebug::Printf("Resample dataLength by %f ratio to %llx\n",
                         double(p.rate) * p.bits / (double(p.fileRate) * p.fileBits), (unsigned long long)length);
    }
    // Bytes of one sample across all channels: 3 x 2 = 6 for 24-bit stereo.
    const long long block = (long long)(p.bits / 8 > 0 ? p.bits / 8 : 1) * p.channels;
    if (length % block != 0) {
        // Rounding or a ragged file can leave part of a block at the end. With a block of 6, a
        // length of 1000 is cut to 996, so all channels end on the same sample.
        length -= length % block;
        RTXDebug::Printf("Adjust datalength by %llx\n", (unsigned long long)length);
    }
    // A file converted up can outgrow the 32-bit length of a WAV file.
    if (length > 0xFFFFFFFFLL)
        length = 0xFFFFFFFFLL - 0xFFFFFFFFLL % block;
    p.dataLength = uint32_t(length);
    p.clipboard = ToClipboard();
    if (p.clipboard) {
        // The clipboard ignores the time of day: its files begin at 0, whatever stamp they carry.
        p.start = 0;
        if (!p.bwav)
            wave.timeReference.MakeInvalid();
    }
    p.day = (long long)p.rate * kSecondsPerDay;
    // Needed again after the conversion because rounding can push a start over the edge: the last
    // sample of the day at 96000 Hz, 8294399999, halves to 4147199999.5 and rounds to 4147200000,
    // the first sample beyond the day at 48000 Hz.
    if (p.start < 0 || p.start >= p.day) {
        RTXDebug::Printf("Import:  bwav time stamp %09llx beyond 24 hours\n", (unsigned long long)p.start);
        if (level >= kMessageLevel)
            Message("%s", "   TIME STAMP   \nBEYOND 24 HOURS ");
        return err::BadTimeStamp;
    }
    // Minus one because end is the last sample, not the one after it: 144000 bytes of 24-bit mono
    // at ratio 1 from position 0 end at 47999. An empty file at position 0 would end at -1 and is
    // refused below.
    p.end = p.start + (long long)p.dataLength / (p.bits / 8 > 0 ? p.bits / 8 : 1) / p.ratio / p.channels - 1;
    if (p.end < 0 || p.end >= p.day) {
        RTXDebug::Printf("Import:  bwav time stamp %09llx + length %x beyond 24 hours\n", (unsigned long long)p.start,
                         unsigned(p.dataLength));
        if (level >= kMessageLevel)
            Message("%s", "TIME STAMP + LEN\nBEYOND 24 HOURS ");
        return err::BadTimeStamp;
    }
    return PlaceFile(name, p, track, level);
}

// Expects importLock to be held by the caller. With a track given, only that track is tried and
// each conflict is an error with its own message; otherwise a conflict just moves the search to
// the next track. On success *track receives the chosen first track including the link offset.
err::Code Archiver::PlaceFile(const char *name, Placement &p, int *track, int level)
{
    const int link = LinkFirstTrack();
    // Both a null pointer and a value of -1 ask for an automatic choice.
    const bool given = track && *track != -1;
    int first = 0;
    if (given) {
        first = *track;
    } else {
        // Only the part behind the last separator counts, so a folder name beginning with T cannot
        // supply the track number.
        const char *base = name;
        for (const char *c = name; *c; ++c)
            if (*c == '/' || *c == '\\' || *c == ':')
                base = c + 1;
        int number = 0;
        // Reads at most two digits: "T05_vox.wav" gives 5 and thus index 4. Without a number the
        // index becomes -1, which the range test below turns into 0.
        if (std::sscanf(base, "T%02d", &number) != 1 && std::sscanf(base, "t%02d", &number) != 1)
            number = 0;
        first = number - 1;
    }
    // Turns a track number of the linked system into a local index: with a first track of 24, 30
    // becomes 6. Smaller numbers are taken as local already.
    if (link && first >= link)
        first -= link;
    if (!given && (first < 0 || first >= kTracks || !IsValidPhysical(first * p.ratio)))
        first = 0;

    for (int i = 0; i < (given ? 1 : kTracks); ++i) {
        // The automatic search wraps round, so a file named T05 tries index 4 up to the last track
        // and then 0 to 3.
        const int t = given ? first : (first + i) % kTracks;
        bool fits = true;
        for (int c = 0; c < p.channels && fits; ++c) {
            const int tc = t + c;
            const int shown = tc + 1 + link;
            // Each channel needs its own track: a stereo file cannot start on the last one, as its
            // second channel would fall off the end.
            if (tc < 0 || tc >= kTracks || !IsValidPhysical(tc * p.ratio)) {
                if (given) {
                    RTXDebug::Printf("Import: track %02d is not available\n", shown);
                    if (level >= kMessageLevel)
                        Message("    TRACK %02d    \nIS NOT AVAILABLE", shown);
                    return err::BadTrackRange;
                }
                fits = false;
                break;
            }
            for (CImportFileData *e = importLists[tc].peekHead(); e && fits; e = importLists[tc].next(e)) {
                // A name already listed on a track under test is not added again; its entries take
                // over the new format and position, and the caller gets the track it already
                // occupies.
                if (std::strcmp(e->FileName(), name) == 0) {
                    RefreshFile(name, p);
                    if (track)
                        *track = e->StartTrack() + link;
                    return err::NoError;
                }
                // Files sharing a track must cover exactly the same track range. If a stereo file
                // holds indexes 2 and 3, a mono file for index 3 is refused even where the times
                // don't collide.
                if (e->StartTrack() != t || e->EndTrack() != t + p.channels - 1) {
                    if (given) {
                        RTXDebug::Printf("Import: track range %d-%d doesn't match previous %d-%d range\n", t + 1 + link,
                                         t + p.channels + link, e->StartTrack() + 1 + link, e->EndTrack() + 1 + link);
                        if (level >= kMessageLevel)
                            Message("    TRACK %02d    \nIS ALREADY TAKEN", shown);
                        return err::TrackIsTaken;
                    }
                    // On the clipboard all files start at 0, so a track takes just one.
                    fits = false;
                } else if (p.clipboard) {
                    if (given) {
                        RTXDebug::Printf("Import: clip track %02d already taken by %s\n", shown, e->FileName());
                        if (level >= kMessageLevel)
                            Message("    TRACK %02d    \nIS ALREADY TAKEN", shown);
                        return err::TrackIsTaken;
                    }
                    fits = false;
                } else if (!p.bwav) {
                    // A file without a stamp joins an occupied track only when the caller named
                    // that track; the automatic search looks for an empty one.
                    if (!given) {
                        fits = false;
                    } else if ((long long)e->EndSample() >= p.start) {
                        // Placed end to end after the file before it.
                        const long long moved = (long long)e->EndSample() + 1 - p.start;
                        p.start += moved;
                        p.end += moved;
                    }
                } else if (p.start <= (long long)e->EndSample() && p.end >= (long long)e->StartSample()) {
                    if (given) {
                        RTXDebug::Printf("Import: track %02d: %s (%09llx-%09llx) overlaps %s (%09llx-%09llx)\n", shown,
                                         name, (unsigned long long)p.start, (unsigned long long)p.end, e->FileName(),
                                         (unsigned long long)(long long)e->StartSample(),
                                         (unsigned long long)(long long)e->EndSample());
                        if (level >= kMessageLevel)
                            Message("    TRACK %02d    \n AUDIO OVERLAPS ", shown);
                        return err::AudioOverlaps;
                    }
                    fits = false;
                }
            }
        }
        if (!fits)
            continue;
        // Placed after another file, the end must still be within the day.
        if (p.end >= p.day) {
            RTXDebug::Printf("Import:  bwav time stamp %09llx + length %x beyond 24 hours\n",
                             (unsigned long long)p.start, unsigned(p.dataLength));
            if (level >= kMessageLevel)
                Message("%s", "TIME STAMP + LEN\nBEYOND 24 HOURS ");
            return err::BadTimeStamp;
        }
        // All entries are made before the first is linked, so running out of memory halfway leaves
        // lists and mask untouched. The array is large enough because the track tests above passed
        // for each channel.
        CImportFileData *made[kTracks] = {};
        const size_t size = std::strlen(name) + 1;
        for (int c = 0; c < p.channels; ++c) {
            // Each channel's entry owns a separate copy of the name, since DelFile frees the name
            // along with each entry.
            char *copy = new (std::nothrow) char[size];
            made[c] = copy ? new (std::nothrow) CImportFileData(copy, t, t + p.channels - 1, SampleNumber(p.start),
                                                                SampleNumber(p.end), p.fileRate, p.fileBits, p.rate,
                                                                p.bits, p.dataLength)
                           : nullptr;
            if (!made[c]) {
                delete[] copy;
                for (int k = 0; k < c; ++k) {
                    delete[] made[k]->FileName();
                    delete made[k];
                }
                RTXDebug::Printf("Import: Not enough free ram to add file\n");
                return err::NoMemory;
            }
            std::memcpy(copy, name, size);
            made[c]->Channels(p.channels);
            made[c]->TimeReference(p.timeReference);
        }
        for (int c = 0; c < p.channels; ++c) {
            importLists[t + c].addToTail(made[c]);
            importMask.SetTrack(t + c);
            RTXDebug::Printf("Import: add %s to track %d at %09llx\n", name, t + c + 1 + link,
                             (unsigned long long)p.start);
        }
        PublishImportMask();
        if (track)
            *track = t + link;
        return err::NoError;
    }
    RTXDebug::Printf("Import: all tracks used\n");
    if (level != 0)
        Message("%s", "ALL TRACKS USED \n CAN'T ADD MORE ");
    return err::TrackIsTaken;
}

// Updates the entries on all tracks, so the channels of one file stay in step. Needs importLock,
// and leaves the file's own rate and depth alone.
void Archiver::RefreshFile(const char *name, const Placement &p)
{
    RTXDebug::Printf("Update target sample rate / bit rate to %d / %d\n", p.rate, p.bits);
    for (CDList<CImportFileData> &list : importLists)
        for (CImportFileData *e = list.peekHead(); e; e = list.next(e))
            if (std::strcmp(e->FileName(), name) == 0) {
                e->TargetSampleRate(p.rate);
                e->TargetBitsPerSample(p.bits);
                // The refreshed length keeps the frames the file has.
                e->StartSample(SampleNumber(p.start));
                e->EndSample(SampleNumber(p.end));
                e->DataLength(int(p.dataLength));
            }
}

void Archiver::PublishImportMask()
{
    if (!theController)
        return;
    // Hands over a copy, as the call takes a non-const pointer and importMask must change only
    // together with the lists.
    LogicalChannelMask mask = importMask;
    (void)theController->SetEditMask(&mask, 0);  // only shows the tracks; a controller that cannot take it shows none
}

// With all set the name is ignored and the lists are emptied; without it a null name removes
// nothing. A multi-channel file disappears from each of its tracks. Returns 1 if anything was
// removed, else 0.
int Archiver::DelFile(const char *name, int all)
{
    CheckedLock<> hold(importLock);
    const int link = LinkFirstTrack();
    int removed = 0;
    for (int t = 0; t < kTracks; ++t) {
        CDList<CImportFileData> &list = importLists[t];
        for (CImportFileData *e = list.peekHead(); e;) {
            // Fetched before the entry is deleted, since its links are gone afterwards.
            CImportFileData *next = list.next(e);
            if (all || (name && std::strcmp(e->FileName(), name) == 0)) {
                if (!all)
                    RTXDebug::Printf("Import: remove %s from track %d\n", e->FileName(), t + 1 + link);
                list.remove(e);
                // The name goes first because its pointer is reached through the entry.
                delete[] e->FileName();
                delete e;
                ++removed;
            }
            e = next;
        }
        // The bit stays set while another file still uses the track.
        if (list.isEmpty())
            importMask.ClearTrack(t);
    }
    PublishImportMask();
    return removed ? 1 : 0;
}

// Searches from the lowest track, so a multi-channel file reports its first channel. The track
// returned includes the link offset; either output may be null.
int Archiver::LookupFile(const char *name, int *track, SampleNumber *start) const
{
    CheckedLock<> hold(importLock);
    for (int t = 0; t < kTracks; ++t)
        for (CImportFileData *e = importLists[t].peekHead(); e; e = importLists[t].next(e))
            if (name && std::strcmp(e->FileName(), name) == 0) {
                if (track)
                    *track = t + LinkFirstTrack();
                if (start)
                    *start = e->StartSample();
                return 1;
            }
    return 0;
}

// A negative track counts all lists. Entries are counted, not files, so a stereo file adds 2 to
// the total.
int Archiver::CountFiles(int track) const
{
    CheckedLock<> hold(importLock);
    if (track >= kTracks)
        return 0;
    if (track >= 0)
        return importLists[track].numberOfItems();
    int count = 0;
    for (const CDList<CImportFileData> &list : importLists)
        count += list.numberOfItems();
    return count;
}

// Counts entries whose rate or depth differs from the target, once per channel.
int Archiver::GetReformatFileCount() const
{
    CheckedLock<> hold(importLock);
    int count = 0;
    for (const CDList<CImportFileData> &list : importLists)
        for (CImportFileData *e = list.peekHead(); e; e = list.next(e))
            if (e->SampleRate() != e->TargetSampleRate() || e->BitsPerSample() != e->TargetBitsPerSample())
                ++count;
    return count;
}

namespace {

// The value every entry shares, `none` when the lists are empty or differ.
template <class Lists, class Value>
int CommonValue(const Lists &lists, Value value, int none)
{
    bool seen = false;
    int shared = none;
    for (const auto &list : lists)
        for (CImportFileData *e = list.peekHead(); e; e = list.next(e)) {
            const int v = value(e);
            // The seen flag keeps the first value from being compared with none. Entries at 48000
            // and 48000 give 48000; 48000 and 44100 give none at the first mismatch.
            if (seen && v != shared)
                return none;
            shared = v;
            seen = true;
        }
    return shared;
}

}  // namespace

int Archiver::GetFileSampleRate() const
{
    CheckedLock<> hold(importLock);
    return CommonValue(
        importLists, [](const CImportFileData *e) { return e->SampleRate(); }, -1);
}

int Archiver::GetFileBitsPerSample() const
{
    CheckedLock<> hold(importLock);
    return CommonValue(
        importLists, [](const CImportFileData *e) { return e->BitsPerSample(); }, -1);
}

// Here 0 stands for empty or mixed lists, while the getters for the files' own format use -1.
int Archiver::GetTargetSampleRate() const
{
    CheckedLock<> hold(importLock);
    return CommonValue(
        importLists, [](const CImportFileData *e) { return e->TargetSampleRate(); }, 0);
}

int Archiver::GetTargetBitsPerSample() const
{
    CheckedLock<> hold(importLock);
    return CommonValue(
        importLists, [](const CImportFileData *e) { return e->TargetBitsPerSample(); }, 0);
}

// Reaches only entries already listed; a file added later takes the rate passed to AddFile.
void Archiver::SetTargetSampleRate(int rate)
{
    CheckedLock<> hold(importLock);
    for (CDList<CImportFileData> &list : importLists)
        for (CImportFileData *e = list.peekHead(); e; e = list.next(e))
            e->TargetSampleRate(rate);
}

void Archiver::SetTargetBitsPerSample(int bits)
{
    CheckedLock<> hold(importLock);
    for (CDList<CImportFileData> &list : importLists)
        for (CImportFileData *e = list.peekHead(); e; e = list.next(e))
            e->TargetBitsPerSample(bits);
}

LogicalChannelMask Archiver::ImportMask() const
{
    // The lock covers the copy into the return value, so the caller gets a consistent snapshot
    // that later additions don't alter.
    CheckedLock<> hold(importLock);
    return importMask;
}
