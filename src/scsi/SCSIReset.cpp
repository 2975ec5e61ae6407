// SCSI, device reset: identification, the mode-page settings every disk,
// optical drive and tape gets, and the adjustments of particular models.
#include <cstring>

#include "file/FileSystem.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SensePage.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

struct Identity {
    unsigned int id;
    char vendor[9];
    char product[17];
    bool Is(const char *v, const char *p) const { return std::strstr(vendor, v) && std::strstr(product, p); }
};

// Whether the medium in the drive of an id is DVD-RAM: known once the
// optical media operations exist; until then no drive reports one.
bool IsDVD_RAM(unsigned int) { return false; }

// A MODE SELECT carrying a whole sensed buffer as its header (no page).
err::Code SelectHeader(unsigned int id, const unsigned char *bytes, int size, int tape)
{
    if (SCSI::UseMMC2(id)) {
        ModeSelectSCSI_MMC2 select(nullptr, 0, bytes, size, tape);
        return SCSI::Do(id, &select);
    }
    ModeSelectSCSI select(nullptr, 0, bytes, size, tape);
    return SCSI::Do(id, &select);
}

// The verify switch of an optical drive's vendor page: `verifyOff` says
// whether the bit means verify off; the messages name the drive.
bool SwitchVerify(const Identity &d, unsigned char &byte, unsigned char bit, bool verifyOff)
{
    bool on = FILESCSI_writeVerifyFlag != 0;
    bool verifying = verifyOff ? !(byte & bit) : (byte & bit);
    if (on == verifying)
        return false;
    Printf(on ? "%s %s Write Verify is off; turning it on" : "%s %s Write Verify is on; turning it off", d.vendor,
           d.product);
    bool set = verifyOff ? !on : on;
    byte = (unsigned char)(set ? byte | bit : byte & ~bit);
    return true;
}

// A vendor page read with MODE SENSE(6) and sent back whole as a header.
void SenseSixSwitch(const Identity &d, int page, int size, int byteAt, unsigned char bit)
{
    ModeSenseSCSI sense(page, size);
    if (SCSI::Do(d.id, &sense) != 0 || !sense.PageData())
        return;
    unsigned char *p = sense.PageData();
    if (!SwitchVerify(d, p[byteAt], bit, true))
        return;
    p[0] &= 0x7F;  // PS
    ModeSelectSCSI select(nullptr, 0, sense.Header(), 12 + size, 0);
    select.CDB()[1] = 0;
    (void)SCSI::Do(d.id, &select);  // a refusal leaves the drive as it was
}

void AdjustModel(const Identity &d, int *tagged)
{
    if (d.Is("IC35", "AVV")) {
        Printf("***NO TAGS for IBM iSCSI***");
        if (tagged)
            *tagged = 0;
    }
    if (d.Is("Maxoptix", "T3-13")) {
        ModeSenseSCSI sense(-1, 0);
        if (SCSI::Do(d.id, &sense) == 0 && (sense.Header()[2] & 0x01))
            (void)SelectHeader(d.id, sense.Header(), 12, 0);  // a refusal leaves the drive as it was
    }
    if (d.Is("IBM", "0662")) {
        SensePage page(0x00, 12);
        if (page.Read(d.id) == 0 && !(page.Data()[5] & 0x01)) {
            page.Data()[5] |= 0x01;
            (void)page.Write(d.id, 1);  // a refusal leaves the drive as it was
        }
    }
    if ((d.Is("MATSHITA", "SW-") || d.Is("MATSHITA", "PD-2")) && IsDVD_RAM(d.id))
        SenseSixSwitch(d, 0x00, 4, 2, 0x20);
    if (d.Is("HITACHI", "DVD-RAM")) {
        SensePage page(0x20, 12);
        if (page.Read(d.id) == 0 && SwitchVerify(d, page.Data()[2], 0x01, false))
            (void)page.Write(d.id, 1);  // a refusal leaves the drive as it was
    }
    if (d.Is("SONY", "BW-F"))
        SenseSixSwitch(d, 0x21, 12, 2, 0x02);
    if (d.Is("iomega", "jaz")) {
        SensePage page(0x2F, 6);
        if (page.Read(d.id) == 0) {
            bool changed = false;
            if (page.Data()[3] != 0)
                page.Data()[3] = 0, changed = true;
            if (!(page.Data()[2] & 0x20))
                page.Data()[2] |= 0x20, changed = true;
            if (changed)
                (void)page.Write(d.id, 1);  // a refusal leaves the drive as it was
            JazMiscSCSI jaz(FILESCSI_writeVerifyFlag);
            (void)SCSI::Do(d.id, &jaz);  // a refusal leaves the drive as it was
        }
    }
    if (d.Is("Iomega", "RRD"))
        Printf("Iomega 'Rev' drive detected\n");
}

err::Code ResetDisk(const Identity &d, unsigned int type, int *tagged)
{
    SensePage recovery(0x01, 10);
    if (recovery.Read(d.id) == 0) {
        FileVolume *volume = theFileSystem ? theFileSystem->Volume(int(d.id)) : nullptr;
        const unsigned char *h = recovery.Header();
        int at = recovery.HeaderSize() == 8 ? 3 : 2;
        if (volume && volume->IsMounted() && h && (h[at] & 0x80))
            volume->IsReadOnly(1);
        if (type == 0 && recovery.Data()[2] != 0xC0) {
            recovery.Data()[2] |= 0xC0;
            err::Code rc = recovery.Write(d.id, 1);
            Printf("Enabling Auto-Error on device %X: rc %d", d.id, rc);
        }
    }
    SensePage control(0x0A, 6);
    if (control.Read(d.id) == 0 && (control.Data()[3] & 0xF0)) {
        Printf("Enabling Default-Queue-Algorithm for device %X:\n", d.id);
        control.Data()[3] &= 0x0F;
        if (err::Code rc = control.Write(d.id, 1))
            Printf("Device %X kept its queue algorithm: rc %d\n", d.id, int(rc));
    }
    AdjustModel(d, tagged);
    return err::NoError;
}

err::Code ResetTape(const Identity &d)
{
    unsigned long wanted = d.Is("DEC", "DLT2000") ? 32768 : 512;
    ModeSenseSCSI sense(-1, 0);
    err::Code result = SCSI::Do(d.id, &sense);
    if (result != 0 || !sense.Header())
        return result;
    SenseHeader h(sense.Header());
    bool change = false;
    if (h.BlockLength() != wanted)
        h.BlockLength(wanted), change = true;
    if (h.Density() != 0)
        h.Density(0), change = true;
    if (h.BufferedMode() != 1)
        h.BufferedMode(1), change = true;
    if (change)
        result = SelectHeader(d.id, sense.Header(), 12, 1);
    bool exabyte =
        std::strstr(d.vendor, "EXABYTE") && (std::strstr(d.product, "EXB-8505") || std::strstr(d.product, "EXB-8900") ||
                                             std::strstr(d.product, "Mammoth2"));
    if (result != 0 || !exabyte)
        return result;
    SensePage vendor(0x20, 6, 1);
    if ((result = vendor.Read(d.id)) == 0 && !(vendor.Data()[3] & 0x01)) {
        vendor.Data()[3] |= 0x01;
        result = vendor.Write(d.id, 0);
    }
    SensePage compression(0x0F, 16, 1);
    if ((result = compression.Read(d.id)) == 0) {
        bool on = FILESCSI_tapeCompressionFlag != 0, enabled = compression.Data()[2] & 0x80;
        if (on != enabled) {
            Printf(on ? "Exabyte tape optimization is off; turning it on\n"
                      : "Exabyte tape optimization is on; turning it off\n");
            compression.Data()[2] = (unsigned char)(on ? compression.Data()[2] | 0x80 : compression.Data()[2] & 0x7F);
            result = compression.Write(d.id, 0);
        }
    }
    return result;
}

}  // namespace

err::Code SCSI::ResetDevice(unsigned int id, unsigned int *type, int *tagged)
{
    Identity d{id, {}, {}};
    char revision[5];
    unsigned int t = 0;
    err::Code result = GetDeviceType(id, &t, d.vendor, d.product, revision, nullptr, tagged, nullptr);
    if (result != 0)
        return result;
    if (type)
        *type = t;
    switch (t) {
    case 0:
    case 5:
    case 7: return ResetDisk(d, t, tagged);
    case 1: return ResetTape(d);
    default: return err::NoError;
    }
}
