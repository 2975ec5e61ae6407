/*
 * Shows the manuals in an external viewer and tells whether the help is installed. SendLine opens
 * a fresh connection for each message, writes one line and closes it; a connection without text is
 * the test for a running viewer. MORVA_ShowPDF runs that test first, starts the viewer if it
 * fails, then picks a message by comparing the path with the one last shown. That path, the cached
 * install answer and the screen hooks are kept between calls, without a lock.
 */
#include "shell/Help.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"

namespace fs = std::filesystem;

namespace {

// A path over 255 bytes is stored cut short, so it never compares equal and a running viewer is
// told to open it again.
char ActivePDFPath[256] = "";
// -1 until the first check, then 0 or 1.
int helpInstalled = -1;
std::string helpInstalledRoot;  // the unit home the cached answer is for
bool (*screenVisible)() = nullptr;
void (*screenToggle)(bool) = nullptr;

const char *kHome = "/boot/home/morva";
const char *kViewerLibraries[] = {"libsanta.so",  "libbepdf.so",    "libfreetype.so",
                                  "liblayout.so", "libcid2utf8.so", "libxpdf.so"};

std::string Home() { return platform::MapPath(kHome); }

std::string ViewerProgram() { return platform::UnitConfigValue("help_viewer", Home() + "/MorvaPDF"); }

// One message line to the running viewer; false when it does not run.
bool SendLine(const std::string &line)
{
    std::string path = MORVA_PDFViewerSocket();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit as well: where sun_path has 108 bytes, the longest path taken
    // is 107.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (ok && !line.empty()) {
        std::string text = line + "\n";
        size_t done = 0;
        while (ok && done < text.size()) {
            // send may take only part of the text, so the loop carries on from done. MSG_NOSIGNAL
            // turns a viewer that has gone into an error return instead of a SIGPIPE.
            ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

bool ViewerRunning() { return SendLine(""); }

// An argument of -1 leaves the ind field out: 61 with 19 gives "SCmd cmd=61 ind=19", 57 with -1
// gives "SCmd cmd=57".
void SendCommand(int command, int argument)
{
    std::string line = "SCmd cmd=" + std::to_string(command);
    if (argument != -1)
        line += " ind=" + std::to_string(argument);
    SendLine(line);
}

void SleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back to ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

char *MORVA_activePDFPath = ActivePDFPath;

void MORVA_SetMainScreenHooks(bool (*visible)(), void (*toggleVisible)(bool))
{
    screenVisible = visible;
    screenToggle = toggleVisible;
}

std::string MORVA_PDFViewerSocket() { return platform::UnitRoot() + "/run/help-viewer.sock"; }

bool MORVA_CustomInstalled()
{
    std::error_code ec;
    std::string home = Home();
    bool ok = true;
    if (!fs::is_directory(home + "/custom", ec))
        ok = platform::MakeFolders(home + "/custom");
    // Only the custom folder decides the result; the outcome for these two is not looked at.
    platform::MakeFolders(home + "/install/logs");
    platform::MakeFolders(home + "/install/previous");
    return ok;
}

bool MORVA_HelpInstalled()
{
    // The answer is kept per unit home: another home is another installation.
    if (helpInstalled >= 0 && helpInstalledRoot == platform::UnitRoot())
        return helpInstalled == 1;
    std::error_code ec;
    bool ok = true;
    std::string configured = platform::UnitConfigValue("help_viewer");
    // A configured viewer need only be executable; the default one must also have its libraries in
    // place.
    if (!configured.empty()) {
        ok = access(configured.c_str(), X_OK) == 0;
    } else {
        ok = fs::is_regular_file(Home() + "/MorvaPDF", ec);
        std::string libs = platform::MapPath("/boot/home/config/lib");
        for (const char *lib : kViewerLibraries)
            ok = ok && fs::exists(libs + "/" + lib, ec);
    }
    std::string help = platform::MapPath(MORVA_helpFolder);
    for (const char *file : MORVA_helpTopicFiles)
        ok = ok && fs::is_regular_file(help + "/" + file, ec);
    // A no is kept too: help files added later go unseen until the unit root changes.
    helpInstalled = ok ? 1 : 0;
    helpInstalledRoot = platform::UnitRoot();
    return ok;
}

bool MORVA_PDFActive(int checkScreen)
{
    // With checkScreen set, a visible main screen counts as the viewer not being active, running
    // or not.
    if (checkScreen && screenVisible && screenVisible())
        return false;
    return ViewerRunning();
}

int MORVA_ShowPDF(char *path, int reload, int extraCommand)
{
    if (MORVA_debugWinOnlyFlag)
        return -1;
    const char *file = path ? path : "";
    int result = 0;
    bool running = ViewerRunning();
    if (!running) {
        std::string socket = MORVA_PDFViewerSocket();
        platform::MakeFolders(fs::path(socket).parent_path().string());
        // The file goes in as the start argument, so a viewer that comes up needs only a refresh
        // below, not an open line.
        pid_t pid =
            platform::ProgramRunner::Current().Start({ViewerProgram(), file}, {"MORVA_VIEWER_SOCKET=" + socket});
        if (pid < 0) {
            Printf("Error Launching the PDF Viewer\n");
        } else {
            // Give the viewer up to 1.5 seconds to come up and take messages.
            for (int waited = 0; waited < 1500 && !running; waited += 20) {
                if (!platform::ProgramRunner::Current().Running(pid))
                    break;
                SleepMs(20);
                running = ViewerRunning();
            }
        }
        if (running)
            SendCommand(kPDFCommandRefresh, -1);
        else
            result = 1;
    } else if (reload || ActivePDFPath[0] == '\0' || std::strcmp(file, ActivePDFPath) != 0) {
        // A path is sent as the rest of the line; one that holds a line end
        // cannot be framed and is not sent.
        if (std::strpbrk(file, "\r\n") == nullptr)
            SendLine(std::string("_RRC bepdf:page_num=1 refs=") + file);
    } else {
        SendCommand(kPDFCommandRefresh, -1);
    }
    if (running) {
        if (screenVisible && screenToggle && screenVisible())
            screenToggle(false);
        if (extraCommand)
            SendCommand(kPDFCommandGoto, 19);
    }
    // Set last, because the choice above needs the previous path.
    std::snprintf(ActivePDFPath, sizeof ActivePDFPath, "%s", file);
    return result;
}

void MORVA_PDFCommand(int command, int argument) { SendCommand(command, argument); }

void MORVA_PDFButtonMessage(unsigned key, unsigned long type, unsigned long modifiers)
{
    if (key == 0)
        return;
    // The key is cut to a signed byte: 200 is sent as -56.
    SendLine("KEY key=" + std::to_string(static_cast<int8_t>(key)) + " modifiers=" + std::to_string(modifiers) +
             " type=" + std::to_string(type));
}
