/*
 * Supplies only the front panel's constants; ButtonPacket does the processing.
 */
#include "remote/rembus/FPPacket.h"

FPPacket::FPPacket() : ButtonPacket(kHeader, kLength, "FP", rembus::kFPKeyBytes, rembus::M_FPButtonMasks) {}
