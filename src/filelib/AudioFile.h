// An open audio file of an audio volume, made by the engine and owned by
// whoever asked for it; deleting it closes it (the file stays on disk).
#pragma once

#include "filelib/RFile.h"

class AudioFile : public RFile {
public:
    explicit AudioFile(FileVolume *volume = nullptr) : RFile(volume) {}
    ~AudioFile() override = default;
};
