// An open file of a volume.
#pragma once

class FileVolume;

class RFile {
public:
    explicit RFile(FileVolume *volume = nullptr) : volume(volume) {}
    virtual ~RFile() = default;
    RFile(const RFile &) = delete;
    RFile &operator=(const RFile &) = delete;
    FileVolume *Volume() const { return volume; }

private:
    // Borrowed, not owned: the destructor leaves it alone, and it is null when none was given.
    FileVolume *volume;
};
