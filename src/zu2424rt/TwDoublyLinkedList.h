// An intrusive doubly linked list: the nodes are the objects themselves
// (classes derive from TwDoublyLinkedListNode). A node is in at most one
// list at a time. The list owns its nodes: Truncate and the destructor
// delete those it still holds; taking a node out hands it to the caller.
// No locks: the list's owner serialises access.
#pragma once

#include <cstdint>

class TwDoublyLinkedListNode {
public:
    virtual ~TwDoublyLinkedListNode() = default;

    TwDoublyLinkedListNode *Next() const { return mNext; }
    TwDoublyLinkedListNode *Prev() const { return mPrev; }
    void Clear() { mNext = mPrev = nullptr; }
    void SetNext(TwDoublyLinkedListNode *n) { mNext = n; }
    void SetPrev(TwDoublyLinkedListNode *p) { mPrev = p; }

private:
    TwDoublyLinkedListNode *mNext = nullptr;
    TwDoublyLinkedListNode *mPrev = nullptr;
};

// A predicate over nodes with a caller's argument; true (non-zero) stops.
using TwNodeFunction = unsigned char (*)(TwDoublyLinkedListNode *node, long arg);

class TwDoublyLinkedList {
public:
    TwDoublyLinkedList() = default;
    virtual ~TwDoublyLinkedList();
    TwDoublyLinkedList(const TwDoublyLinkedList &) = delete;
    TwDoublyLinkedList &operator=(const TwDoublyLinkedList &) = delete;

    void PutHead(TwDoublyLinkedListNode *node);
    void PutTail(TwDoublyLinkedListNode *node);
    // Links `node` before or after `member`, a node of this list.
    void InsertBefore(TwDoublyLinkedListNode *member, TwDoublyLinkedListNode *node);
    void InsertAfter(TwDoublyLinkedListNode *member, TwDoublyLinkedListNode *node);
    // Unlinks a member and clears its links.
    void Remove(TwDoublyLinkedListNode *node);
    // Unlink and return the first or last node; null when empty.
    TwDoublyLinkedListNode *GetHead();
    TwDoublyLinkedListNode *GetTail();
    // The first node for which `f` is true, unlinked; null when none.
    TwDoublyLinkedListNode *GetNode(TwNodeFunction f, long arg);
    // Calls `f` from head to tail (TReverse: tail to head) and returns the
    // first node for which it is true, or null. Each successor is read
    // before the call, so `f` may unlink or delete the node it is given.
    TwDoublyLinkedListNode *Traverse(TwNodeFunction f, long arg);
    TwDoublyLinkedListNode *TReverse(TwNodeFunction f, long arg);
    // The node at `index` from the head; null past the end.
    TwDoublyLinkedListNode *operator[](unsigned long index) const;
    bool IsMember(const TwDoublyLinkedListNode *node) const;
    // Deletes every node still held.
    void Truncate();

    TwDoublyLinkedListNode *Head() const { return mHead; }
    TwDoublyLinkedListNode *Tail() const { return mTail; }
    uint32_t Size() const { return mCount; }

private:
    TwDoublyLinkedListNode *mHead = nullptr;
    TwDoublyLinkedListNode *mTail = nullptr;
    uint32_t mCount = 0;
};
