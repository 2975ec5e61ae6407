// The runtime's system object: a class of static operations only. It holds
// the runtime's time base and tick conversions, brings the runtime and the
// recorder's system up in a fixed order and takes them down in the reverse
// order, reads and writes whole files, and runs the few external programs
// the system uses (disk sync, network mounts, ping), always as an argument
// vector, never through a command interpreter.
#pragma once

class RTXSystem {
public:
    // The tick rate of the runtime's timer and the length of one tick in
    // microseconds, as the timers count it.
    static constexpr int kTicksPerSecond = 291;
    static constexpr long kTickMicros = 3437;

    // The system time in microseconds since boot (monotonic): the runtime
    // clock, which a test may make virtual (rtx/RTXClock.h).
    static long long Time();

    // The period in ticks of a rate of a times b events per second, rounded
    // to the nearest tick: FreqToTicks(20, 1) is 15, FreqToTicks(1, 1) 291.
    // A rate of 0 or less has no period and gives 0.
    static int FreqToTicks(int a, int b);
    // The rate of a period of a times b ticks, truncated: TicksToFreq(291, 1)
    // is 1. A period of 0 or less gives 0.
    static int TicksToFreq(int a, int b);

    // Init, Startup, Shutdown and Quit reach every subsystem, so they are
    // built with the application shell, not with the runtime library.
    //
    // Runtime initialisation, then the system start-up; the start-up's
    // result. Runs once, on the application's thread.
    static int Init();
    // The system start-up (version, graphics, banner, system report, key and
    // light tables, meters, the file system manager, serial ports); ignores
    // both arguments. The file system manager's start-up status.
    static int Startup(int argc = 0, const char **argv = nullptr);
    // The system's own shut-down, the reverse of Startup.
    static void Shutdown();
    // Stops every timer and task (each task ends its current step and is
    // joined), then takes the system and the runtime down.
    static void Quit();
    // 0 until Quit begins, then 1.
    static int ShutdownFlag();
    static void ShutdownFlag(int flag);

    // The environment variable's value, or null.
    static const char *GetEnv(const char *name);
    static int BusyCount() { return 0; }
    static bool IsDOS() { return false; }
    static bool IsEmbedded() { return false; }
    static bool IsFake() { return false; }
    // Logs the operating system's release and answers whether its leading
    // number is at least 5.1.
    static bool IsZeta();
    static void ParseOption(const char *) {}
    // The option summary; only printed on an embedded unit, so nothing here.
    static void Help();
    // One line to standard output.
    static void puts(const char *text);

    // Whole-file read: `length` holds the most bytes to read on entry and
    // the bytes read on return; `data` gets a buffer the caller frees with
    // delete[]. A relative path is taken from the folder of the executable
    // and the full path is copied back into `path` (which must hold
    // kMaxPathLength bytes). 0, 3 (no memory), 18 (read error) or 23 (not
    // found).
    static int LoadFile(char *path, unsigned char **data, unsigned long *length);
    // Whole-file write, same path rule; the file is written under a
    // temporary name and renamed over the old one. 0 with the count written
    // in `length`, 19 (nothing written) or 23 (cannot be made).
    static int SaveFile(char *path, unsigned char *data, unsigned long *length);
    static constexpr unsigned long kMaxPathLength = 1024;

    // External programs; each returns the program's exit status.
    static int SyncCommand();
    static int NetCifsmountCommand(const char *ip, const char *workgroup, const char *server, const char *share,
                                   const char *user, const char *password, const char *mount);
    static int NetFTPmountCommand(const char *ip, const char *workgroup, const char *server, const char *share,
                                  const char *user, const char *password, const char *mount);
    static int NetUnmountCommand(const char *mount);
    static int RestartDesktopCommand();
    static int InstallBONECommand();
    static int SetNetCommand(int which);
    static int PingCommand(const char *host);
    // The desktop workspace shown (0: the recorder's own) and a switch to
    // another; on this host the workspace is only remembered.
    static int CurrentWorkspaceCommand();
    static int SwitchWorkspaceCommand(int workspace);
};

extern "C" long long RTXSystem_Time();
