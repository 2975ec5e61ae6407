/*
 * Carries one SCSI mode page from a device to the caller and back. Read fills the page's buffer
 * and, on success, keeps the mode header that came with it; Write hands both to a MODE SELECT.
 * Until a Read succeeds, Write passes a null header of size 0.
 */
#include "scsi/SensePage.h"

#include <algorithm>
#include <cstring>

#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"

SensePage::SensePage(int code, int size, int tape)
    : data(std::make_unique<unsigned char[]>(size_t(std::clamp(size, 2, 257)))), size(std::clamp(size, 2, 257)),
      tape(tape)
{
    data[0] = (unsigned char)code;
    // The clamp keeps this within a byte: size 2 gives 0, 136 gives 134 and 257 gives 255.
    data[1] = (unsigned char)(this->size - 2);
}

SensePage::~SensePage() = default;

namespace {
template <class Sense>
err::Code ReadWith(Sense &command, unsigned int id, int timeout, SensePage &page, int own,
                   std::unique_ptr<unsigned char[]> &header, int &headerSize)
{
    if (timeout)
        command.Timeout(timeout);
    err::Code result = SCSI::Do(id, &command);
    if (result != 0)
        return result;
    int n = std::min(own, command.PageSize());
    // The answer may be shorter than asked: never copy past its buffer.
    n = std::min<int>(n, int(command.ReadCount()) - command.HeaderSize());
    // A reply no longer than its header makes n zero or negative; the old page bytes then stay.
    if (n > 0)
        std::memcpy(page.Data(), command.PageData(), size_t(n));
    page.Data()[0] &= 0x3F;  // PS and SPF
    // For a 12-byte page a device length of 20 becomes 10, so PageSize() stays within the buffer.
    page.Data()[1] = (unsigned char)std::min<int>(page.Data()[1], own - 2);
    headerSize = command.HeaderSize();
    header = std::make_unique<unsigned char[]>(size_t(headerSize));
    std::memcpy(header.get(), command.HeaderData(), size_t(headerSize));
    return err::NoError;
}
}  // namespace

err::Code SensePage::Read(unsigned int id)
{
    if (SCSI::UseMMC2(id)) {
        ModeSenseSCSI_MMC2 command(Number(), PageSize());
        return ReadWith(command, id, timeout, *this, size, header, headerSize);
    }
    ModeSenseSCSI command(Number(), PageSize());
    return ReadWith(command, id, timeout, *this, size, header, headerSize);
}

err::Code SensePage::Write(unsigned int id, int save)
{
    bool mmc2 = SCSI::UseMMC2(id);
    if (save && header) {
        // The device-specific byte: byte 2 of the 6-byte header, 3 of the 8.
        int at = headerSize == 8 ? 3 : 2;
        // Bit 7 marks a write-protected medium: the page is still sent, only without saving.
        if (headerSize > at && (header[size_t(at)] & 0x80))
            save = 0;
    }
    int t = timeout ? timeout : 120;
    if (mmc2) {
        ModeSelectSCSI_MMC2 command(this, save, header.get(), headerSize, tape);
        command.Timeout(t);
        return SCSI::Do(id, &command);
    }
    ModeSelectSCSI command(this, save, header.get(), headerSize, tape);
    command.Timeout(t);
    return SCSI::Do(id, &command);
}
