// Controller: the project number light, showing a project and re-cueing
// the engine after a project operation.
#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/Display.h"
#include "remote/LED.h"

namespace {

LED *ProjectLight() { return theDisplay ? theDisplay->Led() : nullptr; }

// One step of the scroll of a three-digit number: what the light shows and
// in which of its scroll modes (1 one digit at the right, 2 two digits, 3
// one digit at the left, 0 dark).
struct ScrollStep {
    int value;
    int mode;
};

ScrollStep ScrollStepOf(int project, int step)
{
    const int hundreds = project / 100 % 10, tens = project / 10 % 10, units = project % 10;
    switch (step) {
    case 0: return {hundreds, 1};
    case 1: return {hundreds * 10 + tens, 2};
    case 2: return {tens * 10 + units, 2};
    case 3: return {units, 3};
    default: return {0, 0};  // steps 4 to 8: dark
    }
}

constexpr int kScrollSteps = 9;
constexpr int kScrollPasses = 3;
constexpr int kScrollPreference3X = 0, kScrollPreferenceContinuous = 1;

}  // namespace

void Controller::AnimateProjectID(int project, int mode)
{
    LogCall("AnimateProjectID", {uintptr_t(project), uintptr_t(mode)});
    LED *led = ProjectLight();
    if (mode == 0) {
        if (led)
            led->DigitLight(LED::kDigitBlank);
        return;
    }
    if (mode == 1) {
        if (led)
            led->DigitLight(project % 100);
        return;
    }
    const int step = projectScrollStep;
    const ScrollStep shown = ScrollStepOf(project, step);
    if (step == 2 && ScrollProjectLEDCount() > 0)
        ScrollProjectLEDCount(ScrollProjectLEDCount() - 1);  // a pass is done once the last two digits showed
    projectScrollStep = (step + 1) % kScrollSteps;
    if (led)
        led->ScrollDigitLight(shown.value, shown.mode);
}

void Controller::ShowProject(int project)
{
    const int scroll = Prefs()->ScrollProjectLedFlag();
    const bool limitedScroll =
        scroll == kScrollPreference3X || (scroll == kScrollPreferenceContinuous && Prefs()->NewProjectPerTakeFlag());
    if (project >= 100 && limitedScroll) {
        projectScrollStep = 0;
        projectScrollPhase = 0;
        ScrollProjectLEDCount(kScrollPasses);
    } else if (LED *led = ProjectLight()) {
        led->DigitLight(project % 100);
    }
    if (!theGrafix)
        return;
    const char *name = "";
    if (system) {
        const Project *entry = system->Projects()->GetProject(project);
        if (project >= kFirstProject && project <= kLastProject && entry->IsDefined() && entry->Name()[0])
            name = entry->Name();
    }
    theGrafix->UpdateProjectInfo(project, name);
}

void Controller::ReCue()
{
    PhysicalChannelMask all;
    all.SetAllTracks();
    changedTracks.store(all, std::memory_order_relaxed);
    DownloadChanges(song ? song->StartTime() : CurSample());
}

void Controller::NumViewableTracks(int count)
{
    numViewableTracks = count;
    if (theGrafix)
        theGrafix->NumViewableTracks(count);
}
