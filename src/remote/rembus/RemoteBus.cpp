#include "remote/rembus/RemoteBus.h"

RelaxedInt MORVA_useMouseJogFlag = 0;
RelaxedInt REMBUS_remoteConnected = 0;
