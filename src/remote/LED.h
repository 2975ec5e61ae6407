// The key-to-light tables of the front panel, the remote units and the
// meter bridge. Start-up builds them, shut-down releases them.
#pragma once

class LED {
public:
    static void Init();
    static void Quit();
    // Whether the tables are built.
    static bool Ready();
};
