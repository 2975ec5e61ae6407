/*
 * Lists, fetches and installs program updates, and lists earlier versions and MADI firmware files.
 * Fetching downloads an archive and its signature into the install folder, while going back to an
 * earlier version copies both there from the `previous` folder; neither unpacks anything.
 * MORVA_InstallSoftware then takes the single archive it finds there, checks its signature and
 * member names, unpacks it, runs its script and clears up. The install folder is thus the state
 * these calls share, and names that MORVA_GetInstallVersion can parse decide which files count as
 * archives.
 */
#include "shell/SoftwareUpdate.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"  // expert mode lists every MADI firmware type
#include "util/LittleEndian.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kDefaultServer = "support.morva.example";
constexpr const char *kDefaultCatalogue = "MorvaUpdates.xml";
constexpr const char *kCataloguePath = "/support/Downloads/Binaries/";
constexpr const char *kInstallScript = "Morva6InstallScript";
constexpr curl_off_t kCatalogueLimit = 1 << 20;
// The cast comes before the shift because 4 << 30 is 2^32, which does not fit a 32-bit int.
constexpr curl_off_t kArchiveLimit = curl_off_t(4) << 30;

int (*madiVersionReader)(unsigned long *) = nullptr;

std::string InstallDir() { return platform::MapPath("/boot/home/morva/install"); }
std::string PreviousDir() { return InstallDir() + "/previous"; }

void CurlInit()
{
    // curl_global_init has to run before other libcurl use; call_once keeps it to a single run
    // even when two threads start a download together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The configured server as a base address with its scheme (https unless a
// scheme is given) and no trailing slash.
std::string ServerBase(std::string *hostOnly = nullptr)
{
    std::string server = platform::UnitConfigValue("update_server", kDefaultServer);
    std::string base = server;
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
        base = "https://" + base;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // `hostOnly` receives the configured text unchanged, with its scheme and trailing slash if it
    // has them; it serves the log, not the download.
    if (hostOnly)
        *hostOnly = server;
    return base;
}

// Catalogue entries are taken to carry no scheme, so MORVA_InstallSoftwareUpdate puts this one in
// front of them: the configured server's own, or https when it names none.
std::string Scheme()
{
    std::string base = ServerBase();
    return base.substr(0, base.find("://") + 3);
}

// libcurl compares the returned byte count with what it offered; a short one, as on a full disk,
// ends the transfer with CURLE_WRITE_ERROR.
size_t WriteToFile(char *data, size_t size, size_t n, void *user)
{
    return std::fwrite(data, size, n, static_cast<FILE *>(user)) * size;
}

// Downloads `url` into `dest` (written under a temporary name, renamed when
// complete). The libcurl result.
CURLcode Download(const std::string &url, const std::string &dest, curl_off_t limit)
{
    CurlInit();
    std::string part = dest + ".part";
    FILE *out = std::fopen(part.c_str(), "wb");
    if (!out)
        return CURLE_WRITE_ERROR;
    CURL *curl = curl_easy_init();
    if (!curl) {
        std::fclose(out);
        std::remove(part.c_str());
        return CURLE_OUT_OF_MEMORY;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Redirects have a protocol list of their own in libcurl, so both lists are set; the first
    // alone would leave redirects to the library's default.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // An HTTP status of 400 or more becomes CURLE_HTTP_RETURNED_ERROR, so an error page is not
    // saved as the catalogue or an archive.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which do not mix well with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // No limit is set on the total time, so a large archive may take as long as data flows; less
    // than 1 byte a second for 60 seconds ends as CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, limit);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // fclose flushes the last buffered bytes, so a full disk may show only here; such a file must
    // not be renamed into place.
    bool closed = std::fclose(out) == 0;
    if (rc == CURLE_OK && !closed)
        rc = CURLE_WRITE_ERROR;
    std::error_code ec;
    // The temporary file lies in the same folder, so the rename swaps it in as one step and `dest`
    // is not seen half written.
    if (rc == CURLE_OK)
        fs::rename(part, dest, ec);
    if (rc != CURLE_OK || ec) {
        // If `rc` is still CURLE_OK here, the rename was what failed, and the caller gets a write
        // error.
        fs::remove(part, ec);
        if (rc == CURLE_OK)
            rc = CURLE_WRITE_ERROR;
    }
    return rc;
}

// Picks the failures that MORVA_CheckForSoftwareUpdates logs with the server's name instead of
// libcurl's text; its result is -1 either way.
bool Unreachable(CURLcode rc)
{
    return rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT;
}

// A status for a failed download in the downloader's terms: 4 network
// failure, 8 the server answered with an error, 3 local file error, 1 other.
int DownloadStatus(CURLcode rc)
{
    switch (rc) {
    case CURLE_OK: return 0;
    case CURLE_HTTP_RETURNED_ERROR: return 8;
    case CURLE_WRITE_ERROR: return 3;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return 4;
    default: return 1;
    }
}

// Words separated by blanks, each cut at `max` characters like a bounded
// scanf("%Ns"): the rest of a longer word is the next word.
class WordReader {
public:
    explicit WordReader(std::istream &in) : in_(in) {}
    bool Next(std::string *word, size_t max)
    {
        word->clear();
        int c;
        while ((c = in_.get()) != EOF && std::isspace(c)) {
        }
        if (c == EOF)
            return false;
        word->push_back(static_cast<char>(c));
        // peek leaves the character after the cut in the stream: with a limit of 14,
        // `6.2.0-beta-build-7` gives `6.2.0-beta-bui`, and the next call starts with `ld-7`.
        while (word->size() < max && (c = in_.peek()) != EOF && !std::isspace(c))
            word->push_back(static_cast<char>(in_.get()));
        return true;
    }

private:
    std::istream &in_;
};

bool EqualNoCase(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

void Copy(char *dest, size_t size, const std::string &text) { std::snprintf(dest, size, "%s", text.c_str()); }

// An update archive's name: reads as one and ends in ".zip".
bool ArchiveName(const std::string &name, std::string *versionText)
{
    // Refusing a slash keeps the name inside the folder it is later joined to. The `.sig` and
    // `.part` companions fail the `.zip` test, so they do not count as archives.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0 || name.find('/') != std::string::npos)
        return false;
    int major = 0, minor = 0, build = 0;
    char suffix[8] = "";
    std::string copy = name;
    if (MORVA_GetInstallVersion(copy.data(), &major, &minor, &build, suffix) != 0)
        return false;
    if (versionText) {
        char text[64];
        // `MORVA_v6.2.0.zip` gives `6.2`, since a zero build without a suffix is left out;
        // `MORVA_v6.2.1b.zip` gives `6.2.1b`.
        if (build != 0 || suffix[0] != '\0')
            std::snprintf(text, sizeof text, "%d.%d.%d%s", major, minor, build, suffix);
        else
            std::snprintf(text, sizeof text, "%d.%d", major, minor);
        *versionText = text;
    }
    return true;
}

// The update archives of a folder, sorted by name.
std::vector<std::string> ArchivesIn(const std::string &folder, bool *opened)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Tells a folder that cannot be opened from one without archives, as both give an empty list.
    if (opened)
        *opened = !ec;
    if (ec)
        return names;
    for (const auto &entry : it) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && ArchiveName(name, nullptr))
            names.push_back(name);
    }
    // This is text order, not version order: `MORVA_v6.10.0.zip` comes before `MORVA_v6.2.0.zip`.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> PublicKeyFiles()
{
    std::vector<std::string> files;
    std::string list = platform::UnitConfigValue("update_public_keys");
    size_t start = 0;
    // `keys/a.pem, /keys/b.pem` gives the first below the unit's root and the second as it stands.
    // After a trailing comma `start` equals the size, and the empty item is skipped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // For an item of blanks find_first_not_of gives npos, so all of it is erased; in the next
        // line npos + 1 wraps to 0, which is valid on the empty string.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty())
            files.push_back(item[0] == '/' ? item : platform::UnitRoot() + "/" + item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return files;
}

// Feeds the archive to the check in 64 KiB pieces, so memory use does not grow with its size. The
// digest is fixed to SHA-256, so a key type that takes no separate digest, such as Ed25519, fails
// at the init call.
bool VerifyWithKey(EVP_PKEY *key, const std::string &archive, const std::vector<unsigned char> &signature)
{
    std::ifstream in(archive, std::ios::binary);
    if (!in)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1;
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and puts the stream in a failed state, so its bytes are
    // taken through gcount before the loop ends.
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            ok = EVP_DigestVerifyUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount())) == 1;
    }
    // Requiring eof keeps a read error from passing as the end of the archive. The final call can
    // also return 0 or a negative value, hence the comparison with 1.
    ok = ok && in.eof() && EVP_DigestVerifyFinal(ctx, signature.data(), signature.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Whether the archive's detached signature verifies against one of the
// configured public keys; logs why not.
bool SignatureVerifies(const std::string &archive)
{
    std::vector<std::string> keys = PublicKeyFiles();
    if (keys.empty()) {
        Printf("InstallSoftware(): ERROR no update keys set--archive not installed\n");
        return false;
    }
    std::ifstream sig(archive + ".sig", std::ios::binary);
    if (!sig) {
        Printf("InstallSoftware(): ERROR install file is not signed--not installed\n");
        return false;
    }
    std::vector<unsigned char> signature((std::istreambuf_iterator<char>(sig)), std::istreambuf_iterator<char>());
    if (signature.empty() || signature.size() > 4096) {
        Printf("InstallSoftware(): ERROR install file signature is malformed--not installed\n");
        return false;
    }
    // One matching key is enough, so a key file that is missing or malformed is logged and skipped
    // instead of ending the check.
    for (const auto &path : keys) {
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f) {
            Printf("InstallSoftware(): update key '%s' cannot be read\n", path.c_str());
            continue;
        }
        EVP_PKEY *key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        if (!key) {
            Printf("InstallSoftware(): update key '%s' is not a public key\n", path.c_str());
            continue;
        }
        bool ok = VerifyWithKey(key, archive, signature);
        EVP_PKEY_free(key);
        if (ok)
            return true;
    }
    Printf("InstallSoftware(): ERROR install file signature does not verify--not installed\n");
    return false;
}

using le::Get16;
using le::Get32;

// The two records of a zip archive the member check reads (integers
// little-endian).
namespace ziplayout {
namespace eocd {  // end of the central directory
constexpr uint32_t kSignature = 0x06054b50;
constexpr size_t kSize = 22;  // without its trailing comment
constexpr size_t kMaxComment = 65535;
constexpr size_t kEntryCount = 10;       // 16-bit: entries in all
constexpr size_t kDirectorySize = 12;    // 32-bit
constexpr size_t kDirectoryOffset = 16;  // 32-bit
}  // namespace eocd
namespace central {  // central directory entry
constexpr uint32_t kSignature = 0x02014b50;
constexpr size_t kMadeByHost = 5;           // 8-bit: the host system that made the entry
constexpr size_t kNameLength = 28;          // 16-bit
constexpr size_t kExtraLength = 30;         // 16-bit
constexpr size_t kCommentLength = 32;       // 16-bit
constexpr size_t kExternalAttributes = 38;  // 32-bit
constexpr size_t kName = 46;                // the name, then the extra field and the comment
static_assert(kExternalAttributes + 8 == kName, "the local header offset ends the fixed part");
}  // namespace central
}  // namespace ziplayout

// The member names of a zip archive from its central directory. False when
// the archive is malformed or a member is unsafe to unpack: an absolute
// path, a ".." component, a backslash or a symbolic link.
bool ArchiveMembers(const std::string &archive, std::vector<std::string> *members)
{
    std::ifstream in(archive, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    using namespace ziplayout;
    if (size < std::streamoff(eocd::kSize))
        return false;
    // A comment of up to 65535 bytes may follow the 22-byte end record, so the record starts
    // within the last 65557 bytes; a shorter file is read whole.
    std::streamoff tail = std::min<std::streamoff>(size, eocd::kSize + eocd::kMaxComment);
    std::vector<unsigned char> buf(static_cast<size_t>(tail));
    in.seekg(size - tail);
    in.read(reinterpret_cast<char *>(buf.data()), tail);
    if (in.gcount() != tail)
        return false;
    long end = -1;
    // Starts at the last place where 22 bytes still fit and goes backwards, so the fields read
    // through `e` stay inside the buffer and the match nearest the end of the file wins.
    for (long i = static_cast<long>(tail) - long(eocd::kSize); i >= 0; --i)
        if (Get32(&buf[static_cast<size_t>(i)]) == eocd::kSignature) {
            end = i;
            break;
        }
    if (end < 0)
        return false;
    const unsigned char *e = &buf[static_cast<size_t>(end)];
    uint32_t count = Get16(e + eocd::kEntryCount), cdSize = Get32(e + eocd::kDirectorySize);
    uint32_t cdOffset = Get32(e + eocd::kDirectoryOffset);
    // All ones in the count or the offset mark a Zip64 archive, which is not read here. The sum is
    // made in the wider streamoff, so two large 32-bit fields cannot wrap round and pass.
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFFu || std::streamoff(cdOffset) + cdSize > size)
        return false;
    std::vector<unsigned char> cd(cdSize);
    in.clear();
    in.seekg(cdOffset);
    in.read(reinterpret_cast<char *>(cd.data()), cdSize);
    if (in.gcount() != static_cast<std::streamsize>(cdSize))
        return false;
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + central::kName > cd.size() || Get32(&cd[pos]) != central::kSignature)
            return false;
        const unsigned char *c = &cd[pos];
        size_t nameLen = Get16(c + central::kNameLength), extraLen = Get16(c + central::kExtraLength);
        size_t commentLen = Get16(c + central::kCommentLength);
        uint8_t madeBy = c[central::kMadeByHost];
        uint32_t external = Get32(c + central::kExternalAttributes);
        // The three lengths come from the archive itself, so their sum is checked before the name
        // is copied and before `pos` moves past the entry.
        if (pos + central::kName + nameLen + extraLen + commentLen > cd.size() || nameLen == 0)
            return false;
        std::string name(reinterpret_cast<const char *>(c + central::kName), nameLen);
        // Besides a leading slash this refuses backslashes, a drive prefix such as `C:`, and a
        // zero byte, at which C string functions would end the name early.
        if (name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos ||
            (name.size() > 1 && name[1] == ':')) {
            Printf("InstallSoftware(): ERROR install file member '%s' has an absolute path\n", name.c_str());
            return false;
        }
        // Whole components are compared, so `a/../b` is refused while `a..b` passes.
        for (const auto &part : fs::path(name))
            if (part == "..") {
                Printf("InstallSoftware(): ERROR install file member '%s' leaves the install folder\n", name.c_str());
                return false;
            }
        // Host 3 is Unix in the zip format, and the file mode then fills the upper half of the
        // attributes: 0xA1FF0000 >> 16 is 0xA1FF, a symbolic link. Once unpacked, a link could
        // lead later members out of the folder.
        if (madeBy == 3 && S_ISLNK((external >> 16) & 0xFFFF)) {
            Printf("InstallSoftware(): ERROR install file member '%s' is a link\n", name.c_str());
            return false;
        }
        // Names are added as they are checked, so after a false result the list may hold some of
        // them.
        members->push_back(name);
        pos += central::kName + nameLen + extraLen + commentLen;
    }
    return true;
}

// Removes the unpacked members (files, then folders left empty), and every
// "MORVA*" and "Morva*" file of the install folder.
int CleanUp(const std::string &dir, const std::vector<std::string> &members)
{
    int rc = 0;
    std::error_code ec;
    std::vector<std::string> folders;
    for (const auto &m : members) {
        fs::path p = fs::path(dir) / m;
        std::string first = fs::path(m).begin()->string();
        // The logs and the kept archives outlive an install, even when the archive has members
        // below those two folders.
        if (first == "logs" || first == "previous")
            continue;
        if (!m.empty() && m.back() == '/')
            folders.push_back(p.string());
        else if (fs::is_regular_file(fs::symlink_status(p, ec)) || fs::is_symlink(fs::symlink_status(p, ec)))
            fs::remove(p, ec);
        // A zip need not list its folders, so they are also taken from each member's path: `a/b/c`
        // adds `a/b` and `a`. Repeats do no harm, as removing a folder that is already gone is not
        // an error.
        for (fs::path parent = fs::path(m).parent_path(); !parent.empty(); parent = parent.parent_path())
            folders.push_back((fs::path(dir) / parent).string());
    }
    // A folder's path is shorter than the paths inside it, so longest first removes inner folders
    // before their parents.
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const auto &f : folders)
        fs::remove(f, ec);  // only succeeds when empty
    fs::directory_iterator it(dir, ec);
    if (ec)
        return 1;
    // The files are gathered first and removed afterwards, so the folder does not change under the
    // iterator. The two prefixes also match the archive, its `.sig` and the install script.
    std::vector<fs::path> remove;
    for (const auto &entry : it) {
        std::string name = entry.path().filename().string();
        if ((name.rfind("MORVA", 0) == 0 || name.rfind("Morva", 0) == 0) && !entry.is_directory(ec))
            remove.push_back(entry.path());
    }
    // remove gives false without an error when the file is already gone, and that does not count
    // as a failure.
    for (const auto &p : remove)
        if (!fs::remove(p, ec) && ec) {
            Printf("InstallSoftware(): ERROR cleaning up install folder (rc = %d)\n", 1);
            rc = 1;
        }
    return rc;
}

// Gives a finished list to the caller, who releases it with delete[]; a
// caller that passed no place for it gets nothing and the list goes.
void HandOver(std::unique_ptr<SoftwareUpdate[]> entries, SoftwareUpdate **list)
{
    if (list)
        *list = entries.release();
}

}  // namespace

void MORVA_SetMADIVersionReader(int (*reader)(unsigned long *)) { madiVersionReader = reader; }

bool MORVA_UpdateArchiveMembers(const std::string &archive, std::vector<std::string> *members)
{
    return members && ArchiveMembers(archive, members);
}

int MORVA_CheckForSoftwareUpdates(SoftwareUpdate **list)
{
    if (list)
        *list = nullptr;
    std::string host;
    std::string base = ServerBase(&host);
    std::string name = platform::UnitConfigValue("update_catalogue", kDefaultCatalogue);
    // The name is joined to both the address and the install folder, so one that is not a plain
    // file name gives way to the default.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        name = kDefaultCatalogue;
    std::string dir = InstallDir();
    platform::MakeFolders(dir);
    std::string path = dir + "/" + name;
    std::error_code ec;
    // The catalogue of an earlier check goes first, so a failed download leaves none behind.
    fs::remove(path, ec);
    CURLcode rc = Download(base + kCataloguePath + name, path, kCatalogueLimit);
    if (Unreachable(rc)) {
        Printf("SoftwareUpdates(): Can't contact server '%s'\n", host.c_str());
        return -1;
    }
    if (rc != CURLE_OK) {
        Printf("SoftwareUpdates(): ERROR downloading catalogue (%s)\n", curl_easy_strerror(rc));
        return -1;
    }
    auto entries = std::make_unique<SoftwareUpdate[]>(kSoftwareUpdateListSize);
    std::ifstream in(path);
    int count = in ? MORVA_ReadUpdateCatalogue(in, entries.get(), kSoftwareUpdateListSize) : 0;
    // The array is handed over even when it holds no entry, so the caller has to release it for a
    // count of 0 as well; after -1 the list is null.
    HandOver(std::move(entries), list);
    return count;
}

int MORVA_ReadUpdateCatalogue(std::istream &in, SoftwareUpdate *entries, int capacity)
{
    WordReader words(in);
    std::string word, version, file;
    int count = 0;
    while (count < capacity && words.Next(&word, 200)) {
        if (!EqualNoCase(word, "<version>"))
            continue;
        if (!words.Next(&version, 14))
            break;
        bool found = false;
        while (words.Next(&word, 200))
            if (EqualNoCase(word, "<file>")) {
                found = true;
                break;
            }
        if (!found || !words.Next(&file, 200))
            break;
        Copy(entries[count].version, sizeof entries[count].version, version);
        Copy(entries[count].file, sizeof entries[count].file, file);
        Printf("SoftwareUpdates(): Found version %s (%s)\n", entries[count].version, entries[count].file);
        ++count;
    }
    return count;
}

int MORVA_InstallSoftwareUpdate(char *file)
{
    std::string entry = file ? file : "";
    if (entry.rfind("mailto", 0) == 0)
        return err::FileNotFound;
    // The file name comes from the catalogue: it must be a plain update
    // archive name, so it cannot point anywhere but the install folder.
    std::string address = entry.substr(0, entry.find_first_of("?#"));
    // `host/dir/MORVA_v6.2.0.zip?x=1` has lost its query by now and gives `MORVA_v6.2.0.zip`;
    // without a slash the whole address is the name.
    std::string name = address.substr(address.rfind('/') == std::string::npos ? 0 : address.rfind('/') + 1);
    if (entry.empty() || entry.find_first_of(" \t\r\n") != std::string::npos || !ArchiveName(name, nullptr)) {
        Printf("InstallSoftwareUpdate(): '%s' is not an update archive\n", entry.c_str());
        return err::FileNotFound;
    }
    std::string dir = InstallDir();
    platform::MakeFolders(dir);
    std::string url = Scheme() + entry;
    // A refused entry returns err::FileNotFound, but a failed transfer returns a DownloadStatus
    // value such as 4 or 8; 0 means that archive and signature are both in place.
    CURLcode rc = Download(url, dir + "/" + name, kArchiveLimit);
    if (rc != CURLE_OK) {
        Printf("InstallSoftwareUpdate(): ERROR downloading '%s' (%s)\n", url.c_str(), curl_easy_strerror(rc));
        return DownloadStatus(rc);
    }
    rc = Download(url + ".sig", dir + "/" + name + ".sig", 4096);
    if (rc != CURLE_OK) {
        // Without its signature the archive could never be installed.
        Printf("InstallSoftwareUpdate(): ERROR no signature for '%s' (%s)\n", url.c_str(), curl_easy_strerror(rc));
        std::error_code ec;
        fs::remove(dir + "/" + name, ec);
        return DownloadStatus(rc);
    }
    ::sync();
    return 0;
}

int MORVA_GetInstallVersion(char *name, int *major, int *minor, int *build, char *suffix)
{
    int a = 0, b = 0, c = 0;
    char s[8] = "";
    // Three numbers are required and the suffix is optional, so `MORVA_v6.2.zip` is refused. `%6s`
    // stores at most 7 bytes with its terminator, which fits `s` and is also the least a caller's
    // `suffix` must hold.
    if (!name || std::sscanf(name, "MORVA_v%d.%d.%d%6s", &a, &b, &c, s) < 3)
        return 1;
    // For `MORVA_v6.2.1b.zip` the scan leaves `b.zip`, cut here to `b`; for `MORVA_v6.2.1.zip` it
    // leaves `.zip`, cut to an empty suffix.
    if (char *dot = std::strchr(s, '.'))
        *dot = '\0';
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    if (build)
        *build = c;
    if (suffix)
        std::strcpy(suffix, s);
    return 0;
}

int MORVA_PreviousVersions(SoftwareUpdate **list)
{
    if (list)
        *list = nullptr;
    bool opened = false;
    std::vector<std::string> names = ArchivesIn(PreviousDir(), &opened);
    if (!opened)
        return 0;
    // The extra entry keeps the array's length above zero. A folder without archives thus hands
    // over an array to release, while one that cannot be opened leaves the list null.
    auto entries = std::make_unique<SoftwareUpdate[]>(names.size() + 1);
    int count = 0;
    for (const auto &name : names) {
        std::string version;
        ArchiveName(name, &version);
        Copy(entries[count].version, sizeof entries[count].version, version);
        Copy(entries[count].file, sizeof entries[count].file, name);
        Printf("PreviousVersions(): Found version %s (%s)\n", entries[count].version, entries[count].file);
        ++count;
    }
    HandOver(std::move(entries), list);
    return count;
}

int MORVA_InstallPreviousVersion(char *name)
{
    std::string archive = name ? name : "";
    if (!ArchiveName(archive, nullptr)) {
        Printf("InstallPreviousVersion(): '%s' is not an update archive\n", archive.c_str());
        return 1;
    }
    std::error_code ec;
    // Puts the archive and its signature where MORVA_InstallSoftware looks for them; that call
    // verifies the signature and does the installing.
    fs::copy_file(PreviousDir() + "/" + archive, InstallDir() + "/" + archive, fs::copy_options::overwrite_existing,
                  ec);
    if (!ec)
        fs::copy_file(PreviousDir() + "/" + archive + ".sig", InstallDir() + "/" + archive + ".sig",
                      fs::copy_options::overwrite_existing, ec);
    ::sync();
    return ec ? 1 : 0;
}

int MORVA_CheckForNetInstall(char *version)
{
    bool opened = false;
    std::vector<std::string> names = ArchivesIn(InstallDir(), &opened);
    if (!opened || names.empty())
        return err::FileNotFound;
    std::string text;
    ArchiveName(names.front(), &text);
    // The caller's buffer must hold 16 bytes; a longer text is cut at 15 characters.
    if (version)
        Copy(version, 16, text);
    Printf("CheckInstallMedium(): Found version %s (%s)\n", text.c_str(), names.front().c_str());
    return 0;
}

int MORVA_InstallSoftware(const char * /*version*/)
{
    std::string dir = InstallDir();
    bool opened = false;
    std::vector<std::string> archives = ArchivesIn(dir, &opened);
    if (!opened) {
        Printf("InstallSoftware(): ERROR initializing install directory '%s'\n", dir.c_str());
        return err::DirectoryNotFound;
    }
    int result = 0;
    std::vector<std::string> members;
    std::string archive;
    // With two archives nothing says which one is meant, so none is installed, and the clean-up
    // below removes both.
    if (archives.size() != 1) {
        Printf("InstallSoftware(): ERROR %s install file in '%s'\n", archives.empty() ? "no" : "more than one",
               dir.c_str());
        result = err::FileNotFound;
    } else {
        archive = dir + "/" + archives.front();
        // The signature is checked before the zip structure is parsed and before anything is
        // unpacked; either failure gives err::DataCorrupted.
        if (!SignatureVerifies(archive)) {
            result = err::DataCorrupted;
        } else if (!ArchiveMembers(archive, &members)) {
            Printf("InstallSoftware(): ERROR install file is damaged or unsafe--not installed\n");
            // Nothing was unpacked, so a partial list of names must not steer the clean-up.
            members.clear();
            result = err::DataCorrupted;
        }
    }
    if (result == 0) {
        Printf("InstallSoftware(): Unpacking install file...\n");
        // `-o` overwrites without asking, so no prompt can hold up the install. Any nonzero code
        // stops it, including the 1 that unzip gives for warnings.
        int rc = platform::ProgramRunner::Current().Run({"unzip", "-o", "-qq", archive, "-d", dir + "/"});
        if (rc != 0) {
            Printf("InstallSoftware(): ERROR unpacking (rc = %d)\n", rc);
            result = rc;
        }
    }
    if (result == 0) {
        Printf("InstallSoftware(): Installing...\n");
        std::string script = dir + "/" + kInstallScript;
        std::vector<std::string> argv{script};
        // Unpacking may leave the script without execute permission; the shell is then run with
        // the script as its argument.
        if (access(script.c_str(), X_OK) != 0)
            argv.insert(argv.begin(), "/bin/sh");
        int rc = platform::ProgramRunner::Current().Run(argv, {"MORVA_HOME=" + platform::MapPath("/boot/home/morva"),
                                                               "MORVA_INSTALL_DIR=" + dir,
                                                               "MORVA_ROOT=" + platform::UnitRoot()});
        if (rc != 0) {
            Printf("InstallSoftware(): ERROR installing software (rc = %d)\n", rc);
            result = rc;
        }
    }
    if (result == 0) {
        Printf("InstallSoftware(): Copying install file to install/previous...\n");
        std::error_code ec;
        platform::MakeFolders(PreviousDir());
        std::string name = fs::path(archive).filename().string();
        // update_existing replaces a kept archive only when this one is newer. A failed copy is
        // logged but leaves the result at 0, because the script has already done the installing.
        fs::copy_file(archive, PreviousDir() + "/" + name, fs::copy_options::update_existing, ec);
        if (!ec)
            fs::copy_file(archive + ".sig", PreviousDir() + "/" + name + ".sig", fs::copy_options::update_existing, ec);
        if (ec)
            Printf("InstallSoftware(): ERROR copying install file to previous folder (rc = %d)\n", 1);
    }
    Printf("InstallSoftware(): Cleaning up...\n");
    // Runs after success and failure alike, so a further attempt needs the archive fetched or
    // copied again. It must follow the copy to `previous`, since it removes the archive from the
    // install folder.
    CleanUp(dir, members);
    Printf("InstallSoftware(): Done%s\n", result != 0 ? " (Errors detected)" : "");
    ::sync();
    return result;
}

int MORVA_MADIFirmwareVersions(SoftwareUpdate **list, int *typeDiffers)
{
    if (list)
        *list = nullptr;
    std::error_code ec;
    fs::directory_iterator it(platform::MapPath("/boot/home/morva/drivers"), ec);
    if (ec)
        return 0;
    std::vector<std::string> names;
    for (const auto &entry : it)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    auto entries = std::make_unique<SoftwareUpdate[]>(names.size() + 1);
    int count = 0;
    for (const auto &name : names) {
        int a = 0, b = 0, c = 0;
        // `madi.bin.1.0.7` reads as 1, 0 and 7 and is listed as version `07`; names that do not
        // give three numbers are skipped.
        if (std::sscanf(name.c_str(), "madi.bin.%d.%d.%d", &a, &b, &c) != 3)
            continue;
        // Outside expert mode a file is listed only when its middle number is 0, so
        // `madi.bin.1.2.7` is left out.
        if (b != 0 && !MORVA_expertFlag)
            continue;
        std::snprintf(entries[count].version, sizeof entries[count].version, "%02d", c);
        Copy(entries[count].file, sizeof entries[count].file, name);
        Printf("MADIFirmwareVersions(): Found version %s (%s)\n", entries[count].version, entries[count].file);
        ++count;
    }
    unsigned long word = 0;
    // Bits 8 to 15 of the word decide: 0x0107 gives 1 and 0x0007 gives 0. Without a reader, or
    // when the reader returns nonzero, the answer is 0 too.
    if (typeDiffers)
        *typeDiffers = (madiVersionReader && madiVersionReader(&word) == 0 && (word & 0xFF00)) ? 1 : 0;
    HandOver(std::move(entries), list);
    return count;
}
