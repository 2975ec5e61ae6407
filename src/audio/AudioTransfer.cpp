// AudioPellucor's host transfer: one card period between the installed
// streams and the card, and the priming of a cue.
//
// With S samples a buffer and C buffers a track, the card's host buffer
// area holds 32 track slots for playback, then 32 for record (24 used):
// playback buffer b of track t starts at sample t x S x C + b x S, record
// buffer b at 32 x S x C + t x S x C + b x S.
//
// When the interrupt for buffer b arrives the card plays b + 1; the host
// fills b + 2 (b - 2 in reverse) from the transfer position and takes the
// record of b, which lags the play by two buffers and the card's record
// latency.
#include <algorithm>

#include "audio/AudioPellucor.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kTracks = 24;
constexpr int kTrackSlots = 32;
constexpr int kPausedBit = 0x80;
// The mix request's mask for a slot that holds no track: both words set.
const PhysicalChannelMask kNoMixMask(0xFFFFFFFFul, 0xFFFFFFFFul);

}  // namespace

AudioPellucor::Offsets AudioPellucor::CardOffsets(int buffer, int playBuffer) const
{
    int s = BufferSamples(), c = BufferCount();
    return {playBuffer * s, buffer * s + kTrackSlots * s * c};
}

// Reverse punches are reported but still passed on; in live-record mode the
// punches carry bit 7.
// The first record sample of the period just ended.
long long AudioPellucor::RecordStart() const
{
    long long position = transferPosition.load();
    return direction.load() == 1 ? position - RecordLagSamples() - 2LL * BufferSamples()
                                 : position - RecordLagSamples() + BufferSamples();
}

void AudioPellucor::MarkEvents(AudioEventList *events) const
{
    if (!events || events->count <= 0)
        return;
    int n = std::min<int>(events->count, AudioEventList::kMaxEvents);
    bool live = liveRecordMode.load() != 0;
    for (int i = 0; i < n; ++i) {
        int32_t &kind = events->events[i].kind;
        bool punch = kind == AudioEventList::PunchIn || kind == AudioEventList::PunchOut;
        if (direction.load() != 1 && punch)
            Printf("***PUNCH in REVERSE?! We can't record in reverse!");
        if (live && kind != AudioEventList::PauseEvent)
            kind |= AudioEventList::LiveRecordMark;
    }
}

// A record that runs past its buffer's end (a paused period read up to the
// pause, whose last samples the converters' latency put into the next
// buffer) takes the rest from the start of the next buffer of the ring.
err::Code AudioPellucor::ReceiveRecord(AudioStreams *streams, int track, const Offsets &at, AudioBufferMap &map,
                                       AudioEventList *events)
{
    err::Code rc = err::NoError;
    // The map is filled either way; a failed write is counted by the
    // stream's ring and posted from there.
    (void)streams->GetRecordPointer(track, &map, events);
    const int s = BufferSamples(), c = BufferCount();
    const int trackBase = track * s * c, area = kTrackSlots * s * c;
    const int buffer = (at.record - area) / s, next = (buffer + 1) % c;
    const int width = sampleBytes.load();
    for (int part = 0; part < 2; ++part) {
        if (!map.data[part] || map.bytes[part] <= 0)
            continue;
        const int offset = map.offset[part];
        const int inside = std::clamp(s - offset, 0, map.bytes[part] / width) * width;
        if (inside > 0)
            KeepFirstFailure(rc, ReceiveAudio(map.data[part], inside, at.record + trackBase + offset));
        if (inside < map.bytes[part])
            KeepFirstFailure(rc, ReceiveAudio(map.data[part] + inside, map.bytes[part] - inside,
                                              area + next * s + trackBase + (offset + inside / width - s)));
    }
    return rc;
}

// A paused period: the record up to the pause is handed on and the rest of
// the buffer waits for the next period; nothing plays and the position
// stays. Without an event there is no pause time: no record moves then
// (the length would be negative), the latch is still set.
err::Code AudioPellucor::TransferPaused(int buffer, AudioEventList *events, long long recordStart)
{
    statusLatch = 1;
    if (!events || events->count <= 0)
        return err::NoError;
    AudioStreams *streams = AudioStreams::Installed();
    int n = std::min<int>(events->count, AudioEventList::kMaxEvents);
    SampleNumber pauseTime = events->events[n - 1].time;
    // The ring holds the stopped buffer and the next one: a record that
    // reaches further (a ring of buffers shorter than the converters'
    // latency) is taken up to there. In a ring of two the next buffer is
    // the period before, still the host's: the stopped buffer alone.
    const int ring = BufferSamples() * (BufferCount() >= 3 ? 2 : 1);
    int finalSize = std::min(int(int32_t(uint32_t(pauseTime.Sample() - recordStart))), ring);
    int partial = partialRecord.load();
    Offsets at = CardOffsets(buffer, buffer);
    err::Code rc = err::NoError;
    for (int t = 0; streams && t < kTracks; ++t) {
        AudioBufferMap map;
        map.time = recordStart + partial;
        map.samples = std::max(finalSize - partial, 0);
        map.offset[0] = partial;
        KeepFirstFailure(rc, ReceiveRecord(streams, t, at, map, events));
        streams->RecordAudioTransferred(t, pauseTime);
    }
    partialRecord = std::clamp(finalSize, 0, BufferSamples());
    return rc;
}

// The two mix slots' requests for playback buffer `playBuffer`, in order;
// the first failure.
err::Code AudioPellucor::MixInto(int playBuffer)
{
    err::Code rc = err::NoError;
    int s = BufferSamples();
    for (int slot = 0; slot < 2; ++slot) {
        int track = mixTrack[slot];
        KeepFirstFailure(rc, MixAudio(track, s, playBuffer * s, track == -1 ? kNoMixMask : MixMask(track)));
    }
    return rc;
}

err::Code AudioPellucor::TransferPeriod(int buffer, AudioEventList *events, long long recordStart)
{
    int s = BufferSamples(), c = BufferCount();
    int step = direction.load() == 1 ? 1 : -1;
    int playBuffer = ((buffer + 2 * step) % c + c) % c;
    Offsets at = CardOffsets(buffer, playBuffer);
    long long position = transferPosition.load();
    long long until = offlineUntil.load();
    // The slipped tracks' streams are cued at the start of the period that
    // holds `until` (the engine puts the cue on this transfer grid): they
    // come back with that period, not one later, or they would play a
    // period behind for good.
    if (until != -1 && (step == 1 ? position + s > until : position - s < until)) {
        offlineTracks = PhysicalChannelMask();
        offlineUntil = -1;
    }
    AudioStreams *streams = AudioStreams::Installed();
    int partial = partialRecord.load();
    err::Code rc = err::NoError;
    for (int t = 0; streams && t < kTracks; ++t) {
        if (offlineTracks.Track(t))
            continue;
        AudioBufferMap play;
        play.time = position;
        play.samples = s;
        // As for a record map: filled either way, a failed load posted.
        (void)streams->GetPlaybackPointer(t, &play);
        if (holding)
            Hold(t, play);
        if (t != mixTrack[0] && t != mixTrack[1]) {
            int base = at.play + t * s * c;
            KeepFirstFailure(rc, SendAudio(play.data[0], play.bytes[0], base + play.offset[0]));
            if (play.data[1] && play.bytes[1] > 0)
                KeepFirstFailure(rc, SendAudio(play.data[1], play.bytes[1], base + play.offset[1]));
        }
        streams->PlaybackAudioTransferred(t);

        AudioBufferMap record;
        record.time = recordStart + partial;
        record.samples = s - partial;
        record.offset[0] = partial;
        KeepFirstFailure(rc, ReceiveRecord(streams, t, at, record, events));
        streams->RecordAudioTransferred(t, SampleNumber(0));
    }
    KeepFirstFailure(rc, MixInto(playBuffer));
    partialRecord = 0;
    transferPosition += (long long)step * s;
    return rc;
}

err::Code AudioPellucor::TransferAudio(int index, AudioEventList *events)
{
    CheckedLock g(transferLock);
    int c = BufferCount();
    if (c <= 0 || BufferSamples() <= 0)
        return err::NoError;
    // A period taken before the last cue: the cue has primed its buffers
    // and moved the position; transferring it would play a period twice.
    if (events && events->cueNumber != -1 && expectedCue != -1 && events->cueNumber != expectedCue) {
        staleRecords.fetch_add(1);
        Printf("Audio: period of buffer %d from before the cue dropped\n", index & 0x7F);
        return err::NoError;
    }
    int buffer = index & (c - 1);
    long long recordStart = RecordStart();
    MarkEvents(events);
    if (index & kPausedBit)
        return TransferPaused(buffer, events, recordStart);
    primedOnly = false;
    return TransferPeriod(buffer, events, recordStart);
}

// Three primed periods from one buffer before the cue, as the streams hand
// them out (their first is the buffer before the cue). The prime indices
// C - 3 to C - 1 are taken modulo C: with fewer than three buffers (the Pro
// card has two) the first is not a paused period but the buffer the third
// prime fills again, and buffer 0, the first the card plays, still starts
// at the cue sample. The period before the cue is then held for a start in
// reverse (PrimeAfterTurn).
err::Code AudioPellucor::Prime(SampleNumber start)
{
    int s = BufferSamples(), c = BufferCount();
    partialRecord = 0;
    primedOnly = true;
    transferPosition = start.Sample() - s;
    err::Code rc = err::NoError;
    if (c <= 0 || s <= 0)
        return rc;
    for (int i = 0; i < 3; ++i) {
        // The loads an earlier primed period asked for must be in before a
        // later one plays from them.
        if (i > 0)
            if (AudioStreams *streams = AudioStreams::Installed())
                streams->WaitForLoads();
        holding = i == 0 && c < 3;
        KeepFirstFailure(rc, TransferPeriod(((c - 3 + i) % c + c) % c, nullptr, RecordStart()));
    }
    holding = false;
    return rc;
}

void AudioPellucor::Hold(int track, const AudioBufferMap &play)
{
    if (track < 0 || track >= kHeldTracks)
        return;
    HeldPeriod &held = heldBeforeCue[size_t(track)];
    for (int part = 0; part < 2; ++part) {
        int bytes = play.data[part] ? std::max(play.bytes[part], 0) : 0;
        held.data[part].assign(play.data[part], play.data[part] + bytes);
        held.offset[part] = play.offset[part];
    }
}

// The held period before the cue into playback buffer `buffer` of every
// track the period transfer would send to, and that buffer's mixes.
err::Code AudioPellucor::SendHeld(int buffer)
{
    int s = BufferSamples(), c = BufferCount();
    err::Code rc = err::NoError;
    for (int t = 0; t < kTracks && t < kHeldTracks; ++t) {
        if (offlineTracks.Track(t) || t == mixTrack[0] || t == mixTrack[1])
            continue;
        const HeldPeriod &held = heldBeforeCue[size_t(t)];
        int base = buffer * s + t * s * c;
        KeepFirstFailure(rc, SendAudio(held.data[0].data(), int(held.data[0].size()), base + held.offset[0]));
        if (!held.data[1].empty())
            KeepFirstFailure(rc, SendAudio(held.data[1].data(), int(held.data[1].size()), base + held.offset[1]));
    }
    KeepFirstFailure(rc, MixInto(buffer));
    return rc;
}

// Primed forward, started in reverse. With at least three buffers the card
// starts one buffer below 0, where the first prime put the period before
// the cue, and steps down; the buffer it plays next takes the period below
// that now. With two the card starts on buffer 0, as after every cue: it
// takes the held period before the cue, and buffer 1 the period below it.
err::Code AudioPellucor::PrimeAfterTurn()
{
    CheckedLock g(transferLock);
    int c = BufferCount();
    if (!primedOnly || direction.load() == 1 || c < 2 || BufferSamples() <= 0)
        return err::NoError;
    primedOnly = false;
    if (AudioStreams *streams = AudioStreams::Installed())
        streams->WaitForLoads();
    if (c >= 3)
        // Filled as if the card had just left buffer 0: two below it.
        return TransferPeriod(0, nullptr, RecordStart());
    err::Code rc = SendHeld(0);
    // Buffer 1 is two below itself in a ring of two.
    KeepFirstFailure(rc, TransferPeriod(1, nullptr, RecordStart()));
    return rc;
}
