// The profiling interface. Profiling is not available on this platform:
// every operation does nothing and the profiler is never on.
#pragma once

class RTXProfile {
public:
    static void Init() {}
    static void Quit() {}
    static void Reset() {}
    static void Zero() {}
    static void Start() {}
    static void Stop() {}
    static void LoadMap(unsigned long, const char *) {}
    static void LoadMap(const char *) {}
    static void Dump(const char *) {}
    static int IsMapFull() { return 0; }
    static int FindName(unsigned long, unsigned long *) { return 0; }
    static int OnFlag() { return onFlag; }

private:
    static constexpr int onFlag = 0;
};

inline void RTXPTICK_GetTimer(int, int, unsigned *, int) {}
