/*
 * Allocates memory blocks with a header in front, chains them and frees a whole chain, and reports
 * failed preconditions for the collections.
 */
#include "util/CPlex.h"

#include <cstdio>
#include <cstdlib>

#include "util/UtilHooks.h"

namespace {
constexpr const char *kPlexPath = "Utilities/afxlib/afxplex";
}

void AfxAssertFailedLine(const char *path, int line)
{
    UtilLog("Assertion Failed: file %s, line %d\n", path ? path : "", line);
}

CPlex *CPlex::Create(CPlex *&head, unsigned int capacity, unsigned int elementSize)
{
    if (capacity == 0 || elementSize == 0) {
        AfxAssertFailedLine(kPlexPath, __LINE__);
        return nullptr;
    }
    // Widened before multiplying: 65536 times 65536 gives 4294967296, where 32 bits would wrap to
    // 0.
    unsigned long long bytes = (unsigned long long)capacity * elementSize;
    void *memory = std::malloc(sizeof(CPlex) + size_t(bytes));
    if (!memory) {
        std::fputs("CPlex::Create(): BOOF!\n", stdout);
        std::fflush(stdout);
        return nullptr;
    }
    CPlex *block = static_cast<CPlex *>(memory);
    // The chain head changes only after the allocation succeeded; the element bytes are left
    // uninitialised.
    block->next = head;
    block->capacity = capacity;
    block->used = 0;
    head = block;
    return block;
}

void CPlex::FreeDataChain()
{
    CPlex *block = this;
    while (block) {
        // The link is read first because it lies in the memory being freed.
        CPlex *following = block->next;
        std::free(block);
        block = following;
    }
}
