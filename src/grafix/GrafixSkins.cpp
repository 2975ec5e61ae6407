/*
 * Holds the built-in skin names, indexed by skin number.
 */
#include "grafix/GrafixSkins.h"

const char *const GRAFIX_skinTypes[kGrafixSkinCount] = {"Elegant", "Frontier", "Midnight", "Azure"};
