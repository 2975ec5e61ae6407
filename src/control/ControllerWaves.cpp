// The controller's side of the waveform overviews: the steps that keep the
// overview cache and the volumes' waveform files in step with what the
// controller does to the song. The engine queues the levels of every new
// take and of every rewritten cluster; the controller has them written out
// when it opens, closes, undoes or redoes an edit and when it saves the
// project, reloads the overview of every track an undo exchanges, clears
// the queues after an aborted recording, and loads the overviews of a
// project it goes to.
//
// Every step runs only while the waveform switch is on and the cache is
// active: with either off no waveform operation of the engine is called and
// no overview byte changes. Everything runs on the controller task.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/Song.h"
#include "model/System.h"
#include "settings/Options.h"

bool Controller::OverviewsOn() const
{
    return MORVA_grafixWaveFlag != 0 && theRI8 && waveFormCache && waveFormCache->Active();
}

void Controller::SaveOverviewEntries()
{
    if (OverviewsOn())
        theRI8->SaveWaveEntries(1);
}

void Controller::QueueTrackOverview(int track)
{
    if (OverviewsOn())
        theRI8->BulkWaveEntries(track);
}

void Controller::ReadOverviewEntries()
{
    if (OverviewsOn())
        theRI8->ReadWaveEntries();
}

void Controller::LoadClipboardOverview()
{
    if (OverviewsOn())
        theRI8->GetClipBoardWaveData();
}

void Controller::ReloadOverviews()
{
    if (!OverviewsOn())
        return;
    theRI8->ResetWaveClusterLists();
    theRI8->GetWaveData();
}

void Controller::LoadProjectOverviews()
{
    if (!OverviewsOn())
        return;
    ReloadOverviews();
    const Clipboard *clip = system ? system->Clip() : nullptr;
    if (clip && clip->SourceAudioFormat() == theRI8->AudioFormat())
        theRI8->GetClipBoardWaveData();
    if (song)
        waveFormCache->NoiseFloorThreshold(song->WaveNoiseFloor() & 0xFF);
}

void Controller::FollowOverviewIndex(SampleNumber position)
{
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->SetCurSampleIndex(position);
}
