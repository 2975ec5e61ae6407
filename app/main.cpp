// The recorder's program entry: settings reconciled, then the application's
// message loop, which brings the system up and runs until a quit request.
// SIGINT, SIGTERM and SIGHUP (the terminal closed) become a quit request, so
// the shut-down is the same ordered one as from the user interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Folders.h"
#include "platform/Thread.h"
#include "platform/UnitLock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "shell/MorvaApp.h"
#include "shell/QuitSignals.h"
#include "shell/StartupSettings.h"

namespace {

// Descriptors 0-2 open before anything else: a file opened while one of them
// is closed would take its number, and every line printed to stdout would
// land in that file too.
void OpenStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool IsFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The archive partition, where the debug logs go: an existing folder of any
// of the spellings the log-folder search accepts is used as it is; only
// when there is none is "Archive" made.
void MakeArchiveFolder()
{
    for (const char *name : {"/Archive", "/ARCHIVE", "/archive"})
        if (IsFolder(platform::MapPath(name)))
            return;
    platform::MakeFolders(platform::FolderPath(platform::Folder::Archive));
}

}  // namespace

int main()
{
    // Block the quit signals in every thread made from here on, before
    // anything can block; one thread takes them with sigwait and posts a
    // quit request to the application.
    const sigset_t quitSignals = BlockQuitSignals();
    OpenStandardStreams();
    // The terminal shows what a user acts on (the banner, the disks, the
    // ready line, warnings and faults); the debug log gets every line.
    // MORVA_CONSOLE=all shows every line on the terminal as well.
    const char *console = std::getenv("MORVA_CONSOLE");
    RTXDebug::Console(console && std::strcmp(console, "all") == 0 ? RTXDebug::ConsoleLines::All
                                                                  : RTXDebug::ConsoleLines::User);
    // A home given as a relative path is fixed as an absolute one, so that
    // every path of the home compares alike for the rest of the run.
    platform::ResolveUnitRoot();

    // One running unit per home: a second start on a home in use stops here,
    // having touched nothing but the home folder it found.
    platform::MakeFolders(platform::FolderPath(platform::Folder::Root));
    platform::UnitLock unitLock;
    long holder = 0;
    std::string lockError;
    if (!unitLock.Acquire(platform::UnitRoot(), &holder, &lockError)) {
        if (!lockError.empty())
            std::fprintf(stderr, "morva: can't lock the unit's home: %s\n", lockError.c_str());
        else
            std::fprintf(stderr, "morva: the unit's home %s is in use by process %ld; stop that one first\n",
                         platform::UnitRoot().c_str(), holder);
        return 1;
    }

    // The unit's home and its fixed folders, so a first start leaves the
    // whole layout in place.
    for (platform::Folder folder :
         {platform::Folder::BootHome, platform::Folder::Settings, platform::Folder::Drivers, platform::Folder::Devices})
        platform::MakeFolders(platform::FolderPath(folder));
    MakeArchiveFolder();

    // The audio and storage threads run real-time where the process has the
    // right; without it they run at normal priority.
    RTXSimpleThread::AllowRealTime(true);
    // Where it may, the program keeps its memory in RAM: a page fault in
    // the audio thread's period would cost it the period.
    (void)platform::LockMemory();
    auto *app = new MorvaApp;
    MORVA_ReconcileSettings(kSettingsFileName);
    RunUntilQuit(app, quitSignals);
    delete app;
    return 0;
}
