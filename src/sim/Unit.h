// The unit builder: reads the hardware keys of the unit configuration
// ("unit.conf" in the unit's home) and registers the simulated devices they
// describe in the device table; shut-down wakes their blocked requests and
// Remove takes them out again.
//
// Keys (one "key = value" a line, '#' starts a comment):
//   card_kind        classic | plus | ao | pro   kind of the audio cards
//   card_count       0 to 2                      cards (units 1 and 2)
//   card_aes_in_format    professional | consumer  what every AES input carries
//   card_aes_in_rate      32000 | 44100 | 48000 | none
//   card_aes_in_emphasis  none | 50/15 | j17 | unknown
//   card_aes_in_error     0 to 7                   the AES receiver's error code
//   card_aes_in_ready_polls  -1 to 1000 (1)        status polls before an AES
//                                                  status read is ready; -1 never
//   card_tdif_in_rate     32000 | 44100 | 48000 | none;  card_tdif_in_locked 0 or 1
//   card_chip_log         none | R | R-R (0 to 127)  the interface chip registers
//                                                  whose writes are logged
//   card_sync_io     0 or 1 (1): the first card's sync I/O board, which carries
//                    the sync processor and the biphase input
//   sync_card        0 none, 1 sync processor card, 2 TB7
//   madi_card        0 or 1
//   host_bus         0 or 1                      the host bus "/dev/bus/scsi/0"
//   floppy           0 or 1                      a floppy drive on "floppy.img"
//   disk_count       0 to 16
//   diskN_image      file name in the unit's devices folder
//   diskN_size_mb    size in MiB (1 to 2^21)
//   diskN_bus, diskN_target   0 to 7 and 0 to 15: "/dev/disk/scsi/B/T/0/raw"
//   diskN_type       0 disk, 1 tape, 5 optical, 7 optical memory
//   diskN_removable  0 or 1
//   diskN_write_protected  0 or 1
//   diskN_sector_size  block length the drive reports (512)
//   diskN_disc       the disc of an optical drive (type 5) when its
//                    disc-state file "<image>.disc" does not exist yet:
//                    none, open, cd-r, cd-rw, dvd-r, dvd-rw (blank; with
//                    ":written" a written data disc), cd-da-open or
//                    cd-da-closed (an audio CD). The file then holds the
//                    current disc; writing another word into it changes
//                    the disc while the unit runs (OpticalDiscState.h
//                    gives each word's medium).
//   diskN_vendor, diskN_product, diskN_revision, diskN_serial   identity
//   tape_count       0 to 4                      simulated tape drives
//   tapeN_folder     folder name in the devices folder: the cartridge, one
//                    raw file of 512-byte blocks per partition ("part0.raw",
//                    readable by tar) and its index of filemarks
//   tapeN_size_mb    capacity of each partition (64)
//   tapeN_bus, tapeN_target   as for disks (2 and 0)
//   tapeN_partitions 1 or 2 (of a new cartridge; a host partitioning
//                    splits the first partition's capacity)
//   tapeN_partitionable  0 or 1: the drive offers a second partition (1)
//   tapeN_capacity_log   0 or 1: the drive offers the capacity log page (1)
//   tapeN_vendor, tapeN_product, tapeN_revision, tapeN_serial   identity
//   net_card         driver name of the network card ("/dev/net/<name>/0");
//                    the host's network files under "/boot/beos/etc" are
//                    written for it when missing
//
// A first start (no unit.conf, or one without hardware keys) writes the
// default: one audio-only card, the host bus, two sparse audio disks of
// 4 GiB each, an optical drive (bus 0, target 2) holding a blank DVD-R, a
// tape drive (bus 0, target 3) with its first cartridge,
// the sync processor card and a network card. Images are made
// sparse, never filled. Images the default has just created are handed to
// the installed disk formatter (when there is one), the way a unit leaves
// the factory with prepared disks; an image that already existed is never
// handed over. A malformed line or a device whose values are out of range or
// whose image is missing is left out, with a log line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim {

class Unit {
public:
    using LogFunction = std::function<void(const std::string &)>;
    // Prepares a just-created disk image (its file, written directly before
    // the unit's devices are opened); 0 or an error code.
    using DiskFormatter = std::function<int(const std::string &imagePath)>;

    // Installs the formatter Build uses on default disk images it has just
    // created (none: they stay blank), with the smallest disk in MiB it
    // formats: a default disk whose unit.conf size is smaller is refused
    // with a log line naming that size, and its image is not made. Layers
    // above the simulator install it, so the simulator needs none of them.
    static void InstallDiskFormatter(DiskFormatter formatter, unsigned long smallestMB = 0);

    // Builds the unit from its configuration; the number of devices
    // registered. Lines of the log go to `log` (stderr when empty).
    static int Build(const LogFunction &log = {});
    // Wakes every blocked device request; later requests do not block.
    static void Shutdown();
    // Unregisters the devices and folders Build registered.
    static void Remove();
    // The device paths Build registered (for diagnostics and tests).
    static std::vector<std::string> Devices();

    static constexpr unsigned long kDefaultDiskMB = 4096;
    static constexpr int kMaxDisks = 16;
    static constexpr int kMaxTapes = 4;
};

}  // namespace sim
