// Sound files handed to the sound player (WAV, AIFF, FLAC, ... through
// libsndfile): the whole decoding step PlaySound runs before playing.
#include <vector>

#include "FuzzSupport.h"
#include "shell/SoundPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutFile("/boot/home/in.snd", data, size);
    std::vector<float> samples;
    int channels = 0, rate = 0;
    SoundPlayer::ReadSound(path.c_str(), &samples, &channels, &rate);
    return 0;
}
