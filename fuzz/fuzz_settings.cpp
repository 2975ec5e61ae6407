// The settings file: the flattened message reader, and the settings object
// reading the file from the settings folder (start-up's path).
#include "FuzzSupport.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "settings/TPreferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    platform::Message message;
    if (message.Unflatten(data, size) == B_OK)
        message.Flatten();
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    fuzz::PutFile("/boot/home/config/settings/fuzz_prefs", data, size);
    TPreferences prefs("fuzz_prefs");
    int32_t v = 0;
    std::string s;
    prefs.FindInt32("use_count", &v);
    prefs.FindString("graphics_skin_path", &s);
    return 0;
}
