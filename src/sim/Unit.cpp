#include "sim/Unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/CardDevice.h"
#include "sim/CardSignals.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"
#include "sim/OpticalDiscState.h"
#include "sim/ProCard.h"
#include "sim/SimTapeDrive.h"
#include "sim/SimUsbBus.h"

namespace sim {

namespace {

constexpr const char *kHostBusFolder = "/dev/bus/scsi/0";
constexpr const char *kFloppyPath = "/dev/disk/floppy/raw";
constexpr uint64_t kFloppyBytes = 1474560;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr unsigned long kMaxDiskMB = 1ul << 21;  // 2 TiB
constexpr long long kDefaultDvdMB = 4489;        // a single-layer DVD's 2,298,496 sectors

const char kDefaultConfig[] = "# Simulated hardware of the unit (written at the first start).\n"
                              "card_kind = ao\n"
                              "card_count = 1\n"
                              "sync_card = 1\n"
                              "madi_card = 0\n"
                              "host_bus = 1\n"
                              "floppy = 0\n"
                              "disk_count = 3\n"
                              "disk0_image = disk0.img\n"
                              "disk0_size_mb = 4096\n"
                              "disk0_bus = 0\n"
                              "disk0_target = 0\n"
                              "disk0_type = 0\n"
                              "disk0_removable = 0\n"
                              "disk0_vendor = MORVA\n"
                              "disk0_product = AUDIO DISK 0\n"
                              "disk0_revision = 1.0\n"
                              "disk0_serial = SIM00000\n"
                              "disk1_image = disk1.img\n"
                              "disk1_size_mb = 4096\n"
                              "disk1_bus = 0\n"
                              "disk1_target = 1\n"
                              "disk1_type = 0\n"
                              "disk1_removable = 0\n"
                              "disk1_vendor = MORVA\n"
                              "disk1_product = AUDIO DISK 1\n"
                              "disk1_revision = 1.0\n"
                              "disk1_serial = SIM00001\n"
                              "disk2_image = dvd.img\n"
                              "disk2_size_mb = 4489\n"
                              "disk2_bus = 0\n"
                              "disk2_target = 2\n"
                              "disk2_type = 5\n"
                              "disk2_removable = 1\n"
                              "disk2_sector_size = 2048\n"
                              "disk2_disc = dvd-r\n"
                              "disk2_vendor = MORVA\n"
                              "disk2_product = DVD WRITER\n"
                              "disk2_revision = 1.0\n"
                              "disk2_serial = SIM00002\n"
                              "tape_count = 1\n"
                              "tape0_folder = tape0\n"
                              "tape0_slot = tape0.slot\n"
                              "tape0_size_mb = 1024\n"
                              "tape0_bus = 0\n"
                              "tape0_target = 3\n"
                              "net_card = ether\n";

std::mutex gMutex;
std::vector<std::string> gDevices;    // guarded by gMutex
std::vector<std::string> gFolders;    // guarded by gMutex
std::shared_ptr<OutputFile> gOutput;  // guarded by gMutex
Unit::DiskFormatter gFormatter;       // guarded by gMutex
unsigned long gSmallestMB = 0;        // guarded by gMutex

// The configuration as read: its keys, and whether it has hardware keys.
struct Config {
    std::map<std::string, std::string> keys;
    bool Has(const std::string &key) const { return keys.count(key) != 0; }
    std::string Get(const std::string &key, const std::string &fallback = "") const
    {
        auto it = keys.find(key);
        return it == keys.end() ? fallback : it->second;
    }
};

// The hardware keys, from the unit configuration's one table (read once per
// change of the file); its problem lines go to the log.
Config Read(const Unit::LogFunction &log)
{
    auto table = platform::UnitConfigSnapshot();
    for (const std::string &line : table->problems)
        log(line);
    Config c;
    c.keys = table->keys;
    return c;
}

// A whole decimal number within [lo, hi].
bool ParseInt(const std::string &text, long long lo, long long hi, long long *out)
{
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Makes a sparse file of the given size (never shrinks one); false on failure.
bool MakeSparse(const std::string &path, uint64_t size, uint64_t *was = nullptr)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (was)
        *was = ok ? uint64_t(st.st_size) : 0;
    if (ok && uint64_t(st.st_size) < size)
        ok = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An image name is a plain file name inside the devices folder.
bool SafeImageName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

void Register(const std::string &path, std::shared_ptr<Device> device)
{
    DeviceTable::Instance().Register(path, std::move(device));
    std::lock_guard<std::mutex> g(gMutex);
    gDevices.push_back(path);
}

void RegisterFolder(const std::string &path)
{
    DeviceTable::Instance().RegisterFolder(path);
    std::lock_guard<std::mutex> g(gMutex);
    gFolders.push_back(path);
}

// The keys of the default unit, in the order the file lists them.
std::vector<std::pair<std::string, std::string>> DefaultKeys()
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(kDefaultConfig);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find(" = ");
        if (!line.empty() && line[0] != '#' && eq != std::string::npos)
            out.emplace_back(line.substr(0, eq), line.substr(eq + 3));
    }
    return out;
}

// Whether the configuration names no hardware: a first start, or a file
// that is refused or could not be written. The default unit serves then.
bool NamesNoHardware(const Config &c) { return !c.Has("card_count") && !c.Has("disk_count"); }

// The whole text of a regular file; false when it can't be read.
bool ReadText(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return !in.bad();
}

// Puts the default keys the user's file lacks in front of the user's lines
// (a repeated key's last line counts, so the user's value wins either way),
// through a new file renamed over the old one so that a failed write leaves
// the user's file as it was.
bool AddAbsentDefaults(const std::string &path, const Config &user)
{
    std::string defaults = kDefaultConfig;
    std::string text = defaults.substr(0, defaults.find('\n') + 1);  // its heading comment
    for (const auto &[key, value] : DefaultKeys())
        if (!user.Has(key))
            text += key + " = " + value + "\n";
    std::string kept;
    struct stat st {};
    bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && !ReadText(path, &kept))
        return false;
    if (!kept.empty()) {
        text += "# Set before the first start:\n" + kept;
        if (kept.back() != '\n')
            text += '\n';
    }
    std::error_code ec;
    std::string target = existed ? std::filesystem::canonical(path, ec).string() : path;
    if (ec)
        return false;
    std::string temporary = target + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
        out << text;
        out.flush();
        if (!out) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The smallest default disk the installed formatter makes a volume on; 0
// without a formatter.
unsigned long SmallestFormattedMB()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gFormatter ? gSmallestMB : 0;
}

// At a first start, adds the default keys the file lacks (a file the reader
// refuses is never written) and makes the images of the default disks the
// configuration does not name otherwise; the images it created (none that
// existed before) are added to *created.
void WriteDefaultsIfFirstStart(const Unit::LogFunction &log, std::vector<std::string> *created)
{
    std::string path = platform::UnitConfigPath();
    struct stat st {};
    bool refused = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    Config c = Read([](const std::string &) {});
    if (!NamesNoHardware(c))
        return;
    platform::MakeFolders(platform::UnitRoot());
    // A refused file is never written: the reader's line says so.
    if (!refused && !AddAbsentDefaults(path, c))
        log("unit.conf: can't write the default configuration at " + path + ": the default unit serves");
    else if (!refused)
        log("unit.conf: wrote the default configuration");
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(devices);
    // The default tape drive's changer holds its first cartridge.
    if (!c.Has("tape_count") && !c.Has("tape0_slot")) {
        const std::string slot = devices + "/tape0.slot";
        struct stat there {};
        if (::lstat(slot.c_str(), &there) != 0 && !(std::ofstream(slot) << "tape0\n"))
            log("unit.conf: can't make the tape slot file tape0.slot");
    }
    for (int n : {0, 1, 2}) {
        std::string key = "disk" + std::to_string(n) + "_image";
        if (c.Has(key))
            continue;
        std::string image = n == 2 ? "dvd.img" : "disk" + std::to_string(n) + ".img";
        std::string file = devices + "/" + image;
        struct stat before {};
        bool existed = ::lstat(file.c_str(), &before) == 0;
        // The size the user set for the disk, when the reader takes it: an
        // image of the default size would hold a volume that runs past the
        // smaller disk the unit then opens.
        const long long fallback = n == 2 ? kDefaultDvdMB : Unit::kDefaultDiskMB;
        long long mb = fallback;
        if (!ParseInt(c.Get("disk" + std::to_string(n) + "_size_mb"), 1, kMaxDiskMB, &mb))
            mb = fallback;
        if (n == 2) {  // the optical drive's disc: blank, never formatted
            if (!MakeSparse(file, uint64_t(mb) * kMiB))
                log("unit.conf: can't make the image " + image);
            continue;
        }
        if (!existed && mb < (long long)SmallestFormattedMB()) {
            log("unit.conf: disk" + std::to_string(n) + "_size_mb = " + std::to_string(mb) +
                " refused: the smallest audio disk is " + std::to_string(SmallestFormattedMB()) + " MB (disk" +
                std::to_string(n) + "_size_mb = " + std::to_string(SmallestFormattedMB()) + "); " + image +
                " is not made");
            continue;
        }
        if (!MakeSparse(file, uint64_t(mb) * kMiB))
            log("unit.conf: can't make the image " + image);
        else if (!existed)
            created->push_back(file);
    }
}

// The configuration a unit is built from: the file's keys, over the default
// unit when the file names no hardware (it could not be written, or it is
// not a regular file).
Config WithDefaults(Config c)
{
    if (!NamesNoHardware(c))
        return c;
    for (const auto &[key, value] : DefaultKeys())
        c.keys.emplace(key, value);
    return c;
}

CardDevice::Kind CardKind(const std::string &name, bool *ok)
{
    *ok = true;
    if (name == "classic")
        return CardDevice::Classic;
    if (name == "plus")
        return CardDevice::Plus;
    if (name == "ao")
        return CardDevice::AudioOnly;
    if (name == "pro")
        return CardDevice::Pro;
    *ok = false;
    return CardDevice::AudioOnly;
}

// The boards on the cards' interface chips, as the register-32 selects ask
// for them: the first analogue board, AES, TDIF and ADAT channels, and the
// sync input/output board.
bool ReadBoards(const Config &c, DspCardOptions *o, const Unit::LogFunction &log)
{
    static const std::map<std::string, int> analog = {
        {"u-trevant", 0x20}, {"trevant", 0x10}, {"sorbel", 0x00}, {"none", -1}};
    static const std::map<std::string, int> aes = {{"0", -1}, {"8", 0x10}, {"16", 0x00}, {"24", 0x20}};
    static const std::map<std::string, int> tdif = {{"0", -1}, {"8", 0x10}, {"24", 0x20}};
    static const std::map<std::string, int> adat = {{"0", -1}, {"24", 0x20}};
    static const std::map<std::string, int> syncIO = {{"0", -1}, {"1", 0x20}};
    struct Key {
        const char *name;
        const char *fallback;
        const std::map<std::string, int> &values;
        uint8_t select;
    } keys[] = {
        {"card_analog", "trevant", analog, 0x22}, {"card_aes", "0", aes, 0x80},        {"card_tdif", "0", tdif, 0x40},
        {"card_adat", "0", adat, 0x90},           {"card_sync_io", "1", syncIO, 0xC0},
    };
    o->boards.clear();
    for (const Key &k : keys) {
        auto it = k.values.find(c.Get(k.name, k.fallback));
        if (it == k.values.end()) {
            log(std::string("unit.conf: ") + k.name + " '" + c.Get(k.name) + "' unknown: no cards");
            return false;
        }
        if (it->second >= 0)
            o->boards[k.select] = uint8_t(it->second);
    }
    if (o->boards.count(0x40))
        o->boards[0x00] = 0x20;  // the digital board carries the TDIF interface
    return true;
}

// Channel status bytes 0 and 3 of an AES source in the given format, rate
// and emphasis ("none", "50/15", "j17" or "unknown"; a consumer stream
// has no J.17); false for a value outside those.
bool EncodeAESSource(const std::string &format, const std::string &rate, const std::string &emphasis,
                     AESChannelStatus *s)
{
    static const std::map<std::string, uint8_t> professionalRate = {
        {"44100", 0x40}, {"48000", 0x80}, {"32000", 0xC0}, {"none", 0x00}};
    static const std::map<std::string, uint8_t> consumerRate = {
        {"44100", 0x00}, {"48000", 0x02}, {"32000", 0x03}, {"none", 0x01}};
    static const std::map<std::string, uint8_t> professionalEmphasis = {
        {"unknown", 0x00}, {"none", 0x04}, {"50/15", 0x0C}, {"j17", 0x1C}};
    static const std::map<std::string, uint8_t> consumerEmphasis = {
        {"unknown", 0x28}, {"none", 0x00}, {"50/15", 0x08}};  // consumer streams have no J.17
    bool professional = format == "professional";
    if (!professional && format != "consumer")
        return false;
    const auto &rates = professional ? professionalRate : consumerRate;
    const auto &emphases = professional ? professionalEmphasis : consumerEmphasis;
    auto r = rates.find(rate);
    auto e = emphases.find(emphasis);
    if (r == rates.end() || e == emphases.end())
        return false;
    s->byte0 = uint8_t((professional ? 0x01 | r->second : 0x00) | e->second);
    s->byte3 = professional ? 0x00 : r->second;
    return true;
}

// The chip's digital inputs: what every AES source carries and how its
// receiver answers, and the TDIF input's rate and lock.
bool ReadDigitalInputs(const Config &c, DigitalInputs *d, const Unit::LogFunction &log)
{
    if (!EncodeAESSource(c.Get("card_aes_in_format", "professional"), c.Get("card_aes_in_rate", "48000"),
                         c.Get("card_aes_in_emphasis", "none"), &d->aes)) {
        log("unit.conf: card_aes_in_format, card_aes_in_rate or card_aes_in_emphasis unknown: no cards");
        return false;
    }
    long long error = 0, ready = 0, locked = 1;
    if (!ParseInt(c.Get("card_aes_in_error", "0"), 0, 7, &error) ||
        !ParseInt(c.Get("card_aes_in_ready_polls", "1"), -1, 1000, &ready)) {
        log("unit.conf: card_aes_in_error (0 to 7) or card_aes_in_ready_polls (-1 to 1000) out of range: no cards");
        return false;
    }
    d->aes.error = uint8_t(error);
    d->aes.readyAfter = int(ready);
    static const std::map<std::string, uint32_t> tdifRates = {
        {"48000", 48000}, {"44100", 44100}, {"32000", 32000}, {"none", 0}};
    auto rate = tdifRates.find(c.Get("card_tdif_in_rate", "48000"));
    if (rate == tdifRates.end() || !ParseInt(c.Get("card_tdif_in_locked", "1"), 0, 1, &locked)) {
        log("unit.conf: card_tdif_in_rate or card_tdif_in_locked unknown: no cards");
        return false;
    }
    d->tdifRate = rate->second;
    d->tdifLocked = locked != 0;
    return true;
}

// The chip registers whose writes the log shows: "none" (the default), one
// register or a range "first-last", 0 to 127.
bool ReadChipLog(const Config &c, DspCardOptions *o, const Unit::LogFunction &log)
{
    const std::string text = c.Get("card_chip_log", "none");
    if (text == "none")
        return true;
    const size_t dash = text.find('-');
    long long first = 0, last = 0;
    if (!ParseInt(text.substr(0, dash), 0, 127, &first) ||
        !ParseInt(dash == std::string::npos ? text : text.substr(dash + 1), first, 127, &last)) {
        log("unit.conf: card_chip_log '" + text + "' unknown (none, a register or first-last, 0 to 127): no cards");
        return false;
    }
    o->chipLogFirst = int(first);
    o->chipLogLast = int(last);
    o->chipLog = log;
    return true;
}

// The DSP cards' keys: a running firmware (the default) or one the driver
// loads, the chip's hardware version and the sample clock rate.
bool ReadCardOptions(const Config &c, CardDevice::Kind kind, DspCardOptions *o, const Unit::LogFunction &log)
{
    std::string firmware = c.Get("card_firmware", "running");
    long long version = 0, rate = 0;
    if (firmware != "running" && firmware != "load") {
        log("unit.conf: card_firmware '" + firmware + "' unknown (running or load): no cards");
        return false;
    }
    if (!ParseInt(c.Get("card_hardware_version", "1"), 0, 255, &version) ||
        !ParseInt(c.Get("card_sample_rate", "48000"), 8000, 200000, &rate)) {
        log("unit.conf: card_hardware_version or card_sample_rate out of range: no cards");
        return false;
    }
    if (!ReadBoards(c, o, log) || !ReadDigitalInputs(c, &o->digital, log) || !ReadChipLog(c, o, log))
        return false;
    uint32_t model = kind == CardDevice::Plus ? 1 : kind == CardDevice::AudioOnly ? 3 : 0;
    // A running firmware reports its model code in the low byte; bit 8
    // marks it running.
    o->runningFirmware = firmware == "running" ? 0x100 | model : 0;
    o->hardwareVersion = uint32_t(version);
    o->sampleRate = uint32_t(rate);
    return true;
}

// How the cards' sample clocks run: "realtime" (the default), "stepped"
// (only a test's Step moves them) or a multiple of real time ("4", "0.5").
bool ReadCardClock(const Config &c, DspCardOptions *o, const Unit::LogFunction &log)
{
    std::string text = c.Get("card_clock", "realtime");
    o->steppedClock = text == "stepped";
    o->clockMultiple = 1.0;
    if (text == "realtime" || text == "stepped")
        return true;
    char *end = nullptr;
    double multiple = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(multiple > 0 && multiple <= 1000)) {
        log("unit.conf: card_clock '" + text + "' unknown (realtime, stepped or a multiple up to 1000): no cards");
        return false;
    }
    o->clockMultiple = multiple;
    return true;
}

// A card's channels hear their share of the inputs; the first card's
// outputs go to the output file.
void ConnectSignals(const CardSignals &signals, int unit, HostPlaneCard *card)
{
    const size_t first = size_t(unit - 1) * HostAudioPlane::kChannels;
    for (int ch = 0; ch < HostAudioPlane::kChannels && first + size_t(ch) < signals.inputs.size(); ++ch)
        card->SetInput(ch, signals.inputs[first + size_t(ch)]);
    if (unit == 1)
        card->SetOutput(signals.output);
}

int BuildCards(const Config &c, const Unit::LogFunction &log)
{
    int made = 0;
    long long count = 0;
    if (!ParseInt(c.Get("card_count", "0"), 0, 2, &count)) {
        log("unit.conf: card_count '" + c.Get("card_count") + "' out of range (0 to 2): no cards");
        count = 0;
    }
    bool ok = true;
    CardDevice::Kind kind = CardKind(c.Get("card_kind", "ao"), &ok);
    if (!ok && count > 0) {
        log("unit.conf: card_kind '" + c.Get("card_kind") + "' unknown: no cards");
        count = 0;
    }
    DspCardOptions options;
    if (count > 0 && kind != CardDevice::Pro && !ReadCardOptions(c, kind, &options, log))
        count = 0;
    if (count > 0 && !ReadCardClock(c, &options, log))
        count = 0;
    CardSignals signals;
    if (count > 0)
        signals = ReadCardSignals(c.keys, options.sampleRate, log);
    for (int unit = 1; unit <= count; ++unit, ++made) {
        std::shared_ptr<HostPlaneCard> card;
        if (kind == CardDevice::Pro) {
            auto pro = std::make_shared<ProCard>(unit, options.sampleRate);
            if (options.steppedClock)
                pro->UseSteppedClock();
            else if (options.clockMultiple != 1.0)
                pro->UseRealTimeClock(options.clockMultiple);
            card = pro;
        } else {
            // The sync processor sits on the first card's sync I/O board;
            // without that board the chip answers bits 6 and 7 of status
            // register 1 set: no sync processor and no biphase input.
            const bool syncIOBoard = options.boards.count(0xC0) != 0;
            options.syncProcessor = unit == 1 && syncIOBoard;
            options.biphaseInput = syncIOBoard;
            card = std::make_shared<DspCard>(kind, unit, options);
        }
        ConnectSignals(signals, unit, card.get());
        Register(CardDevice::PathOf(kind, unit), card);
    }
    {
        std::lock_guard<std::mutex> g(gMutex);
        gOutput = signals.output;
    }

    long long sync = 0;
    if (!ParseInt(c.Get("sync_card", "0"), 0, 2, &sync))
        log("unit.conf: sync_card '" + c.Get("sync_card") + "' out of range (0 to 2): no sync card");
    else if (sync > 0) {
        CardDevice::Kind k = sync == 1 ? CardDevice::SyncProcessor : CardDevice::TB7;
        Register(CardDevice::PathOf(k, 1), std::shared_ptr<Device>(CardDevice::Make(k, 1)));
        ++made;
    }
    long long madi = 0;
    if (!ParseInt(c.Get("madi_card", "0"), 0, 1, &madi))
        log("unit.conf: madi_card '" + c.Get("madi_card") + "' out of range (0 or 1): no MADI card");
    else if (madi) {
        Register(CardDevice::PathOf(CardDevice::Madi, 1),
                 std::shared_ptr<Device>(CardDevice::Make(CardDevice::Madi, 1)));
        ++made;
    }
    return made;
}

// Where the volume an image holds ends, in bytes, as its first sector tells
// (a FAT boot sector, or the partitions of a partition table); 0 when the
// image holds no such sector. An image shorter than that has lost the end
// of its volume.
uint64_t VolumeEnd(const std::string &image)
{
    unsigned char sector[512] = {};
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    if (got != ssize_t(sizeof sector) || sector[510] != 0x55 || sector[511] != 0xAA)
        return 0;
    auto u16 = [&](int at) { return uint32_t(sector[at]) | uint32_t(sector[at + 1]) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t bytesPerSector = u16(11);
    bool bootSector = (sector[0] == 0xEB || sector[0] == 0xE9) && bytesPerSector >= 512 && bytesPerSector <= 4096 &&
                      (bytesPerSector & (bytesPerSector - 1)) == 0;
    if (bootSector) {
        uint32_t sectors = u16(19) != 0 ? u16(19) : u32(32);
        return uint64_t(sectors) * bytesPerSector;
    }
    uint64_t end = 0;
    for (int entry = 0; entry < 4; ++entry) {
        int at = 446 + 16 * entry;
        if (sector[at + 4] != 0)
            end = std::max(end, (uint64_t(u32(at + 8)) + u32(at + 12)) * 512);
    }
    return end;
}

// One disk from its keys; false (with a log line) when it is left out. The
// disc word of an optical drive goes to *discWord (empty: none given).
bool ReadDisk(const Config &c, int n, const std::string &devices, DiskConfig *disk, std::string *discWord,
              const Unit::LogFunction &log)
{
    std::string p = "disk" + std::to_string(n) + "_";
    auto fail = [&](const std::string &why) {
        log("unit.conf: disk " + std::to_string(n) + " left out: " + why);
        return false;
    };
    long long size = 0, bus = 0, target = 0, type = 0, removable = 0, protect = 0, array = 0;
    std::string image = c.Get(p + "image");
    if (!SafeImageName(image))
        return fail("image '" + image + "' is not a file name in the devices folder");
    if (!ParseInt(c.Get(p + "size_mb"), 1, kMaxDiskMB, &size))
        return fail("size_mb '" + c.Get(p + "size_mb") + "' out of range");
    if (!ParseInt(c.Get(p + "bus", "0"), 0, 7, &bus) || !ParseInt(c.Get(p + "target", "0"), 0, 15, &target))
        return fail("bus or target out of range");
    if (!ParseInt(c.Get(p + "type", "0"), 0, 31, &type) || !ParseInt(c.Get(p + "removable", "0"), 0, 1, &removable))
        return fail("type or removable out of range");
    if (!ParseInt(c.Get(p + "write_protected", "0"), 0, 1, &protect))
        return fail("write_protected out of range");
    if (!ParseInt(c.Get(p + "disk_array", "0"), 0, 1, &array))
        return fail("disk_array out of range");
    long long sector = 512;
    if (!ParseInt(c.Get(p + "sector_size", "512"), 1, 65536, &sector))
        return fail("sector_size out of range");
    *discWord = c.Get(p + "disc");
    DiscState disc;
    if (!discWord->empty() && type != 5)
        return fail("disc '" + *discWord + "' given to a drive that is not optical (type 5)");
    if (!discWord->empty() && !ParseDiscWord(*discWord, &disc)) {
        std::string known;
        for (const std::string &word : DiscWords())
            known += (known.empty() ? "" : ", ") + word;
        return fail("disc '" + *discWord + "' unknown (" + known + ")");
    }
    disk->sectorSize = uint32_t(sector);
    disk->image = devices + "/" + image;
    disk->sizeBytes = uint64_t(size) * kMiB;
    disk->bus = int(bus);
    disk->target = int(target);
    disk->type = int(type);
    disk->removable = removable != 0;
    disk->writeProtected = protect != 0;
    disk->diskArray = array != 0;
    disk->vendor = c.Get(p + "vendor", disk->vendor);
    disk->product = c.Get(p + "product", disk->product);
    disk->revision = c.Get(p + "revision", disk->revision);
    disk->serial = c.Get(p + "serial", disk->serial);
    if (!Exists(disk->image))
        return fail("image " + disk->image + " is missing");
    // A link may stand for the image, but what it names must lie in the
    // devices folder: an image is grown and written, never a file elsewhere.
    if (!InsideFolder(disk->image, devices))
        return fail("image " + disk->image + " lies outside the devices folder");
    // A read-only image (no write permission, or none for this process) is
    // the medium of a write-protected disk, as large as the file is.
    struct stat st {};
    if (::stat(disk->image.c_str(), &st) != 0)
        return fail("image " + disk->image + " is missing");
    if ((st.st_mode & 0222) == 0 || ::access(disk->image.c_str(), W_OK) != 0) {
        if (st.st_size <= 0)
            return fail("image " + disk->image + " is read-only and empty");
        disk->writeProtected = true;
        disk->sizeBytes = std::min<uint64_t>(disk->sizeBytes, uint64_t(st.st_size));
        log("unit.conf: disk " + std::to_string(n) + ": image " + disk->image + " is read-only: write-protected");
        return true;
    }
    uint64_t was = 0;
    uint64_t volumeEnd = VolumeEnd(disk->image);
    if (!MakeSparse(disk->image, disk->sizeBytes, &was))
        return fail("image " + disk->image + " can't be sized");
    std::string grown = std::to_string(was) + " to " + std::to_string(disk->sizeBytes) + " bytes";
    if (was < disk->sizeBytes && was < volumeEnd)
        log("unit.conf: disk " + std::to_string(n) + ": image " + disk->image + " is short: its volume needs " +
            std::to_string(volumeEnd) + " bytes; grown from " + grown +
            " with zeros, the volume on it is damaged (check the disk)");
    else if (was < disk->sizeBytes)
        log("unit.conf: disk " + std::to_string(n) + ": image " + disk->image + " grown from " + grown);
    return true;
}

// The tape drives: each cartridge is a folder of the devices folder (made
// when missing); the number of tapes made.
int BuildTapes(const Config &c, const Unit::LogFunction &log)
{
    long long count = 0;
    if (!ParseInt(c.Get("tape_count", "0"), 0, Unit::kMaxTapes, &count)) {
        log("unit.conf: tape_count '" + c.Get("tape_count") + "' out of range: no tapes");
        return 0;
    }
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    int made = 0;
    for (int n = 0; n < count; ++n) {
        std::string p = "tape" + std::to_string(n) + "_";
        auto fail = [&](const std::string &why) { log("unit.conf: tape " + std::to_string(n) + " left out: " + why); };
        long long size = 0, bus = 0, target = 0, partitions = 0, partitionable = 1, capacityLog = 1;
        std::string folder = c.Get(p + "folder");
        if (!SafeImageName(folder)) {
            fail("folder '" + folder + "' is not a name in the devices folder");
            continue;
        }
        if (!ParseInt(c.Get(p + "size_mb", "64"), 1, kMaxDiskMB, &size) ||
            !ParseInt(c.Get(p + "bus", "2"), 0, 7, &bus) || !ParseInt(c.Get(p + "target", "0"), 0, 15, &target) ||
            !ParseInt(c.Get(p + "partitions", "1"), 1, 2, &partitions) ||
            !ParseInt(c.Get(p + "partitionable", "1"), 0, 1, &partitionable) ||
            !ParseInt(c.Get(p + "capacity_log", "1"), 0, 1, &capacityLog)) {
            fail("size_mb, bus, target, partitions, partitionable or capacity_log out of range");
            continue;
        }
        std::string path = DiskImageDevice::RawPath(int(bus), int(target));
        if (DeviceTable::Instance().Find(path)) {
            fail(path + " is taken");
            continue;
        }
        TapeConfig t;
        t.folder = devices + "/" + folder;
        t.capacityBlocks = uint64_t(size) * kMiB / SimTapeDrive::kBlockSize;
        t.partitions = int(partitions);
        t.partitionable = partitionable != 0;
        t.capacityLog = capacityLog != 0;
        t.vendor = c.Get(p + "vendor", t.vendor);
        t.product = c.Get(p + "product", t.product);
        t.revision = c.Get(p + "revision", t.revision);
        t.serial = c.Get(p + "serial", t.serial);
        // The changer's slot file, beside the cartridges.
        const std::string slot = c.Get(p + "slot", "tape" + std::to_string(n) + ".slot");
        if (!SafeImageName(slot)) {
            fail("slot '" + slot + "' is not a name in the devices folder");
            continue;
        }
        t.slotFile = devices + "/" + slot;
        t.cartridges = devices;
        // The build's log may not outlive the build: a slot refused while
        // the unit runs goes to the standard error.
        t.log = [](const std::string &line) {
            std::fprintf(stderr, "SIM: %s\n", platform::UnitConfigPrintable(line).c_str());
        };
        platform::MakeFolders(t.folder);
        auto d = std::make_shared<SimTapeDrive>(t);
        if (!d->Load()) {
            fail("can't make the cartridge " + t.folder);
            continue;
        }
        Register(path, d);
        ++made;
    }
    return made;
}

// Hands a just-created default image to the installed formatter.
void FormatCreatedImage(const std::string &image, const Unit::LogFunction &log)
{
    Unit::DiskFormatter format;
    {
        std::lock_guard<std::mutex> g(gMutex);
        format = gFormatter;
    }
    if (!format)
        return;
    std::string name = std::filesystem::path(image).filename().string();
    int rc = format(image);
    if (rc == 0)
        log("unit: new disk " + name + " prepared as an audio volume");
    else
        log("unit: new disk " + name + " left blank: formatting failed (rc " + std::to_string(rc) + ")");
}

// An optical drive's disc: the disc-state file beside its image holds the
// current one; the unit.conf word starts it when there is no file yet. A
// drive with neither keeps a ready drive with an unnamed disc.
void WatchDisc(DiskImageDevice &drive, const std::string &image, const std::string &word, const Unit::LogFunction &log)
{
    std::string file = DiscStatePath(image);
    struct stat st {};
    if (!word.empty() && ::lstat(file.c_str(), &st) != 0 && !WriteDiscStateFile(file, word))
        log("unit.conf: can't write the disc state " + file);
    drive.WatchDiscFile(file, log);
}

int BuildDisks(const Config &c, const Unit::LogFunction &log, const std::vector<std::string> &created)
{
    int made = 0;
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    long long hostBus = 0, floppy = 0, count = 0;
    if (ParseInt(c.Get("host_bus", "0"), 0, 1, &hostBus) && hostBus)
        RegisterFolder(kHostBusFolder);
    if (ParseInt(c.Get("floppy", "0"), 0, 1, &floppy) && floppy) {
        DiskConfig f;
        f.image = devices + "/floppy.img";
        f.sizeBytes = kFloppyBytes;
        f.removable = true;
        f.product = "FLOPPY";
        platform::MakeFolders(devices);
        auto d = std::make_shared<DiskImageDevice>(f);
        if (MakeSparse(f.image, f.sizeBytes) && d->OpenImage()) {
            Register(kFloppyPath, d);
            ++made;
        } else {
            log("unit.conf: floppy left out: can't open " + f.image);
        }
    }
    if (!ParseInt(c.Get("disk_count", "0"), 0, Unit::kMaxDisks, &count)) {
        log("unit.conf: disk_count '" + c.Get("disk_count") + "' out of range: no disks");
        count = 0;
    }
    for (int n = 0; n < count; ++n) {
        DiskConfig disk;
        std::string discWord;
        if (!ReadDisk(c, n, devices, &disk, &discWord, log))
            continue;
        std::string path = DiskImageDevice::RawPath(disk.bus, disk.target);
        if (DeviceTable::Instance().Find(path)) {
            log("unit.conf: disk " + std::to_string(n) + " left out: " + path + " is taken");
            continue;
        }
        if (std::find(created.begin(), created.end(), disk.image) != created.end())
            FormatCreatedImage(disk.image, log);
        auto d = std::make_shared<DiskImageDevice>(disk);
        if (!d->OpenImage()) {
            log("unit.conf: disk " + std::to_string(n) + " left out: can't open " + disk.image);
            continue;
        }
        if (disk.type == 5)
            WatchDisc(*d, disk.image, discWord, log);
        Register(path, d);
        ++made;
    }
    return made;
}

// The host's network files of a unit with a network card, written once
// when missing (the recorder edits them in place and never makes them):
// one interface on the card, with DHCP.
void WriteHostNetworkFiles(const std::string &driver, const Unit::LogFunction &log)
{
    std::string folder = platform::MapPath("/boot/beos/etc");
    platform::MakeFolders(folder);
    const std::pair<const char *, std::string> files[] = {
        {"network.conf",
         "IF_LIST=\"interface0\"\nIF_interface0_DEV=\"/dev/net/" + driver + "/0\"\nIF_interface0_TYPE=\"dhcp\"\n"},
        {"resolv.conf", ""},
        {"hostname", "morva\n"},
    };
    for (const auto &[name, text] : files) {
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            continue;
        std::ofstream out(path);
        out << text;
        if (!out)
            log("unit: can't write the host's " + std::string(name));
    }
}

// The network card: its driver's folder under "/dev/net" beside the
// stack's "api" entry, as the network settings look for it.
void BuildNetCard(const Config &c, const Unit::LogFunction &log)
{
    std::string driver = c.Get("net_card");
    if (driver.empty())
        return;
    if (driver.find('/') != std::string::npos || driver == "." || driver == ".." || driver == "api") {
        log("unit.conf: net_card left out: bad driver name " + driver);
        return;
    }
    RegisterFolder("/dev/net/api");
    RegisterFolder("/dev/net/" + driver + "/0");
    WriteHostNetworkFiles(driver, log);
}

}  // namespace

int Unit::Build(const LogFunction &logTo)
{
    // A line may quote the file's values: it shows only printable bytes.
    LogFunction log = [logTo](const std::string &line) {
        std::string shown = platform::UnitConfigPrintable(line);
        if (logTo)
            logTo(shown);
        else
            std::fprintf(stderr, "%s\n", shown.c_str());
    };
    Remove();
    SimUsbBus::Instance();  // the unit's USB bus serves the USB roster
    std::vector<std::string> created;
    WriteDefaultsIfFirstStart(log, &created);
    Config c = WithDefaults(Read(log));
    DeviceTable::Instance().ReopenRequests();
    BuildNetCard(c, log);
    int cards = BuildCards(c, log);
    int disks = BuildDisks(c, log, created);
    return cards + disks + BuildTapes(c, log);
}

void Unit::InstallDiskFormatter(DiskFormatter formatter, unsigned long smallestMB)
{
    std::lock_guard<std::mutex> g(gMutex);
    gFormatter = std::move(formatter);
    gSmallestMB = smallestMB;
}

namespace {

// The output file is finished here (and no later output is written): a
// quit and the signals that end the unit in order all come this way.
void CloseOutput()
{
    std::shared_ptr<OutputFile> output;
    {
        std::lock_guard<std::mutex> g(gMutex);
        output.swap(gOutput);
    }
    if (output)
        output->Close();
}

}  // namespace

void Unit::Shutdown()
{
    DeviceTable::Instance().StopRequests();
    CloseOutput();
}

void Unit::Remove()
{
    CloseOutput();
    std::vector<std::string> devices, folders;
    {
        std::lock_guard<std::mutex> g(gMutex);
        devices.swap(gDevices);
        folders.swap(gFolders);
    }
    for (auto &p : devices) {
        if (auto d = DeviceTable::Instance().Find(p))
            d->StopRequests();
        DeviceTable::Instance().Unregister(p);
    }
    for (auto &f : folders)
        DeviceTable::Instance().UnregisterFolder(f);
}

std::vector<std::string> Unit::Devices()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gDevices;
}

}  // namespace sim
