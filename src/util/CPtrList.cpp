/*
 * Keeps pointers in a doubly linked chain of nodes carved from CPlex blocks. Insertions take a
 * node from NewNode and then hook up the neighbours themselves; single removals unhook a node and
 * pass it to FreeNode for reuse. The first node has a null prev and the last a null next, and head
 * and tail are both null when the list is empty. The pointed-to data is never deleted here.
 */
#include "util/CPtrList.h"

#include <climits>

#include "util/CPlex.h"
#include "util/UtilHooks.h"

namespace {
constexpr const char *kListPath = "Utilities/afxlib/list_p";

// What GetPrev hands back for a null position, so a caller's write through
// the reference lands in no one's node.
thread_local void *scratchData;
}  // namespace

CPtrList::CPtrList(int size) : blockSize(size)
{
    if (size <= 0) {
        AfxAssertFailedLine(kListPath, __LINE__);
        // A block must hold at least one node, otherwise NewNode would find the free list still
        // empty after adding a block.
        blockSize = 10;
    }
}

CPtrList::~CPtrList() { RemoveAll(); }

void CPtrList::RemoveAll()
{
    // Nodes and free list both lie in the blocks, so all pointers to them are dropped; positions
    // held by callers become invalid.
    head = tail = nullptr;
    count = 0;
    freeList = nullptr;
    if (blocks)
        blocks->FreeDataChain();
    blocks = nullptr;
}

// Sets the links of the new node only. The neighbours, head and tail still bypass it until the
// caller relinks them.
CPtrList::CNode *CPtrList::NewNode(CNode *prev, CNode *next)
{
    if (count == INT_MAX) {
        AfxAssertFailedLine(kListPath, __LINE__);
        UtilRaise(UtilFailure::OutOfMemory);
    }
    if (!freeList) {
        CPlex *block = CPlex::Create(blocks, unsigned(blockSize), sizeof(CNode));
        if (!block)
            UtilRaise(UtilFailure::OutOfMemory);
        auto *nodes = static_cast<CNode *>(block->data());
        // Chained from the back so that nodes come out in address order: with three per block, 0
        // is taken first, then 1, then 2.
        for (int i = blockSize - 1; i >= 0; --i) {
            nodes[i].next = freeList;
            freeList = &nodes[i];
        }
    }
    CNode *node = freeList;
    // The free list must advance before node->next is set below, as both use the same field.
    freeList = freeList->next;
    node->prev = prev;
    node->next = next;
    node->data = nullptr;
    ++count;
    return node;
}

void CPtrList::FreeNode(CNode *node)
{
    // This overwrites next, so callers read the successor before they free a node.
    node->next = freeList;
    freeList = node;
    --count;
}

void *&CPtrList::GetPrev(void *&pos)
{
    if (!pos) {
        AfxAssertFailedLine(kListPath, __LINE__);
        scratchData = nullptr;
        return scratchData;
    }
    CNode *node = static_cast<CNode *>(pos);
    // The position moves first, but the reference is to the node just left, so the caller can read
    // or replace its data.
    pos = node->prev;
    return node->data;
}

void *CPtrList::AddHead(void *value)
{
    CNode *node = NewNode(nullptr, head);
    node->data = value;
    if (head)
        head->prev = node;
    else
        tail = node;
    head = node;
    return node;
}

void *CPtrList::AddTail(void *value)
{
    CNode *node = NewNode(tail, nullptr);
    node->data = value;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return node;
}

// Both walk exactly as many nodes as other held at the start, so adding a
// list to itself doubles it instead of chasing its own new nodes.
void CPtrList::AddHead(CPtrList *other)
{
    if (!other) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return;
    }
    // Going from the tail backwards keeps the order: adding 1, 2 to the front of 3 inserts 2, then
    // 1, giving 1, 2, 3.
    CNode *node = other->tail;
    for (int n = other->count; n > 0 && node; --n) {
        CNode *before = node->prev;
        AddHead(node->data);
        node = before;
    }
}

void CPtrList::AddTail(CPtrList *other)
{
    if (!other) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return;
    }
    CNode *node = other->head;
    for (int n = other->count; n > 0 && node; --n) {
        CNode *after = node->next;
        AddTail(node->data);
        node = after;
    }
}

void *CPtrList::InsertBefore(void *pos, void *value)
{
    // A null position means the front here and the back in InsertAfter, so both also work on an
    // empty list.
    if (!pos)
        return AddHead(value);
    CNode *old = static_cast<CNode *>(pos);
    CNode *node = NewNode(old->prev, old);
    node->data = value;
    // The old predecessor is still needed here, so old->prev is replaced last.
    if (old->prev)
        old->prev->next = node;
    else
        head = node;
    old->prev = node;
    return node;
}

void *CPtrList::InsertAfter(void *pos, void *value)
{
    if (!pos)
        return AddTail(value);
    CNode *old = static_cast<CNode *>(pos);
    CNode *node = NewNode(old, old->next);
    node->data = value;
    if (old->next)
        old->next->prev = node;
    else
        tail = node;
    old->next = node;
    return node;
}

void *CPtrList::RemoveHead()
{
    if (!head) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return nullptr;
    }
    CNode *node = head;
    void *value = node->data;
    head = node->next;
    if (head)
        head->prev = nullptr;
    else
        tail = nullptr;
    FreeNode(node);
    return value;
}

void *CPtrList::RemoveTail()
{
    if (!tail) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return nullptr;
    }
    CNode *node = tail;
    void *value = node->data;
    tail = node->prev;
    if (tail)
        tail->next = nullptr;
    else
        head = nullptr;
    FreeNode(node);
    return value;
}

void CPtrList::RemoveAt(void *pos)
{
    if (!pos) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return;
    }
    CNode *node = static_cast<CNode *>(pos);
    // A node that is not the head has a predecessor, and one that is not the tail has a successor,
    // so neither branch follows null. For a single node both ends become null. The position is
    // invalid afterwards.
    if (node == head)
        head = node->next;
    else
        node->prev->next = node->next;
    if (node == tail)
        tail = node->prev;
    else
        node->next->prev = node->prev;
    FreeNode(node);
}

void *CPtrList::Find(void *value, void *after) const
{
    // The search starts behind the given node, so passing the last result finds the next match.
    // Passing a null result back starts again at the head.
    CNode *node = after ? static_cast<CNode *>(after)->next : head;
    for (; node; node = node->next)
        if (node->data == value)
            return node;
    return nullptr;
}

void *CPtrList::FindIndex(int n) const
{
    if (n < 0) {
        AfxAssertFailedLine(kListPath, __LINE__);
        return nullptr;
    }
    // An index past the end is an ordinary miss without a report, unlike a negative one. With n
    // below the count the walk cannot run off the chain.
    if (n >= count)
        return nullptr;
    CNode *node = head;
    while (n-- > 0)
        node = node->next;
    return node;
}
