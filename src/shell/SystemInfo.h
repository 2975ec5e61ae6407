// What the system reports about the machine it runs on.
#pragma once

constexpr int kCpuNameSize = 64;
constexpr int kOsTextSize = 256;

// Installed memory in Mbytes, the processor's name (kCpuNameSize bytes), its
// clock in MHz and the operating system's text (kOsTextSize bytes); each
// output may be null. 0, or the status of the failed query.
int MORVA_GetSystemInfo(int *memoryMB, char *cpuName, int *cpuMHz, char *osText);
