// A role only one thread plays at a time ("the controller task that edits"):
// a capability nobody locks, for state whose rule is "one thread only".
//
// The thread that starts the role's work claims it (Claim); every other
// entry asserts it (Assert). An Assert from any other thread is a failed
// assertion, logged with the role's name and counted; the call goes on, as
// the code did before the rule was checked. For the thread-safety analysis
// (rtx/ThreadSafety.h) a claimed or asserted role is held, so fields marked
// GUARDED_BY(role) are only touched after the check.
#pragma once

#include <atomic>

#include "rtx/ThreadSafety.h"

class CAPABILITY("role") ThreadRole {
public:
    explicit constexpr ThreadRole(const char *name) : name(name) {}
    ThreadRole(const ThreadRole &) = delete;
    ThreadRole &operator=(const ThreadRole &) = delete;

    // Makes the calling thread the owner; true when another thread owned
    // the role before (the caller judges whether that thread was done).
    bool Claim() ASSERT_CAPABILITY(this);
    // True when the calling thread owns the role (or nobody does yet, in
    // which case it now does); otherwise logs and counts a failed assertion.
    bool Assert() ASSERT_CAPABILITY(this);
    // The owner's thread id (0: none yet).
    int Owner() const { return owner.load(std::memory_order_acquire); }
    const char *Name() const { return name; }

private:
    const char *name;
    std::atomic<int> owner{0};
};

// State that threads take turns at ("the streaming side of a track: the
// engine's threads while the cards are paused, the audio thread while they
// run"): a capability held by one thread at a time and handed over at quiet
// points, never waited for. Enter makes the calling thread the holder (a
// holder may enter again); Enter while another thread holds it is an overlap
// the rule forbids: logged with the turn's name and both threads, counted,
// a failed assertion, and the call goes on as the code did before the rule
// was checked (the audio thread must not block). For the analysis a turn
// entered is held until it is left, so fields GUARDED_BY(turn) are only
// touched inside a TurnHold.
class CAPABILITY("turn") ThreadTurn {
public:
    explicit constexpr ThreadTurn(const char *name) : name(name) {}
    ThreadTurn(const ThreadTurn &) = delete;
    ThreadTurn &operator=(const ThreadTurn &) = delete;

    void Enter() ACQUIRE();
    void Leave() RELEASE();
    // Overlaps found since construction.
    long Overlaps() const { return overlaps.load(std::memory_order_relaxed); }
    const char *Name() const { return name; }

private:
    const char *name;
    std::atomic<int> owner{0};
    int depth = 0;  // the holder's own count
    std::atomic<long> overlaps{0};
};

// Holds a ThreadTurn for its scope.
class SCOPED_CAPABILITY TurnHold {
public:
    explicit TurnHold(ThreadTurn &turn) ACQUIRE(turn) : t(turn) { t.Enter(); }
    ~TurnHold() RELEASE() { t.Leave(); }
    TurnHold(const TurnHold &) = delete;
    TurnHold &operator=(const TurnHold &) = delete;

private:
    ThreadTurn &t;
};
