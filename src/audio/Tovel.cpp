#include "audio/Tovel.h"

#include "rtx/RTXQueue.h"

Tovel *theTovel = nullptr;

int Tovel::tovelAudioBufferCount = 2;
int Tovel::tovelAudioBufferSize = 64;
int Tovel::tovelCount = 0;

namespace {
constexpr int kMessageQueueSize = 512;
constexpr uint16_t kCommandComplete = 64;
}  // namespace

Tovel::Tovel() : messageQueue(std::make_unique<RTXQueue>("TovelMessageQueue", kMessageQueueSize))
{
    theTovel = this;
}

Tovel::~Tovel()
{
    if (theTovel == this)
        theTovel = nullptr;
}

// No card device answers yet: the driver object is not made.
Tovel *Tovel::Create(int) { return theTovel; }

int Tovel::Initialize(int) { return tovelCount > 0 ? 0 : -1; }

int Tovel::Shutdown() { return 0; }

int Tovel::SendMessage(const RTXMessage &message, int timeout) { return messageQueue->SendMessage(message, timeout); }

int Tovel::SendCommandComplete(int value)
{
    RTXMessage m;
    m.half[1] = kCommandComplete;
    m.word[0] = uintptr_t(uint32_t(value));
    return SendMessage(m, -1);
}
