// Bringing the audio disks into use and out of use: the engine's volumes
// mounted or unmounted on the controller task, with the transport stopped
// first and the link's slaves told once.
//
// What these operations do beyond the engine (saving the preferences,
// reloading the system record with a fresh song, the disk notes document)
// comes with the persistence of the recorder's state; until then a mount
// leaves the current song as it is.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

// Files of the older software generation: a disk holding any of them is
// converted before use.
constexpr const char *kOldGenerationPatterns[] = {"\\PROJECTS\\PROJ*.TXT", "\\RECOVERY\\PROJ*.TXT", "\\AUDIO\\*.~ND"};
constexpr int kVolumeIDs = 36;
constexpr int kConvertDisk = 0x1;

}  // namespace

err::Code Controller::DoMount()
{
    ConvertMask(0);
    RovazUrizBlock linkGuard;
    if (!theRI8)
        return err::UnknownError;
    err::Code status = err::NoError;
    bool failed = false;
    if (!theRI8->MountedFlag()) {
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
        status = theRI8->Mount();
        failed = status != err::NoError;
        if (!failed) {
            for (const char *pattern : kOldGenerationPatterns)
                for (int id = 0; id < kVolumeIDs; ++id) {
                    FileVolume *volume = theRI8->Volume(id);
                    if (volume && volume->IsFile(pattern, 0)) {
                        ConvertMask(ConvertMask() | kConvertDisk);
                        RTXDebug::Printf("Converting systems due to %c:\\%s\n", volume->DriveLetter(), pattern + 1);
                    }
                }
        }
        // On the hardware the projects live on the save volume: without it
        // the disks are of no use.
        FileVolume *save = theRI8->SaveVolume();
        if (theRI8->IsReal() && !(save && save->IsMounted()))
            failed = true;
        else
            RTXDebug::Printf("***Setting maximum slip samples to %xH\n", unsigned(MaxSlipSamples()));
        if (failed) {
            // The mount has failed already: its own status is what is reported.
            (void)DoUnmount(0, 0);
            if (status == err::NoError)
                status = err::UnknownError;
        }
    }
    return status;
}

err::Code Controller::DoUnmount(int unmountMode, int)
{
    err::Code status = err::NoError;
    if (theRI8 && theRI8->MountedFlag()) {
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
        RTXSemaphoreBlock hold(Grafix::SongSem());
        status = theRI8->Unmount(unmountMode);
    }
    NewTempSong();
    return status;
}
