/*
 * Grabs the composed screen once and encodes it as a PNG below the unit's root, stopping with a
 * log line when there is no compositor.
 */
#include "shell/ScreenFile.h"

#include <string>

#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "rtx/RTXDebug.h"

void MORVA_WriteScreenFile()
{
    platform::view::Compositor *screen = platform::view::Compositor::Current();
    if (!screen) {
        RTXDebug::Notice("SCREEN: no composed screen to write\n");
        return;
    }
    const std::unique_ptr<platform::Bitmap> frame = screen->Grab();
    const std::string path = platform::UnitRoot() + "/screen.png";
    // A null grab ends the test before `*frame` is read.
    if (!frame || platform::view::WritePng(*frame, path) != B_OK) {
        RTXDebug::Notice("SCREEN: could not write %s\n", path.c_str());
        return;
    }
    RTXDebug::Notice("SCREEN: %dx%d written to %s\n", frame->Width(), frame->Height(), path.c_str());
}
