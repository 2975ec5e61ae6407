/*
 * Feeds raw bytes to tape-reading code through a simulated drive. The constructor puts the drive
 * in the device table, Attach looks up the manager's device for the same path, and each Load
 * rewrites the cartridge file, so Attach must have run before the first Load.
 */
#include "FuzzTape.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/SimTapeDrive.h"
#include "volume/FileVolume.h"

namespace fuzz {

TapeRig::TapeRig(const char *devicePath, const std::string &folderName)
    : path(devicePath), folder(Home() + "/" + folderName)
{
    sim::TapeConfig tc;
    tc.folder = folder;
    auto drive = std::make_shared<sim::SimTapeDrive>(tc);
    drive->Load();
    sim::DeviceTable::Instance().Register(path, drive);
}

void TapeRig::Attach()
{
    if (theFileSystem->AddRawDevice(path) != 0)
        std::abort();
    for (int id = 0; id < SDevice::kMaxDevices && !tape; ++id)
        if (SDevice *d = theFileSystem->Device(unsigned(id)); d && d->Matches(path))
            tape = d;
    if (!tape)
        std::abort();
    volume = int(tape->ID());
    theFileSystem->Volume(volume)->DeviceID(volume, tape);
}

void TapeRig::Load(const uint8_t *data, size_t size)
{
    {
        // The inner scope closes the stream, so the whole file is written out before the drive
        // loads it.
        std::ofstream out(folder + "/part0.raw", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        // The outer modulo adds nothing to a whole block: size 512 gives 0, size 700 gives 324.
        std::string pad((512 - size % 512) % 512, '\0');
        out.write(pad.data(), std::streamsize(pad.size()));
    }
    ::unlink((folder + "/part0.idx").c_str());
    auto drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(path));
    drive->Load();
    (void)tape->RewindTape(0);  // a drive that will not rewind hands the reader its first failure
}

}  // namespace fuzz
