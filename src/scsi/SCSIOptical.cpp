// The optical media operations of the command layer: which medium a CD,
// DVD or BD drive holds, and the drive's write speed before a burn. Each
// disc-structure and performance command gets one resend.
#include <memory>

#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "settings/Options.h"

namespace {
// Sends a command and, when it fails or answers no data length, once more.
template <class Command, class Length>
int DoTwice(unsigned int id, Command &command, Length length)
{
    int rc = SCSI::Do(id, &command);
    if (rc != 0 || length() == 0)
        rc = SCSI::Do(id, &command);
    return rc;
}
}  // namespace

int SCSI::GetMediaType(unsigned int id, int *mediumType, int *dvdBookType, int *bdRE)
{
    int rc;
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

int SCSI::SetDVDBurnRate(unsigned int id, unsigned int rate)
{
    unsigned long endBlock = 0, readSpeed = 0, writeSpeed = 0;
    {
        GetPerformanceSCSI performance(0x03, 1);
        int rc = SCSI::Do(id, &performance);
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
    int rc = SCSI::Do(id, &streaming);
    if (rc != 0)
        rc = SCSI::Do(id, &streaming);
    if (rc != 0)
        Printf("Can't set burn rate [%s]\n", ErrorText(rc));
    else if (MORVA_ioDebugFlag)
        streaming.DumpData();
    return rc;
}
