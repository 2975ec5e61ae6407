// The file browser over a disk someone else wrote: a native FAT volume read
// from a disk image the fuzzer writes, walked the way the browser keys walk
// it (first, next, previous, last and by letter, into every folder the
// walk selects and back out), with the names and paths read at each step.
// Any damage must give an error code, never a crash or an endless walk.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Fat32Volume.h"

namespace {

// Reads what the browser shows of the current step; the answers are not
// judged (the harness looks for crashes and leaks).
void Show(MorvaDirExplorer &browser)
{
    char *text = nullptr;
    (void)browser.GetSelectionName(text);
    (void)browser.GetSelectionLongName(text);
    (void)browser.GetCurrentDirPath(text);
    (void)browser.GetCurrentDirName(text);
    (void)browser.IsDirectory();
}

void Walk(MorvaDirExplorer &browser, int depth)
{
    (void)browser.CountFiles(MorvaDirExplorer::kAnyEntry);
    if (browser.SelectFirstFile(MorvaDirExplorer::kAnyEntry) != 0)
        return;
    for (int step = 0; step < 32; ++step) {
        Show(browser);
        if (depth < 3 && browser.IsDirectory() && browser.OpenCurrentDirectory() == 0) {
            Walk(browser, depth + 1);
            (void)browser.OpenParentDirectory();
        }
        if (browser.SelectNextFile(MorvaDirExplorer::kAnyEntry, false) != 0)
            break;
    }
    (void)browser.SelectLastFile(MorvaDirExplorer::kFilesOnly);
    (void)browser.SelectPrevFile(MorvaDirExplorer::kFoldersOnly);
    (void)browser.SelectNextFile('A', MorvaDirExplorer::kAnyEntry);
    Show(browser);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    std::string path = fuzz::PutImage("/boot/home/browse.img", data, size);
    {
        fuzz::ImageDrive drive(path);
        Fat32Volume *volume = drive.Volume();
        if (volume->Mount(0) == 0) {
            MorvaDirExplorerSCSI browser(1);
            if (browser.InitExplorer("", "", volume, 1) == 0) {
                Walk(browser, 0);
                (void)browser.SelectRootDirectory();
                Show(browser);
            }
            (void)browser.Unmount();
        }
    }
    return 0;
}
