// The debug channel's console: text the text device shows on standard
// output.
//
// On a terminal every piece is flushed at once, so whoever watches sees
// each line as it is printed. Into a pipe or a file, one write(2) per line
// cost more than the rest of the line's work (a job that logs a line for
// every file it touches spent most of its time there), so the text stays in
// standard output's own buffer and leaves in blocks. The buffer is emptied:
// - here, before a piece that would not fit goes in;
// - by the flusher thread, kFlushDelay after the first text left unwritten;
// - by the C library at a normal exit;
// - by the fatal-assertion and unexpected-exception handlers before they
//   abort;
// - before a fork, so a child never writes the parent's text again (the
//   child then writes every piece at once: it starts no threads);
// - by whoever reads captured standard output (it flushes stdio first).
//
// A piece goes in whole or after a flush, so a line shorter than the
// buffer never leaves in two writes: no other writer of the same pipe can
// land inside it. Lines stay in the order they were handed over, and since
// the buffer is standard output's, text other code prints with printf keeps
// its place among the debug lines.
//
// Whether standard output is a terminal is asked when the console is first
// used and again by the flusher after each of its rounds, off the printing
// path. A console taken for a terminal flushes every piece, which is never
// wrong, only slower.
#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "rtx/RTXDebugParts.h"

namespace {

// How long text may wait in the buffer before the flusher writes it.
constexpr std::chrono::milliseconds kFlushDelay{50};

bool AskTerminal() { return isatty(STDOUT_FILENO) == 1; }

// The flusher: a thread started at the first unwritten text, stopped and
// joined at exit. The object is never destroyed, so a thread printing while
// the program ends still finds it.
class Flusher {
public:
    static Flusher &Get()
    {
        static Flusher *flusher = new Flusher;
        return *flusher;
    }

    bool Terminal() const { return terminal.load(std::memory_order_relaxed); }

    // Notes that the buffer holds text; wakes the thread when it did not.
    void Pending()
    {
        if (pending.exchange(true))
            return;
        std::lock_guard<std::mutex> g(mutex);
        if (stopping)
            return;
        if (!running) {
            running = true;
            thread = std::thread([this] { Run(); });
        }
        wake.notify_one();
    }

private:
    Flusher() : terminal(AskTerminal())
    {
        std::atexit([] { Get().Stop(); });
        pthread_atfork(&BeforeFork, &AfterForkParent, &AfterForkChild);
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            wake.wait(lock, [this] { return stopping || pending.load(); });
            if (stopping)
                break;
            wake.wait_for(lock, kFlushDelay, [this] { return stopping; });
            // Taken before the flush: text handed over after this point marks
            // the buffer again and is written by the next round.
            pending.exchange(false);
            lock.unlock();
            std::fflush(stdout);
            terminal.store(AskTerminal(), std::memory_order_relaxed);
            lock.lock();
        }
    }

    // The C library flushes standard output after this.
    void Stop()
    {
        std::thread stopped;
        {
            std::lock_guard<std::mutex> g(mutex);
            stopping = true;
            wake.notify_one();
            stopped = std::move(thread);
            running = false;
        }
        if (stopped.joinable())
            stopped.join();
    }

    // Standard output is held across the fork: a child would otherwise
    // inherit its lock held by a thread it does not have (this one's
    // flusher, another printer) and stop at its first line. It is emptied
    // first, or the child would write the parent's unwritten text again.
    static void BeforeFork()
    {
        flockfile(stdout);
        std::fflush(stdout);
    }
    static void AfterForkParent() { funlockfile(stdout); }
    static void AfterForkChild()
    {
        Flusher &f = Get();
        // The parent's thread does not exist here, though the mutex and the
        // condition variable still count it (as a holder or a waiter): all
        // three are made anew, unlocked and empty, without running their
        // destructors over the parent's state.
        new (&f.mutex) std::mutex;
        new (&f.wake) std::condition_variable;
        new (&f.thread) std::thread;
        f.running = false;
        f.pending = false;
        // A child of a threaded process may not start threads of its own
        // (the C library does not promise it works, and ThreadSanitizer
        // stops the child), so it writes every piece at once, as on a
        // terminal, and never starts a flusher.
        f.terminal.store(true, std::memory_order_relaxed);
        funlockfile(stdout);
    }

    std::atomic<bool> terminal;
    std::atomic<bool> pending{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // guarded by mutex
    bool running = false;   // guarded by mutex
    std::thread thread;     // guarded by mutex
};

// Hands `size` bytes to standard output's buffer, flushing first when they
// would not fit, then flushes at once on a terminal.
void Put(const char *text, size_t size)
{
    Flusher &flusher = Flusher::Get();
    flockfile(stdout);
    const size_t capacity = __fbufsize(stdout);
    if (capacity != 0 && capacity - __fpending(stdout) < size)
        std::fflush(stdout);
    fwrite_unlocked(text, 1, size, stdout);
    if (flusher.Terminal())
        std::fflush(stdout);
    funlockfile(stdout);
    if (!flusher.Terminal())
        flusher.Pending();
}

}  // namespace

namespace rtxdebug {

void ConsoleText(const char *text)
{
    if (text && *text)
        Put(text, strlen(text));
}

void ConsoleChar(char c) { Put(&c, 1); }

}  // namespace rtxdebug
