#include "remote/rembus/RemoteBus.h"

RelaxedInt MORVA_useMouseJogFlag = 0;
RelaxedInt REMBUS_remoteConnected = 0;
RelaxedInt REMBUS_curWheel = 0;
RelaxedInt REMBUS_curWheelVelocity = 0;
