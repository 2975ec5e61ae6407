/*
 * Decodes a whole sound file into memory, then plays it through an SDL callback that runs apart
 * from the calling code. PlaySound stops the old sound, has ReadSound check and decode the file,
 * and hands the samples to a new SoundOutput, which must be opened before it is started. The
 * calling code and the callback share an atomic frame position and an atomic volume; the samples
 * stay unchanged while the device is open. Progress is worked out from that position, and deleting
 * the SoundOutput ends playback.
 */
#include "shell/SoundPlayer.h"

#include <SDL2/SDL.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "shell/CDPlayer.h"

SoundPlayer *theSND_Player = nullptr;

// One sound on the host's audio output: the whole file decoded to float
// samples, fed to SDL's audio callback.
class SoundOutput {
public:
    // The device must close before the members go, because the callback reads data_ through a raw
    // pointer to this object.
    ~SoundOutput() { Close(); }

    bool Open(std::vector<float> &&samples, int channels, int rate)
    {
        // Samples and frame count are set before the device opens, since the callback reads them
        // without a lock.
        data_ = std::move(samples);
        channels_ = channels;
        frames_ = data_.size() / static_cast<size_t>(channels);
        {
            // The lock keeps two outputs from both finding the audio subsystem down and
            // initialising it at once.
            std::lock_guard<std::mutex> lock(InitMutex());
            if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 1024;
        want.callback = &SoundOutput::Callback;
        want.userdata = this;
        // The 0 for allowed changes makes SDL convert to the hardware's format, so the callback
        // can rely on floats at the requested rate and channel count. The device opens paused.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return device_ != 0;
    }

    void Start() { SDL_PauseAudioDevice(device_, 0); }

    void Close()
    {
        if (device_) {
            SDL_CloseAudioDevice(device_);  // waits for the callback to finish
            device_ = 0;
        }
    }

    bool Playing() const { return device_ != 0 && position_.load() < frames_; }
    size_t Position() const { return position_.load(); }
    void SetVolume(float v) { volume_.store(v < 0 ? 0 : v > 1 ? 1 : v); }

private:
    static std::mutex &InitMutex()
    {
        static std::mutex m;
        return m;
    }

    static void Callback(void *user, Uint8 *stream, int len)
    {
        auto *self = static_cast<SoundOutput *>(user);
        auto *out = reinterpret_cast<float *>(stream);
        // len is in bytes: 8192 bytes of stereo floats are 8192 / 4 / 2 = 1024 frames.
        size_t wanted = static_cast<size_t>(len) / sizeof(float) / static_cast<size_t>(self->channels_);
        size_t pos = self->position_.load();
        size_t n = pos < self->frames_ ? std::min(wanted, self->frames_ - pos) : 0;
        float vol = self->volume_.load();
        const float *in = self->data_.data() + pos * static_cast<size_t>(self->channels_);
        size_t samples = n * static_cast<size_t>(self->channels_);
        for (size_t i = 0; i < samples; ++i)
            out[i] = in[i] * vol;
        // SDL expects the whole buffer to be filled, so the rest becomes silence. With 300 stereo
        // frames left of 1024 wanted, 600 samples are copied and 1448 zeroed.
        for (size_t i = samples; i < static_cast<size_t>(len) / sizeof(float); ++i)
            out[i] = 0.0f;
        self->position_.store(pos + n);
    }

    std::vector<float> data_;
    int channels_ = 1;
    size_t frames_ = 0;
    std::atomic<size_t> position_{0};
    std::atomic<float> volume_{1.0f};
    SDL_AudioDeviceID device_ = 0;
};

SoundPlayer::SoundPlayer() { theSND_Player = this; }

SoundPlayer::~SoundPlayer()
{
    closing = true;
    StopSound();
    // A later player may have taken over the pointer, which then must stay.
    if (theSND_Player == this)
        theSND_Player = nullptr;
}

int SoundPlayer::ReadSound(const char *path, std::vector<float> *samples, int *channels, int *rate)
{
    struct stat st {};
    if (!path || stat(path, &st) != 0) {  // stat follows links
        Printf("Couldn't find %s.\n", path ? path : "(null)");
        return B_ENTRY_NOT_FOUND;
    }
    if (!S_ISREG(st.st_mode)) {
        Printf("Couldn't get entry_ref from %s.\n", path);
        return B_ENTRY_NOT_FOUND;
    }
    // libsndfile wants the format field zero when opening a file for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    // A sound file needs a sane format: bounded channel count and rate.
    if (!file || info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames < 0 || info.frames > static_cast<sf_count_t>(info.samplerate) * 60 * 60) {
        if (file)
            sf_close(file);
        Printf("%s not a valid sound file.\n", path);
        return B_ENTRY_NOT_FOUND;
    }
    // The whole sound is held in memory: a header that claims more than
    // kMaxSoundBytes of samples is refused, and the buffer grows only with
    // what is really decoded, so a short file with a lying header costs
    // nothing.
    const sf_count_t maxFrames = static_cast<sf_count_t>(kMaxSoundBytes / sizeof(float) / size_t(info.channels));
    // For stereo the limit is 268435456 / 4 / 2 = 33554432 frames, about 699 seconds at 48 kHz.
    if (info.frames > maxFrames) {
        sf_close(file);
        Printf("%s is too long to play (more than %zu MB of samples).\n", path, kMaxSoundBytes >> 20);
        return B_NO_MEMORY;
    }
    samples->clear();
    const sf_count_t chunk = 65536;
    sf_count_t got = 0;
    while (got < info.frames) {
        sf_count_t want = std::min(chunk, info.frames - got);
        samples->resize(static_cast<size_t>(got + want) * static_cast<size_t>(info.channels));
        sf_count_t n = sf_readf_float(file, samples->data() + static_cast<size_t>(got) * size_t(info.channels), want);
        // A file that ends early is no error: what was decoded is kept, and the resize below trims
        // the unused part of the last chunk.
        if (n <= 0)
            break;
        got += n;
    }
    sf_close(file);
    samples->resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    *channels = info.channels;
    *rate = info.samplerate;
    return 0;
}

int SoundPlayer::PlaySound(const char *path)
{
    // Stopping comes before reading, so a file that fails to load still ends the previous sound.
    if (player)
        StopSound();
    std::vector<float> samples;
    int channels = 0, rate = 0;
    if (int st = ReadSound(path, &samples, &channels, &rate))
        return st;
    // ReadSound guarantees non-zero channels and rate here. 96000 stereo samples at 48000 Hz give
    // 48000 frames, or 1000000 microseconds.
    duration = static_cast<int64_t>(samples.size() / size_t(channels)) * 1000000 / rate;

    auto *out = new SoundOutput;
    if (!out->Open(std::move(samples), channels, rate)) {
        delete out;
        Printf("Device not available or not ready\n");
        return B_NO_INIT;
    }
    player = out;
    sampleRate = rate;
    // Set before Start so that the first buffer is already quiet. Each new sound begins at this
    // level, whatever SetVolume gave the one before.
    player->SetVolume(0.1f);
    if (theCD_Player)
        theCD_Player->Mute();
    player->Start();
    static std::atomic<int32_t> nextId{1};
    soundId = nextId++;
    return 0;
}

void SoundPlayer::StopSound()
{
    soundId = 0;
    delete player;  // closing the output stops it at once
    player = nullptr;
}

bool SoundPlayer::IsPlaying() const { return soundId != 0 && player && player->Playing(); }

int SoundPlayer::SoundProgressPercent() const
{
    // The duration test also covers a file without frames, which would otherwise divide by zero.
    if (!player || duration <= 0 || sampleRate <= 0)
        return 0;
    int64_t now = static_cast<int64_t>(player->Position()) * 1000000 / sampleRate;
    int64_t p = now * 100 / duration;
    return static_cast<int>(p > 100 ? 100 : p);
}

void SoundPlayer::SetVolume(float volume)
{
    if (player)
        player->SetVolume(volume);
}
