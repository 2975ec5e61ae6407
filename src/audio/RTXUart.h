// The sync card's UART port classes of the runtime's serial-port layer.
#pragma once

// Marks the UART port classes initialised.
void RTXUART_Init();
void RTXUART_Quit();
bool RTXUART_Initialised();
