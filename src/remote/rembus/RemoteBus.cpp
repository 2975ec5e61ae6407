#include "remote/rembus/RemoteBus.h"

RelaxedInt MORVA_useMouseJogFlag = 0;
RelaxedInt REMBUS_remoteConnected = 0;

namespace {
RelaxedInt customKeymap = 0;
}  // namespace

void REMBUS_CustomKeymap(int map) { customKeymap = map; }
int REMBUS_CustomKeymapInUse() { return customKeymap; }
RelaxedInt REMBUS_curWheel = 0;
RelaxedInt REMBUS_curWheelVelocity = 0;
