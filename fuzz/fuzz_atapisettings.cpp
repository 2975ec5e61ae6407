// The ATAPI driver settings file as the unit finds it: any bytes, then DMA
// switched off or on (the first input byte picks). Switching off must leave
// a "nodma" line that no '#' comments out before the word; switching on
// changes at most one byte and never the length; neither leaves the
// temporary file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"

namespace {

bool ReadAll(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = platform::MapPath(FileSystem::kATAPISettingsPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::remove(path.c_str());
    int mode = size > 0 ? data[0] & 1 : 0;
    bool given = size > 1;
    std::string before;
    if (given) {
        fuzz::PutFile(FileSystem::kATAPISettingsPath, data + 1, size - 1);
        before.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    }
    if (theFileSystem->ATAPIDriverSettings(mode) != 0)
        return 0;
    std::string after;
    bool exists = ReadAll(path, &after);
    if (std::FILE *left = std::fopen((path + ".new").c_str(), "rb")) {
        std::fclose(left);
        std::abort();
    }
    if (mode == 1) {
        size_t at = exists ? after.find("nodma") : std::string::npos;
        if (at == std::string::npos)
            std::abort();
        size_t newline = after.rfind('\n', at);
        size_t line = newline == std::string::npos ? 0 : newline + 1;
        if (after.find('#', line) < at)
            std::abort();
    } else if (given && before.size() <= 10240) {
        // A file the reader takes whole keeps its length; at most one byte
        // (the first of the "nodma" line) changes.
        if (!exists || after.size() != before.size())
            std::abort();
        size_t differ = 0;
        for (size_t i = 0; i < after.size(); ++i)
            differ += after[i] != before[i];
        if (differ > 1)
            std::abort();
    }
    return 0;
}
