// The key-log file "KEYLOG.TXT" someone else left in the application folder
// of the operating-system volume, as the key-log menu's dump reads it: the
// buffered keys are appended first (the file opened for update: its
// version record read, the stream moved to its end), then the whole file
// is printed line by line to the debug log. The input is the file's bytes.
// Any file must give an error code or a dump, never a crash or a read past
// a line's room.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "control/Controller.h"
#include "control/KeylogManager.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "panel/MorvaEvent.h"
#include "platform/Folders.h"
#include "volume/BeDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    // The operating-system volume is the unit's home, as the start-up's
    // volume scan finds it; the engine gives it to the controller's file
    // steps, the key-log task holds the buffer and runs the menu's dump.
    static const bool ready = [] {
        platform::MakeFolders(platform::MapPath(BeDirectory::kAppFolder));
        theFileSystem->ReplaceVolume(FileSystem::OpSysVolume(), new HostVolume(FileSystem::OpSysVolume(), 5));
        (void)RI8::Create();
        (void)new Controller(Controller::Bare{});
        return true;
    }();
    (void)ready;
    static KeylogManager *keys = new KeylogManager();
    fuzz::PutFile(std::string(BeDirectory::kAppFolder) + KeylogManager::kFileName, data, size);
    // One key in the buffer, so the append writes a record after what the
    // file holds.
    keys->Active(true);
    keys->ProcessEvent(MorvaEvent(1, 97, 0, 0));
    (void)keys->DumpKeylog();
    keys->Active(false);
    keys->PurgeBuffer();
    return 0;
}
