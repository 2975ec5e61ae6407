// The data plane of a card the host streams audio to (the audio-only and
// Pro cards): the host buffer area, the period ring that plays and records
// it, the channels' inputs, the capture of every output channel, and the
// interrupt records the period ends leave for the audio thread.
//
// Buffer area: 32 track slots of playback, then 32 of record, each C
// buffers of S samples (S and C are the card's geometry) of `bytes` bytes;
// playback buffer b of track t starts at sample t x S x C + b x S, record
// buffer b at 32 x S x C + t x S x C + b x S. The host's send and receive
// requests name a sample offset in it and a length in bytes.
//
// Periods run while the transport rolls. A run starts on the next buffer of
// the ring (buffer 0 after a cue, Restart); the ring steps up while the
// transport rolls forward and down in reverse, so the buffer the host fills
// two periods ahead in the play direction is the one played then. Each rolled sample plays one
// sample of the period's buffer on every output channel into that
// channel's capture (forward from the buffer's start; in reverse from its
// end, the host's reverse buffers holding their samples in forward order).
// The record buffer of a period that starts at transport position X holds
// the input of positions X - 128 + i (the converters' latency): when the
// card stops, the samples up to the stop position are in the buffer and,
// past its end, in the next buffer's record (a stop late in a period; a
// ring of two keeps the next buffer's record, the period before's).
//
// At the end of a period (S samples) or at a stop the card leaves an
// interrupt record: the buffer index, bit 7 when the card stopped in the
// period, then one event per change of the recording set (sample low 24
// bits, the bits above, the recording set), each reported in the period
// whose record range holds its sample; a stop reports the events left and
// one event of its own. A stopped period resumes where it stopped unless
// the card is cued in between. The record's last word is the number of the
// card's cues so far: a host that took a record before a cue can tell it
// from one taken after (at most 9 events fit in front of it).
//
// A buffer the card starts playing that the host has not written since it
// last played counts as a late buffer.
//
// Input monitoring: an output channel in the monitored set plays its
// channel's input instead of the host's buffer, the input the card hears at
// the very position it plays (the capture and the output file hold it
// alike); the other channels play the buffer.
//
// Playback meters: each channel that plays the host's buffers has the
// peak magnitude of the last kMeterBlocks whole blocks of kMeterBlock
// samples it played and of the block being filled (the card's meter
// window), worked out when asked and at each period's end from what it
// played since; a monitored channel is metered from its input by the card
// instead. A stop or a cue clears them: the next run starts from silence.

// Not thread-safe: the card that owns it calls it under its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sim {

class OutputFile;

// What a card channel hears. A file input holds 24-bit samples, sample i
// at transport position origin + i; before its origin, and after its end
// unless it loops, it is silent.
struct ChannelInput {
    enum Kind { Silence, Pattern, Sine, File };
    Kind kind = Silence;
    double hertz = 1000.0;                                          // sine
    double amplitude = 0.5;                                         // sine, of full scale
    std::shared_ptr<const std::vector<int32_t>> samples = nullptr;  // file
    bool loop = false;                                              // file
    int64_t origin = 0;                                             // file
};

class HostAudioPlane {
public:
    static constexpr int kTrackSlots = 32;
    static constexpr int kChannels = 24;
    static constexpr int kRecordLatency = 128;
    static constexpr int kRecordWords = 32;
    static constexpr uint32_t kPausedBit = 0x80;
    static constexpr int kCueWord = kRecordWords - 1;

    // The 24-bit sample a pattern input gives channel t at position s:
    // the channel in the top 6 bits, the position's low 18 bits below.
    static uint32_t PatternSample(int channel, int64_t position)
    {
        return (uint32_t(channel & 0x3F) << 18) | uint32_t(uint64_t(position) & 0x3FFFF);
    }

    HostAudioPlane(int samples, int count, int bytesPerSample, uint32_t sampleRate);

    // The ring's geometry; a change empties the area and restarts the ring.
    void SetGeometry(int samples, int count);
    int BufferSamples() const { return samples; }
    int BufferCount() const { return count; }
    void SetSampleRate(uint32_t rate) { sampleRate = rate; }

    // Host requests: false when the span lies outside the area or does not
    // hold whole samples. The host's samples may be 1 to 4 bytes wide (the
    // card's sample size); the plane keeps its own width, and a narrower
    // host sample is the top bytes of the plane's (a wider one has zero low
    // bytes).
    bool Send(const unsigned char *data, size_t bytes, int64_t sampleOffset, int bytesPerSample);
    bool Receive(unsigned char *data, size_t bytes, int64_t sampleOffset, int bytesPerSample);
    static void Convert(unsigned char *to, int toWidth, const unsigned char *from, int fromWidth, size_t n);

    void SetInput(int channel, ChannelInput input);
    // The channel's input meter: the largest magnitude (24-bit scale, up to
    // 0x800000) of the input samples at positions [position - window,
    // position); 0 for a silent input.
    uint32_t InputPeak(int channel, int64_t position, int window) const;
    // The same of a channel's input taken away from the plane (Input and
    // SampleRate, read under the card's lock), so a status read can work
    // out its meters without holding that lock.
    static uint32_t PeakOf(const ChannelInput &in, int channel, int64_t position, int window, uint32_t sampleRate);
    const ChannelInput &Input(int channel) const;
    uint32_t SampleRate() const { return sampleRate; }
    // The peak magnitude (24-bit scale, up to 0x800000) of what channel
    // `channel` played from the host's buffers over the last meter window
    // rolled; 0 before any, and after a stop or a cue.
    static constexpr int kMeterBlock = 64, kMeterBlocks = 8;
    uint32_t PlayedPeak(int channel);
    // The file every output channel's played samples go to as well (null:
    // none), one file channel per output channel.
    void SetOutput(std::shared_ptr<OutputFile> file) { output = std::move(file); }
    // The channels whose outputs play their inputs (bit c: channel c).
    void SetMonitored(uint32_t channels) { monitored = channels; }
    uint32_t Monitored() const { return monitored; }

    // The transport: `n` samples rolled from `position` (n at most
    // ToPeriodEnd()); a change of the recording set at a position; a stop at
    // a position with the recording set after it; a cue.
    int64_t ToPeriodEnd() const { return active ? samples - played : samples; }
    void Roll(int64_t n, int64_t position, bool reverse);
    void RecordingChanged(int64_t position, uint32_t recording);
    void Stopped(int64_t position, uint32_t recording);
    // After a cue the card plays buffer 0 first, which the host primed with
    // the period from the cue on; rolling in reverse with at least three
    // buffers it starts one buffer down instead, where the host primed the
    // period before the cue. A ring of two starts on buffer 0 either way:
    // the host puts the period before the cue there when it turns.
    void Restart();
    // Cues so far (Restart counts one), as the records carry it.
    uint32_t Cues() const { return cues; }
    // Whether the events go into the records (the Pro card's record is one
    // word, the buffer index).
    void ReportEvents(bool on) { reportEvents = on; }

    // The oldest interrupt record not yet taken; false when none.
    bool TakeRecord(uint32_t *record, size_t words);
    size_t PendingRecords() const { return recordCount; }

    // What every output channel played, in playing order, as bytes.
    // Off until switched on (a card left running would grow it forever).
    void SetCapture(bool on) { capturing = on; }
    const std::vector<unsigned char> &Capture(int channel) const;
    void ClearCapture();

    uint64_t Periods() const { return periods; }
    uint64_t LateBuffers() const { return lateBuffers; }
    // Records dropped because the host let too many wait.
    uint64_t LostRecords() const { return lostRecords; }
    // Records left and never taken (lost, or dropped by a cue): each had
    // its interrupt raised.
    uint64_t DroppedRecords() const { return droppedRecords; }

private:
    struct Event {
        int64_t position;
        uint32_t recording;
    };
    void Begin(int64_t position, bool reverse);
    // Makes record samples [offset, offset + n) into the area, or straight
    // into `into` (samples of the area's width) when it is given.
    void GenerateRecord(int64_t offset, int64_t n, unsigned char *into = nullptr);
    static void PatternRun(unsigned char *d, int ch, int64_t position, int64_t n);
    // The n samples a roll from `position` plays next, on every channel.
    void CapturePlayed(int64_t n, int64_t position, bool reverse);
    void WriteOutput(int64_t n, int64_t position, bool reverse);
    // Samples [from, to) of the period's buffer, into the playback meters.
    void MeterRun(int64_t from, int64_t to);
    void ClearPlayedMeters();
    bool IsMonitored(int channel) const { return (monitored >> channel) & 1u; }
    // The 24-bit sample channel `ch` plays as sample j of the run from
    // `position` (moving down in reverse): its input when monitored, else
    // the period's buffer.
    uint32_t PlayedSample(int ch, int64_t j, int64_t position, bool reverse) const;
    void Leave(bool paused);
    uint32_t InputSample(int channel, int64_t position) const;
    static uint32_t SampleOf(const ChannelInput &in, int channel, int64_t position, uint32_t rate);
    size_t AreaBytes() const;
    int Step(int from, int by) const { return ((from + by) % count + count) % count; }
    unsigned char *Slot(bool record, int channel, int buffer);

    int samples, count, bytes;
    uint32_t sampleRate;
    std::vector<unsigned char> area;
    std::vector<bool> written;
    std::vector<int64_t> periodStart;  // per buffer, of the period that last used it
    std::vector<char> periodBackwards;
    ChannelInput inputs[kChannels];
    std::vector<unsigned char> captures[kChannels];
    std::shared_ptr<OutputFile> output;
    std::vector<int32_t> outputFrames;  // one roll's frames for the output file
    // The playback meters: per channel the peaks of the last blocks, the
    // block being filled and the samples in it (one count for all
    // channels: they roll together).
    std::array<std::array<uint32_t, kMeterBlocks>, kChannels> playedPeaks{};
    int meterBlock = 0, meterFill = 0;
    int64_t metered = 0;  // samples of the period in progress in the meters
    bool reportEvents = true;
    bool capturing = false;
    uint32_t monitored = 0;
    uint32_t lastRecording = 0;
    uint32_t cues = 0;

    // The period in progress.
    bool active = false;
    bool cued = false;  // no period begun since the last Restart
    int FirstAfterCue(bool reverse);
    int buffer = 0;
    int next = 0;
    int64_t played = 0;
    int64_t start = 0;
    bool backwards = false;
    std::deque<Event> pending;
    // The records waiting for the host, oldest first from firstRecord: a
    // fixed ring, so a period's end (which the host's real-time audio
    // thread often runs) allocates nothing.
    static constexpr size_t kMaxRecords = 16;
    std::array<std::array<uint32_t, kRecordWords>, kMaxRecords> records{};
    size_t firstRecord = 0, recordCount = 0;
    uint64_t periods = 0, lateBuffers = 0, lostRecords = 0, droppedRecords = 0;
};

}  // namespace sim
