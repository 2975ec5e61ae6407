// The engine's reader and writer of event lists; its lock and formats come
// with the event-list layer.
#pragma once

#include "zu2424rt/Global.h"

class EventListHandler : public Global<EventListHandler> {
public:
    EventListHandler() = default;
    ~EventListHandler() override;
};
