#include "engine/PlayStream.h"

int PlayStream::InitCue(SampleNumber sample, int dir)
{
    cueSample = sample;
    direction = dir;
    return 0;
}

int PlayStream::Cue() { return 0; }

int PlayStream::MoreLists(int) { return 0; }

int PlayStream::ChangeDir(SampleNumber sample, int dir) { return InitCue(sample, dir); }

int PlayStream::Cycle(int enable, SampleNumber start, SampleNumber end)
{
    cycling = enable;
    cycleStart = start;
    cycleEnd = end;
    return 0;
}

int PlayStream::Cycled() { return 0; }

int PlayStream::Reload() { return 0; }

int PlayStream::Slip(int) { return 0; }
