// The track meters' scale tables: a 32768-entry power-to-segment table and
// the segment masks. Start-up builds them, shut-down frees the table.
#pragma once

class TrackMeters {
public:
    static constexpr unsigned long kPowerTableSize = 32768;
    static void Init();
    static void Quit();
    // The power-to-segment table, null outside Init .. Quit.
    static const unsigned char *PowerTable();
};
