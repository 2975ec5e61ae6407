// The debug channel's capture ring: the last characters shown, kept in a
// ring the debug screens read line by line and written to "debug.out" at
// shut-down.
#include "rtx/RTXDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "rtx/RTXDebugParts.h"

namespace {

// Stores characters at head and drops the oldest at tail once the buffer is full; head equal to
// tail means empty, so one slot always stays unused. The struct's own methods take no lock: the
// RTXDebug methods lock the mutex before touching the shared state. Text is kept only after
// CaptureSize has allocated a buffer, and CaptureQuit writes it out and frees it. Readers step
// through the ring with raw pointers, which go stale when the buffer is resized, reset or written
// out at quit.
struct Capture {
    std::mutex mutex;
    char *buffer = nullptr;
    char *end = nullptr;
    char *head = nullptr;
    char *tail = nullptr;
    unsigned size = 0;
    int dosFlag = 0;

    // The end pointer is the last slot itself, not one past it, so that slot is used before
    // wrapping.
    char *Next(char *p) const { return p == end ? buffer : p + 1; }
    char *Prev(char *p) const { return p == buffer ? end : p - 1; }
    // Checks only that the address lies in the buffer, not that it is between tail and head.
    bool Holds(const char *p) const { return buffer && p >= buffer && p <= end; }
    void Add(char c)
    {
        if (!buffer)
            return;
        *head = c;
        head = Next(head);
        // A 1024-byte ring therefore keeps at most 1023 characters.
        if (head == tail)
            tail = Next(tail);
    }
    void Release()
    {
        if (buffer) {
            // The buffer must be freed by the family that allocated it, malloc or new[].
            if (dosFlag)
                std::free(buffer);
            else
                delete[] buffer;
        }
        buffer = end = head = tail = nullptr;
        size = 0;
        dosFlag = 0;
    }
};
Capture gCapture;

}  // namespace

void RTXDebug::CaptureSize(unsigned kilobytes, int plainAllocation)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    // The old text goes first, so a size of zero or a failed allocation leaves capturing off.
    gCapture.Release();
    size_t size = size_t(kilobytes & 0xFFFFFF) * 1024;
    if (size == 0)
        return;
    char *buffer = plainAllocation ? static_cast<char *>(std::malloc(size)) : new (std::nothrow) char[size];
    if (!buffer)
        return;
    gCapture.buffer = buffer;
    gCapture.end = buffer + size - 1;
    gCapture.head = gCapture.tail = buffer;
    gCapture.size = unsigned(size);
    gCapture.dosFlag = plainAllocation ? 1 : 0;
}

unsigned RTXDebug::CaptureSize()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.size;
}

void RTXDebug::CaptureReset()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    gCapture.Release();
}

void RTXDebug::CaptureQuit()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    if (!gCapture.buffer)
        return;
    FILE *f = std::fopen("debug.out", "w");
    if (f) {
        struct Piece {
            const char *from;
            size_t size;
        } pieces[2] = {};
        Capture &c = gCapture;
        // Unwrapped text is one run. Wrapped text is two, oldest first: in a 1024-byte ring with
        // tail at offset 1000 and head at 999, 24 bytes and then 999.
        if (c.head >= c.tail) {
            pieces[0] = {c.tail, size_t(c.head - c.tail)};
        } else {
            pieces[0] = {c.tail, size_t(c.end - c.tail) + 1};
            pieces[1] = {c.buffer, size_t(c.head - c.buffer)};
        }
        size_t total = pieces[0].size + pieces[1].size;
        size_t written = 0;
        constexpr size_t kPiece = 32768;
        for (const Piece &p : pieces) {
            for (size_t done = 0; done < p.size;) {
                size_t n = std::min(kPiece, p.size - done);
                std::fwrite(p.from + done, 1, n, f);
                done += n;
                written += n;
                // An empty ring never gets here, so total is not zero in the division. With 65535
                // characters in one run, the first block shows 50%.
                if (total > kPiece)
                    std::fprintf(stderr, "\rdebug.out (%3d%%)\r", int(written * 100 / total));
            }
        }
        std::fprintf(stderr, "\n");
        std::fclose(f);
        rtxdebug::NoteLogged();
    }
    // The ring is freed even when the file could not be opened.
    gCapture.Release();
}

void RTXDebug::CaptureAdd(char c)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    gCapture.Add(c);
}

void RTXDebug::CaptureAdd(const char *text)
{
    if (!text)
        return;
    // One lock covers the whole string, so another thread's text cannot land inside it.
    std::lock_guard<std::mutex> g(gCapture.mutex);
    for (; *text; ++text)
        gCapture.Add(*text);
}

char *RTXDebug::CaptureNext(char *p)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.Holds(p) ? gCapture.Next(p) : nullptr;
}

char *RTXDebug::CapturePrev(char *p)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.Holds(p) ? gCapture.Prev(p) : nullptr;
}

char *RTXDebug::CaptureHead()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.head;
}

char *RTXDebug::CaptureTail()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.tail;
}

char *RTXDebug::CaptureLast()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    if (!gCapture.buffer || gCapture.head == gCapture.tail)
        return nullptr;
    // Head is the next slot to write, so the newest character is one step back, possibly across
    // the wrap.
    return gCapture.Prev(gCapture.head);
}

void RTXDebug::CaptureFwdLine(char *dst, int max, char *from, char **next)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    const Capture &c = gCapture;
    if (next)
        *next = nullptr;
    if (!dst || max < 1)
        return;
    dst[0] = 0;
    if (!from || !c.Holds(from) || from == c.head)
        return;
    int stored = 0;
    char *p = from;
    char *following = nullptr;
    for (;;) {
        char ch = *p;
        p = c.Next(p);
        // A long line is cut to max - 2 characters, but the scan goes on to its newline so the
        // next line is still found.
        if (ch != '\n' && stored < max - 2)
            dst[stored++] = ch;
        // Tested before the newline: with "ab\ncd\n", reading from 'c' gives "cd" and a null next,
        // as nothing follows.
        if (p == c.head)
            break;
        if (ch == '\n') {
            following = p;
            break;
        }
    }
    dst[stored] = 0;
    if (next)
        *next = following;
}

void RTXDebug::CaptureBwdLine(char *dst, int max, char *from, char **previous)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    const Capture &c = gCapture;
    if (previous)
        *previous = nullptr;
    if (!dst || max < 1)
        return;
    dst[0] = 0;
    if (!from || !c.Holds(from) || from == c.tail || c.head == c.tail)
        return;
    int stored = 0;
    int count = 0;
    char *p = from;
    // Starting on the newest character, that character belongs to the wanted line, so its newline
    // counts as already passed. From any other start, the character at from is left out and the
    // first newline met ends the wanted line.
    if (from == c.Prev(c.head)) {
        count = 1;
        if (*p != '\n' && stored < max - 2)
            dst[stored++] = *p;
    }
    char *start = nullptr;
    while (p != c.tail) {
        p = c.Prev(p);
        char ch = *p;
        if (ch == '\n') {
            // With "ab\ncd\n", starting at the last newline gives "cd" and previous at 'c';
            // starting there gives "ab" and a null previous, because tail was reached.
            if (count == 1) {
                start = c.Next(p);
                break;
            }
            ++count;
            continue;
        }
        if (stored < max - 2)
            dst[stored++] = ch;
    }
    // Characters were gathered from the line's end, so they are turned round here.
    std::reverse(dst, dst + stored);
    dst[stored] = 0;
    if (previous)
        *previous = start;
}
