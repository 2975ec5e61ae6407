#include "sync/Synchronize.h"

Synchronize *theSynchronizer = nullptr;

Synchronize *Synchronize::Create(int)
{
    if (!theSynchronizer)
        theSynchronizer = new Synchronize;
    return theSynchronizer;
}

void Synchronize::Destroy()
{
    Synchronize *s = theSynchronizer;
    if (!s)
        return;
    theSynchronizer = nullptr;
    delete s;
}

Synchronize::~Synchronize()
{
    if (theSynchronizer == this)
        theSynchronizer = nullptr;
}

int Synchronize::HandleSync() { return 0; }

int Synchronize::StartChasing()
{
    // Only timecode references can be chased; their masters come with the
    // state machine.
    chasing = false;
    return 0;
}

int Synchronize::StopChasing()
{
    bool was = chasing;
    chasing = false;
    return was ? 1 : 0;
}

void Synchronize::GetSyncJog(SampleNumber *position, int *direction)
{
    if (position)
        *position = SampleNumber(0);
    if (direction)
        *direction = 1;
}
