// linkunit: the whole recorder, as morva starts it, with a line of
// commands read from a named pipe, so that a test can work one unit of a
// linked machine the way its panel would and read back what each unit did.
//
//   MORVA_ROOT=<home> linkunit <command pipe>
//
// It prints "linkunit: ready" once its start-up (mount, current project) is over.
// Commands, one a line; the n-th answers "linkunit[n]: <command> -> <result>":
//   id N            this unit's link ID (the preferences')
//   link            the link switch on, as master (scan and broadcast mode)
//   play | stop     the transport
//   record          records on the armed tracks
//   arm T           arms track T (1-based) of the linked machine
//   erase A B T...  erases samples A to B on tracks T... (1-based) of the
//                   linked machine, without crossfades
//   undo            undoes the last edit
//   zoom Z          sets the horizontal zoom of the unit's screen
//   regions T       prints "start-end," for each region of the unit's own
//                   track T (1-based)
//   filed T         saves the unit's state and prints the regions of its own
//                   track T as the current project's file holds them, read
//                   back with the recorder's own reader
//   view            the recording screen's horizontal zoom calls, in order
//   copy A B        copies project A to B (sharing nothing)
//   name T TEXT     names track T (1-based) of the linked machine; answers
//                   the unit carrying it, its own track there, and the result
//   state           prints "linkunit: state ..." with the unit's link place,
//                   position, armed tracks, projects, and the
//                   names of tracks 1 to 24
//   quit            the ordered quit
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "RecordingPageView.h"
#include "control/Controller.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "platform/UnitLock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "shell/MorvaApp.h"
#include "shell/QuitSignals.h"
#include "shell/StartupSettings.h"

namespace {

std::string State()
{
    Controller *c = theController;
    RovazUriz *link = theRovazUriz;
    std::ostringstream out;
    out << "place=" << (link && link->IsMaster() ? "master" : link && link->IsSlave() ? "slave" : "idle");
    out << " unit=" << (link ? link->UnitID() : -1);
    out << " slaves=" << (link ? link->SlaveCount() : 0);
    out << " broadcasting=" << (link && link->Broadcasting() ? 1 : 0);
    out << " mode=" << (link && link->IsBroadcastMode() ? "broadcast" : "solo");
    out << " blocks=" << RovazUrizBlock::InCommandFlag();
    out << " state=" << int(c->State());
    out << " sample=" << c->CurSample().Sample();
    out << " armed=";
    const PhysicalChannelMask arm = c->ArmMask();
    for (int t = 0; t < 48; ++t)
        if (arm.Track(t))
            out << t + 1 << ',';
    out << " projects=";
    if (System *system = c->System(); system && system->Projects())
        for (int p = 1; p <= 20; ++p)
            if (const Project *entry = system->Projects()->GetProject(p); entry && entry->IsDefined())
                out << p << ',';
    out << " names=";
    if (const Song *song = c->Song()) {
        // Spaces as '_', so the line splits on spaces alone.
        for (int t = 0; t < 24; ++t) {
            for (const char *ch = song->TrackName(t); ch && *ch; ++ch)
                out << (*ch == ' ' ? '_' : *ch);
            out << '/';
        }
    }
    return out.str();
}

// The unit's screen: a page view that keeps every call it gets, so the
// link's display parameters can be read back.
morva::test::RecordingScreen *screen = nullptr;

std::string RegionsOf(const Song *song, int track)
{
    std::ostringstream out;
    const RegionList *list = song ? song->RegionList(track) : nullptr;
    for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
        const Region *r = list->GetNext(pos);
        out << r->StartSample().Sample() << '-' << r->EndSample().Sample() << ',';
    }
    return out.str();
}

std::string Regions(int track) { return RegionsOf(theController->Song(), track); }

// The regions of a track as the current project's file holds them: the
// unit saves its state, and the file is read into a song of its own.
std::string FiledRegions(int track)
{
    Controller *c = theController;
    if (const err::Code saved = c->SaveState(0); saved != err::NoError)
        return std::string("save: ") + ErrorText(saved);
    const int volumeID = theRI8 ? theRI8->CurrentVolume(0) : -1;
    FileVolume *volume = volumeID != -1 && theFileSystem ? theFileSystem->Volume(volumeID) : nullptr;
    if (!volume)
        return "no volume";
    const int project = c->Prefs()->CurProject();
    char path[32];
    std::snprintf(path, sizeof path, "\\PROJECTS\\PROJ%02d.BIN", project);
    auto filed = std::make_unique<Song>(SampleNumber(0), 0, "");
    ProjectLoadState state;
    const err::Code read = M_LoadProject(filed.get(), project, volume, RecordPaths{nullptr, nullptr, path},
                                         ProjectPiece{48, 0}, -1, &state);
    if (read != err::NoError || !state.loaded)
        return std::string("read ") + path + ": " + (read != err::NoError ? ErrorText(read) : "nothing loaded");
    return RegionsOf(filed.get(), track);
}

std::string ZoomCalls()
{
    std::string out;
    for (const std::string &call : screen->page.Calls())
        if (call.rfind("HorzZoom", 0) == 0)
            out += call + ";";
    return out;
}

std::string Run(const std::string &line)
{
    Controller *c = theController;
    RovazUriz *link = theRovazUriz;
    std::istringstream in(line);
    std::string word;
    in >> word;
    int a = 0, b = 0;
    if (word == "id" && in >> a) {
        c->Prefs()->RovazUrizID(a);
        link->ConfiguredID(a);
        return "0";
    }
    if (word == "link")
        return std::to_string(int(c->RovazUrizFlag(1, 1)));
    if (word == "play")
        return std::to_string(int(c->Play(1, 0xFFFFFFFFul)));
    if (word == "stop")
        return std::to_string(int(c->Stop(0)));
    if (word == "record")
        return std::to_string(int(c->Record(0xFFFFFFFFul)));
    if (word == "erase" && in >> a >> b) {
        NPEData record;
        c->NPEGetData(&record);
        PhysicalChannelMask tracks;
        for (int t = 0; in >> t;)
            tracks.SetTrack(t - 1);
        record.FromTracks(tracks);
        record.FromStart(SampleNumber(a));
        record.FromEnd(SampleNumber(b));
        record.FromRef(SampleNumber::Invalid());
        record.EditXfadeCount(0);
        c->NPESetData(&record);
        return std::to_string(int(c->NPEErase(nullptr)));
    }
    if (word == "undo")
        return std::to_string(int(c->UndoEdit()));
    if (word == "zoom" && in >> a)
        return std::to_string(theGrafix ? theGrafix->HorzZoom(a) : -1);
    if (word == "regions" && in >> a)
        return Regions(a - 1);
    if (word == "filed" && in >> a)
        return FiledRegions(a - 1);
    if (word == "view")
        return ZoomCalls();
    if (word == "arm" && in >> a)
        return std::to_string(int(c->TrackArm(a - 1)));
    if (word == "copy" && in >> a >> b)
        return std::to_string(int(c->CopyProject(a, b, false)));
    if (word == "name" && in >> a) {
        std::string text;
        std::getline(in >> std::ws, text);
        int local = -1;
        const int unit = link->GetSlaveIDFromTrack(a - 1, &local);
        const std::string where = std::to_string(unit) + " " + std::to_string(local + 1) + " ";
        if (unit > 0)
            return where + std::to_string(link->NameTrack(unit, local, text.c_str()));
        c->Song()->TrackName(a - 1, text.c_str());
        return where + "0";
    }
    if (word == "state")
        return State();
    return "unknown";
}

// The recorder whose start-up (the disks' mount and the go-to of the
// current project) is known to be over: a command taken before it ends
// would race the start-up's project switch, whose link guard keeps the
// master's operations from the slaves, as the panel's keys never do (they
// start only after it).
class LinkUnitApp : public MorvaApp {
public:
    void ReadyToRun() override
    {
        MorvaApp::ReadyToRun();
        {
            std::lock_guard<std::mutex> hold(mutex);
            started = true;
        }
        changed.notify_all();
    }
    void WaitStarted()
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return started; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
};

// Reads the command pipe until quit or its end, once the unit is up.
void Commands(const std::string &pipe, LinkUnitApp *app)
{
    app->WaitStarted();
    screen = new morva::test::RecordingScreen;
    std::printf("linkunit: ready\n");
    std::fflush(stdout);
    std::ifstream in(pipe);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line == "quit")
            break;
        if (line.empty())
            continue;
        const std::string result = Run(line);
        std::printf("linkunit[%d]: %s -> %s\n", ++count, line.c_str(), result.c_str());
        std::fflush(stdout);
    }
    app->PostMessage(MorvaApp::kQuitRequested);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MORVA_ROOT=<home> linkunit <command pipe>\n");
        return 2;
    }
    const sigset_t quitSignals = BlockQuitSignals();
    platform::ResolveUnitRoot();
    platform::MakeFolders(platform::FolderPath(platform::Folder::Root));
    platform::UnitLock unitLock;
    long holder = 0;
    std::string lockError;
    if (!unitLock.Acquire(platform::UnitRoot(), &holder, &lockError)) {
        std::fprintf(stderr, "linkunit: the unit's home is in use\n");
        return 1;
    }
    for (platform::Folder folder : {platform::Folder::BootHome, platform::Folder::Settings, platform::Folder::Drivers,
                                    platform::Folder::Devices, platform::Folder::Archive})
        platform::MakeFolders(platform::FolderPath(folder));

    auto *app = new LinkUnitApp;
    std::thread commands(Commands, std::string(argv[1]), app);
    commands.detach();
    MORVA_ReconcileSettings(kSettingsFileName);
    RunUntilQuit(app, quitSignals);
    delete app;
    std::_Exit(0);
}
