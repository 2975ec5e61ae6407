#include "remote/rembus/RemoteBus.h"

volatile int MORVA_useMouseJogFlag = 0;
volatile int REMBUS_remoteConnected = 0;
