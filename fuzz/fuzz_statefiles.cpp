// The controller's system and project file loads over files someone else
// wrote: the first byte picks the file (bit 0: binary, else text; bit 1: a
// project, else the system; bit 2: the project read as a later piece that
// is merged into a song already read), the rest is the file. Any damage
// must give an error code, never a crash; the harness judges no status.
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "control/StateFiles.h"
#include "filelib/HostVolume.h"
#include "model/SampleNumber.h"
#include "model/Song.h"
#include "model/System.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static HostVolume *volume = new HostVolume(14, 5);
    if (size < 1)
        return 0;
    const uint8_t form = data[0];
    const bool binary = form & 1;
    const bool project = form & 2;
    const char *path = binary ? (project ? "/boot/home/PROJ07.BIN" : "/boot/home/SYSTEM.BIN")
                              : (project ? "/boot/home/PROJ07.TXT" : "/boot/home/SYSTEM.TXT");
    fuzz::PutFile(path, data + 1, size - 1);
    const RecordPaths paths{nullptr, binary ? nullptr : path, binary ? path : nullptr};
    if (!project) {
        System system;
        int loaded = 0;
        (void)M_LoadSystem(&system, volume, paths, &loaded);
        return 0;
    }
    Song song(SampleNumber(0), 0, "");
    ProjectLoadState state;
    state.firstPiece = (form & 4) ? 0 : 1;
    (void)M_LoadProject(&song, 7, volume, paths, ProjectPiece{24, (form & 4) ? 24 : 0}, -1, &state);
    return 0;
}
