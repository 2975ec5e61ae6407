// What the archiver tests over disk images share: the engine as the set
// writer sees it (its save volume and that volume's working folders),
// noise of a seed, and host-file and listing helpers.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/RI8.h"
#include "filelib/Directory.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

// The folder of a path on a volume, null when missing.
inline Directory *FolderOf(FileVolume *volume, const char *path)
{
    if (!volume)
        return nullptr;
    DirMatch match;
    if (volume->InitFindFirst(&match, path, 0x20) != 0)
        return nullptr;
    DirEntry *e = match.FindFirst(0);
    Directory *dir = nullptr;
    if (!e || volume->GetDir(&dir, e, match.Dir()) != 0)
        return nullptr;
    return dir;
}

// The engine as the set writer sees it: its save volume and that volume's
// working and audio folders.
class SetEngine : public RI8 {
public:
    SetEngine() { theRI8 = this; }
    ~SetEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Save(FileVolume *volume) { saveVolume = volume; }
    Directory *ProjectDir(int) const override { return FolderOf(saveVolume, "\\PROJECTS"); }
    Directory *BackupDir(int) const override { return FolderOf(saveVolume, "\\BACKUP"); }
    Directory *RestoreDir(int) const override { return FolderOf(saveVolume, "\\RESTORE"); }
    Directory *AudioDir(int) const override { return FolderOf(saveVolume, "\\AUDIO"); }
};

inline std::vector<unsigned char> Noise(size_t bytes, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(bytes);
    for (auto &b : out)
        b = (unsigned char)gen();
    return out;
}

// The lines of a listing in byte order.
inline std::string Sorted(const std::string &listing)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < listing.size()) {
        const size_t end = listing.find('\n', at);
        lines.push_back(listing.substr(at, end == std::string::npos ? std::string::npos : end - at + 1));
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &line : lines)
        out += line;
    return out;
}

inline std::vector<unsigned char> ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteHostFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

}  // namespace
