// Chained memory blocks from which node containers and pools take
// fixed-size records. A block is one allocation: this header, then
// capacity × element-size bytes. Blocks are freed only whole, a chain at a
// time.
#pragma once

#include <cstdint>

// Reports a violated precondition of the collections as
// "Assertion Failed: file <path>, line <line>" on the debug output, then
// returns; the caller goes on with its safe fallback.
void AfxAssertFailedLine(const char *path, int line);

struct CPlex {
    CPlex *next;        // the next block of the chain
    uint32_t capacity;  // elements in this block
    uint32_t used;      // 0 when made; free for the owner's bookkeeping

    // Allocates a block for capacity elements and links it in front of the
    // chain at head. Null (after a message) when it cannot be made.
    static CPlex *Create(CPlex *&head, unsigned int capacity, unsigned int elementSize);
    // Frees this block and every block after it.
    void FreeDataChain();
    void *data() { return this + 1; }
};
