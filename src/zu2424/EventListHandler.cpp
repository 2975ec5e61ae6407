/*
 * Notes the handler's destruction in the engine's start-up and shut-down record.
 */
#include "zu2424/EventListHandler.h"

#include "zu2424/EngineCalls.h"

EventListHandler::~EventListHandler() { EngineCalls::Note("delete EventListHandler"); }
