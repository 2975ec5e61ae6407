/*
 * Launches an external disc program and turns its output lines and exit status into four-character
 * messages for one process-wide hook. Start makes a Run that the launcher's two callbacks share:
 * Run::Line reads each line with the parser for the program's kind, and Run::End posts the
 * outcome, then the end message. What the lines said about failure is kept in the Run until End
 * weighs it against the exit status.
 */
#include "bgtask/DiscProgram.h"

#include <map>
#include <memory>
#include <mutex>

#include "bgtask/DiscProgramLines.h"
#include "platform/Message.h"
#include "platform/ProgramRunner.h"
#include "rtx/RTXDebug.h"

namespace discprogram {

namespace {

using platform::FourCC;

std::mutex gPostLock;
Post gPost;  // guarded by gPostLock

void Send(uint32_t what, int32_t wParam)
{
    // The hook is copied under the lock and called after the lock is released, so a slow hook
    // holds up no other sender, and one that calls InstallPost does not deadlock.
    Post post;
    {
        std::lock_guard<std::mutex> g(gPostLock);
        post = gPost;
    }
    if (post)
        post(what, wParam);
}

// What one run has said so far; its reader thread alone touches it.
struct Run {
    Kind kind;
    int failure = -1;             // the index of the failure it printed; -1 none
    std::map<int, long> trackMB;  // the burn's tracks and their sizes
    int tracksStarted = 0;

    explicit Run(Kind k) : kind(k) {}

    void Line(const std::string &text)
    {
        const disclines::Line l =
            kind == Kind::Imager ? disclines::ReadImagerLine(text) : disclines::ReadBurnerLine(text);
        const bool imager = kind == Kind::Imager;
        switch (l.says) {
        case disclines::Says::Nothing: break;
        case disclines::Says::Start: Send(FourCC("cSTR"), 0); break;
        case disclines::Says::TrackSize: trackMB[l.track] = l.value; break;
        case disclines::Says::TrackStart: {
            // The line gives a sector, not a track number, so starts are counted: the second start
            // looks up track 2. A track without a size line posts 0.
            ++tracksStarted;
            auto it = trackMB.find(tracksStarted);
            Send(FourCC("cTMB"), int32_t(it == trackMB.end() ? 0 : it->second));
            break;
        }
        case disclines::Says::Written: Send(FourCC("cSTA"), int32_t(l.value)); break;
        case disclines::Says::Fixating: Send(FourCC("cFIX"), 0); break;
        case disclines::Says::Percent: Send(FourCC("iSTA"), int32_t(l.value)); break;
        case disclines::Says::Size: Send(FourCC("iTSZ"), int32_t(l.value)); break;
        case disclines::Says::Failure:
            // 0 means a failure without a fitting index, so a later line may still replace it: 0,
            // then 38, then 39 leaves 38.
            if (failure <= 0)  // the first failure named decides
                failure = int(l.value);
            RTXDebug::Printf("%s: %s", imager ? "mkisofs" : "cdrecord", text.c_str());
            break;
        }
    }

    void End(int status)
    {
        const bool imager = kind == Kind::Imager;
        // A printed failure outweighs exit status 0, even one with index 0; only -1 counts as
        // none.
        if (status == 0 && failure < 0) {
            Send(imager ? FourCC("iCOM") : FourCC("cCOM"), 0);
        } else {
            RTXDebug::Printf("%s ended with status %d", imager ? "mkisofs" : "cdrecord", status);
            Send(imager ? FourCC("iCEN") : FourCC("cCEN"), int32_t(failure > 0 ? failure : 0));
        }
        Send(imager ? FourCC("iEND") : FourCC("cEND"), 0);
    }
};

}  // namespace

void InstallPost(Post post)
{
    std::lock_guard<std::mutex> g(gPostLock);
    gPost = std::move(post);
}

pid_t Start(Kind kind, const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
            const std::string &folder)
{
    // Both callbacks hold the Run, so it outlives this call.
    auto run = std::make_shared<Run>(kind);
    platform::ProgramLaunch launch;
    launch.argv = argv;
    launch.extraEnv = extraEnv;
    launch.workingFolder = folder;
    launch.onLine = [run](const std::string &line) { run->Line(line); };
    launch.onEnd = [run](int status) { run->End(status); };
    RTXDebug::Printf("start %s", platform::ProgramLineText(argv).c_str());
    // Posted before the launch so that it precedes the messages from the program's output; the
    // burner's start comes from its own line.
    if (kind == Kind::Imager)
        Send(FourCC("iSTR"), 0);
    pid_t pid = platform::ProgramRunner::Current().Launch(launch);
    if (pid < 0) {
        RTXDebug::Printf("can't start %s", argv.empty() ? "(nothing)" : argv[0].c_str());
        run->End(127);
    }
    return pid;
}

}  // namespace discprogram
