#include "audio/Tovel.h"

Tovel *theTovel = nullptr;

int Tovel::tovelAudioBufferCount = 2;
int Tovel::tovelAudioBufferSize = 64;
int Tovel::tovelCount = 0;

Tovel::Tovel() { theTovel = this; }

Tovel::~Tovel()
{
    if (theTovel == this)
        theTovel = nullptr;
}

// No card device answers yet: the driver object is not made.
Tovel *Tovel::Create(int) { return theTovel; }

int Tovel::Initialize(int) { return tovelCount > 0 ? 0 : -1; }

int Tovel::Shutdown() { return 0; }
