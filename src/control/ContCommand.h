// The command objects of the controller's queue.
//
// A sender on any thread builds a command on its own stack, hands its
// address to the controller task through Controller::SendCommand and waits;
// the task runs the command's Execute, which calls the matching Do method
// of theController with the arguments converted back, and replies. Nothing
// is copied: the command and whatever its pointer words point to stay with
// the sender, which does not return before the task has run the command.
//
// Five argument words, each wide enough for a pointer, hold the sender's
// parameters in order (unused words are 0):
//   int, unsigned int        the 32-bit pattern, zero-extended
//   long, unsigned long      the value (a pointer-sized word on this host)
//   bool                     the argument's byte, zero-extended; it comes
//                            back true whenever the word is not 0
//   any pointer              the caller's pointer, unchanged
// 64-bit positions, track masks and strings travel as pointers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rtx/ErrorCodes.h"

class Controller;

class ContCommand {
public:
    static constexpr int kWords = 5;
    using Word = uintptr_t;

    using Words = std::array<Word, kWords>;

    ContCommand(Word w0 = 0, Word w1 = 0, Word w2 = 0, Word w3 = 0, Word w4 = 0) : word{w0, w1, w2, w3, w4} {}
    explicit ContCommand(const Words &w) : word{w[0], w[1], w[2], w[3], w[4]} {}
    virtual ~ContCommand() = default;
    ContCommand(const ContCommand &) = delete;
    ContCommand &operator=(const ContCommand &) = delete;

    // The command's name for traces and error lines; the base has none.
    virtual const char *Name() const { return ""; }
    // One debug line naming the command and its words; the base writes
    // nothing.
    virtual void Trace() const {}
    // Calls the command's Do method on theController; its result.
    virtual err::Code Execute() = 0;

    Word Arg(int i) const { return i >= 0 && i < kWords ? word[i] : 0; }

    // ---- packing ---------------------------------------------------------
    template <typename T>
    static Word ToWord(T value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            // The byte as the caller left it, even when it is neither 0 nor 1.
            unsigned char byte;
            std::memcpy(&byte, &value, 1);
            return byte;
        } else if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<Word>(value);
        } else if constexpr (sizeof(T) <= 4) {
            return Word(uint32_t(value));
        } else {
            return Word(value);
        }
    }
    // The words of a parameter list, in order, the rest 0.
    template <typename... T>
    static Words Pack(T... values)
    {
        static_assert(sizeof...(T) <= kWords, "a command has at most five parameters");
        return Words{ToWord(values)...};
    }
    template <typename T>
    static T FromWord(Word w)
    {
        if constexpr (std::is_same_v<T, bool>)
            return w != 0;
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(w);
        else if constexpr (sizeof(T) <= 4)
            return T(uint32_t(w));
        else
            return T(w);
    }

protected:
    // Writes "Name:" and " %08lx" for each of the first `count` words.
    void TraceWords(int count) const;

    // Calls a Do method of the controller with the words converted back to
    // its parameter types, in order.
    template <typename... P>
    err::Code Call(Controller *controller, err::Code (Controller::*method)(P...)) const
    {
        return CallWith(controller, method, std::index_sequence_for<P...>{});
    }
    template <typename... P>
    static constexpr int CountOf(err::Code (Controller::*)(P...))
    {
        return int(sizeof...(P));
    }

    Word word[kWords];

private:
    template <typename... P, size_t... I>
    err::Code CallWith(Controller *controller, err::Code (Controller::*method)(P...), std::index_sequence<I...>) const
    {
        return (controller->*method)(FromWord<P>(word[I])...);
    }
};
