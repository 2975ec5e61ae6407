// simburn: the burner of the simulated optical drive. The background task's
// burn jobs run it in the place of a real disc burner; it takes the same six
// argument lists they give a real one and burns into the simulated drive's
// medium instead:
//
//   data disc        -v dev=B,T,U -eject -ignsize driveropts=burnproof speed=12 -dao -data IMAGE
//   data, dummy      -v -dummy -eject -ignsize driveropts=burnproof dev=B,T,U speed=12 -data IMAGE
//   audio CD         -v -pad (-eject|-nofix) dev=B,T,U speed=12 -audio WAV...
//   audio, dummy     -v -dummy (-eject|-nofix) -pad dev=B,T,U speed=12 -audio WAV...
//   finalize         -v -eject -fix dev=B,T,U
//   finalize, dummy  -v -dummy -eject -fix dev=B,T,U
//
// Any other list gets a usage line and exit status 2, so a job whose list
// differs fails its burn. The drive is the type-5 disk of the unit.conf
// beside MORVA_SIMBURN_DEVICES (the unit's devices folder) whose bus and
// target match dev=; its disc is the word of its disc-state file
// "<image>.disc" (or unit.conf's diskN_disc while there is none).
//
//   data     the image's 2048-byte sectors go to the start of the drive's
//            image; the disc becomes "<blank kind>:written";
//   audio    each WAV's samples (its header skipped, padded to whole
//            2352-byte sectors) go into "<image>.bin" with a CUE sheet
//            "<image>.cue" beside the drive's image, appended after the
//            tracks of an open audio CD; the disc becomes cd-da-closed
//            ("-eject") or cd-da-open ("-nofix");
//   finalize an open audio CD becomes cd-da-closed;
//   dummy    the same checks and lines, nothing written.
//
// The disc stays in the drive after the burn (the tray is not opened), so
// the recorder reads the written disc at once. A disc that does not suit
// the burn (a written one, a DVD for audio, a finalize of anything but an
// open audio CD) gives the line of "No/Wring disk"; an unknown drive the
// line of "Drive not found". Its lines are written with the forms the
// recorder's reader reads (bgtask/DiscProgramLines.h, compiled into both).
//
// Faults on request: MORVA_SIMBURN_FAIL=<index> prints the error line of
// that burner-table index and exits 1 after the start line;
// MORVA_SIMBURN_KILL_AFTER_MB=<n> raises SIGKILL on itself after n
// megabytes written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CdAudioWav.h"
#include "bgtask/DiscProgramLines.h"
#include "platform/UnitConfig.h"
#include "sim/OpticalDiscState.h"

namespace {

constexpr long kMiB = 1L << 20;
constexpr long kDataSector = 2048;
constexpr long kAudioSector = 2352;
constexpr long kSectorsPerSecond = 75;

enum class Job { Data, Audio, Finalize };

struct Request {
    Job job = Job::Data;
    bool dummy = false;
    bool close = false;  // audio: "-eject" fixates the CD
    int bus = -1, target = -1, unit = -1;
    std::vector<std::string> files;  // the image, or the tracks
};

struct Drive {
    std::string image;
    long long sizeBytes = 0;
    std::string firstDisc;  // unit.conf's diskN_disc
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: simburn -v dev=B,T,U -eject -ignsize driveropts=burnproof speed=12 -dao -data IMAGE\n"
                 "       simburn -v -dummy -eject -ignsize driveropts=burnproof dev=B,T,U speed=12 -data IMAGE\n"
                 "       simburn -v -pad -eject|-nofix dev=B,T,U speed=12 -audio WAV...\n"
                 "       simburn -v -dummy -eject|-nofix -pad dev=B,T,U speed=12 -audio WAV...\n"
                 "       simburn -v [-dummy] -eject -fix dev=B,T,U\n");
    std::exit(2);
}

[[noreturn]] void Fail(int index, const std::string &why = "")
{
    if (!why.empty())
        std::printf("simburn: %s\n", why.c_str());
    std::printf("%s\n", disclines::BurnerErrorLine(index).c_str());
    std::fflush(stdout);
    std::exit(1);
}

bool ParseDevice(const std::string &arg, Request *r)
{
    if (arg.rfind("dev=", 0) != 0)
        return false;
    int b = 0, t = 0, u = 0, used = 0;
    if (std::sscanf(arg.c_str() + 4, "%d,%d,%d%n", &b, &t, &u, &used) != 3 || size_t(used) != arg.size() - 4)
        return false;
    r->bus = b;
    r->target = t;
    r->unit = u;
    return b >= 0 && t >= 0 && u >= 0;
}

// Compares the arguments at `at` with a fixed run of words; "DEV" stands
// for the device argument.
bool Words(const std::vector<std::string> &a, size_t at, const std::vector<const char *> &words, Request *r)
{
    if (a.size() < at + words.size())
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        if (std::strcmp(words[i], "DEV") == 0) {
            if (!ParseDevice(a[at + i], r))
                return false;
        } else if (a[at + i] != words[i]) {
            return false;
        }
    }
    return true;
}

// One of the six lists, or none.
bool ParseArguments(const std::vector<std::string> &a, Request *r)
{
    const std::vector<const char *> data = {"-v",       "DEV",  "-eject", "-ignsize", "driveropts=burnproof",
                                            "speed=12", "-dao", "-data"};
    const std::vector<const char *> dataDummy = {"-v",  "-dummy",   "-eject", "-ignsize", "driveropts=burnproof",
                                                 "DEV", "speed=12", "-data"};
    if ((Words(a, 0, data, r) || (r->dummy = Words(a, 0, dataDummy, r))) && a.size() == data.size() + 1) {
        r->job = Job::Data;
        r->files = {a.back()};
        return true;
    }
    r->dummy = false;
    for (const char *close : {"-eject", "-nofix"}) {
        const std::vector<const char *> audio = {"-v", "-pad", close, "DEV", "speed=12", "-audio"};
        const std::vector<const char *> audioDummy = {"-v", "-dummy", close, "-pad", "DEV", "speed=12", "-audio"};
        const bool real = Words(a, 0, audio, r);
        const bool dummy = !real && Words(a, 0, audioDummy, r);
        const size_t at = real ? audio.size() : audioDummy.size();
        if ((real || dummy) && a.size() > at && a.size() - at <= 99) {
            r->job = Job::Audio;
            r->dummy = dummy;
            r->close = std::strcmp(close, "-eject") == 0;
            r->files.assign(a.begin() + long(at), a.end());
            return true;
        }
    }
    if (Words(a, 0, {"-v", "-eject", "-fix", "DEV"}, r) && a.size() == 4) {
        r->job = Job::Finalize;
        return true;
    }
    if (Words(a, 0, {"-v", "-dummy", "-eject", "-fix", "DEV"}, r) && a.size() == 5) {
        r->job = Job::Finalize;
        r->dummy = true;
        return true;
    }
    return false;
}

// The optical drive at the request's address in the unit.conf beside the
// devices folder.
bool FindDrive(const Request &r, Drive *drive)
{
    const char *devices = std::getenv("MORVA_SIMBURN_DEVICES");
    if (!devices || devices[0] != '/' || r.unit != 0)
        return false;
    std::string root(devices);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    root = root.substr(0, root.rfind('/'));
    ::setenv("MORVA_ROOT", root.empty() ? "/" : root.c_str(), 1);
    auto table = platform::UnitConfigSnapshot();
    auto get = [&](const std::string &key, const std::string &fallback = "") {
        auto it = table->keys.find(key);
        return it == table->keys.end() ? fallback : it->second;
    };
    const int count = std::atoi(get("disk_count", "0").c_str());
    for (int n = 0; n < count && n < 64; ++n) {
        const std::string p = "disk" + std::to_string(n) + "_";
        if (get(p + "type", "0") != "5" || std::atoi(get(p + "bus", "0").c_str()) != r.bus ||
            std::atoi(get(p + "target", "0").c_str()) != r.target)
            continue;
        const std::string name = get(p + "image");
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            return false;
        drive->image = std::string(devices) + "/" + name;
        drive->sizeBytes = std::atoll(get(p + "size_mb", "0").c_str()) * kMiB;
        drive->firstDisc = get(p + "disc");
        struct stat st {};
        return ::stat(drive->image.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return false;
}

sim::DiscState CurrentDisc(const Drive &drive)
{
    sim::DiscState state;
    std::string error;
    if (!sim::ReadDiscStateFile(sim::DiscStatePath(drive.image), &state, &error) &&
        !sim::ParseDiscWord(drive.firstDisc, &state))
        state.tray = sim::DiscState::NoDisc;
    return state;
}

bool IsBlank(const std::string &word)
{
    return word == "cd-r" || word == "cd-rw" || word == "dvd-r" || word == "dvd-rw";
}

void WriteDisc(const Drive &drive, const std::string &word)
{
    if (!sim::WriteDiscStateFile(sim::DiscStatePath(drive.image), word))
        Fail(disclines::kBurnerFileWriteError, "can't write the disc state " + sim::DiscStatePath(drive.image));
}

long MegabytesOf(long long bytes) { return long((bytes + kMiB - 1) / kMiB); }

// Counts megabytes written and prints them, and dies on request.
class Progress {
public:
    explicit Progress(int track, long total) : track(track), total(total)
    {
        if (const char *k = std::getenv("MORVA_SIMBURN_KILL_AFTER_MB"); k && *k)
            killAfter = std::atol(k);
    }
    void Bytes(long long n)
    {
        done += n;
        Report(long(done / kMiB));
    }
    void End() { Report(total); }

private:
    void Report(long mb)
    {
        static long writtenAll = 0;  // over every track of the run
        while (shown < mb && shown < total) {
            ++shown;
            ++writtenAll;
            std::printf("%s\n", disclines::BurnerWrittenLine(track, shown, total).c_str());
            std::fflush(stdout);
            if (killAfter >= 0 && writtenAll >= killAfter)
                std::raise(SIGKILL);
        }
    }
    int track;
    long total;
    long long done = 0;
    long shown = 0;
    long killAfter = -1;
};

void Line(const std::string &s)
{
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

void FailOnRequest()
{
    if (const char *f = std::getenv("MORVA_SIMBURN_FAIL"); f && *f)
        Fail(std::atoi(f));
}

int BurnData(const Request &r, const Drive &drive, const sim::DiscState &disc)
{
    if (disc.tray != sim::DiscState::Loaded || !IsBlank(disc.word))
        Fail(disclines::kWrongDisc);
    const std::string &image = r.files[0];
    int in = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        Fail(disclines::kBurnerFileReadError, "Cannot open '" + image + "'");
    const long long bytes = (st.st_size + kDataSector - 1) / kDataSector * kDataSector;
    if (drive.sizeBytes > 0 && bytes > drive.sizeBytes)
        Fail(37);  // "Data doesn't fit"
    const long total = MegabytesOf(bytes);
    Line(disclines::BurnerTrackLine(1, false, total));
    Line(disclines::BurnerStartLine(r.dummy, false));
    FailOnRequest();
    int out = r.dummy ? -1 : ::open(drive.image.c_str(), O_WRONLY | O_CLOEXEC);
    if (!r.dummy && out < 0)
        Fail(disclines::kBurnerFileWriteError);
    Line(disclines::BurnerTrackStartLine(0));
    Progress progress(1, total);
    std::vector<char> buf(kMiB);
    for (long long at = 0; at < st.st_size;) {
        ssize_t n = ::pread(in, buf.data(), buf.size(), at);
        if (n <= 0)
            Fail(disclines::kBurnerFileReadError);
        if (!r.dummy && ::pwrite(out, buf.data(), size_t(n), at) != n)
            Fail(disclines::kBurnerFileWriteError);
        at += n;
        progress.Bytes(n);
    }
    // The last sector of an image that does not end on one is padded.
    if (!r.dummy && bytes > st.st_size) {
        std::vector<char> zeros(size_t(bytes - st.st_size), 0);
        if (::pwrite(out, zeros.data(), zeros.size(), st.st_size) != ssize_t(zeros.size()))
            Fail(disclines::kBurnerFileWriteError);
    }
    if (out >= 0 && ::fsync(out) != 0)
        Fail(disclines::kBurnerFileWriteError);
    progress.End();
    Line(disclines::BurnerFixatingLine());
    if (!r.dummy) {
        ::close(out);
        std::string blank = disc.word;
        WriteDisc(drive, blank + ":written");
    }
    ::close(in);
    return 0;
}

std::string CueTime(long long sector)
{
    char t[32];
    std::snprintf(t, sizeof t, "%02lld:%02lld:%02lld", sector / (60 * kSectorsPerSecond),
                  sector / kSectorsPerSecond % 60, sector % kSectorsPerSecond);
    return t;
}

int BurnAudio(const Request &r, const Drive &drive, const sim::DiscState &disc)
{
    const bool blankCD = disc.word == "cd-r" || disc.word == "cd-rw";
    if (disc.tray != sim::DiscState::Loaded || !(blankCD || disc.word == "cd-da-open"))
        Fail(disclines::kWrongDisc);
    const std::string bin = drive.image + ".bin", cue = drive.image + ".cue";
    // Tracks already on an open CD stay; the new ones follow them.
    std::string sheet;
    int first = 1;
    long long binBytes = 0;
    if (!blankCD) {
        std::ifstream old(cue);
        std::stringstream text;
        text << old.rdbuf();
        sheet = text.str();
        for (size_t at = sheet.find("TRACK "); at != std::string::npos; at = sheet.find("TRACK ", at + 1))
            ++first;
        struct stat st {};
        if (::stat(bin.c_str(), &st) == 0)
            binBytes = st.st_size;
    }
    if (sheet.empty()) {
        const size_t slash = bin.rfind('/');
        sheet = "FILE \"" + bin.substr(slash + 1) + "\" BINARY\n";
    }
    struct Track {
        int fd;
        long long offset, length, padded;
    };
    std::vector<Track> tracks;
    for (const std::string &file : r.files) {
        Track t{::open(file.c_str(), O_RDONLY | O_CLOEXEC), 0, 0, 0};
        if (t.fd < 0)
            Fail(disclines::kBurnerFileReadError, "Cannot open '" + file + "'");
        if (!CdAudioData(t.fd, &t.offset, &t.length))
            Fail(17, file + " is not 44.1 kHz 16-bit stereo audio");  // "Wrong audio code"
        t.padded = (t.length + kAudioSector - 1) / kAudioSector * kAudioSector;
        tracks.push_back(t);
    }
    if (first + int(tracks.size()) - 1 > 99)
        Fail(30);  // "Too many tracks"
    for (size_t i = 0; i < tracks.size(); ++i)
        Line(disclines::BurnerTrackLine(first + int(i), true, MegabytesOf(tracks[i].padded)));
    Line(disclines::BurnerStartLine(r.dummy, true));
    FailOnRequest();
    int out = -1;
    if (!r.dummy) {
        out = ::open(bin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (blankCD ? O_TRUNC : 0), 0644);
        if (out < 0)
            Fail(disclines::kBurnerFileWriteError);
    }
    std::vector<char> buf(kMiB);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track &t = tracks[i];
        const int number = first + int(i);
        Line(disclines::BurnerTrackStartLine(long(binBytes / kAudioSector)));
        char entry[96];
        std::snprintf(entry, sizeof entry, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", number,
                      CueTime(binBytes / kAudioSector).c_str());
        sheet += entry;
        Progress progress(number, MegabytesOf(t.padded));
        for (long long at = 0; at < t.padded;) {
            const long long want = std::min<long long>(kMiB, t.padded - at);
            long long got = 0;
            if (at < t.length) {
                ssize_t n = ::pread(t.fd, buf.data(), size_t(std::min(want, t.length - at)), t.offset + at);
                if (n <= 0)
                    Fail(disclines::kBurnerFileReadError);
                got = n;
            }
            std::memset(buf.data() + got, 0, size_t(want - got));
            const long long chunk = got > 0 ? got : want;  // samples, or the padding after them
            if (!r.dummy && ::pwrite(out, buf.data(), size_t(chunk), binBytes + at) != chunk)
                Fail(disclines::kBurnerFileWriteError);
            at += chunk;
            progress.Bytes(chunk);
        }
        progress.End();
        binBytes += t.padded;
        ::close(t.fd);
    }
    if (r.close)
        Line(disclines::BurnerFixatingLine());
    if (!r.dummy) {
        if (::fsync(out) != 0 || ::close(out) != 0)
            Fail(disclines::kBurnerFileWriteError);
        const std::string part = cue + ".part";
        std::ofstream written(part, std::ios::trunc);
        written << sheet;
        written.close();
        if (!written || ::rename(part.c_str(), cue.c_str()) != 0)
            Fail(disclines::kBurnerFileWriteError);
        WriteDisc(drive, r.close ? "cd-da-closed" : "cd-da-open");
    }
    return 0;
}

int Finalize(const Request &r, const Drive &drive, const sim::DiscState &disc)
{
    if (disc.tray != sim::DiscState::Loaded || disc.word != "cd-da-open")
        Fail(disclines::kWrongDisc);
    Line(disclines::BurnerFixatingLine());
    FailOnRequest();
    if (!r.dummy)
        WriteDisc(drive, "cd-da-closed");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    Request r;
    if (!ParseArguments(args, &r))
        Usage();
    Drive drive;
    if (!FindDrive(r, &drive))
        Fail(disclines::kDriveNotFound);
    const sim::DiscState disc = CurrentDisc(drive);
    switch (r.job) {
    case Job::Data: return BurnData(r, drive, disc);
    case Job::Audio: return BurnAudio(r, drive, disc);
    case Job::Finalize: return Finalize(r, drive, disc);
    }
    return 2;
}
