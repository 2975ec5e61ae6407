// Paths a user, a disk, a tape or the network hands the host volumes: every
// operation over fuzzed drive paths (dots, links, wildcards, long names)
// must stay inside the unit's home. A folder beside the home, with a link
// to it planted inside the home, is compared with its snapshot after every
// input; any change aborts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

namespace fs = std::filesystem;

// Every entry of a folder with its kind and bytes, links not followed.
std::map<std::string, std::string> Snapshot(const std::string &folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        std::string value;
        if (fs::is_symlink(it->symlink_status()))
            value = "link:" + fs::read_symlink(p, ec).string();
        else if (fs::is_directory(it->symlink_status()))
            value = "dir";
        else {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            value = "file:" + bytes.str();
        }
        out[p.string()] = value;
    }
    return out;
}

const std::string &Outside()
{
    static const std::string folder = fuzz::Home() + "-outside";
    return folder;
}

void Plant()
{
    fs::create_directories(Outside() + "/sub");
    std::ofstream(Outside() + "/victim") << "victim";
    std::ofstream(Outside() + "/sub/one") << "one";
    std::error_code ec;
    fs::create_directories(fuzz::Home() + "/home/x/y", ec);
    fs::create_symlink(Outside(), fuzz::Home() + "/link", ec);
    fs::create_symlink(Outside() + "/victim", fuzz::Home() + "/home/filelink", ec);
    std::ofstream(fuzz::Home() + "/home/x/file") << "inside";
}

// Removes the planted folder at exit. The folder's name is made before the
// object, so it is destroyed after it.
struct Cleanup {
    Cleanup() { (void)Outside(); }
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(Outside(), ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static Cleanup cleanup;
    static std::map<std::string, std::string> before;
    if (before.empty()) {
        Plant();
        before = Snapshot(Outside());
        if (!theFileSystem->Volume(20) || theFileSystem->Volume(20)->FileSysType() != 5)
            theFileSystem->ReplaceVolume(20, new HostVolume(20, 5));
    }
    if (size < 1)
        return 0;
    // First byte: the operation; then up to two paths split by a NUL, each
    // on drive K: (a host volume over the unit's home).
    unsigned op = data[0] % 12;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string first = rest, second;
    if (size_t nul = rest.find('\0'); nul != std::string::npos) {
        first = rest.substr(0, nul);
        second = rest.substr(nul + 1);
        if (size_t again = second.find('\0'); again != std::string::npos)
            second.resize(again);
    }
    std::string a = "K:" + first, b = "K:" + second;
    FileSystem *f = theFileSystem;
    FileBuffer *file = nullptr;
    int entries = 0, other = 0;
    long long bytes = 0;
    switch (op) {
    case 0: (void)f->RemoveFile(a.c_str()); break;
    case 1: (void)f->RemoveDir(a.c_str(), 1, false); break;
    case 2: (void)f->CreateDir(a.c_str(), 0, true); break;
    case 3: (void)f->CreateFile(a.c_str(), 0); break;
    case 4: (void)f->RenameFile(a.c_str(), second.c_str()); break;
    case 5:
        if (f->FileOpen(&file, a.c_str(), FileBuffer::kWrite) == 0 && file)
            (void)file->Write("changed", 7, nullptr);
        if (file)
            (void)f->FileClose(file);
        break;
    case 6: (void)f->CopyDir(a.c_str(), b.c_str(), true, false, nullptr); break;
    case 7: (void)f->CopyFile(a.c_str(), b.c_str(), true, false, nullptr); break;
    case 8: (void)f->CountEntries(a.c_str(), &entries, &other, &bytes, 1); break;
    case 9: {
        std::vector<char> pattern(first.begin(), first.end());
        pattern.resize(1024, 0);
        pattern.back() = 0;
        if (FileVolume *v = f->Volume(20))
            (void)v->CountMatches(pattern.data(), &entries);
        break;
    }
    case 10:
        if (f->FileOpen(&file, a.c_str(), FileBuffer::kReadWrite) == 0 && file)
            (void)file->Write("changed", 7, nullptr);
        if (file)
            (void)f->FileClose(file);
        break;
    default: (void)f->RemoveDir(a.c_str(), 0, false); break;
    }
    if (Snapshot(Outside()) != before)
        std::abort();
    // The planted links and folders come back for the next input.
    Plant();
    return 0;
}
