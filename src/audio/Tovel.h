// The DSP card driver as the audio interface meets it: one object for all
// cards, made by Create and reached through theTovel. Until the cards are
// simulated, Create finds none and makes no object, so the recorder runs
// on the card-less audio interface.
#pragma once

#include <memory>

#include "audio/CardCount.h"

class RTXQueue;
struct RTXMessage;

class Tovel {
public:
    virtual ~Tovel();
    Tovel(const Tovel &) = delete;
    Tovel &operator=(const Tovel &) = delete;

    // Opens the cards and makes the driver (`audioOnly` asks for the
    // audio-only kind); returns theTovel, null when no card answers.
    static Tovel *Create(int audioOnly);
    // Brings the cards up; 0 on success, -1 without a card.
    virtual int Initialize(int adaFlag);
    virtual int Shutdown();
    // Posts one message into the driver's message queue, where the disk
    // streaming engine leaves its disk events when the host drives the
    // disks (timeout in microseconds, -1 polls); 0 or the queue's status.
    virtual int SendMessage(const RTXMessage &message, int timeout);
    // Posts a command-complete message (kind 64) carrying `value`, without
    // waiting.
    virtual int SendCommandComplete(int value);
    // The message queue ("TovelMessageQueue", 512 messages).
    RTXQueue *MessageQueue() const { return messageQueue.get(); }

    // Host transfer buffers per track (a power of two) and their size in
    // samples; the audio-only card raises them to 4 and 8192.
    static int tovelAudioBufferCount;
    static int tovelAudioBufferSize;
    // Cards opened (0 to 2).
    static int tovelCount;

protected:
    Tovel();

    std::unique_ptr<RTXQueue> messageQueue;
};

// The card driver; null until a card is found. The number of cards it found
// is cardCount (audio/CardCount.h).
extern Tovel *theTovel;
