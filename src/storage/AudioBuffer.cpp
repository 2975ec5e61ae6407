#include "storage/AudioBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "audio/Audio.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "storage/Storage.h"

namespace {
constexpr long long kCueWaitMicros = 10000000;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

int BytesPerSample()
{
    int b = theStorage ? theStorage->ByteRatio() : 3;
    return b > 0 ? b : 3;
}
}  // namespace

ZeroedBytes::ZeroedBytes(size_t n) : count(n)
{
    if (n == 0)
        return;
    bytes.reset(static_cast<unsigned char *>(std::calloc(n, 1)));
    if (!bytes)
        throw std::bad_alloc();
}

void ZeroedBytes::Free::operator()(unsigned char *p) const { std::free(p); }

AudioBuffer::AudioBuffer(int n, int bytes)
    : count(n > 0 ? n : 1), bufferBytes(bytes > 0 ? bytes : 0), entries(size_t(count)), silence(size_t(bufferBytes)),
      gathered(size_t(bufferBytes))
{
    for (auto &e : entries) {
        e.data = ZeroedBytes(size_t(bufferBytes));
        e.cueSem = std::make_unique<RTXSimpleSem>(0, "cueSem");
    }
}

AudioBuffer::~AudioBuffer() = default;

long AudioBuffer::Capacity() const { return bufferBytes / BytesPerSample(); }

// ---- cueing ----------------------------------------------------------------

void AudioBuffer::InitCue()
{
    // Signals left over from loads nobody waited for would end the next
    // cue's wait early.
    for (auto &e : entries)
        while (e.cueSem->Wait(0) == 0) {
        }
    cueing.store(1, kRelease);
}

void AudioBuffer::Cue(int index, int offset)
{
    pendingSlip.store(0, kRelease);
    playIndex = Wrap(index);
    playOffset = int(offset + In(playIndex));
    recIndex = playIndex;
    recOffset = playOffset - 3 * Audio::BufferSamples() - Audio::RecordLagSamples();
    if (recOffset < In(recIndex)) {
        int old = recIndex;
        recIndex = Wrap(old - 1);
        recOffset = int(Out(recIndex) - (In(old) - recOffset));
    }
    playSkip = 0;
    for (int i = 1; i <= 3 && i < count; ++i)
        entries[size_t(i)].cueSem->Wait(kCueWaitMicros);
    cueing.store(0, kRelease);
}

void AudioBuffer::WaitForRefills()
{
    for (int k = 0; k < refillCount; ++k)
        entries[size_t(refills[k])].cueSem->Wait(kCueWaitMicros);
    cueing.store(0, kRelease);
}

void AudioBuffer::SetCueSample(SampleNumber cue)
{
    entries[size_t(playIndex)].startSample = cue - (playOffset - In(playIndex));
}

void AudioBuffer::AdjustCueForReverseCache()
{
    playOffset -= Audio::BufferSamples();
    if (playOffset >= In(playIndex))
        return;
    int old = playIndex;
    playIndex = Wrap(old - 1);
    playOffset = int(Out(playIndex) - (In(old) - playOffset));
    entries[size_t(playIndex)].startSample = entries[size_t(old)].startSample - Samples(playIndex);
    Apply(playIndex, BufferEvent::SkipRefill);
}

SampleNumber AudioBuffer::ClusterStartSample(SampleNumber t) const
{
    SampleNumber s = entries[size_t(playIndex)].startSample;
    if (t != 0 && t < s)
        return entries[size_t(Wrap(playIndex - 1))].startSample;
    return s;
}

int AudioBuffer::EntryStarting(SampleNumber start) const
{
    for (int i = 0; i < count; ++i)
        if (entries[size_t(i)].startSample == start)
            return i;
    return kNoBuffer;
}

void AudioBuffer::ChangeDirection(int dir) { playSkip += dir == 1 ? 3 : -3; }

void AudioBuffer::Slip(SampleNumber n, int *refills, int dir)
{
    // Only a crossing this slip makes frees a buffer. What the last
    // playback step freed was loaded during that step: asked for again, a
    // load would take the next play-list entry, and from then on the ring
    // would play each cluster's successor in its place.
    refillIndex = kNoBuffer;
    refillCount = 0;
    refillTarget = nullptr;
    spanCount = 0;
    gathering = false;
    int i = playIndex;
    long p = playOffset + long(n);
    if (p < In(i)) {
        const long under = In(i) - p;
        if (dir == 1) {
            // Back against the play direction: the buffer behind still
            // holds its cluster, and crossing out of it again frees none.
            const int j = Wrap(i - 1);
            entries[size_t(j)].startSample = entries[size_t(i)].startSample - Samples(j);
            Apply(j, BufferEvent::SkipRefill);
            i = j;
        } else {
            i = CrossReverse(i, true);
        }
        p = Out(i) - under;
    } else if (p >= Out(i)) {
        const long over = p - Out(i);
        if (dir == 1) {
            i = CrossForward(i, true);
        } else {
            const int j = Wrap(i + 1);
            entries[size_t(j)].startSample = entries[size_t(i)].startSample + Samples(i);
            Apply(j, BufferEvent::SkipRefill);
            i = j;
        }
        p = In(i) + over;
    }
    playIndex = i;
    playOffset = int(p);
    if (refills)
        *refills += refillCount;
}

// ---- loading ---------------------------------------------------------------

void AudioBuffer::AudioPlaylist(int index, const Playlist &entry) { entries[size_t(Wrap(index))].playlist = entry; }

const Playlist &AudioBuffer::AudioPlaylist(int index) const { return entries[size_t(Wrap(index))].playlist; }

void AudioBuffer::LoadCluster(int index, int) { Apply(index, BufferEvent::Load); }

void AudioBuffer::LoadSilence(int index)
{
    TrackBufferState before;
    Apply(index, BufferEvent::Silence, &before);
    // The memory is cleared only when no recorded samples wait in it; the
    // audio thread plays silence for the entry either way. Samples still
    // waiting are cleared once their write finishes (ClusterFlushed).
    if (before.Take() == BufferTake::Empty)
        ZeroAudio(index);
}

void AudioBuffer::ZeroAudio(int index) { std::memset(entries[size_t(Wrap(index))].data.get(), 0, size_t(bufferBytes)); }

void AudioBuffer::ClusterLoaded(int index, int ok)
{
    Apply(index, ok ? BufferEvent::Loaded : BufferEvent::LoadFailed);
    if (cueing.load(kAcquire))
        entries[size_t(Wrap(index))].cueSem->Signal();
}

unsigned char *AudioBuffer::AudioData(int index) { return entries[size_t(Wrap(index))].data.get(); }

// ---- handing out memory ----------------------------------------------------

bool AudioBuffer::Unplayable(int i) const { return !State(i).Playable(); }

void AudioBuffer::PlayPart(AudioBufferMap *map, int part, int i, long from, long to)
{
    long cap = Capacity();
    from = std::clamp(from, 0L, cap);
    to = std::clamp(to, from, cap);
    int b = BytesPerSample();
    map->data[part] = Unplayable(i) ? silence.data() : entries[size_t(Wrap(i))].data.get() + from * b;
    map->bytes[part] = int((to - from) * b);
}

bool AudioBuffer::RecordPart(AudioBufferMap *map, int part, int i, long from, long to)
{
    AudioBufferEntry &e = entries[size_t(Wrap(i))];
    long cap = Capacity();
    from = std::clamp(from, 0L, cap);
    to = std::clamp(to, from, cap);
    // Samples whose write is in flight or held (the queue was full) are
    // still to reach the disk: the memory is theirs until then.
    const TrackBufferState state = State(i);
    if (state.IsWriting() || state.IsHeld()) {
        map->data[part] = nullptr;
        map->bytes[part] = 0;
        return to > from;
    }
    // A load still in flight (a disk late with its reads) fills the memory
    // from the disk: samples recorded into it now could be overwritten by
    // what the cluster held before. They are dropped as late, and the write
    // blanks the stretch, so the take holds silence there and never the
    // cluster's old audio.
    // Outside a recording pass nothing is recorded from the memory, and
    // nothing is dropped.
    if (state.Reading()) {
        map->data[part] = nullptr;
        map->bytes[part] = 0;
        if (!passRecords || to <= from)
            return false;
        e.blankFrom = e.blankTo > e.blankFrom ? std::min(e.blankFrom, int(from)) : int(from);
        e.blankTo = std::max(e.blankTo, int(to));
        return true;
    }
    int b = BytesPerSample();
    map->data[part] = e.data.get() + from * b;
    map->bytes[part] = int((to - from) * b);
    return false;
}

// ---- the playback step -----------------------------------------------------

int AudioBuffer::GetPlaybackPointer(AudioBufferMap *map, int dir, RefillTarget *target)
{
    refillIndex = kNoBuffer;
    refillCount = 0;
    refillTarget = target;
    spanCount = 0;
    gathering = false;
    int n = std::max(map->samples, 0);
    int first = dir == 1 ? PlayForward(map, n) : PlayReverse(map, n);
    refillTarget = nullptr;
    return first;
}

// A buffer freed within the step may still hold a span of this period (a
// step over more entries than the ring has buffers): that span is copied
// out first, then the buffer goes to its next entry.
void AudioBuffer::NoteRefill(int index)
{
    index = Wrap(index);
    for (int k = 0; k < spanCount; ++k)
        if (spans[k].index >= 0 && Wrap(spans[k].index) == index && !spans[k].copied)
            CopySpan(spans[k]);
    if (refillCount < kMaxRefills)
        refills[refillCount++] = index;
    refillIndex = refills[0];
    if (refillTarget)
        refillTarget->RefillBuffer(index);
}

int AudioBuffer::CrossForward(int i, bool counted)
{
    int j = Wrap(i + 1);
    entries[size_t(j)].startSample = entries[size_t(i)].startSample + Samples(i);
    TrackBufferState left;
    Apply(i, BufferEvent::Refilled, &left);
    if (!left.SkipsRefill())
        NoteRefill(i + 2);
    if (counted && Unplayable(j) && !State(j).IsSilent())
        readErrors.fetch_add(1);
    return j;
}

int AudioBuffer::CrossReverse(int i, bool counted)
{
    int j = Wrap(i - 1);
    entries[size_t(j)].startSample = entries[size_t(i)].startSample - Samples(j);
    TrackBufferState left;
    Apply(i, BufferEvent::Refilled, &left);
    if (!left.SkipsRefill())
        NoteRefill(i - 2);
    if (counted && Unplayable(j) && !State(j).IsSilent())
        readErrors.fetch_add(1);
    return j;
}

// The rest of a period the walk could not fill: after an empty entry (a
// list not fed yet, or the end of material) it is silence, and the next
// period moves on; after more entries than a step walks it is a late read.
void AudioBuffer::FillSilence(int i, long samples, long at)
{
    TakeSpan(-1, 0, samples, at);
    if (!Empty(i))
        readErrors.fetch_add(1);
}

void AudioBuffer::TakeSpan(int index, long from, long to, long at)
{
    spans[spanCount++] = {index, from, to, at, false};
    if (index < 0)
        gathering = true;
}

// A jump that lands past the entry's edge crosses every entry it skips; only
// the one it lands in counts as late, and only when `counted`. True when it
// entered an empty entry (the walk stops there).
bool AudioBuffer::JumpForward(int *index, long *pos, int *crossings, bool counted)
{
    int i = *index;
    long p = *pos;
    bool stop = false;
    while (p >= Out(i) && *crossings < kMaxRefills && !stop) {
        long over = p - Out(i);
        bool lands = over < Samples(Wrap(i + 1));
        i = CrossForward(i, counted && lands);
        stop = Empty(i);
        p = stop ? In(i) : In(i) + over;
        ++*crossings;
    }
    *index = i;
    *pos = p;
    return stop;
}

bool AudioBuffer::JumpReverse(int *index, long *pos, int *crossings, bool counted)
{
    int i = *index;
    long p = *pos;
    bool stop = false;
    while (p < In(i) && *crossings < kMaxRefills && !stop) {
        long under = In(i) - p;
        bool lands = under <= Samples(Wrap(i - 1));
        i = CrossReverse(i, counted && lands);
        stop = Empty(i);
        p = stop ? Out(i) : Out(i) - under;
        ++*crossings;
    }
    *index = i;
    *pos = p;
    return stop;
}

int AudioBuffer::TakeSkip(int n, int dir, RefillTarget *target)
{
    refillIndex = kNoBuffer;
    refillCount = 0;
    refillTarget = target;
    spanCount = 0;
    gathering = false;
    int i = playIndex;
    long p = playOffset + long(playSkip) * std::max(n, 0);
    playSkip = 0;
    int crossings = 0;
    if (dir == 1)
        JumpForward(&i, &p, &crossings, false);
    else
        JumpReverse(&i, &p, &crossings, false);
    refillTarget = nullptr;
    playIndex = i;
    playOffset = int(p);
    return refillCount;
}

// Forward: the period is [p, p + n) in play order. A jump that lands past
// the entry's out sample crosses every entry it skips (only the one it
// lands in counts as late); then each entry gives samples up to its out
// sample, and a period ending exactly there moves on to the next buffer.
int AudioBuffer::PlayForward(AudioBufferMap *map, int n)
{
    int i = playIndex;
    long p = playOffset + long(playSkip) * n;
    playSkip = 0;
    int crossings = 0;
    bool stop = JumpForward(&i, &p, &crossings, true);
    long done = 0;
    while (done < n && spanCount < kMaxSpans - 1 && !stop) {
        long take = std::clamp(Out(i) - p, 0L, n - done);
        if (take > 0)
            TakeSpan(i, p, p + take, done);
        p += take;
        done += take;
        if (p < Out(i))
            continue;
        if (crossings >= kMaxRefills)
            break;
        i = CrossForward(i, true);
        stop = Empty(i);
        p = In(i);
        ++crossings;
    }
    if (done < n)
        FillSilence(i, n - done, done);
    HandOut(map);
    playIndex = i;
    playOffset = int(p);
    return refillIndex;
}

// Reverse: the period is [p - n, p), handed out in sample order (the card
// plays it backwards), so the first span taken goes at the period's end. A
// period ending exactly at an entry's in sample stays in that entry; the
// next one crosses.
int AudioBuffer::PlayReverse(AudioBufferMap *map, int n)
{
    int i = playIndex;
    long p = playOffset + long(playSkip) * n;
    playSkip = 0;
    int crossings = 0;
    bool stop = JumpReverse(&i, &p, &crossings, true);
    long left = n;
    while (left > 0 && spanCount < kMaxSpans - 1 && !stop) {
        long take = std::clamp(p - In(i), 0L, left);
        if (take > 0)
            TakeSpan(i, p - take, p, left - take);
        p -= take;
        left -= take;
        if (left == 0 || crossings >= kMaxRefills)
            break;
        i = CrossReverse(i, true);
        stop = Empty(i);
        p = Out(i);
        ++crossings;
    }
    if (left > 0)
        FillSilence(i, left, 0);
    HandOut(map);
    playIndex = i;
    playOffset = int(p);
    return refillIndex;
}

void AudioBuffer::CopySpan(Span &span)
{
    int b = BytesPerSample();
    size_t at = std::min(size_t(span.at) * size_t(b), gathered.size());
    size_t want = std::min(size_t(span.to - span.from) * size_t(b), gathered.size() - at);
    size_t have = 0;
    if (span.index >= 0 && !Unplayable(span.index)) {
        long cap = Capacity();
        long from = std::clamp(span.from, 0L, cap), to = std::clamp(span.to, from, cap);
        have = std::min(want, size_t(to - from) * size_t(b));
        std::memcpy(gathered.data() + at, entries[size_t(Wrap(span.index))].data.get() + from * b, have);
    }
    std::memset(gathered.data() + at + have, 0, want - have);
    span.copied = true;
    gathering = true;
}

// Up to two spans of ring memory go out as they are; more, a span of
// silence, or a span copied out early go out of the period buffer.
void AudioBuffer::HandOut(AudioBufferMap *map)
{
    if (spanCount == 0) {
        map->data[0] = silence.data();
        map->bytes[0] = 0;
        return;
    }
    if (spanCount == 1 && spans[0].index < 0) {
        map->data[0] = silence.data();
        map->bytes[0] = int(std::min(size_t(spans[0].to) * size_t(BytesPerSample()), silence.size()));
        return;
    }
    if (!gathering && spanCount <= 2) {
        const Span *first = &spans[0], *second = spanCount == 2 ? &spans[1] : nullptr;
        if (second && second->at < first->at)
            std::swap(first, second);
        PlayPart(map, 0, first->index, first->from, first->to);
        if (second) {
            map->offset[1] = int(first->to - first->from);
            PlayPart(map, 1, second->index, second->from, second->to);
        }
        return;
    }
    long total = 0;
    for (int k = 0; k < spanCount; ++k) {
        if (!spans[k].copied)
            CopySpan(spans[k]);
        total = std::max(total, spans[k].at + (spans[k].to - spans[k].from));
    }
    map->data[0] = gathered.data();
    map->bytes[0] = int(std::min(size_t(total) * size_t(BytesPerSample()), gathered.size()));
    map->data[1] = nullptr;
    map->bytes[1] = 0;
    map->offset[1] = 0;
}

// ---- the record step -------------------------------------------------------

int AudioBuffer::GetRecordPointer(int *mark, AudioBufferMap *map, int dir, bool punching)
{
    writeIndex = kNoBuffer;
    passRecords = punching || recording.load(kAcquire);
    int n = std::max(map->samples, 0);
    bool dropped = dir == 1 ? RecordForward(map, n) : RecordReverse(map, n);
    // Recorded samples never go into memory a write is reading or still has
    // to read: the part is dropped and counted as a late write.
    if (dropped)
        writeErrors.fetch_add(1);
    bool on = recording.load(kAcquire);
    if (mark && !*mark && on)
        RecordedAudio(0);
    if (mark)
        *mark = on ? 1 : 0;
    return writeIndex;
}

bool AudioBuffer::RecordForward(AudioBufferMap *map, int n)
{
    int k = recIndex;
    long p = recOffset;
    long end = p + n;
    bool dropped = false;
    if (end < Out(k)) {
        dropped = RecordPart(map, 0, k, p, end);
    } else {
        long rest = Out(k) - p;
        int j = Wrap(k + 1);
        long next = end - Out(k) + In(j);
        if (rest < 0) {
            dropped = RecordPart(map, 0, j, p - Out(k) + In(j), next);
        } else {
            dropped = RecordPart(map, 0, k, p, Out(k));
            map->offset[1] = int(rest) + map->offset[0];
            dropped = RecordPart(map, 1, j, In(j), next) || dropped;
        }
        writeIndex = k;
        k = j;
        end = next;
    }
    recIndex = k;
    recOffset = int(end);
    return dropped;
}

bool AudioBuffer::RecordReverse(AudioBufferMap *map, int n)
{
    int k = recIndex;
    long p = recOffset;
    long end = p - n;
    bool dropped = false;
    if (end >= In(k)) {
        dropped = RecordPart(map, 0, k, end, p);
    } else {
        if (p - In(k) > 0)
            dropped = RecordPart(map, 1, k, In(k), p);
        int j = Wrap(k - 1);
        long next = Out(j) - (In(k) - end);
        entries[size_t(j)].startSample = entries[size_t(k)].startSample - Samples(j);
        long len = std::min(Out(j) - next, long(n));
        dropped = RecordPart(map, 0, j, next, next + len) || dropped;
        map->offset[1] = int(len);
        writeIndex = k;
        k = j;
        end = next;
    }
    recIndex = k;
    recOffset = int(end);
    return dropped;
}

// ---- punches ---------------------------------------------------------------

int AudioBuffer::PunchOffset(const AudioBufferMap *map, SampleNumber t) const
{
    // A punch dated before the period points at its start, one after it at
    // its end: the cut never leaves the memory handed out.
    long long d = (long long)int32_t(uint32_t((long long)t - (long long)map->time));
    return int(std::clamp(d, 0LL, (long long)std::max(map->samples, 0)));
}

int AudioBuffer::CutFront(AudioBufferMap *map, int d)
{
    int b = BytesPerSample();
    int first = map->offset[1] - map->offset[0];
    bool crossed = writeIndex != kNoBuffer;
    map->time += d;
    map->offset[0] += d;
    if (crossed && d >= first) {
        // Recording starts inside part 1, which becomes the only part.
        int skip = std::min((d - first) * b, map->bytes[1]);
        map->data[0] = map->data[1] ? map->data[1] + skip : nullptr;
        map->bytes[0] = map->bytes[1] - skip;
        map->data[1] = nullptr;
        map->bytes[1] = 0;
        map->offset[1] = 0;
        return recIndex;
    }
    int skip = std::min(d * b, map->bytes[0]);
    if (map->data[0])
        map->data[0] += skip;
    map->bytes[0] -= skip;
    return crossed ? writeIndex : recIndex;
}

int AudioBuffer::CutBack(AudioBufferMap *map, int d)
{
    int b = BytesPerSample();
    int first = map->offset[1] - map->offset[0];
    bool crossed = writeIndex != kNoBuffer;
    if (crossed && d >= first) {
        map->bytes[1] = std::min(map->bytes[1], (d - first) * b);
        return recIndex;
    }
    map->bytes[0] = std::min(map->bytes[0], d * b);
    map->data[1] = nullptr;
    map->bytes[1] = 0;
    return crossed ? writeIndex : recIndex;
}

int AudioBuffer::StartRecording(AudioBufferMap *map, SampleNumber *t, int align)
{
    SampleNumber s = ClusterStartSample(*t);
    int late = *t < s ? 1 : 0;
    int k = CutFront(map, PunchOffset(map, *t));
    // A punch the ring can no longer honour starts at the cluster it has.
    if (align || late)
        *t = s;
    entries[size_t(k)].punchInOffset = align ? -1 : int((long long)*t - (long long)s);
    recording.store(true, kRelease);
    RecordedAudio(*t);
    return late;
}

void AudioBuffer::StopRecording(AudioBufferMap *map, SampleNumber *t, int align)
{
    RecordedAudio(*t);
    recording.store(false, kRelease);
    // The offset is taken in the cluster the cut lands in: a punch-out
    // late in a cluster, in a period that runs on into the next one, must
    // not be measured from where the play pointer already is.
    int k = CutBack(map, PunchOffset(map, *t));
    long long at = std::max(0LL, (long long)*t - (long long)entries[size_t(k)].startSample);
    entries[size_t(k)].punchOutOffset = align ? -1 : int(at);
}

void AudioBuffer::RecordedAudio(SampleNumber t)
{
    int k = recIndex;
    if (t != 0 && t < entries[size_t(k)].startSample) {
        k = Wrap(recIndex - 1);
        if (t < entries[size_t(k)].startSample) {
            Printf("***RECORDED AUDIO TOO EARLY!!!");
            return;
        }
    }
    Apply(k, BufferEvent::Record);
}

// ---- handing clusters to the writer ----------------------------------------

void AudioBuffer::RecCluster(int index, ClusterID cluster) { entries[size_t(Wrap(index))].recCluster = cluster; }

ClusterID AudioBuffer::RecCluster(int index) const { return entries[size_t(Wrap(index))].recCluster; }

int AudioBuffer::ClusterToWrite(int *report) const
{
    if (writeIndex == kNoBuffer || !HasData(writeIndex))
        return kNoBuffer;
    if (report)
        *report = State(writeIndex).ToReport() ? 1 : 0;
    return writeIndex;
}

int AudioBuffer::ClusterToFlush(int *report) const
{
    if (recIndex == writeIndex || recIndex == kNoBuffer || !HasData(recIndex))
        return kNoBuffer;
    if (report)
        *report = State(recIndex).ToReport() ? 1 : 0;
    return recIndex;
}

void AudioBuffer::FlushCluster(int index) { Apply(index, BufferEvent::Flush); }

// A write finishing from an entry that plays silence leaves silence in its
// memory: recording into the entry later (a take over a track that plays
// nothing there) keeps what the memory holds around what it records, and
// that must not be the samples just written. The memory is cleared while
// the write is still in flight, the one time no thread uses it: the audio
// thread neither plays a silent entry's memory nor is handed it for
// recording before the entry leaves Writing, and a load queued behind the
// write is served only after this. Should the state change before the
// write is marked finished (the entry goes silent or is loaded), the
// clearing is decided again on the new state.
//
// A write finishing from an entry the record position marked meanwhile
// (its samples dropped as late) leaves silence too: the rest of that pass
// is recorded into the memory, and the part it dropped must be a gap of
// silence in the take, not the samples of the cluster just written.
void AudioBuffer::ClusterFlushed(int index)
{
    (void)ApplyWith(index, BufferEvent::Flushed, nullptr, [&](TrackBufferState was) {
        if (was.Fill() == BufferFill::Silent || was.Take() == BufferTake::WritingRecorded)
            ZeroAudio(index);
    });
}

void AudioBuffer::HoldWrite(int index) { Apply(index, BufferEvent::Hold); }

void AudioBuffer::BlankDropped(int index)
{
    AudioBufferEntry &e = entries[size_t(Wrap(index))];
    const long cap = Capacity();
    const long from = std::clamp(long(e.blankFrom), 0L, cap), to = std::clamp(long(e.blankTo), from, cap);
    const int b = BytesPerSample();
    if (to > from)
        std::memset(e.data.get() + from * b, 0, size_t((to - from) * b));
    e.blankFrom = e.blankTo = 0;
}

void AudioBuffer::ReportCluster(int index, unsigned long *in, unsigned long *out)
{
    AudioBufferEntry &e = entries[size_t(Wrap(index))];
    Apply(index, BufferEvent::Reported);
    unsigned long i = e.playlist.InSample(), o = e.playlist.OutSample();
    if (e.punchInOffset != -1) {
        i = (unsigned long)(e.punchInOffset & int(Playlist::kSampleMask)) | Playlist::kFadeBit;
        e.punchInOffset = -1;
    }
    if (e.punchOutOffset != -1) {
        o = (unsigned long)(e.punchOutOffset & int(Playlist::kSampleMask)) | Playlist::kFadeBit;
        e.punchOutOffset = -1;
    }
    if (in)
        *in = i;
    if (out)
        *out = o;
}

// ---- the entry's state -----------------------------------------------------

TrackBufferState AudioBuffer::State(int index) const
{
    return TrackBufferState::FromWord(entries[size_t(Wrap(index))].state.load(kAcquire));
}

bool AudioBuffer::Apply(int index, BufferEvent event, TrackBufferState *before)
{
    return ApplyWith(index, event, before, [](TrackBufferState) {});
}

template <class Prepare>
bool AudioBuffer::ApplyWith(int index, BufferEvent event, TrackBufferState *before, Prepare &&prepare)
{
    std::atomic<uint8_t> &word = entries[size_t(Wrap(index))].state;
    uint8_t old = word.load(kAcquire);
    for (;;) {
        TrackBufferState was = TrackBufferState::FromWord(old);
        if (before)
            *before = was;
        std::optional<TrackBufferState> next = was.After(event);
        if (!next) {
            refused.fetch_add(1, std::memory_order_relaxed);
            Printf("Track buffer %d: %s refused (%s, %s)\n", Wrap(index), TrackBufferState::Name(event),
                   TrackBufferState::Name(was.Fill()), TrackBufferState::Name(was.Take()));
#ifndef NDEBUG
            RTX_ASSERT(next.has_value());
#endif
            return false;
        }
        prepare(was);
        if (word.compare_exchange_weak(old, next->Word(), std::memory_order_acq_rel, kAcquire))
            return true;
    }
}

int AudioBuffer::ReadErrors() { return readErrors.exchange(0); }
int AudioBuffer::WriteErrors() { return writeErrors.exchange(0); }
