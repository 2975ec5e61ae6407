/*
 * Builds a make-believe machine from register values, boards, disks and network records, and
 * compares what the MORVA_ functions report about it with fixed texts. Small builder functions
 * make the values, FakeProvider hands them out, and SystemReportTest installs it, pins the version
 * globals and the time zone, and undoes this after each test. Tests alter the fake or the globals
 * after SetUp and call again, so the next result has to follow the change. The plain TEST cases
 * install no provider; one of them asks the real machine and therefore checks ranges and result
 * codes, not exact texts.
 */
#include "shell/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "settings/MorvaGlobals.h"
#include "shell/ScreenPeers.h"
#include "support/LogCapture.h"
#include "views/ScreenPeers.h"

namespace {

// Register values of the processor identification instruction, leaf by leaf.
using Leaves = std::map<uint32_t, CpuidRegs>;

// Leaf 0 returns the vendor name in registers, lowest byte first, so 0x756e6547 holds the bytes 47
// 65 6e 75, which read "Genu".
constexpr uint32_t kGenu = 0x756e6547, kAuth = 0x68747541;

// Packs the leaf 1 signature: stepping in bits 0 to 3, model from bit 4, family from bit 8, type
// from bit 12. Signature(6, 14, 10) gives 0x6EA and Signature(5, 4, 3, 1) gives 0x1543.
uint32_t Signature(int family, int model, int stepping, int type = 0)
{
    // Nothing is masked, so family, model and stepping must each stay within 0 to 15; a model of
    // 16 would spill into the family bits.
    return uint32_t(stepping | model << 4 | family << 8 | type << 12);
}

// Adds the three brand string leaves for `text` (cut or padded with NULs to 48).
void AddBrandString(Leaves *leaves, const std::string &text)
{
    // A text of 48 characters or more fills the buffer with no closing NUL, so a reader of the
    // brand string cannot count on finding one.
    char buf[48] = {};
    std::memcpy(buf, text.data(), text.size() < 48 ? text.size() : 48);
    (*leaves)[0x80000000u] = {0x80000004u, 0, 0, 0};
    // Each leaf carries 16 bytes in the order eax, ebx, ecx, edx: leaf 0x80000002 gets bytes 0 to
    // 15, the next 16 to 31, the last 32 to 47.
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegs r;
        std::memcpy(&r.eax, buf + 16 * i, 4);
        std::memcpy(&r.ebx, buf + 16 * i + 4, 4);
        std::memcpy(&r.ecx, buf + 16 * i + 8, 4);
        std::memcpy(&r.edx, buf + 16 * i + 12, 4);
        (*leaves)[0x80000002u + i] = r;
    }
}

// Turns a leaf table into the callback that MORVA_ProcessorName asks for its registers. The table
// is captured by value, so the reader stays usable after the argument is gone and does not see
// later changes to it.
CpuidReader Reader(const Leaves &leaves)
{
    return [leaves](uint32_t leaf, CpuidRegs *r) {
        auto it = leaves.find(leaf);
        // A leaf missing from the table is reported as unsupported, with *r left as it was.
        if (it == leaves.end())
            return false;
        *r = it->second;
        return true;
    };
}

// Makes the smallest processor that can be identified: vendor letters in leaf 0, signature and
// brand number in leaf 1. The highest extended leaf is 0x80000001, which means no brand string
// until AddBrandString overwrites that entry with 0x80000004.
Leaves Cpu(uint32_t vendor, uint32_t signature, int brand)
{
    return {{0, {5, vendor, 0, 0}}, {1, {signature, uint32_t(brand), 0, 0}}, {0x80000000u, {0x80000001u, 0, 0, 0}}};
}

// Each row pairs a set of leaves with the exact name expected, trailing blanks included. Several
// rows sit on either side of a switch: with brand 8, signature 0xF13 gives "Intel Genuine   "
// while 0xF12 gives "Intel Pentium 4 ".
TEST(ProcessorName, FromGivenRegisters)
{
    Leaves intelBrandString = Cpu(kGenu, Signature(6, 14, 10), 0);
    // The seven leading blanks must vanish from the result. The string also replaces the whole
    // name on this vendor, whereas the AMD row gets "AMD " put in front of it.
    AddBrandString(&intelBrandString, "       Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz");
    Leaves amdBrandString = Cpu(kAuth, Signature(15, 1, 2), 0);
    AddBrandString(&amdBrandString, "Sample 8-Core Test Processor");

    // Model numbers appear as hex digits in the names: model 12 of family 15 becomes "Model C" and
    // AMD model 10 becomes "Mod A".
    const struct {
        const char *what;
        Leaves leaves;
        std::string name;
    } cases[] = {
        {"brand string, leading blanks skipped", intelBrandString, "Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz"},
        {"brand 3 on family 6 model 11 stepping 1", Cpu(kGenu, Signature(6, 11, 1), 3), "Intel Celeron   "},
        {"brand 3 otherwise", Cpu(kGenu, Signature(6, 11, 2), 3), "Intel PentiumIII Xeon"},
        {"brand 8, late family 15", Cpu(kGenu, Signature(15, 1, 3), 8), "Intel Genuine   "},
        {"brand 8, early family 15", Cpu(kGenu, Signature(15, 1, 2), 8), "Intel Pentium 4 "},
        {"brand 14, late", Cpu(kGenu, Signature(15, 2, 0), 14), "Intel Pentium 4-M Mobile"},
        {"brand 22", Cpu(kGenu, Signature(6, 13, 6), 22), "Intel Pentium M "},
        {"brand 5 appends nothing", Cpu(kGenu, Signature(6, 8, 1), 5), "Intel"},
        {"brand 24 appends nothing", Cpu(kGenu, Signature(6, 8, 1), 24), "Intel"},
        {"family 15 model text", Cpu(kGenu, Signature(15, 12, 1), 0), "Intel Pentium 4 Model C"},
        {"family 4 model 7", Cpu(kGenu, Signature(4, 7, 0), 0), "Intel DX2 (Write-Back Enhanced"},
        {"family 5 OverDrive", Cpu(kGenu, Signature(5, 4, 3, 1), 0), "Intel PentiumMMX (OverDrive)"},
        {"family 6 dual", Cpu(kGenu, Signature(6, 5, 0, 2), 0), "Intel Pentium II/Xeon/Celeron Model 5 (Dual)"},
        {"other family", Cpu(kGenu, Signature(7, 0, 0), 0), "Intel Processor "},
        {"AMD brand string as it is", amdBrandString, "AMD Sample 8-Core Test Processor"},
        {"AMD K6", Cpu(kAuth, Signature(5, 6, 0), 0), "AMD K6 Model 6  "},
        {"AMD K5/K6", Cpu(kAuth, Signature(5, 10, 0), 0), "AMD K5/K6 Mod A "},
        {"AMD Duron 3", Cpu(kAuth, Signature(6, 3, 0), 0), "AMD Duron Mod 3 "},
        {"AMD Athlon", Cpu(kAuth, Signature(6, 8, 0), 0), "AMD Duron/Athlon Model 8"},
        {"AMD other family", Cpu(kAuth, Signature(15, 8, 0), 0), "AMD Processor   "},
        {"other vendor", Cpu(0x746e6543, Signature(6, 7, 0), 0), "UnknownProcessor"},
        {"highest leaf 0", {{0, {0, kGenu, 0, 0}}}, "Type 6 Rev 2"},
        {"no identification at all", {}, "Type 6 Rev 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the preset name, which comes back unchanged when leaf 1 cannot be
        // used: in the row whose highest leaf is 0 and in the row with no leaves at all.
        EXPECT_EQ(MORVA_ProcessorName(Reader(c.leaves), "Type 6 Rev 2"), c.name);
    }
}

// Fixed answers for everything the report asks of the machine.
class FakeProvider : public SystemInfoProvider {
public:
    // The tests set these fields directly. The overrides read them at the time of the call, so a
    // change counts from the next question on.
    Leaves leaves;
    int platformStatus = 0;
    PlatformInfo platform;
    // In bytes: 8 << 30 is 8192 MB, the figure the reports must show.
    uint64_t memory = 8ull << 30;
    int networkStatus = 0;
    std::vector<NetInterfaceRecord> interfaces;
    BoardInfo boards;
    std::vector<DiskDeviceInfo> disks;
    long long modified = 0;
    bool hasRecord = true;
    AppVersionRecord record;
    // The path last passed to ModifiedTime, kept so that a test can tell which entry was asked
    // for.
    std::string askedPath;

    bool Cpuid(uint32_t leaf, CpuidRegs *r) override { return Reader(leaves)(leaf, r); }
    int Platform(PlatformInfo *info) override
    {
        *info = platform;
        // The structure is filled even when the status is set to a failure; the status alone tells
        // the caller whether to use it.
        return platformStatus;
    }
    uint64_t InstalledMemory() override { return memory; }
    int NetworkInterfaces(std::vector<NetInterfaceRecord> *list) override
    {
        *list = interfaces;
        // The list is handed over whatever the status, so the failing case in NetworkWalk shows
        // that the caller goes by the status and not by an empty list.
        return networkStatus;
    }
    BoardInfo Boards() override { return boards; }
    int DiskDevices(DiskDeviceInfo *out, int max) override
    {
        int n = 0;
        // Stops at the smaller of max and the number of disks, so the caller's array is never
        // overrun; a max of 0 writes nothing and returns 0.
        for (; n < max && n < int(disks.size()); ++n)
            out[n] = disks[n];
        return n;
    }
    long long ModifiedTime(const char *path) override
    {
        // A null path stands for the application itself. It is stored as a marker text because a
        // std::string cannot be assigned from a null pointer.
        askedPath = path ? path : "(application)";
        return modified;
    }
    bool VersionRecord(AppVersionRecord *r) override
    {
        // Without a record *r stays untouched, which lets a test see whether the caller uses it
        // regardless.
        if (hasRecord)
            *r = record;
        return hasRecord;
    }
};

// Makes one network record. An empty mac means an interface that is not Ethernet, such as the
// loopback, while six zero bytes still count as Ethernet; a null ip means no address.
NetInterfaceRecord Interface(const char *name, const char *driver, std::vector<uint8_t> mac, const char *ip)
{
    NetInterfaceRecord r;
    r.name = name;
    r.driver = driver;
    r.ethernet = !mac.empty();
    // Bytes past the sixth are dropped, and a shorter list leaves the remaining bytes of the
    // record as they were.
    for (size_t i = 0; i < mac.size() && i < 6; ++i)
        r.mac[i] = mac[i];
    if (ip) {
        r.hasIp = true;
        uint8_t b[4];
        std::sscanf(ip, "%hhu.%hhu.%hhu.%hhu", &b[0], &b[1], &b[2], &b[3]);
        std::memcpy(&r.ip, b, 4);
    }
    return r;
}

// Makes one disk entry; texts too long for their fixed fields are cut and still end in a NUL. A
// negative freeSpace means unknown and is reported as "  ?MB".
DiskDeviceInfo Disk(const char *description, const char *product, const char *kind, const char *label,
                    const char *volume, long long size, long long freeSpace)
{
    DiskDeviceInfo d{};
    std::snprintf(d.description, sizeof d.description, "%s", description);
    std::snprintf(d.vendorProduct, sizeof d.vendorProduct, "%s", product);
    std::snprintf(d.kind, sizeof d.kind, "%s", kind);
    std::snprintf(d.driveLabel, sizeof d.driveLabel, "%s", label);
    std::snprintf(d.volumeName, sizeof d.volumeName, "%s", volume);
    d.size = size;
    d.freeSpace = freeSpace;
    return d;
}

class SystemReportTest : public ::testing::Test {
protected:
    // Runs before each test and sets up the whole known state: zone, globals, machine.
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        // hadTz_ is kept apart from the text, since an empty TZ and an unset one are different
        // settings.
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // The report prints local time, so without a fixed zone the expected 14:30:00 would depend
        // on the machine running the tests.
        setenv("TZ", "UTC", 1);
        tzset();
        // The values must follow the member order of saved_, as they are assigned by position.
        saved_ = {MORVA_majorVer,      MORVA_minorVer,        MORVA_buildVer,    MORVA_devNum,
                  MORVA_buildTypeChar, MORVA_buildTypeString, MORVA_bootDateTime};

        fake.leaves = Cpu(kGenu, Signature(6, 14, 10), 0);
        AddBrandString(&fake.leaves, "  Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz");
        // The kernel version 0x60100 is printed in decimal, as 393472, and 3200000000 Hz becomes
        // 3200 MHz. The closing 6 and 10 form the preset processor name "Type 6 Rev 10".
        fake.platform = {"Linux", "6.1.0-18-amd64", "#1 SMP Debian", "", 0x60100, 3200000000LL, 6, 10};
        // The order matters, because the network walk takes in only the first two records: the
        // loopback, which adds nothing to the report, and eth0, which supplies the card, address
        // and MAC.
        fake.interfaces = {Interface("lo", "", {}, "127.0.0.1"),
                           Interface("eth0", "r8169", {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x5e}, "192.168.1.20"),
                           Interface("eth1", "e1000e", {0x00, 0x1b, 0x21, 0x00, 0x00, 0x01}, "10.0.0.2")};
        fake.boards.pellucorPlus = true;
        fake.boards.canChase = 5;
        fake.boards.analogBits = 24;
        // The three rates cover the three answers for an analogue slot: 48000 gives "Sorbel 96",
        // 192000 gives "U-Trevant" and 44100 gives "None".
        fake.boards.analogRate[0] = 48000;
        fake.boards.analogRate[1] = 192000;
        fake.boards.analogRate[2] = 44100;
        fake.boards.madiChannels = 64;
        fake.boards.madiVersion = 0x1c;
        fake.boards.adatChannels = 8;
        fake.boards.adatSecondGeneration = true;
        // Sizes are in bytes and shown in units of 1024, rounded to the nearest: 300000000000 is
        // 279.4 GB and prints as 279GB, 150000000000 is 139.7 GB and prints as 140GB. The second
        // disk covers empty texts, size 0 and unknown free space.
        fake.disks = {
            Disk("ACMEDSK AD3300", "ACMEDSK AD3300656SS", "AUDIO", "D1", "Audio 1", 300000000000LL, 150000000000LL),
            Disk("", "", "GENERAL", "D2", "Transfer", 0, -1)};
        MORVA_SetSystemInfoProvider(&fake);

        MORVA_majorVer = 6;
        MORVA_minorVer = 2;
        MORVA_buildVer = 14;
        MORVA_devNum = 3;
        MORVA_buildTypeChar = 'b';
        MORVA_buildTypeString = "Beta";
        MORVA_bootDateTime = 1772721000;  // 2026-03-05 14:30:00 UTC
    }
    void TearDown() override
    {
        // The provider setting holds a pointer to this fixture's fake, so it has to be cleared
        // before the fixture is destroyed.
        MORVA_SetSystemInfoProvider(nullptr);
        MORVA_majorVer = saved_.major;
        MORVA_minorVer = saved_.minor;
        MORVA_buildVer = saved_.build;
        MORVA_devNum = saved_.dev;
        MORVA_buildTypeChar = saved_.c;
        MORVA_buildTypeString = saved_.s;
        MORVA_bootDateTime = saved_.boot;
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the restored zone; changing the variable alone need not do
        // so.
        tzset();
    }

    FakeProvider fake;

private:
    struct {
        unsigned major, minor, build;
        int dev;
        char c;
        const char *s;
        long long boot;
    } saved_;
    std::string savedTz_;
    bool hadTz_ = false;
};

// Compares the whole text at once, so a change to any caption, column or line order shows up here.
// Null pointers for pages, count and disks ask for the text only.
TEST_F(SystemReportTest, TextFormMatchesGoldenReport)
{
    std::string text;
    MORVA_GetSystemConfig(&text, nullptr, nullptr, nullptr);
    // Captions are padded to 16 characters before " = ", so a disk without a description leaves a
    // blank caption column.
    EXPECT_EQ(text, "Software version = 6.2.14 Beta/3 (2026-Mar-05 14:30:00)\n"
                    "CPU type         = Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz\n"
                    "CPU speed        = 3200 MHz\n"
                    "System RAM       = 8192 MB\n"
                    "Network Card     = Gigabit\n"
                    "MAC Address      = 001b.213a.4f5e\n"
                    "IP Address       = 192.168.1.20\n"
                    "Recording Engine = Pellucor Plus\n"
                    "Sync Engine      = Sync Proc II\n"
                    "Analogue I/O 1   = Sorbel 96\n"
                    "Analogue I/O 2   = U-Trevant\n"
                    "Analogue I/O 3   = None\n"
                    "MADI Board       = Installed (1c)\n"
                    "AES Board        = Not Installed\n"
                    "ADAT Board       = Installed (II)\n"
                    "TDIF Board       = Not Installed\n"
                    "ACMEDSK AD3300   = ACMEDSK AD3300656SS AUDIO D1:Audio 1 279GB (140GB free)\n"
                    "                 =  GENERAL D2:Transfer   0MB (  ?MB free)\n");
}

TEST_F(SystemReportTest, LcdPagesMatchGoldenPages)
{
    SystemInfoParameter pages[kDefaultSystemPages];
    // The fill byte makes it possible to tell what the call wrote from what it left alone.
    std::memset(pages, 0x5A, sizeof pages);
    DiskDeviceInfo disks[kMaxDiskLines];
    MORVA_GetSystemConfig(nullptr, pages, nullptr, disks);

    // line1 and line2 are display lines of exactly 16 characters, padded with blanks or cut, so
    // the processor name ends at "Zorvex(R) Opal(T". The value field keeps the full text, and the
    // captions differ in case and padding between line1 and label.
    const struct {
        const char *line1, *line2, *label, *value;
    } golden[] = {
        {"MORVA SOFTWARE  ", "VER: 6.2.14b/3  ", "Software Version:", "6.2.14 Beta/3 (2026-Mar-05 14:30:00)"},
        {"CPU TYPE:       ", "Zorvex(R) Opal(T", "CPU Type:", "Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz"},
        {"CPU SPEED:      ", "3200 MHz        ", "CPU Speed:", "3200 MHz"},
        {"SYSTEM RAM:     ", " 8192 MB        ", "System RAM:", "8192 MB"},
        {"NETWORK CARD:   ", "Gigabit         ", "Network Card:", "Gigabit"},
        {"MAC ADDRESS:    ", "001b.213a.4f5e  ", "MAC Address:", "001b.213a.4f5e"},
        {"IP ADDRESS:     ", "192.168.1.20    ", "IP Address:", "192.168.1.20"},
        {"RECORDING ENGINE", "Pellucor Plus   ", "Recording Engine:", "Pellucor Plus"},
        {"SYNC ENGINE:    ", "Sync Proc II    ", "Sync Engine:", "Sync Proc II"},
        {"ANALOGUE I/O 1: ", "Sorbel 96       ", "Analogue I/O 1:", "Sorbel 96"},
        {"ANALOGUE I/O 2: ", "U-Trevant       ", "Analogue I/O 2:", "U-Trevant"},
        {"ANALOGUE I/O 3: ", "None            ", "Analogue I/O 3:", "None"},
        {"MADI BOARD:     ", "Installed (1c)  ", "MADI Board:", "Installed (1c)"},
        {"AES BOARD:      ", "Not Installed   ", "AES Board:", "Not Installed"},
        {"ADAT BOARD:     ", "Installed (II)  ", "ADAT Board:", "Installed (II)"},
        {"TDIF BOARD:     ", "Not Installed   ", "TDIF Board:", "Not Installed"},
        {"ACMEDSK AD3300: ", "ACMEDSK AD330065",
         "ACMEDSK AD3300: ", "ACMEDSK AD3300656SS AUDIO D1:Audio 1 279GB (140GB free)"},
        {"                ", "                ", "                ", " GENERAL D2:Transfer   0MB (  ?MB free)"},
    };
    // 18 pages: 16 fixed ones and one for each of the two disks.
    constexpr int n = int(sizeof golden / sizeof golden[0]);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(pages[i].line1, golden[i].line1);
        EXPECT_STREQ(pages[i].line2, golden[i].line2);
        EXPECT_STREQ(pages[i].label, golden[i].label);
        EXPECT_STREQ(pages[i].value, golden[i].value);
        EXPECT_EQ(pages[i].flag, 0);
    }
    // Every page up to the capacity has its flag cleared, the rest untouched.
    for (int i = n; i < kDefaultSystemPages; ++i) {
        // With no count given the capacity is kDefaultSystemPages, and flags are cleared up to
        // that capacity, not just up to the last page filled.
        EXPECT_EQ(pages[i].flag, 0);
        EXPECT_EQ(pages[i].line1[0], 0x5A);
    }
    // The caller's disk array received the disk lines.
    EXPECT_STREQ(disks[0].description, "ACMEDSK AD3300");
    EXPECT_STREQ(disks[1].kind, "GENERAL");
}

// The program's screen peers hand the configuration page the report's
// captions and values in order, and one disk row per disk entry.
TEST_F(SystemReportTest, TheScreenPeersGiveTheConfigurationPageTheReport)
{
    MORVA_InstallScreenPeers();
    const views::ScreenSystemConfig config = views::Peers().SystemConfig();
    // The peers are removed before the first check, because a failing ASSERT leaves the test at
    // once and would otherwise keep them installed for later tests.
    views::SetScreenPeers(nullptr);
    // Disks appear twice: as entries after the 16 fixed ones and again as rows of their own. This
    // has to be an ASSERT, since the checks below index up to entry 15.
    ASSERT_EQ(config.entries.size(), 16u + fake.disks.size());
    EXPECT_EQ(config.entries[0].label, "Software Version:");
    EXPECT_EQ(config.entries[1].label, "CPU Type:");
    EXPECT_EQ(config.entries[1].value, "Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz");
    EXPECT_EQ(config.entries[8].label, "Sync Engine:");
    EXPECT_EQ(config.entries[9].label, "Analogue I/O 1:");
    EXPECT_EQ(config.entries[15].label, "TDIF Board:");
    ASSERT_EQ(config.disks.size(), fake.disks.size());
    EXPECT_STREQ(config.disks[0].volumeName, "Audio 1");
    EXPECT_EQ(config.disks[0].size, 300000000000LL);
    EXPECT_STREQ(config.disks[1].volumeName, "Transfer");
    EXPECT_STREQ(config.disks[1].description, "");
}

TEST_F(SystemReportTest, PageCountAndCapacity)
{
    SystemInfoParameter pages[kDefaultSystemPages];
    std::memset(pages, 0x5A, sizeof pages);
    // The count works both ways: the capacity goes in, the number of pages filled comes out.
    int count = kDefaultSystemPages;
    MORVA_GetSystemConfig(nullptr, pages, &count, nullptr);
    EXPECT_EQ(count, 18);

    // A smaller capacity gets the first pages only; nothing is written past it.
    std::memset(pages, 0x5A, sizeof pages);
    count = 5;
    MORVA_GetSystemConfig(nullptr, pages, &count, nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(pages[4].line1, "NETWORK CARD:   ");
    // Page 5 is the first beyond a capacity of 5, so even its flag must keep the fill byte, unlike
    // the unused pages within the capacity in the test above.
    EXPECT_EQ(pages[5].flag, 0x5A);
    EXPECT_EQ(pages[5].line1[0], 0x5A);
}

TEST_F(SystemReportTest, VersionTexts)
{
    // Final release, build 0, no development number.
    MORVA_buildVer = 0;
    MORVA_devNum = 0;
    MORVA_buildTypeChar = ' ';
    MORVA_buildTypeString = "Final";
    std::string text;
    SystemInfoParameter pages[kDefaultSystemPages];
    MORVA_GetSystemConfig(&text, pages, nullptr, nullptr);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Software version = 6.2");
    EXPECT_STREQ(pages[0].line2, "VERSION: 6.2    ");

    // Alpha with a build number: the short text keeps the type letter.
    MORVA_buildVer = 3;
    MORVA_buildTypeChar = 'a';
    MORVA_buildTypeString = "Alpha";
    MORVA_GetSystemConfig(&text, pages, nullptr, nullptr);
    // The same string is passed again, and its first line is the new version, so the call replaces
    // the old text and does not append to it.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Software version = 6.2.3 Alpha");
    // The long caption fits here: "VERSION: " plus "6.2.3a" takes 15 of the 16 characters. With
    // "6.2.14b/3" it would take 18, and the page in the golden test has "VER:" instead.
    EXPECT_STREQ(pages[0].line2, "VERSION: 6.2.3a ");
}

TEST_F(SystemReportTest, LargeMemoryAndNoBoards)
{
    fake.memory = 6ull << 40;  // 6 TiB: beyond any 32-bit byte count
    fake.boards = BoardInfo{};
    fake.boards.canChase = -2;
    fake.boards.analogRate[0] = 48000;  // rates alone do not count without analogue bits
    fake.boards.adatChannels = 8;       // first link generation
    std::string text;
    MORVA_GetSystemConfig(&text, nullptr, nullptr, nullptr);
    // 6 TiB divided by 1 MiB is 6 * 1048576, or 6291456.
    EXPECT_NE(text.find("System RAM       = 6291456 MB\n"), std::string::npos);
    EXPECT_NE(text.find("Recording Engine = Pellucor\n"), std::string::npos);
    EXPECT_NE(text.find("Sync Engine      = None\n"), std::string::npos);
    EXPECT_NE(text.find("Analogue I/O 1   = None\n"), std::string::npos);
    EXPECT_NE(text.find("MADI Board       = Not Installed\n"), std::string::npos);
    EXPECT_NE(text.find("ADAT Board       = Installed (I)\n"), std::string::npos);

    // Both engine flags are set at once to pin their precedence: pellucorAO wins over
    // pellucorPlus.
    fake.boards.pellucorAO = true;
    fake.boards.pellucorPlus = true;
    // Together with the other tests this covers the range of canChase: -2 gives "None", 1 gives
    // "Sync Proc I" and 5 gives "Sync Proc II".
    fake.boards.canChase = 1;
    MORVA_GetSystemConfig(&text, nullptr, nullptr, nullptr);
    EXPECT_NE(text.find("Recording Engine = Pellucor-DR\n"), std::string::npos);
    EXPECT_NE(text.find("Sync Engine      = Sync Proc I\n"), std::string::npos);
}

TEST_F(SystemReportTest, SystemInfoOutputs)
{
    long long mb = 0;
    int mhz = 0;
    std::string cpu, os;
    EXPECT_EQ(MORVA_GetSystemInfo(&mb, &cpu, &mhz, &os), 0);
    EXPECT_EQ(mb, 8192);
    EXPECT_EQ(mhz, 3200);
    EXPECT_EQ(cpu, "Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz");
    EXPECT_EQ(os, "Linux kernel = '6.1.0-18-amd64', date = '#1 SMP Debian', time = '', version = 393472");
    // Every output may be null. The casts pick the overload, as a bare null would fit both the
    // string version and the fixed buffer version.
    EXPECT_EQ(MORVA_GetSystemInfo((long long *)nullptr, (std::string *)nullptr, nullptr, (std::string *)nullptr), 0);

    // Fixed buffers: texts cut to fit, memory stopped at the int range.
    fake.memory = 5ull << 50;
    int mbInt = 0;
    char cpuBuf[kCpuNameSize];
    char osBuf[kOsTextSize];
    // Long enough to overrun the system text on its own; the length check below shows that the cut
    // text fills the buffer up to the closing NUL.
    fake.platform.buildDate = std::string(400, 'x');
    EXPECT_EQ(MORVA_GetSystemInfo(&mbInt, cpuBuf, &mhz, osBuf), 0);
    EXPECT_EQ(mbInt, 2147483647);
    EXPECT_STREQ(cpuBuf, "Zorvex(R) Opal(TM) Z7-870 CPU @ 3.20GHz");
    EXPECT_EQ(std::strlen(osBuf), size_t(kOsTextSize - 1));

    // A processor without leaf 1 keeps the preset type and revision text.
    fake.leaves = {{0, {0, kGenu, 0, 0}}};
    MORVA_GetSystemInfo(nullptr, &cpu, nullptr, nullptr);
    EXPECT_EQ(cpu, "Type 6 Rev 10");
}

TEST_F(SystemReportTest, NetworkWalk)
{
    morva::test::LogCapture log;
    // The marker text shows which outputs a call has written and which it has left alone.
    std::string adapter = "keep", ip = "keep", mac = "keep";
    EXPECT_EQ(MORVA_GetNetworkInfo(&adapter, &ip, &mac), 0);
    // Only the first two records count: eth1 is never looked at.
    EXPECT_EQ(adapter, "r8169");
    EXPECT_EQ(ip, "192.168.1.20");
    EXPECT_EQ(mac, "001b.213a.4f5e");
    EXPECT_EQ(log.Count("GetNetworkInfo(): Found network adapter 'r8169' with IP address '192.168.1.20', "
                        "MAC address '001b.213a.4f5e'"),
              1);
    EXPECT_EQ(log.Count("e1000e"), 0);

    // No socket: the message, a negative status, the caller's texts kept.
    fake.networkStatus = -2147454971;
    adapter = ip = mac = "keep";
    EXPECT_LT(MORVA_GetNetworkInfo(&adapter, &ip, &mac), 0);
    EXPECT_EQ(log.Count("The networking stack doesn't seem to be available."), 1);
    EXPECT_EQ(adapter + ip + mac, "keepkeepkeep");
    // A positive status is passed back to the caller unchanged.
    fake.networkStatus = 1;
    EXPECT_EQ(MORVA_GetNetworkInfo(&adapter, &ip, &mac), 1);
    fake.networkStatus = 0;

    // Faulty records: a name too long, a vanished interface, no link level,
    // an empty hardware address.
    NetInterfaceRecord longName =
        Interface("an-interface-name-longer-than-32-chars", "r8169", {1, 2, 3, 4, 5, 6}, "10.1.1.1");
    NetInterfaceRecord gone = Interface("eth9", "e1000e", {1, 2, 3, 4, 5, 6}, "10.1.1.2");
    gone.known = false;
    fake.interfaces = {longName, gone};
    adapter = ip = mac = "keep";
    EXPECT_EQ(MORVA_GetNetworkInfo(&adapter, &ip, &mac), 0);
    EXPECT_EQ(log.Count("Interface name \"an-interface-name-longer-than-32-chars\" is too long."), 1);
    EXPECT_EQ(log.Count("Interface \"eth9\" does not exist."), 1);
    EXPECT_EQ(ip + mac, "keepkeep");

    // The two records fail in different ways: the first has no link level but still supplies its
    // driver and IP address, the second has a hardware address of six zeros, which does not count.
    // The MAC text therefore stays as it was.
    NetInterfaceRecord noLink = Interface("eth0", "e1000e", {}, "10.1.1.3");
    noLink.linkError = "Operation not supported";
    NetInterfaceRecord zeroMac = Interface("eth1", "e1000e", {0, 0, 0, 0, 0, 0}, nullptr);
    fake.interfaces = {noLink, zeroMac};
    adapter = ip = mac = "keep";
    EXPECT_EQ(MORVA_GetNetworkInfo(&adapter, &ip, &mac), 0);
    EXPECT_EQ(log.Count("No link level: Operation not supported"), 1);
    EXPECT_EQ(adapter, "e1000e");
    EXPECT_EQ(ip, "10.1.1.3");
    EXPECT_EQ(mac, "keep");

    std::string report;
    MORVA_GetSystemConfig(&report, nullptr, nullptr, nullptr);
    // The same driver fault case seen through the report: the e1000e records give "Fast" where the
    // r8169 one from SetUp gives "Gigabit".
    EXPECT_NE(report.find("Network Card     = Fast\n"), std::string::npos);
    EXPECT_FALSE(MORVA_NetworkingHasChanged());
}

TEST_F(SystemReportTest, VersionRecord)
{
    morva::test::LogCapture log;
    fake.modified = 1772721000;
    fake.record = {6, 2, 14, 2, 3, "MORVA 6"};
    // Both globals are cleared so that the values checked below can only come from this call.
    MORVA_devNum = 0;
    MORVA_bootDateTime = 0;
    long modified = 0, middle = 0, minor = 0, kind = 0;
    unsigned major = 0;
    // A null path means the application: the call returns 1 when its version record was found, and
    // copies that record into the globals as well as the outputs.
    EXPECT_EQ(MORVA_GetVersion(nullptr, &modified, &major, &middle, &minor, &kind), 1);
    EXPECT_EQ(fake.askedPath, "(application)");
    EXPECT_EQ(modified, 1772721000);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(middle, 2);
    EXPECT_EQ(minor, 14);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(MORVA_devNum, 3);
    EXPECT_EQ(MORVA_buildTypeChar, 'b');
    EXPECT_STREQ(MORVA_buildTypeString, "Beta");
    EXPECT_EQ(MORVA_bootDateTime, 1772721000);
    EXPECT_EQ(log.Count("Version 6.2.14 Beta/3 (MORVA 6) 2026-Mar-05 14:30"), 1);

    // Release kinds map to the type letter and text.
    const struct {
        long kind;
        char c;
        const char *s;
    } kinds[] = {
        {0, 'd', "Development"}, {1, 'a', "Alpha"}, {3, 'g', "Gamma"}, {4, 'm', "Golden master"}, {5, ' ', "Final"}};
    for (const auto &k : kinds) {
        fake.record.kind = k.kind;
        // All outputs are null, yet the globals are still updated, so the call is also useful for
        // that effect alone.
        MORVA_GetVersion(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(MORVA_buildTypeChar, k.c);
        EXPECT_STREQ(MORVA_buildTypeString, k.s);
    }

    // With a path: only that entry's time, result 0, globals untouched.
    fake.modified = 12345;
    EXPECT_EQ(MORVA_GetVersion("/some/file", &modified, &major, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(fake.askedPath, "/some/file");
    EXPECT_EQ(modified, 12345);
    EXPECT_EQ(MORVA_bootDateTime, 1772721000);

    // Without a record: result 0, the globals keep their values.
    fake.hasRecord = false;
    MORVA_devNum = 42;
    // The time source still answers 12345 here, so the unchanged MORVA_bootDateTime shows that it
    // is set only along with a record.
    EXPECT_EQ(MORVA_GetVersion(nullptr, &modified, &major, &middle, &minor, &kind), 0);
    EXPECT_EQ(MORVA_devNum, 42);
    EXPECT_EQ(MORVA_bootDateTime, 1772721000);
}

// The number takes at least three characters: padded with blanks, with one decimal below 10, or as
// whole digits. A negative size means unknown.
TEST(SizeString, FileSystemRule)
{
    EXPECT_EQ(MORVA_SizeString(-1), "  ?MB");
    EXPECT_EQ(MORVA_SizeString(0), "  0MB");
    // 1000 bytes are 0.98 KB, which rounds to 1.0; the step to the next unit comes before a full
    // 1024 is reached.
    EXPECT_EQ(MORVA_SizeString(1000), "1.0KB");
    EXPECT_EQ(MORVA_SizeString(512 * 1024), "512KB");
    // 1500 MB divided by 1024 is 1.46 GB, rounded to 1.5.
    EXPECT_EQ(MORVA_SizeString(1500LL * 1024 * 1024), "1.5GB");
    EXPECT_EQ(MORVA_SizeString(300000000000LL), "279GB");
    // No unit above TB is used here, so the number simply grows past three digits.
    EXPECT_EQ(MORVA_SizeString(8LL << 50), "8192TB");
}

TEST(AddressFamilies, FoundByAnyName)
{
    const AddressFamily *f = get_address_family("inet");
    ASSERT_NE(f, nullptr);
    // Comparing pointers shows that all the names lead to one shared table entry and not to equal
    // copies.
    EXPECT_EQ(f, get_address_family("AF_INET"));
    EXPECT_EQ(f, get_address_family("ipv4"));
    EXPECT_EQ(get_address_family("inet6"), nullptr);
    EXPECT_EQ(get_address_family(nullptr), nullptr);
    const uint8_t address[4] = {10, 0, 0, 7};
    std::string text;
    // Takes the four bytes in network order and writes them as dotted text.
    f->parse(address, &text);
    EXPECT_EQ(text, "10.0.0.7");
}

TEST(SystemInfoLinux, RealMachineAnswersWithoutFault)
{
    // The Linux provider on whatever machine runs the tests: no fixed
    // answers, but every call must complete and give sane values.
    long long mb = 0;
    std::string cpu;
    EXPECT_EQ(MORVA_GetSystemInfo(&mb, &cpu, nullptr, nullptr), 0);
    EXPECT_GT(mb, 0);
    EXPECT_FALSE(cpu.empty());
    std::string adapter, ip, mac;
    int status = MORVA_GetNetworkInfo(&adapter, &ip, &mac);
    // A machine without networking is allowed to answer with a negative status, but a positive one
    // is not accepted.
    EXPECT_TRUE(status == 0 || status < 0);
    long modified = 0;
    EXPECT_EQ(MORVA_GetVersion(nullptr, &modified, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_GT(modified, 0);
    std::string text;
    SystemInfoParameter pages[kDefaultSystemPages];
    int count = kDefaultSystemPages;
    MORVA_GetSystemConfig(&text, pages, &count, nullptr);
    // The 16 fixed pages are there on any machine; disks only add to them.
    EXPECT_GE(count, 16);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("Software version = ", 0), 0u);
}

// With an argument the function sets the state, without one it reads it. Ending on 1 leaves the
// cursor shown for whatever runs next.
TEST(Cursor, ShowAndHide)
{
    MORVA_ShowCursor(0);
    EXPECT_FALSE(MORVA_ShowCursor());
    MORVA_ShowCursor(1);
    EXPECT_TRUE(MORVA_ShowCursor());
}

}  // namespace
