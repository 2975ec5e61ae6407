// The steps of an operation that later parts of the archiver build: the
// restore of the selected sets. Until
// each is built, its least form logs its call and leaves the State where
// the next step of the operation expects it, so that a dialog driving the
// operation reaches its end: a step that works through the selection takes
// the item it would have worked on off the selection.
#include "archiver/Archiver.h"
#include "rtx/RTXDebug.h"

void Archiver::StandIn(const char *name)
{
    RTXDebug::Printf("Archiver::%s(): not built yet\n", name);
    if (hooks.standIn)
        hooks.standIn(name);
}

// Started from DoReady, which leaves the State PREPARING after them.
void Archiver::RestoreSelectedSets() { StandIn("RestoreSelectedSets"); }

// The restore of one catalog set: the set is taken off the selection.
void Archiver::RestoreSet() { SetStandIn("RestoreSet"); }

void Archiver::SetStandIn(const char *name)
{
    StandIn(name);
    if (::DataSet *set = catalog->DataSet(dataSetNumber))
        set->SelectedFlag(0);
    if (State() != kIdle)
        State(kPreparing);
}
