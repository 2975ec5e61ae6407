// The optical media operations of the command layer: which medium a CD,
// DVD or BD drive holds, whether it is write-protected, and the drive's
// write speed before a burn. Each disc-structure and performance command
// gets one resend (but the one write-protection read that is sent once).
#include <cstring>
#include <memory>

#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "scsi/SensePage.h"
#include "settings/Options.h"

namespace {
// Sends a command and, when it fails or answers no data length, once more.
template <class Command, class Length>
err::Code DoTwice(unsigned int id, Command &command, Length length)
{
    err::Code rc = SCSI::Do(id, &command);
    if (rc != 0 || length() == 0)
        rc = SCSI::Do(id, &command);
    return rc;
}

// Disc-structure formats of the write-protection test; the answer is
// byte 4 masked with 0Eh (media-specific, cartridge and persistent write
// inhibition).
constexpr unsigned char kDvdRamMediumStatus = 0x09, kWriteProtectionStatus = 0xC0;
constexpr unsigned char kOutOfCartridgeBit = 0x40;

// Sends a disc-structure read once, or once more when it fails; the
// message names the failure.
err::Code ReadStructure(unsigned int id, ReadDiskStructureSCSI &command, bool resend, const char *failure)
{
    err::Code rc = SCSI::Do(id, &command);
    if (rc != 0 && resend)
        rc = SCSI::Do(id, &command);
    if (rc != 0)
        Printf(failure, ErrorText(rc));
    return rc;
}

// The write-protection tests by drive model, a row per model family.
enum class ProtectionTest { HitachiDvdRam, DvdRamStatus, DvdRamOrBd, ModeHeader };

struct ProtectionRow {
    const char *vendor;
    const char *products[2];
    ProtectionTest test;
};

constexpr ProtectionRow kProtectionRows[] = {
    {"HITACHI", {"DVD-RAM", nullptr}, ProtectionTest::HitachiDvdRam},
    {"HL-DT-ST", {"DVD-RAM", nullptr}, ProtectionTest::DvdRamStatus},
    {"MATSHITA", {"SW-55", "BD-MLT"}, ProtectionTest::DvdRamOrBd},
};

ProtectionTest TestFor(const SDevice *device)
{
    if (!device)
        return ProtectionTest::ModeHeader;
    for (const ProtectionRow &row : kProtectionRows) {
        if (!std::strstr(device->Vendor(), row.vendor))
            continue;
        for (const char *product : row.products)
            if (product && std::strstr(device->Product(), product))
                return row.test;
    }
    return ProtectionTest::ModeHeader;
}

int DvdRamStatus(unsigned int id, bool *failed)
{
    auto dvd = std::make_unique<ReadDVDStructureSCSI>(kDvdRamMediumStatus);
    *failed = ReadStructure(id, *dvd, true, "Can't get DVD structure [%s]\n") != 0;
    if (*failed)
        return 0;
    if (dvd->DataBuffer() && (dvd->DataBuffer()[4] & kOutOfCartridgeBit))
        Printf("DVD disk was previously removed from cartridge");
    return dvd->IsWriteProtected();
}
}  // namespace

int SCSI::IsTapeWriteProtected(unsigned int id)
{
    bool failed = false;
    switch (TestFor(SDevice::Lookup(id))) {
    case ProtectionTest::HitachiDvdRam: {
        auto dvd = std::make_unique<ReadDVDStructureSCSI>(kWriteProtectionStatus);
        return ReadStructure(id, *dvd, false, "Can't get disk structure [%s]\n") == 0 ? dvd->IsWriteProtected() : 0;
    }
    case ProtectionTest::DvdRamStatus: return DvdRamStatus(id, &failed);
    case ProtectionTest::DvdRamOrBd: {
        int answer = DvdRamStatus(id, &failed);
        if (!failed)
            return answer;
        auto bd = std::make_unique<ReadBDStructureSCSI>(kWriteProtectionStatus);
        return ReadStructure(id, *bd, true, "Can't get BD structure [%s]\n") == 0 ? bd->IsWriteProtected() : 0;
    }
    case ProtectionTest::ModeHeader: break;
    }
    if (!UseMMC2(id)) {
        ModeSenseSCSI sense(0, 0);
        return Do(id, &sense) == 0 && sense.Header() ? SenseHeader(sense.Header()).IsWriteProtected() : 0;
    }
    // A host-driven drive is asked, but its header's bit is not taken as
    // protection.
    ModeSenseSCSI_MMC2 sense(-1, 1024 - 12);
    (void)Do(id, &sense);  // see above
    return 0;
}

err::Code SCSI::GetMediaType(unsigned int id, int *mediumType, int *dvdBookType, int *bdRE)
{
    err::Code rc;
    if (UseMMC2(id)) {
        ModeSenseSCSI_MMC2 sense(-1, 1024 - 12);
        auto length = [&] { return sense.DataBuffer() ? Be16(sense.DataBuffer()) : 0; };
        rc = DoTwice(id, sense, length);
        if (rc != 0)
            Printf("Device %d: Mode Sense fails", int(id));
        else if (length() != 0 && mediumType)
            *mediumType = sense.DataBuffer()[2];
    } else {
        ModeSenseSCSI sense(0, 0);
        auto length = [&] { return sense.DataBuffer() ? unsigned(sense.DataBuffer()[0]) : 0u; };
        rc = DoTwice(id, sense, length);
        if (rc != 0)
            Printf("Device %d: Mode Sense fails", int(id));
        else if (length() != 0 && mediumType)
            *mediumType = sense.DataBuffer()[1];
    }
    if (bdRE) {
        ReadBDStructureSCSI bd(0x00);
        rc = DoTwice(id, bd, [&] { return bd.Length(); });
        if (rc == 0 && bd.Length() != 0)
            *bdRE = bd.IsBD_RE();
    }
    if (dvdBookType && (!bdRE || *bdRE < 0)) {
        ReadDVDStructureSCSI dvd(0x00);
        rc = DoTwice(id, dvd, [&] { return dvd.Length(); });
        if (rc == 0 && dvd.Length() != 0)
            *dvdBookType = dvd.DVDBookType();
    }
    return rc;
}

err::Code SCSI::SetDVDBurnRate(unsigned int id, unsigned int rate)
{
    unsigned long endBlock = 0, readSpeed = 0, writeSpeed = 0;
    {
        GetPerformanceSCSI performance(0x03, 1);
        err::Code rc = SCSI::Do(id, &performance);
        if (rc != 0)
            rc = SCSI::Do(id, &performance);
        if (rc != 0) {
            Printf("Can't get drive performance settings [%s]\n", ErrorText(rc));
        } else {
            endBlock = performance.GetEndLBA(0);
            readSpeed = performance.GetReadSpeed(0);
            writeSpeed = performance.GetWriteSpeed(0);
            if (MORVA_ioDebugFlag)
                performance.DumpData();
            Printf("GetPerformanceData: writeSpeed %lx", writeSpeed);
        }
    }
    if (rate != 0 && rate < writeSpeed) {
        Printf("reduce write speed to %x", rate);
        writeSpeed = rate;
    }
    SetStreamingSCSI streaming(endBlock, readSpeed, writeSpeed);
    err::Code rc = SCSI::Do(id, &streaming);
    if (rc != 0)
        rc = SCSI::Do(id, &streaming);
    if (rc != 0)
        Printf("Can't set burn rate [%s]\n", ErrorText(rc));
    else if (MORVA_ioDebugFlag)
        streaming.DumpData();
    return rc;
}

// ------------------------------------------------------------ RemovableDiskDevice

int RemovableDiskDevice::IsWriteProtected() { return SCSI::IsTapeWriteProtected(id); }
