// The server that deletes sound data away from the threads that let go of
// it. This form takes the requests and deletes them; the sound data itself
// comes with the sound-data layer.
#pragma once

#include "zu2424rt/EventServer.h"
#include "zu2424rt/Global.h"

struct DestructorEvent {
    virtual ~DestructorEvent() = default;
};

class SoundDataDestructor : public Global<SoundDataDestructor>, public EventServer<DestructorEvent> {
public:
    SoundDataDestructor();
    ~SoundDataDestructor() override;
    void ProcessEvent(DestructorEvent *event) override { delete event; }
};
