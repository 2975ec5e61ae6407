// The sound player: plays one sound file at a time on the host's sound
// output, muting the CD while it plays. Exists once (`theSND_Player`).
#pragma once

#include <cstddef>
#include <vector>

#include <cstdint>

class SoundOutput;

class SoundPlayer {
public:
    SoundPlayer();
    virtual ~SoundPlayer();
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;

    // The most sample data a sound may hold (it is played from memory).
    static constexpr size_t kMaxSoundBytes = size_t(256) << 20;

    void Init() {}
    // 0 when the sound started; B_ENTRY_NOT_FOUND for a missing or unreadable
    // file, B_NO_MEMORY for a sound longer than kMaxSoundBytes of samples,
    // B_NO_INIT when the sound output cannot be opened. A sound that still
    // plays is stopped first.
    int PlaySound(const char *path);
    // Decodes a whole sound file (at most kMaxSoundBytes of samples) into
    // interleaved floats: 0, or PlaySound's codes, each logged.
    static int ReadSound(const char *path, std::vector<float> *samples, int *channels, int *rate);
    void StopSound();
    bool IsPlaying() const;
    // How far the sound has played, 0 to 100; 0 without a sound.
    int SoundProgressPercent() const;
    void SetVolume(float volume);

private:
    int64_t duration = 0;  // microseconds
    int sampleRate = 0;
    bool closing = false;
    SoundOutput *player = nullptr;
    int32_t soundId = 0;
};

extern SoundPlayer *theSND_Player;
