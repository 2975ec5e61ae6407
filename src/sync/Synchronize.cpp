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
    s->Shutdown();
    theSynchronizer = nullptr;
    delete s;
}

Synchronize::~Synchronize()
{
    if (theSynchronizer == this)
        theSynchronizer = nullptr;
}

int Synchronize::Initialize() { return 0; }

void Synchronize::Shutdown() { chasing = false; }

int Synchronize::HandleSync() { return 0; }

int Synchronize::StartChasing()
{
    // Only timecode references (SMPTE, MIDI time code, the link) can be
    // chased; their masters come with the state machine.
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

void Synchronize::SetAESTracks(int inLeft, int inRight, int outLeft, int outRight, int enable)
{
    aesTracks[0] = inLeft;
    aesTracks[1] = inRight;
    aesTracks[2] = outLeft;
    aesTracks[3] = outRight;
    aesTracks[4] = enable;
}

void Synchronize::SetSMPTEOutTime(SMPTE time, int forward, unsigned short boundary)
{
    smpteOutTime = time;
    smpteOutBoundary = boundary;
    smpteOutForward = (unsigned short)(forward ? 1 : 0);
}
