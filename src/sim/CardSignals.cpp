/*
 * Turns the card_input and card_output settings into the signals a simulated card hears and the
 * file its outputs go to. ReadCardSignals is the way in: ReadInputs fills one ChannelInput per
 * channel, loading and converting a sound file if asked, and ReadOutput opens an OutputFile. Bad
 * settings are logged and replaced by a default, silence or no output file, so reading them does
 * not fail as a whole. Samples are held as 24-bit values in 32-bit integers and shifted at the
 * libsndfile boundary. OutputFile guards its state with a mutex, so Write and Close may come from
 * different threads.
 */
#include "sim/CardSignals.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/Folders.h"

namespace sim {

namespace {

// The largest positive 24-bit sample, 2^23 - 1.
constexpr double kFullScale = 8388607.0;
constexpr int64_t kReadFrames = 4096;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kBytesPerOutputSample = 3;

using LogFunction = std::function<void(const std::string &)>;

// The unit's own files and folders at the top of the home, which an output
// file may never replace.
const char *const kUnitEntries[] = {"unit.conf", "unit.lock", "settings", "Archive",
                                    "devices",   "home",      "boot",     "drivers"};

// ---- reading an input file -------------------------------------------------

// Frames read so far, one vector per channel, at the file's own rate.
struct Decoded {
    std::vector<std::vector<float>> floats;   // when converted
    std::vector<std::vector<int32_t>> exact;  // when the rates match
};

// Reads the file's frames, at most `limit` per channel: the first
// `channels` of its channels, exact 24-bit samples or floats to convert.
void ReadFrames(SNDFILE *file, int fileChannels, size_t channels, bool exact, size_t limit, Decoded *d)
{
    // Only the buffer for the chosen mode gets a size; the other stays empty. It must hold all of
    // the file's channels, even those not kept, because libsndfile delivers whole frames.
    std::vector<int32_t> ints(exact ? size_t(kReadFrames) * size_t(fileChannels) : 0);
    std::vector<float> floats(exact ? 0 : size_t(kReadFrames) * size_t(fileChannels));
    (exact ? d->exact.resize(channels) : d->floats.resize(channels));
    for (size_t total = 0; total < limit;) {
        // Asking for no more than what is left keeps total from passing limit.
        const sf_count_t want = sf_count_t(std::min<size_t>(size_t(kReadFrames), limit - total));
        const sf_count_t got =
            exact ? sf_readf_int(file, ints.data(), want) : sf_readf_float(file, floats.data(), want);
        // End of file and a read error both stop here, and the frames already read are kept.
        if (got <= 0)
            return;
        for (size_t c = 0; c < channels; ++c)
            for (sf_count_t f = 0; f < got; ++f) {
                // Samples are interleaved by frame: in a 4-channel file, frame 2 of channel 1 is
                // at 2 * 4 + 1 = 9.
                const size_t at = size_t(f) * size_t(fileChannels) + c;
                if (exact)
                    d->exact[c].push_back(ints[at] >> 8);  // left-justified 32-bit to 24-bit
                else
                    d->floats[c].push_back(floats[at]);
            }
        total += size_t(got);
    }
}

int32_t ToSample(float v)
{
    // Clamping comes first, so a float beyond full scale can't leave the 24-bit range. 1.0 gives
    // 8388607, -1.0 gives -8388607, and 0.5 gives 4194303.5, which rounds to 4194304.
    const double scaled = std::clamp(double(v), -1.0, 1.0) * kFullScale;
    return int32_t(std::lround(scaled));
}

// One channel converted from `from` to `to` Hz; false with a reason when
// the converter refuses.
bool Convert(const std::vector<float> &in, double ratio, std::vector<int32_t> *out, std::string *why)
{
    // The size is an estimate cut to a whole number, so 16 spare frames leave room for rounding:
    // 1000 frames at ratio 2 get space for 2016.
    std::vector<float> converted(size_t(double(in.size()) * ratio) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = converted.data();
    data.output_frames = long(converted.size());
    data.src_ratio = ratio;
    if (int e = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); e != 0) {
        *why = std::string("sample rate conversion failed: ") + src_strerror(e);
        return false;
    }
    // output_frames_gen is the count the converter really made; the unused tail of the buffer is
    // dropped.
    out->resize(size_t(data.output_frames_gen));
    std::transform(converted.begin(), converted.begin() + data.output_frames_gen, out->begin(), ToSample);
    return true;
}

bool ParseDouble(const std::string &text, double lo, double hi, double *out)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "440Hz". The range test is written as a negation
    // so that NaN, for which both comparisons are false, is refused too. On failure *out keeps the
    // caller's value.
    if (text.empty() || end != text.c_str() + text.size() || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

bool ParseWhole(const std::string &text, long long lo, long long hi, long long *out)
{
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Empty text, a number too large for long long and trailing characters all fail, and *out is
    // then left alone, so callers can preset a default.
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

std::string Get(const std::map<std::string, std::string> &keys, const std::string &key, const std::string &fallback)
{
    auto it = keys.find(key);
    // The fallback is for a missing key only; a key present with an empty value gives the empty
    // string.
    return it == keys.end() ? fallback : it->second;
}

// The host path of a name in the home; false when it leads out of it.
bool HomePath(const std::string &name, std::string *path)
{
    const std::string home = platform::UnitRoot();
    *path = !name.empty() && name[0] == '/' ? name : home + "/" + name;
    // An absolute name is used as it stands but must still lie in the home. *path is filled in
    // even when the answer is false, so callers must test the result before using it.
    return !name.empty() && InsideFolder(*path, home);
}

// Whether a home path is, or lies in, one of the unit's own entries.
bool UnitEntry(const std::string &path)
{
    std::error_code ec;
    const std::filesystem::path home = std::filesystem::weakly_canonical(platform::UnitRoot(), ec);
    const std::filesystem::path rel = std::filesystem::weakly_canonical(path, ec).lexically_relative(home);
    // A path that can't be placed relative to the home counts as the unit's own, which makes
    // ReadOutput refuse it.
    if (ec || rel.empty())
        return true;
    // Only the first component counts: "settings/a/b.wav" gives "settings" and matches,
    // "settings2/b.wav" does not.
    const std::string top = rel.begin()->string();
    return std::any_of(std::begin(kUnitEntries), std::end(kUnitEntries), [&](const char *e) { return top == e; });
}

// ---- the keys ---------------------------------------------------------------

// The sine of every channel (channel c at hz x (1 + c / 4)).
void Sines(double hz, double level, std::vector<ChannelInput> *inputs)
{
    // With hz at 440, channels 0 to 3 get 440, 550, 660 and 770 Hz, so a swapped channel can be
    // told by its pitch.
    for (size_t c = 0; c < inputs->size(); ++c)
        (*inputs)[c] = {ChannelInput::Sine, hz * (1.0 + double(c) / 4.0), level, nullptr, false, 0};
}

// Each early return leaves the inputs as they were passed in. A bad card_input_loop alone does not
// stop the file from being used, as loop then keeps its 0.
void FileInputs(const std::map<std::string, std::string> &keys, uint32_t rate, const LogFunction &log,
                std::vector<ChannelInput> *inputs)
{
    const std::string name = Get(keys, "card_input_file", "");
    long long loop = 0;
    if (!ParseWhole(Get(keys, "card_input_loop", "0"), 0, 1, &loop))
        log("unit.conf: card_input_loop '" + Get(keys, "card_input_loop", "") + "' is not 0 or 1: not looped");
    std::string path;
    if (!HomePath(name, &path)) {
        log("unit.conf: card_input_file '" + name + "' is not a file in the unit's home: the inputs are silent");
        return;
    }
    InputChannels channels;
    std::string why;
    if (!ReadInputFile(path, rate, inputs->size(), &channels, &why)) {
        log("unit.conf: card_input_file " + path + ": " + why + ": the inputs are silent");
        return;
    }
    // ReadInputFile was capped at inputs->size(), so this index stays in range. A file with fewer
    // channels leaves the remaining inputs unchanged: a stereo file sets only 0 and 1.
    for (size_t c = 0; c < channels.size(); ++c)
        (*inputs)[c] = {ChannelInput::File, 0, 0, channels[c], loop == 1, kTransportZero};
}

std::vector<ChannelInput> ReadInputs(const std::map<std::string, std::string> &keys, uint32_t rate,
                                     const LogFunction &log)
{
    std::vector<ChannelInput> inputs(kCardSignalChannels);
    const std::string kind = Get(keys, "card_input", "sine");
    double hz = 440, level = 0.5;
    if (kind != "sine" && kind != "pattern" && kind != "file" && kind != "silence") {
        log("unit.conf: card_input '" + kind + "' unknown (silence, sine, pattern or file): the inputs are silent");
        return inputs;
    }
    // Checked for every known kind, so a bad value is logged even when the kind uses neither.
    if (!ParseDouble(Get(keys, "card_input_hz", "440"), 20, 20000, &hz) ||
        !ParseDouble(Get(keys, "card_input_level", "0.5"), 0, 1, &level)) {
        log("unit.conf: card_input_hz (20 to 20000) or card_input_level (0 to 1) out of range: 440 Hz at 0.5");
        // Both are reset because the first may already have been parsed: "1000" with a level of
        // "2" leaves hz at 1000 when the level fails.
        hz = 440;
        level = 0.5;
    }
    if (kind == "sine")
        Sines(hz, level, &inputs);
    else if (kind == "pattern")
        for (ChannelInput &in : inputs)
            in.kind = ChannelInput::Pattern;
    else if (kind == "file")
        FileInputs(keys, rate, log, &inputs);
    return inputs;
}

std::shared_ptr<OutputFile> ReadOutput(const std::map<std::string, std::string> &keys, uint32_t rate,
                                       const LogFunction &log)
{
    const std::string name = Get(keys, "card_output_file", "");
    if (name.empty())
        return nullptr;
    long long mb = 1024;
    if (!ParseWhole(Get(keys, "card_output_max_mb", "1024"), 1, 4000, &mb)) {
        log("unit.conf: card_output_max_mb '" + Get(keys, "card_output_max_mb", "") +
            "' out of range (1 to 4000): 1024");
        mb = 1024;
    }
    std::string path;
    // HomePath must run first, since it fills in the path UnitEntry looks at. Both must come
    // before Create, because opening for writing replaces an existing file.
    if (!HomePath(name, &path) || UnitEntry(path)) {
        log("unit.conf: card_output_file '" + name +
            "' is not a file of its own in the unit's home: the outputs are not written");
        return nullptr;
    }
    std::string why;
    auto file = OutputFile::Create(path, HostAudioPlane::kChannels, rate, uint64_t(mb) * kMiB, log, &why);
    if (!file)
        log("unit.conf: card_output_file " + path + ": " + why + ": the outputs are not written");
    else
        log("Card outputs are written to " + path);
    return file;
}

}  // namespace

bool InsideFolder(const std::string &path, const std::string &folder)
{
    std::error_code ec;
    // weakly_canonical resolves links and ".." in the part that exists and accepts a tail that
    // doesn't, so an output file not yet made can be tested as well.
    std::string real = std::filesystem::weakly_canonical(path, ec).string();
    if (ec)
        return false;
    std::string top = std::filesystem::weakly_canonical(folder, ec).string();
    // An empty top would be a prefix of every path, so it has to be refused.
    if (ec || top.empty())
        return false;
    // The slash test keeps a mere name prefix out: for folder "/a/b", "/a/b/c" is inside but
    // "/a/bc" is not. The folder itself does not count as inside.
    return real.size() > top.size() && real.compare(0, top.size(), top) == 0 && real[top.size()] == '/';
}

bool ReadInputFile(const std::string &path, uint32_t rate, size_t maxChannels, InputChannels *out, std::string *why)
{
    struct stat st {};
    // Checked before opening, so a folder, pipe or device is turned away without libsndfile
    // touching it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "missing or not a regular file";
        return false;
    }
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        *why = std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
        return false;
    }
    // A negative count is raised to 0 before the cast, which would otherwise make it a huge
    // unsigned number.
    const size_t channels = std::min(size_t(std::max(info.channels, 0)), maxChannels);
    const bool exact = uint32_t(info.samplerate) == rate;
    // Both values are divisors below, so zero has to be ruled out here.
    if (channels == 0 || info.samplerate <= 0) {
        sf_close(file);
        *why = "no channels";
        return false;
    }
    // Output frames per input frame. A 48000 Hz file at a rate of 96000 gives 2, so limit allows
    // half the per-channel bound to be read; for ratios below 1 the bound applies to the frames
    // read.
    const double ratio = double(rate) / double(info.samplerate);
    // The converted length stays within the bound too.
    const size_t limit = size_t(double(kMaxInputSamples / channels) / std::max(ratio, 1.0));
    Decoded d;
    ReadFrames(file, info.channels, channels, exact, limit, &d);
    sf_close(file);
    // From here on a failure can leave some channels in *out, so it is only meaningful when the
    // result is true.
    out->clear();
    for (size_t c = 0; c < channels; ++c) {
        auto samples = std::make_shared<std::vector<int32_t>>();
        if (exact)
            *samples = std::move(d.exact[c]);
        else if (!d.floats[c].empty() && !Convert(d.floats[c], ratio, samples.get(), why))
            return false;
        // An empty channel skips Convert above and is reported here; a conversion that yields
        // nothing ends here too.
        if (samples->empty()) {
            *why = "no frames";
            return false;
        }
        out->push_back(std::move(samples));
    }
    return true;
}

// ---- the output file ----------------------------------------------------------

std::shared_ptr<OutputFile> OutputFile::Create(const std::string &path, int channels, uint32_t rate, uint64_t maxBytes,
                                               LogFunction log, std::string *why)
{
    SF_INFO info{};
    // A rate of 0 falls back to 48000, as a WAV file needs a real rate.
    info.samplerate = int(rate ? rate : 48000);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        *why = std::string("can't be written (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // libsndfile now rewrites the header after each write, so the file has a valid length even
    // before it is closed.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    // The limit counts sample data, not the header, and rounds down to whole frames: 1 MiB with 2
    // channels is 1048576 / 6 = 174762 frames.
    const int64_t maxFrames = int64_t(maxBytes / uint64_t(channels * kBytesPerOutputSample));
    return std::shared_ptr<OutputFile>(new OutputFile(file, path, channels, maxFrames, std::move(log)));
}

OutputFile::OutputFile(SNDFILE *f, const std::string &p, int c, int64_t m, LogFunction l)
    : file(f), path(p), channels(c), maxFrames(m), log(std::move(l))
{}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Write(const int32_t *samples, int64_t frames)
{
    std::lock_guard<std::mutex> g(mutex);
    // After Close or once the limit was hit, calls are ignored, so a card can go on sending
    // output.
    if (!file || full)
        return;
    // The part that still fits: with maxFrames 100 and written 90, a call with 20 frames writes 10
    // and drops the rest.
    const int64_t n = std::min(frames, maxFrames - written);
    if (n > 0) {
        // libsndfile takes left-justified 32-bit samples.
        scratch.resize(size_t(n) * size_t(channels));
        // The shift is done unsigned so that negative samples are well defined: 1 becomes 256 and
        // -1 becomes -256.
        for (size_t i = 0; i < scratch.size(); ++i)
            scratch[i] = int32_t(uint32_t(samples[i]) << 8);
        written += sf_writef_int(file, scratch.data(), n);
    }
    if (n < frames) {
        // Set before logging, so the message comes once. The log function runs with mutex held, so
        // it must not call back into this object.
        full = true;
        if (log)
            log("Card output file " + path + " is full (card_output_max_mb): later output is not written");
    }
}

void OutputFile::Close()
{
    std::lock_guard<std::mutex> g(mutex);
    if (file)
        sf_close(file);
    // The null pointer makes a second Close, such as the destructor's, do nothing, and turns later
    // writes away.
    file = nullptr;
}

int64_t OutputFile::FramesWritten() const
{
    std::lock_guard<std::mutex> g(mutex);
    return written;
}

CardSignals ReadCardSignals(const std::map<std::string, std::string> &keys, uint32_t rate, const LogFunction &log)
{
    // Braced values are evaluated left to right, so the input file has been read into memory and
    // closed before the output file is created, and input messages are logged first.
    return {ReadInputs(keys, rate, log), ReadOutput(keys, rate, log)};
}

}  // namespace sim
