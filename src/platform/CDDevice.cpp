/*
 * Runs an optical drive through the Linux CD-ROM ioctls on one descriptor, which the device object
 * owns until its destructor closes it. OpenHostCDDevice collects the /dev names made of "sr" and
 * digits, opens them in sorted order and returns the first that answers the capability query. A
 * negative ioctl result becomes -1 with errno left as the kernel set it, while MediaStatus picks
 * errno itself for states reported without an error.
 */
#include "platform/CDDevice.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

namespace platform {
namespace {

// An optical drive of the host driven through the Linux CD-ROM controls.
class LinuxCDDevice final : public CDDevice {
public:
    explicit LinuxCDDevice(int fd) : fd_(fd) {}
    ~LinuxCDDevice() override { close(fd_); }

    bool IsCDDrive() override { return ioctl(fd_, CDROM_GET_CAPABILITY, 0) >= 0; }

    int MediaStatus() override
    {
        // The drive state comes back as a non-negative result without an errno, so each state but
        // a ready disc is given one below.
        int s = ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        if (s < 0)
            return -1;
        switch (s) {
        case CDS_DISC_OK: return 0;
        case CDS_TRAY_OPEN:
        case CDS_NO_DISC: errno = ENOMEDIUM; return -1;
        case CDS_DRIVE_NOT_READY: errno = EBUSY; return -1;
        default: errno = EIO; return -1;
        }
    }

    int Eject() override { return ioctl(fd_, CDROMEJECT, 0) < 0 ? -1 : 0; }
    int Load() override { return ioctl(fd_, CDROMCLOSETRAY, 0) < 0 ? -1 : 0; }

    int ReadTOC(CDTableOfContents *toc) override
    {
        cdrom_tochdr hdr{};
        if (ioctl(fd_, CDROMREADTOCHDR, &hdr) < 0)
            return -1;
        toc->firstTrack = hdr.cdth_trk0;
        toc->lastTrack = hdr.cdth_trk1;
        toc->control.clear();
        // control[i] belongs to track firstTrack + i, so tracks 1 to 12 give 12 entries. A failed
        // entry read leaves the table partly filled, so its contents count only on a 0 return.
        for (int t = hdr.cdth_trk0; t <= hdr.cdth_trk1 && t <= 99; ++t) {
            cdrom_tocentry e{};
            e.cdte_track = static_cast<uint8_t>(t);
            // The kernel refuses a format that is neither MSF nor LBA, even though only the
            // control bits are used here.
            e.cdte_format = CDROM_MSF;
            if (ioctl(fd_, CDROMREADTOCENTRY, &e) < 0)
                return -1;
            toc->control.push_back(static_cast<uint8_t>(e.cdte_ctrl));
        }
        return 0;
    }

    int PlayTracks(int startTrack, int startIndex, int endTrack, int endIndex) override
    {
        cdrom_ti ti{};
        ti.cdti_trk0 = static_cast<uint8_t>(startTrack);
        ti.cdti_ind0 = static_cast<uint8_t>(startIndex);
        ti.cdti_trk1 = static_cast<uint8_t>(endTrack);
        ti.cdti_ind1 = static_cast<uint8_t>(endIndex);
        return ioctl(fd_, CDROMPLAYTRKIND, &ti) < 0 ? -1 : 0;
    }

    int StopAudio() override { return ioctl(fd_, CDROMSTOP, 0) < 0 ? -1 : 0; }
    int PauseAudio() override { return ioctl(fd_, CDROMPAUSE, 0) < 0 ? -1 : 0; }
    int ResumeAudio() override { return ioctl(fd_, CDROMRESUME, 0) < 0 ? -1 : 0; }

    int ReadPosition(CDPosition *position) override
    {
        cdrom_subchnl sc{};
        sc.cdsc_format = CDROM_MSF;
        if (ioctl(fd_, CDROMSUBCHNL, &sc) < 0)
            return -1;
        position->audioStatus = sc.cdsc_audiostatus;
        position->track = sc.cdsc_trk;
        return 0;
    }

    int SetVolume(uint8_t left, uint8_t right) override
    {
        cdrom_volctrl v{};
        v.channel0 = left;
        v.channel1 = right;
        return ioctl(fd_, CDROMVOLCTRL, &v) < 0 ? -1 : 0;
    }

    int GetVolume(uint8_t *left, uint8_t *right) override
    {
        cdrom_volctrl v{};
        if (ioctl(fd_, CDROMVOLREAD, &v) < 0)
            return -1;
        *left = v.channel0;
        *right = v.channel1;
        return 0;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<CDDevice> OpenHostCDDevice()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        // The length test demands at least one digit, since all_of is true for an empty range and
        // a bare "sr" would pass.
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto &path : names) {
        // O_NONBLOCK lets the open succeed with no disc in the drive.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The object owns fd from here, so a candidate that fails the test is closed as it goes
        // out of scope.
        auto device = std::make_unique<LinuxCDDevice>(fd);
        if (device->IsCDDrive())
            return device;
    }
    // Set last, because failed opens above leave their own errno.
    errno = ENODEV;
    return nullptr;
}

}  // namespace platform
