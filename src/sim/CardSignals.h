// Sound at the simulated cards' edges, as the unit configuration chooses:
// what every card channel hears, and a sound file the first card's outputs
// play into while the transport runs.
//
// Keys (unit.conf):
//   card_input        silence | sine | pattern | file   (sine)
//   card_input_hz     the sine of channel 1, 20 to 20000 (440); channel
//                     c + 1 hears card_input_hz x (1 + c / 4), so channels
//                     are told apart by ear and by a frequency count
//   card_input_level  the sine's peak, of full scale, 0 to 1 (0.5)
//   card_input_file   a sound file in the unit's home (any format
//                     libsndfile reads): file channel c feeds card channel
//                     c (first card 1 to 24, then the second card), a file
//                     at another sample rate is converted to the card's
//   card_input_loop   0 or 1: after the file's end, silence or the file
//                     again (0)
//   card_output_file  a file in the unit's home: the first card's 24
//                     outputs, one channel each, as a 24-bit WAV file,
//                     written from the first sample the transport rolls
//                     and rewritten at each start of the unit
//   card_output_max_mb  the output file's bound in MiB, 1 to 4000 (1024)
//
// The input file's frame i is heard at the song's time i (transport
// position kTransportZero + i): a take recorded from the song's time X
// holds the file from frame X.
//
// Paths: a name is taken relative to the home (an absolute name must lie
// in it too); a name that leads out of the home, links followed, is refused
// with a log line. The output may not be one of the unit's own files or
// folders (unit.conf, devices/, settings/, ...). A missing, unreadable or
// empty input file gives one log line and silence on those channels; an
// output file that cannot be made gives one log line and no output; the
// unit builds either way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/HostAudioPlane.h"

struct sf_private_tag;

namespace sim {

// The transport position of the song's time zero: the engine counts
// positions from 2^26, so that material before zero has room.
constexpr int64_t kTransportZero = int64_t(1) << 26;

// Whether the file a path names (links followed) lies inside the folder
// (links followed too).
bool InsideFolder(const std::string &path, const std::string &folder);

// The channels of a sound file as 24-bit samples at `rate` (converted when
// the file has another rate), at most `maxChannels` of them and at most
// kMaxInputSamples samples in all. False with a reason when the file cannot
// be read or holds no frame.
using InputChannels = std::vector<std::shared_ptr<const std::vector<int32_t>>>;
constexpr size_t kMaxInputSamples = size_t(32) << 20;
bool ReadInputFile(const std::string &path, uint32_t rate, size_t maxChannels, InputChannels *out, std::string *why);

// A WAV file of 24-bit samples that the card's outputs play into. Writes
// past the bound are dropped (one log line says so). The header is kept up
// to date after every write, so the file is whole even when the process is
// killed; Close finishes it. Thread-safe.
class OutputFile {
public:
    using LogFunction = std::function<void(const std::string &)>;
    // Null with a reason when the file cannot be made.
    static std::shared_ptr<OutputFile> Create(const std::string &path, int channels, uint32_t rate, uint64_t maxBytes,
                                              LogFunction log, std::string *why);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int Channels() const { return channels; }
    // `frames` frames of `channels` samples each, interleaved, 24-bit values
    // in the low bits of each int32.
    void Write(const int32_t *samples, int64_t frames);
    void Close();
    int64_t FramesWritten() const;

private:
    OutputFile(sf_private_tag *file, const std::string &path, int channels, int64_t maxFrames, LogFunction log);
    mutable std::mutex mutex;
    sf_private_tag *file;  // guarded by mutex; null once closed
    std::string path;
    int channels;
    int64_t maxFrames;
    int64_t written = 0;  // guarded by mutex
    bool full = false;    // guarded by mutex
    LogFunction log;
    std::vector<int32_t> scratch;  // guarded by mutex
};

// What the keys ask for: an input per channel of both cards, and the
// output file (null when none).
struct CardSignals {
    std::vector<ChannelInput> inputs;
    std::shared_ptr<OutputFile> output;
};
constexpr int kCardSignalChannels = 2 * HostAudioPlane::kChannels;

CardSignals ReadCardSignals(const std::map<std::string, std::string> &keys, uint32_t rate,
                            const std::function<void(const std::string &)> &log);

}  // namespace sim
