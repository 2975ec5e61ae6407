// Devices and media through the file system manager on the simulated unit:
// optical disc recognition (UDF, ISO 9660, FAT boot code, a looping
// descriptor chain), the medium codes of the DVD drive, the device table
// and hot plug, device lists, disc texts, medium commands and the ATAPI
// driver settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DiskAndDvdUnit.h"
#include "audio/Tovel.h"
#include "file/CStorageDeviceData.h"
#include "file/FileSystem.h"
#include "file/UDFVol.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

constexpr const char *kDvdPath = filetest::DiskAndDvdUnit::kDvdPath;
// 8388608 bytes, which is 4096 sectors of 2048 bytes. The UDFVol readers below are given that
// sector count.
constexpr unsigned long kImageBytes = 8ul << 20;

// Collects everything a shell command prints and waits for it to end. The exit status is dropped,
// and a command that cannot be started gives an empty string, so callers have to check the text.
std::string RunCommand(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    pclose(p);
    return out;
}

// Names a file in the unit's device folder, where the drive's own image dvd.img also lives. Test
// images therefore need other names, or they would overwrite the disc in the drive.
std::string Temp(const std::string &name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

// Brings up a simulated unit with a hard disk in slot 0 and an optical drive in slot 1. Tests
// change the disc through sim, the drive's far side, and then look at it through fs and dvd, the
// side the program uses.
class OpticalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT inside a helper only leaves that helper, so the wrapper is needed to stop
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(unit.Up("disk1_vendor = HL-DT-ST\ndisk1_product = DVD-RW GH22\n"));
        // The table hands out the general device type. The cast gives access to the controls of
        // the simulation, such as SetDisc, and yields null if the device is of another kind.
        sim = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDvdPath));
        ASSERT_TRUE(sim);
        // Replaces the manager's waits with functions that return at once, so the tests spend no
        // real time in them. It is set before Initialize so that the first scan is covered too.
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        ASSERT_EQ(fs->NumDevices(), 2);
        ASSERT_EQ(fs->OpticalDevice(), 1);
        dvd = fs->Device(1);
        ASSERT_NE(dvd, nullptr);
        // Ties the DVD volume to slot 1. The tests ask by volume id, and a volume without a device
        // answers false or NoSCSIDevice.
        fs->Volume(FileSystem::kDVDID)->DeviceID(1, dvd);
    }
    void TearDown() override
    {
        // Both are globals that outlive the fixture, so a value left behind would change the disc
        // texts or driver settings in later tests.
        DVD_status = 0;
        MORVA_expertFlag = 0;
        unit.Down();
    }

    // Puts the bytes of a host image into the drive (same file, so the
    // simulated drive sees them) and refreshes the medium codes.
    void LoadDisc(const std::string &hostImage, sim::OpticalDisc disc = {})
    {
        // A larger image would lose its tail in the truncate below.
        ASSERT_LE(std::filesystem::file_size(hostImage), kImageBytes);
        // Copied in place: the simulated drive keeps its open image file.
        std::filesystem::copy_file(hostImage, Temp("dvd.img"), std::filesystem::copy_options::overwrite_existing);
        // Pads a short image with zeros up to the full size, so every disc has the same 4096
        // sectors and nothing of the previous disc remains behind the new one.
        ASSERT_EQ(::truncate(Temp("dvd.img").c_str(), off_t(kImageBytes)), 0);
        SetDisc(disc);
    }
    // Changing the simulated disc alone is not enough: the medium tests go by the codes that dvd
    // holds, and GetMediaStatus is what fetches them. Its result is ignored, as a disc may rightly
    // give an error here.
    void SetDisc(const sim::OpticalDisc &disc)
    {
        sim->SetDisc(disc);
        int code = 0;
        (void)dvd->GetMediaStatus(0, &code);
    }
    // The text set beforehand shows whether a name was found, because the call returns 0 either
    // way. The 12 bytes hold 11 characters and the terminator, so longer labels come back cut.
    std::string DiscName()
    {
        char name[12] = "untouched";
        EXPECT_EQ(fs->GetHostConnectedDVDVolName(name), 0);
        return name;
    }

    morva::test::ScopedUnitHome home;
    // Shared with the device table, so the object stays alive until the fixture goes, even after
    // the unit is down.
    std::shared_ptr<sim::DiskImageDevice> sim;
    filetest::DiskAndDvdUnit unit;
    FileSystem *fs = nullptr;
    SDevice *dvd = nullptr;
};

}  // namespace

TEST_F(OpticalTest, UdfImageIsUdfAndNamedByItsLabel)
{
    std::string image = Temp("udf.src");
    ASSERT_EQ(::truncate((image).c_str(), 0), -1);  // not there yet
    // Creates the empty file that the truncate below grows to 8 MiB. mkudffs takes the size of the
    // volume from it.
    std::ofstream(image).close();
    ASSERT_EQ(::truncate(image.c_str(), off_t(kImageBytes)), 0);
    ASSERT_EQ(
        std::system(("mkudffs --blocksize=2048 '--label=MORVA Archive 2026' " + image + " >/dev/null 2>&1").c_str()),
        0);
    // The label is read back with an independent tool, so the expected name does not come from the
    // code under test.
    std::string info = RunCommand("udfinfo " + image + " | sed -n 's/^label=//p'");
    ASSERT_FALSE(info.empty());
    // Cuts the newline at the end. If the text were nothing but newlines, npos + 1 wraps to 0 and
    // the whole text goes.
    info.erase(info.find_last_not_of('\n') + 1);
    LoadDisc(image);
    EXPECT_EQ(fs->GetFileSystemType(FileSystem::kDVDID), 4);
    // The first 11 characters of "MORVA Archive 2026" are "MORVA Archi".
    EXPECT_EQ(DiscName(), info.substr(0, 11));

    UDFVol reader(nullptr, 2048, kImageBytes / 2048);
    EXPECT_EQ(reader.VerifyVRS(1), 0);
    // Either recognition identifier will do, NSR02 or NSR03, since the choice is left to mkudffs.
    EXPECT_GE(reader.NSRVersion(), 2);
}

TEST_F(OpticalTest, IsoImageNameLosesItsTrailingBlanks)
{
    std::string folder = Temp("iso");
    platform::MakeFolders(folder);
    morva::test::WriteFile(folder + "/take.txt", "take");
    std::string image = Temp("disc.iso");
    ASSERT_EQ(std::system(("genisoimage -quiet -V 'MY DISC' -o " + image + " " + folder).c_str()), 0);
    LoadDisc(image);
    // ISO 9660 pads the volume identifier with blanks to 32 characters. Only the padding is
    // removed, and the blank between the two words stays.
    EXPECT_EQ(DiscName(), "MY DISC");
    EXPECT_EQ(fs->GetFileSystemType(FileSystem::kDVDID), 4);  // its recognition area reads back
}

TEST_F(OpticalTest, BootCodeIsNeverUdfAndReadErrorsAreHostVolumes)
{
    std::string image = Temp("boot.src");
    std::string bytes(4 * 2048, '\0');
    // The first two bytes of sector 0 are enough to mark the disc as boot code. The remaining
    // bytes are zeros.
    bytes[0] = char(0xFA), bytes[1] = char(0x33);
    morva::test::WriteFile(image, bytes);
    LoadDisc(image);
    UDFVol reader(nullptr, 2048, kImageBytes / 2048);
    // 1 means that the disc was turned down, whereas 0 only says that the reads worked.
    EXPECT_EQ(reader.VerifyVRS(1), 1);
    morva::test::LogCapture log;
    EXPECT_EQ(fs->GetFileSystemType(FileSystem::kDVDID), 5);
    EXPECT_EQ(log.Count("is unknown, so treat it as a HOST_OS_VOL"), 1);

    // A blank disc: the first read fails, the medium is not UDF.
    sim::OpticalDisc blank;
    // The book type still names a recordable DVD, so the medium itself is known. It is the failing
    // read that decides the type.
    blank.dvdBookType = 2;
    blank.blank = true;
    SetDisc(blank);
    EXPECT_EQ(fs->GetFileSystemType(FileSystem::kDVDID), 5);
}

// A disc whose recognition area reads back as zeros carries no sequence to
// recognise: it is no UDF disc, while one recognition descriptor (an ISO
// 9660 one above, a UDF one made by mkudffs) is enough.
TEST_F(OpticalTest, ARecognitionAreaOfZerosIsNotUdf)
{
    std::string image = Temp("zeros.src");
    morva::test::WriteFile(image, std::string(64 * 1024, '\0'));
    LoadDisc(image);
    UDFVol reader(nullptr, 2048, kImageBytes / 2048);
    // A result of 0 does not mean that a UDF sequence was found, so IsMediaUDF has to be asked as
    // well.
    EXPECT_EQ(reader.VerifyVRS(1), 0);  // every read succeeded
    EXPECT_FALSE(reader.IsMediaUDF(1));
    morva::test::LogCapture log;
    EXPECT_EQ(fs->GetFileSystemType(FileSystem::kDVDID), 5);
    EXPECT_EQ(log.Count("is unknown, so treat it as a HOST_OS_VOL"), 1) << log.Text();

    // The same disc with a UDF recognition sequence written over its zeros.
    std::string udf = Temp("vrs.src");
    std::string bytes(64 * 1024, '\0');
    // The order matters in a recognition sequence: the beginning, the NSR descriptor that marks
    // UDF, then the end.
    const char *ids[] = {"BEA01", "NSR02", "TEA01"};
    for (int n = 0; n < 3; ++n) {
        // The recognition area starts at byte 32768, which is sector 16. The three descriptors
        // fall at 32768, 34816 and 36864, one per sector.
        char *d = bytes.data() + 32768 + 2048 * n;
        // Byte 0, the structure type, stays zero. The five identifier characters follow in bytes 1
        // to 5, and byte 6 holds the version.
        d[1] = ids[n][0], d[2] = ids[n][1], d[3] = ids[n][2], d[4] = ids[n][3], d[5] = ids[n][4], d[6] = 1;
    }
    morva::test::WriteFile(udf, bytes);
    LoadDisc(udf);
    // A new reader, so that nothing kept from the disc of zeros can influence the answer.
    UDFVol again(nullptr, 2048, kImageBytes / 2048);
    EXPECT_TRUE(again.IsMediaUDF(1));
    // The version is the number in the identifier: NSR02 gives 2.
    EXPECT_EQ(again.NSRVersion(), 2);
}

TEST_F(OpticalTest, DescriptorPointerToItselfEndsTheWalk)
{
    std::string image = Temp("loop.src");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/file/scripts/udf_image.py " +
                           image + " loop")
                              .c_str()),
              0);
    LoadDisc(image);
    morva::test::LogCapture log;
    EXPECT_EQ(DiscName(), "untouched");  // no logical volume found: the name stays
    // Sector 32 points back to itself. One log line shows that the pointer is followed a single
    // time; a walk without such a stop would never come back.
    EXPECT_EQ(log.Count("Redirecting to 0x00000020"), 1);

    // The same chain leading on to a logical volume descriptor names it.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/file/scripts/udf_image.py " +
                           image + " chain NAMEDBYPYTHON")
                              .c_str()),
              0);
    LoadDisc(image);
    // The label has 13 characters and is cut to the 11 that fit the caller's buffer.
    EXPECT_EQ(DiscName(), "NAMEDBYPYTH");
}

TEST(UdfDescriptors, CrcMatchesAnIndependentXmodemCrc)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // The peer reads one buffer per line as hex digits and prints one decimal CRC per line, in the
    // same order.
    std::string script = "import sys, crcmod.predefined\nf = crcmod.predefined.mkCrcFun('xmodem')\n"
                         "for line in sys.stdin:\n    print(f(bytes.fromhex(line.strip())))\n";
    morva::test::TempDir dir("crc");
    std::string scriptPath = dir / "crc_peer.py";
    morva::test::WriteFile(scriptPath, script);
    std::string input;
    std::vector<std::vector<unsigned char>> buffers;
    // The sizes run from a single byte to 2032, the most that fits in a 2048-byte sector after the
    // 16-byte tag. 496 is the length the tag tests use.
    for (int n : {1, 2, 15, 16, 496, 2032}) {
        std::vector<unsigned char> b;
        b.resize(size_t(n));
        for (auto &c : b)
            c = (unsigned char)random();
        buffers.push_back(b);
        for (unsigned char c : b) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            input += hex;
        }
        input += "\n";
    }
    std::string inputPath = dir / "crc_input.txt";
    morva::test::WriteFile(inputPath, input);
    std::string out = RunCommand("/usr/bin/python3 " + scriptPath + " < " + inputPath);
    size_t at = 0;
    for (auto &b : buffers) {
        size_t end = out.find('\n', at);
        // If the script fails or prints too few lines, the test stops here instead of handing
        // stoul an empty text.
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(udf::DoCRC(b.data(), int(b.size())), std::stoul(out.substr(at, end - at))) << b.size();
        at = end + 1;
    }
    unsigned char big[2048] = {};
    EXPECT_EQ(udf::DoCRC(big, 0), 0);
    // One byte more than the 2032 that can follow a tag. The length is refused with 0xFFFF rather
    // than calculated.
    EXPECT_EQ(udf::DoCRC(big, 2033), 0xFFFF);
}

namespace {
// A descriptor of `n` body bytes with a good tag at `location`.
std::vector<unsigned char> Descriptor(uint16_t id, uint32_t location, uint16_t crcLength)
{
    std::vector<unsigned char> d(2048, 0);
    // The body gets a changing pattern, starting with 112 at byte 16, so the CRC covers more than
    // zeros.
    for (size_t i = 16; i < d.size(); i++)
        d[i] = (unsigned char)(i * 7);
    d[0] = (unsigned char)id, d[1] = (unsigned char)(id >> 8);
    // The CRC covers only the body, from byte 16 on, so it can be calculated before the rest of
    // the tag is filled in. It is stored low byte first, like the other tag numbers.
    uint16_t crc = udf::DoCRC(d.data() + 16, crcLength);
    d[8] = (unsigned char)crc, d[9] = (unsigned char)(crc >> 8);
    d[10] = (unsigned char)crcLength, d[11] = (unsigned char)(crcLength >> 8);
    for (int i = 0; i < 4; i++)
        d[12 + i] = (unsigned char)(location >> (8 * i));
    // The checksum is the sum of the 16 tag bytes without byte 4, where it is stored, cut to eight
    // bits. It has to come last, because any later change to the tag would spoil it.
    unsigned sum = 0;
    for (int i = 0; i < 16; i++)
        if (i != 4)
            sum += d[i];
    d[4] = (unsigned char)sum;
    return d;
}
}  // namespace

TEST(UdfDescriptors, CheckTagCases)
{
    // Each row damages a good descriptor in one way and names both results: what CheckTag returns
    // and which error it records. They can differ: a wrong location is recorded as an error, yet
    // the tag still passes as kTagOK.
    struct Row {
        const char *name;
        void (*spoil)(std::vector<unsigned char> &);
        uint16_t id;
        int result;
        uint32_t error;
    } rows[] = {
        {"good", [](std::vector<unsigned char> &) {}, 2, udf::kTagOK, udf::kErrNone},
        {"any identifier", [](std::vector<unsigned char> &) {}, udf::kAnyTag, udf::kTagOK, udf::kErrNone},
        // A bad checksum: 12 and error 3 only, the identifier is not tested.
        {"bad checksum", [](std::vector<unsigned char> &d) { d[4] ^= 1; }, 7, udf::kTagCorrupt, udf::kErrTagChecksum},
        {"wrong identifier", [](std::vector<unsigned char> &) {}, 6, udf::kTagWrongID, udf::kErrTagID},
        {"bad CRC", [](std::vector<unsigned char> &d) { d[100] ^= 1; }, 2, udf::kTagCorrupt, udf::kErrDescriptorCRC},
        {"CRC length too long",
         [](std::vector<unsigned char> &d) {
             // 0x01F1 is 497, one more than the 496 handed to CheckTag as its last argument.
             d[10] = 0xF1, d[11] = 0x01;  // 497
             // The low length byte grew from 0xF0 to 0xF1, so the checksum grows by 1 too.
             // Otherwise the row would stop at the checksum and never reach the length test.
             d[4] = (unsigned char)(d[4] + 0xF1 - 0xF0 + 0x01 - 0x01);
         },
         2, udf::kTagBadCRCLength, udf::kErrCRCLength},
        {"wrong location", [](std::vector<unsigned char> &d) { d[12] = 9, d[4] = (unsigned char)(d[4] + 9 - 0); }, 2,
         udf::kTagOK, udf::kErrTagLocation},
    };
    for (const Row &r : rows) {
        // A fresh descriptor for each row: identifier 2, location 256, and a CRC over 496 bytes.
        // Damage from one row cannot reach the next.
        auto d = Descriptor(2, 256, 496);
        r.spoil(d);
        // The error is kept between calls, and a good tag has to leave kErrNone, so the record is
        // emptied before each check.
        udf::ClearError();
        EXPECT_EQ(udf::CheckTag(d.data(), 256, r.id, 16, 496), r.result) << r.name;
        EXPECT_EQ(udf::LastError().code, r.error) << r.name;
    }
    udf::ClearError();
}

TEST(UdfDescriptors, DstringsAreClampedToTheirField)
{
    char out[64];
    // The first byte gives the bits per character and the last byte the used length, which
    // includes that first byte: 5 stands for the 8 and the four letters.
    const unsigned char eight[] = {8, 'D', 'I', 'S', 'C', 0, 0, 5};
    udf::convertDstring(nullptr, eight, sizeof eight, out, sizeof out);
    EXPECT_STREQ(out, "DISC");
    // Two bytes per character, high byte first. 0x20AC does not fit into a single byte and comes
    // out as a dot. The length 7 is the leading 16 plus three characters of two bytes.
    const unsigned char wide[] = {16, 0, 'A', 0x20, 0xAC, 0, 'B', 0, 0, 7};
    udf::convertDstring(nullptr, wide, sizeof wide, out, sizeof out);
    EXPECT_STREQ(out, "A.B");
    // A length byte larger than the field is cut to the field.
    const unsigned char lying[] = {8, 'X', 'Y', 'Z', 200};
    udf::convertDstring(nullptr, lying, sizeof lying, out, sizeof out);
    EXPECT_STREQ(out, "XYZ");
    // The output size is a limit as well: 3 bytes take two characters and the terminator.
    char small[3];
    udf::convertDstring(nullptr, eight, sizeof eight, small, sizeof small);
    EXPECT_STREQ(small, "DI");
}

TEST_F(OpticalTest, MediumCodesFromTheDrive)
{
    // The first columns are what the drive reports, with -1 or an empty text where it reports
    // nothing; the rest are the expected answers. Burnable and writeable exclude each other here:
    // DVD-RAM and BD-RE are written like a disk, the blank recordable discs are burned, and
    // DVD-ROM is neither.
    struct Row {
        const char *name;
        int medium, book;
        std::string bd;
        bool cdR, cdRW, dvdR, dvdRW, ram, bdRE, burnable, writeable;
    } rows[] = {
        {"blank CD-R", 16, -1, "", true, false, false, false, false, false, true, false},
        {"blank CD-RW", 32, -1, "", false, true, false, false, false, false, true, false},
        {"DVD-R", 0, 2, "", false, false, true, false, false, false, true, false},
        {"DVD-RW", 0, 3, "", false, false, false, true, false, false, true, false},
        {"DVD-RAM", 0, 1, "", false, false, false, false, true, false, false, true},
        {"BD-RE", 0, -1, "BDW", false, false, false, false, false, true, false, true},
        {"DVD-ROM", 0, 0, "", false, false, false, false, false, false, false, false},
    };
    for (const Row &r : rows) {
        sim::OpticalDisc disc;
        disc.mediumType = r.medium;
        disc.dvdBookType = r.book;
        disc.bdDiscType = r.bd;
        // This goes through the fixture's SetDisc, which also refreshes the codes in dvd. Setting
        // only sim would leave the answers of the previous row.
        SetDisc(disc);
        int id = FileSystem::kDVDID;
        EXPECT_EQ(fs->IsBlankCD_R(id), r.cdR) << r.name;
        EXPECT_EQ(fs->IsBlankCD_RW(id), r.cdRW) << r.name;
        EXPECT_EQ(fs->IsBlankDVD_R(id), r.dvdR) << r.name;
        EXPECT_EQ(fs->IsBlankDVD_RW(id), r.dvdRW) << r.name;
        EXPECT_EQ(fs->IsDVD_RAM(id), r.ram) << r.name;
        EXPECT_EQ(fs->IsBD_RE(id), r.bdRE) << r.name;
        EXPECT_EQ(fs->IsBurnableDisk(id), r.burnable) << r.name;
        EXPECT_EQ(fs->IsWriteableDisk(id), r.writeable) << r.name;
    }
    // An id without a device answers false throughout.
    EXPECT_FALSE(fs->IsBlankDVD_R(16));
    EXPECT_FALSE(fs->IsBurnableDisk(16));
}

// Each word of the drive's disc-state file, written while the unit runs,
// reaches the medium tests the choosers and the burn jobs ask.
TEST_F(OpticalTest, DiscStateWordsGiveTheMediumTests)
{
    // A written disc is present but passes none of the medium tests. An open audio disc can still
    // be burned although it does not count as blank, and a closed one cannot.
    struct Row {
        const char *word;
        bool present, cdR, cdRW, dvdR, dvdRW, openDA, burnable;
    } rows[] = {
        {"cd-r", true, true, false, false, false, false, true},
        {"cd-rw", true, false, true, false, false, false, true},
        {"dvd-r", true, false, false, true, false, false, true},
        {"dvd-rw", true, false, false, false, true, false, true},
        {"cd-r:written", true, false, false, false, false, false, false},
        {"cd-rw:written", true, false, false, false, false, false, false},
        {"dvd-r:written", true, false, false, false, false, false, false},
        {"dvd-rw:written", true, false, false, false, false, false, false},
        {"cd-da-open", true, false, false, false, false, true, true},
        {"cd-da-closed", true, false, false, false, false, false, false},
        {"none", false, false, false, false, false, false, false},
        {"open", false, false, false, false, false, false, false},
    };
    // The state file's path is derived from the path of the drive's image, so the word reaches
    // this drive.
    const std::string file = sim::DiscStatePath(Temp("dvd.img"));
    const int id = FileSystem::kDVDID;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.word);
        ASSERT_TRUE(sim::WriteDiscStateFile(file, r.word));
        // A new disc settles (NOT READY, UNIT ATTENTION) before it reads ready.
        int code = 0;
        err::Code rc = dvd->GetMediaStatus(0, &code);
        // Up to three more queries are allowed for a disc that is still settling. For "none" and
        // "open" the first error is the expected answer, so they are not asked again.
        for (int tries = 0; r.present && rc != 0 && tries < 3; ++tries)
            rc = dvd->GetMediaStatus(0, &code);
        EXPECT_EQ(rc == 0, r.present);
        EXPECT_EQ(fs->IsBlankCD_R(id), r.cdR);
        EXPECT_EQ(fs->IsBlankCD_RW(id), r.cdRW);
        EXPECT_EQ(fs->IsBlankDVD_R(id), r.dvdR);
        EXPECT_EQ(fs->IsBlankDVD_RW(id), r.dvdRW);
        EXPECT_EQ(fs->IsOpenCD_DA(id), r.openDA);
        EXPECT_EQ(fs->IsBurnableDisk(id), r.burnable);
    }
}

TEST_F(OpticalTest, BlankDiscsGiveTheirCapacityAsFreeBytes)
{
    // The cast is not checked at run time and relies on the DVD volume being a HostVolume.
    HostVolume *v = static_cast<HostVolume *>(fs->Volume(FileSystem::kDVDID));
    sim::OpticalDisc disc;
    disc.dvdBookType = 2;
    disc.blank = true;
    SetDisc(disc);
    // This size follows from the book type and the blank flag, as the image in the drive holds
    // only 8 MiB.
    EXPECT_EQ(v->FreeBytes(), 4692251770LL);
    disc = {};
    disc.mediumType = 33;
    disc.blank = true;
    SetDisc(disc);
    // 734003200 bytes are 700 MiB, here for a CD medium code.
    EXPECT_EQ(v->FreeBytes(), 734003200LL);
    SetDisc({});
    EXPECT_EQ(v->FreeBytes(), -1);  // no host volume behind it
}

TEST_F(OpticalTest, BurnableUntilAVolumeIsMountedFromTheDisc)
{
    sim::OpticalDisc disc;
    disc.dvdBookType = 2;
    disc.blank = true;
    SetDisc(disc);
    morva::test::LogCapture log;
    EXPECT_TRUE(fs->IsBurnableDisk(FileSystem::kDVDID));
    FileVolume *v = fs->Volume(FileSystem::kDVDID);
    // The name is set first because the log line below includes it.
    v->SetVolumeName("SESSION1");
    v->BeID(7);  // the host mounted a volume from it
    // The disc still reports the same codes as a blank DVD-R. Only the host volume's id has
    // changed, and that alone makes it count as burned.
    EXPECT_FALSE(fs->IsBurnableDisk(FileSystem::kDVDID));
    EXPECT_EQ(log.Count("B:SESSION1 has already been burned"), 1);
}

TEST_F(OpticalTest, ExportMediaByFileSystemType)
{
    std::string image = Temp("udf2.src");
    std::ofstream(image).close();
    ASSERT_EQ(::truncate(image.c_str(), off_t(kImageBytes)), 0);
    ASSERT_EQ(std::system(("mkudffs --blocksize=2048 --label=X " + image + " >/dev/null 2>&1").c_str()), 0);
    LoadDisc(image);
    // UDF discs can be read from but not exported or backed up to. The three answers come from the
    // same disc, so the difference lies in the purpose asked for.
    EXPECT_FALSE(fs->ValidExportMedia(FileSystem::kDVDID));  // UDF (4)
    EXPECT_TRUE(fs->ValidImportMedia(FileSystem::kDVDID));
    EXPECT_FALSE(fs->ValidBackRestMedia(FileSystem::kDVDID));
    EXPECT_TRUE(fs->ValidExportMedia(FileSystem::kOpSysID));  // host (5)
    EXPECT_FALSE(fs->ValidImportMedia(16));                   // no device (-1)
}

namespace {
// An optical drive whose status and medium codes a test sets.
class FakeOptical : public SDevice {
public:
    // Not in the device table: the test hands the object straight to GetOpticalDiscInfo.
    FakeOptical() : SDevice(5, "/dev/disk/fake/raw", kTypeDVD, 1) {}
    err::Code GetMediaStatus(int, int *code) override
    {
        // The codes are copied at each query, so a test may change them between calls and they
        // take effect at the next one.
        cdMediaType = cd, dvdMediaType = book, bdMediaType = bd;
        if (code)
            *code = cd;
        return err::ToCode(status);
    }
    // -1 means that the drive reports no such medium, so a new object stands for a drive that
    // answers without naming one.
    int status = 0, cd = -1, book = -1, bd = -1;
};
}  // namespace

TEST_F(OpticalTest, OpticalDiscTexts)
{
    // The first five columns and the burning flag go in, the label and the name come out. Blanks
    // at the end of a text, as in "CD-DA ", are part of what is expected.
    struct Row {
        int status, cd, book, bd;
        const char *product;
        long burning;
        const char *label, *name;
    } rows[] = {
        {0, 2, -1, -1, "DVD", 0, "CD", "CD-DA "},
        {0, 1, -1, -1, "DVD", 0, "CD", "CD-ROM "},
        {0, 18, -1, -1, "DVD", 0, "CD", "CD-R open"},
        {0, 20, -1, -1, "DVD", 0, "CD", "CD-R blank"},
        {0, 35, -1, -1, "DVD", 0, "CD", "CD-RW open"},
        {0, 40, -1, -1, "DVD", 0, "CD", "CD-RW blank"},
        {0, 0, 2, -1, "DVD", 0, "DVD", "DVD-R blank"},
        {0, 0, 3, -1, "DVD", 0, "DVD", "DVD-RW blank"},
        {0, 0, 10, -1, "DVD", 0, "DVD", "DVD+R invalid "},
        {0, 0, 9, -1, "DVD", 0, "DVD", "DVD+RW invalid"},
        {0, 0, 1, -1, "DVD", 0, "DVD", "DVD-RAM blank"},
        {0, 0, -1, 1, "BD-MLT UJ", 0, "BD", "BD-RE blank"},
        {0, 0, 2, -1, "DVD", 1, "DVD", "burning..."},
        {err::FormatError, -1, -1, -1, "DVD", 0, "DVD", "formatting..."},
        {err::WaitingForTapeOrDisk, -1, -1, -1, "DVD", 0, "DVD", "no disk"},
        {err::SCSIDeviceBusy, -1, -1, -1, "DVD", 0, "DVD", "not ready"},
    };
    for (const Row &r : rows) {
        FakeOptical d;
        d.Product(r.product);
        d.status = r.status, d.cd = r.cd, d.book = r.book, d.bd = r.bd;
        // While a burn is running its text replaces the medium's: the row with burning 1 has the
        // same codes as the "DVD-R blank" row.
        DVD_status = r.burning;
        // The name has to start empty, since a name already there is left alone.
        char label[8] = "", name[256] = "";
        EXPECT_EQ(fs->GetOpticalDiscInfo(&d, label, name), 0) << r.name;
        EXPECT_STREQ(label, r.label) << r.name;
        EXPECT_STREQ(name, r.name);
    }
    DVD_status = 0;
    // A disc the host mounted keeps its name.
    FakeOptical d;
    // These codes gave "DVD-R blank" in the table. Here the name is filled in beforehand, and that
    // is the only difference.
    d.cd = 0, d.book = 2;
    char label[8] = "", name[256] = "MYDISC";
    (void)fs->GetOpticalDiscInfo(&d, label, name);
    EXPECT_STREQ(name, "MYDISC");
    morva::test::LogCapture log;
    EXPECT_EQ(fs->GetOpticalDiscInfo(nullptr, label, name), err::NoSCSIDevice);
    EXPECT_EQ(log.Count("No optical disc device"), 1);
}

TEST_F(OpticalTest, LockedMediaRefuseLoadAndEject)
{
    int id = FileSystem::kDVDID;
    EXPECT_EQ(fs->Lock(id, nullptr), 0);
    int already = 0;
    // Locking twice is no error. The second call succeeds and reports through its out value that
    // the lock was already set; the first call passed null because it did not need to know.
    EXPECT_EQ(fs->Lock(id, &already), 0);
    EXPECT_EQ(already, 1);
    EXPECT_EQ(fs->LoadMedia(id), err::SCSIDeviceBusy);
    EXPECT_EQ(fs->EjectMedia(id, 0, 0), err::SCSIDeviceBusy);
    // Asks the simulated drive itself: the refusal came before the tray moved.
    EXPECT_FALSE(sim->DoorOpen());
    // One Unlock ends both locks, so they are not counted.
    EXPECT_EQ(fs->Unlock(id, 0, 0), 0);
    EXPECT_EQ(fs->EjectMedia(id, 0, 0), 0);
    EXPECT_TRUE(fs->IsDoorOpen(id));
    EXPECT_EQ(fs->LoadMedia(id), 0);
    EXPECT_FALSE(fs->IsDoorOpen(id));
    // Volume 16 has no device, which is a different error from a locked one.
    EXPECT_EQ(fs->LoadMedia(16), err::NoSCSIDevice);
    EXPECT_EQ(fs->GetMediaStatus(16, 0), err::NoSCSIDevice);
}

TEST_F(OpticalTest, BurnRateOnlyForABlankDvdR)
{
    sim::OpticalDisc disc;
    disc.dvdBookType = 2;
    SetDisc(disc);
    // The drive's top speed is the reference for the next cases: 5540 is passed on as it is, 0
    // asks for the top speed, and 99999 is held down to 11080.
    sim->SetMaxWriteSpeed(11080);
    EXPECT_EQ(fs->SetDVDBurnRate(FileSystem::kDVDID, 5540), 0);
    EXPECT_EQ(sim->StreamingWriteSpeed(), 5540u);
    EXPECT_EQ(fs->SetDVDBurnRate(FileSystem::kDVDID, 0), 0);
    EXPECT_EQ(sim->StreamingWriteSpeed(), 11080u);
    EXPECT_EQ(fs->SetDVDBurnRate(FileSystem::kDVDID, 99999), 0);
    EXPECT_EQ(sim->StreamingWriteSpeed(), 11080u);
    disc.dvdBookType = -1;
    disc.mediumType = 32;
    SetDisc(disc);
    // The call still reports success for a CD-RW, so the speed has to be read from the drive to
    // see that the 1000 never arrived.
    EXPECT_EQ(fs->SetDVDBurnRate(FileSystem::kDVDID, 1000), 0);
    EXPECT_EQ(sim->StreamingWriteSpeed(), 11080u);  // nothing sent for a CD-RW
}

TEST_F(OpticalTest, RawDevicesComeAndGo)
{
    // Four volumes are made to name the same device: the DVD volume, 15, 2 and an object that is
    // then replaced. Removing the device must clear them all, or one would keep a pointer to a
    // device that is gone.
    FileVolume *v11 = fs->Volume(FileSystem::kDVDID);
    FileVolume *v15 = fs->Volume(15);
    v15->DeviceID(1, dvd);
    v15->BeID(4);
    FileVolume *bay = fs->Volume(2);
    bay->DeviceID(1, dvd);
    FileVolume *retired = fs->Volume(16);
    retired->DeviceID(1, dvd);
    fs->NewVolume(16, 5);  // the old object is kept, still naming the device
    {
        morva::test::LogCapture log;
        fs->RemoveRawDevice(dvd);
        // Three lines for the three current volumes. The replaced object is cleared as well, but
        // without a line of its own.
        EXPECT_EQ(log.Count("SCAN: Reset device ID for volume"), 3);
    }
    EXPECT_EQ(retired->Device(), nullptr);
    // The host volume's id goes back to -1 too, even for volume 15, where it was 4.
    for (FileVolume *v : {v11, v15, bay}) {
        EXPECT_EQ(v->DeviceID(), -1);
        EXPECT_EQ(v->Device(), nullptr);
        EXPECT_EQ(v->BeID(), -1);
    }
    // The slot is now empty, and dvd is not used again in this test.
    EXPECT_EQ(fs->Device(1), nullptr);
    EXPECT_EQ(fs->NumDevices(), 1);

    // The freed slot is taken again; then every slot up to the last.
    ASSERT_EQ(fs->AddRawDevice(kDvdPath), 0);
    ASSERT_NE(fs->Device(1), nullptr);
    EXPECT_STREQ(fs->Device(1)->DriverString(), kDvdPath);
    // The same path may be added again and again, each time taking another slot. From slot 2 on
    // this fills the table to 36 devices.
    for (int slot = 2; slot < FileSystem::kNumDevices; slot++)
        ASSERT_EQ(fs->AddRawDevice(kDvdPath), 0) << slot;
    EXPECT_EQ(fs->NumDevices(), 36);
    // The pointers are noted so that the refused addition can be shown to change no slot, the last
    // one included.
    SDevice *before[36];
    for (unsigned i = 0; i < 36; i++)
        before[i] = fs->Device(i);
    morva::test::LogCapture log;
    EXPECT_EQ(fs->AddRawDevice(kDvdPath), err::NoSCSIDevice);
    for (unsigned i = 0; i < 36; i++)
        EXPECT_EQ(fs->Device(i), before[i]);
    EXPECT_EQ(log.Count("SCAN: ERROR"), 1);

    // Names and ids of the devices behind volumes.
    fs->Volume(20)->DeviceID(3, fs->Device(3));
    char path[256] = "";
    fs->GetDeviceName(20, path);
    EXPECT_STREQ(path, kDvdPath);
    // The answer is the id of the volume that uses the device, 20, and not the device's slot,
    // which is 3. A path that no device has gives 0.
    EXPECT_EQ(fs->GetDeviceID(kDvdPath), 20);
    EXPECT_EQ(fs->GetDeviceID("/dev/nothing"), 0);
}

TEST_F(OpticalTest, DeviceListsSortByLabelAndEndWithTheWebRow)
{
    // The slots are out of order on purpose, and two share the label "A", so that both the sorting
    // and the handling of equal labels show.
    struct Slot {
        int id;
        const char *label;
    } slots[] = {{15, "DVD"}, {16, "A"}, {13, "0"}, {17, "A"}, {18, "B"}};
    for (const Slot &s : slots) {
        FileVolume *v = fs->Volume(s.id);
        v->DriveLabel(s.label);
        v->SetVolumeName("a volume with a rather long name");
        v->BeID(100 + s.id);
    }
    CDList<CStorageDeviceData> list;
    fs->ScanDevices(list, {.system = true, .host = true, .web = true});
    std::vector<int> ids;
    for (CStorageDeviceData *r = list.peekHead(); r; r = list.next(r))
        ids.push_back(r->ID());
    // The boot volume (the system volume) and Archive share the label "0":
    // they keep the order they were added in.
    EXPECT_EQ(ids, (std::vector<int>{12, 13, 16, 17, 18, 15, FileSystem::kWebID}));
    CStorageDeviceData *row = FileSystem::GetStorageDeviceData(list, 16);
    ASSERT_NE(row, nullptr);
    // The short name holds the first 14 characters, the blank at the end included.
    EXPECT_STREQ(row->ShortName(), "a volume with ");
    EXPECT_STREQ(row->Label(), "A");
    FileSystem::RemoveDevice(list, 16);
    EXPECT_FALSE(FileSystem::IsListed(list, 16));
    // The list is used again below, and its rows have to go first for the counts to be right.
    FileSystem::DeleteDevices(list);

    // The web row comes on top of at most 35 rows.
    for (int i = 0; i < 35; i++)
        fs->AddDevice(list, 20, "X", "x", "x");
    fs->ScanDevices(list, {.web = true});
    EXPECT_EQ(list.numberOfItems(), 36);
    EXPECT_TRUE(FileSystem::IsListed(list, FileSystem::kWebID));
    // Takes the list back to 35 rows. The ordinary row added next makes it 36, and then the web
    // row no longer fits and is left out.
    FileSystem::RemoveDevice(list, FileSystem::kWebID);
    fs->AddDevice(list, 20, "X", "x", "x");
    fs->ScanDevices(list, {.web = true});
    EXPECT_EQ(list.numberOfItems(), 36);
    EXPECT_FALSE(FileSystem::IsListed(list, FileSystem::kWebID));
    FileSystem::DeleteDevices(list);
}

TEST_F(OpticalTest, DiskReportStaysInsideTheCallersTable)
{
    // The drive now stands behind two volumes, so it takes two rows in the report: the first
    // describes the device, and the second has only the other volume's label.
    fs->Volume(15)->DeviceID(1, dvd);
    fs->Volume(15)->DriveLabel("U1");
    DiskDeviceInfo rows[10];
    // Filling the table with a known byte makes it visible which rows the call wrote.
    std::memset(rows, 0x5A, sizeof rows);
    EXPECT_EQ(fs->GetDiskDeviceInfo(rows, 10), 3);
    EXPECT_STREQ(rows[0].kind, "NONE");
    EXPECT_STREQ(rows[1].description, "SATA 2");
    EXPECT_STREQ(rows[1].kind, "GENERAL");
    EXPECT_STREQ(rows[1].driveLabel, "DVD");
    EXPECT_STREQ(rows[2].description, "");
    EXPECT_STREQ(rows[2].driveLabel, "U1");
    // An empty row follows the last one. It is not counted in the 3 that were returned.
    EXPECT_STREQ(rows[3].description, "");
    EXPECT_STREQ(rows[3].vendorProduct, "");

    // One row more than the size given to the call. The third row is there to catch a write past
    // the end.
    DiskDeviceInfo two[3];
    std::memset(two, 0x5A, sizeof two);
    // With room for two rows only one is reported, because the closing empty row needs a place
    // too.
    EXPECT_EQ(fs->GetDiskDeviceInfo(two, 2), 1);
    EXPECT_STREQ(two[1].description, "");
    EXPECT_EQ((unsigned char)two[2].description[0], 0x5A);  // never written
}

TEST_F(OpticalTest, AtapiSettingsAgainstGoldenFiles)
{
    struct Row {
        const char *name;
        // Mode 1 switches DMA off and mode 0 switches it on.
        int mode;
        bool expert;
    } rows[] = {
        {"off_commented", 1, false}, {"off_other", 1, false}, {"on_active", 0, false},
        {"on_commented", 0, false},  {"expert_off", 1, true}, {"expert_on", 0, true},
    };
    std::string path = platform::MapPath(FileSystem::kATAPISettingsPath);
    // The settings folder does not exist in a fresh home, so it is made from the path up to the
    // last slash.
    platform::MakeFolders(path.substr(0, path.rfind('/')));
    std::string data = std::string(MORVA_TEST_DATA) + "/atapi/";
    for (const Row &r : rows) {
        // Each row starts again from its own input file, so the result of one row is not the input
        // of the next. The whole file is compared, which also shows that unrelated text is kept as
        // expected.
        morva::test::WriteFile(path, morva::test::ReadFile(data + r.name + ".before"));
        MORVA_expertFlag = r.expert ? 1 : 0;
        EXPECT_EQ(fs->ATAPIDriverSettings(r.mode), 0) << r.name;
        EXPECT_EQ(morva::test::ReadFile(path), morva::test::ReadFile(data + r.name + ".after")) << r.name;
    }
    MORVA_expertFlag = 0;
    std::remove(path.c_str());
    EXPECT_EQ(fs->ATAPIDriverSettings(0), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);  // switching DMA on makes no file
    // Switching it off on a unit without the settings folder makes it.
    ASSERT_EQ(::rmdir(path.substr(0, path.rfind('/')).c_str()), 0);
    EXPECT_EQ(fs->ATAPIDriverSettings(1), 0);
    EXPECT_EQ(morva::test::ReadFile(path), " matchdevices { match { } use { nodma } }");
    // No ".new" file may be left beside the finished settings.
    EXPECT_NE(::access((path + ".new").c_str(), F_OK), 0);
}

TEST_F(OpticalTest, LastSenseDataIsCutToBytes)
{
    SCSI::LastSenseID(0x12);
    SCSI::LastSenseKey(0x05);
    SCSI::LastSenseCode(0x24);
    SCSI::LastSenseQualifier(0x81);
    int id = -1, key = -1, code = -1, qualifier = -1;
    // The return value is the qualifier again. 0x81 is above 127 and would come back negative if
    // it passed through a signed byte.
    EXPECT_EQ(FileSystem::LastSenseData(&id, &key, &code, &qualifier), 0x81);
    EXPECT_EQ(id, 0x12);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(code, 0x24);
    EXPECT_EQ(qualifier, 0x81);
    EXPECT_EQ(FileSystem::ZeroMemory(), 0);
}

TEST_F(OpticalTest, MediaTypeQueryAsksForTheDvdStructureOnlyWithoutABd)
{
    // Counts the structure reads, opcode 0xAD, whose low four bits in byte 1 are zero, which asks
    // for the DVD form. Reads of the Blu-ray form have another value there and are not counted.
    auto dvdStructureReads = [&] {
        int n = 0;
        for (auto &c : sim->Commands())
            n += c.Opcode() == 0xAD && (c.cdb[1] & 0x0F) == 0;
        return n;
    };
    sim::OpticalDisc disc;
    disc.bdDiscType = "BDW";
    disc.mediumType = 0x40;
    sim->SetDisc(disc);
    // Clears the record after the disc is set, so that only the commands of the next query are
    // counted.
    sim->ClearCommands();
    int medium = -1, book = -1, bd = -1;
    EXPECT_EQ(SCSI::GetMediaType(dvd->ID(), &medium, &book, &bd), 0);
    EXPECT_EQ(bd, 1);
    EXPECT_EQ(medium, 0x40);
    // The variable started at -1 and stays so, because a recognised Blu-ray disc makes the DVD
    // question needless.
    EXPECT_EQ(book, -1);
    EXPECT_EQ(dvdStructureReads(), 0);

    disc = {};
    disc.dvdBookType = 3;
    sim->SetDisc(disc);
    sim->ClearCommands();
    // Back to -1, or bd would still hold the 1 of the first disc and hide a query that writes
    // nothing.
    medium = book = bd = -1;
    (void)SCSI::GetMediaType(dvd->ID(), &medium, &book, &bd);
    EXPECT_EQ(bd, -1);
    EXPECT_EQ(book, 3);
    EXPECT_EQ(dvdStructureReads(), 1);
}
