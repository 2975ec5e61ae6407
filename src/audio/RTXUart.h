// The sync card's UART port classes of the runtime's serial-port layer.
#pragma once

// Installs RTXUART_Init and RTXUART_Quit as the serial-port layer's
// card-port hooks (RTXCommPort::InstallCardPortHooks); the start-up calls
// it before the runtime's ports come up.
void RTXUART_InstallHooks();

// Marks the UART port classes initialised.
void RTXUART_Init();
void RTXUART_Quit();
bool RTXUART_Initialised();
