/*
 * Keeps the head, the tail and the count in step with the links the nodes carry. Every removal
 * ends in Remove, which also clears the node's links, so a node handed out can go straight into
 * another list. Truncate repeats GetHead until the list is empty.
 */
#include "zu2424rt/TwDoublyLinkedList.h"

#include "zu2424rt/ZuCheck.h"

TwDoublyLinkedList::~TwDoublyLinkedList() { Truncate(); }

void TwDoublyLinkedList::PutHead(TwDoublyLinkedListNode *node)
{
    node->SetPrev(nullptr);
    node->SetNext(mHead);
    if (mHead != nullptr)
        mHead->SetPrev(node);
    else
        mTail = node;
    mHead = node;
    ++mCount;
}

void TwDoublyLinkedList::PutTail(TwDoublyLinkedListNode *node)
{
    node->SetNext(nullptr);
    node->SetPrev(mTail);
    if (mTail != nullptr)
        mTail->SetNext(node);
    else
        mHead = node;
    mTail = node;
    ++mCount;
}

void TwDoublyLinkedList::InsertBefore(TwDoublyLinkedListNode *member, TwDoublyLinkedListNode *node)
{
    if (member == mHead) {
        PutHead(node);
        return;
    }
    // A member other than the head has a predecessor, so prev needs no null test.
    TwDoublyLinkedListNode *prev = member->Prev();
    node->SetPrev(prev);
    node->SetNext(member);
    prev->SetNext(node);
    member->SetPrev(node);
    ++mCount;
}

void TwDoublyLinkedList::InsertAfter(TwDoublyLinkedListNode *member, TwDoublyLinkedListNode *node)
{
    if (member == mTail) {
        PutTail(node);
        return;
    }
    TwDoublyLinkedListNode *next = member->Next();
    node->SetNext(next);
    node->SetPrev(member);
    next->SetPrev(node);
    member->SetNext(node);
    ++mCount;
}

void TwDoublyLinkedList::Remove(TwDoublyLinkedListNode *node)
{
    // Only an empty list is caught here; the caller must pass a member. A node with null links
    // from elsewhere would set both mHead and mTail to null.
    ZU_CHECK(mCount > 0);
    TwDoublyLinkedListNode *prev = node->Prev();
    TwDoublyLinkedListNode *next = node->Next();
    if (prev != nullptr)
        prev->SetNext(next);
    else
        mHead = next;
    if (next != nullptr)
        next->SetPrev(prev);
    else
        mTail = prev;
    --mCount;
    node->Clear();
}

TwDoublyLinkedListNode *TwDoublyLinkedList::GetHead()
{
    TwDoublyLinkedListNode *node = mHead;
    if (node != nullptr)
        Remove(node);
    return node;
}

TwDoublyLinkedListNode *TwDoublyLinkedList::GetTail()
{
    TwDoublyLinkedListNode *node = mTail;
    if (node != nullptr)
        Remove(node);
    return node;
}

TwDoublyLinkedListNode *TwDoublyLinkedList::GetNode(TwNodeFunction f, long arg)
{
    // Here f must leave the node it accepts linked and alive, since Remove works on it next.
    TwDoublyLinkedListNode *node = Traverse(f, arg);
    if (node != nullptr)
        Remove(node);
    return node;
}

TwDoublyLinkedListNode *TwDoublyLinkedList::Traverse(TwNodeFunction f, long arg)
{
    for (TwDoublyLinkedListNode *node = mHead; node != nullptr;) {
        // Only the node given to f may go: if f deleted the successor, the saved pointer would
        // dangle.
        TwDoublyLinkedListNode *next = node->Next();
        if (f(node, arg))
            return node;
        node = next;
    }
    return nullptr;
}

TwDoublyLinkedListNode *TwDoublyLinkedList::TReverse(TwNodeFunction f, long arg)
{
    for (TwDoublyLinkedListNode *node = mTail; node != nullptr;) {
        TwDoublyLinkedListNode *prev = node->Prev();
        if (f(node, arg))
            return node;
        node = prev;
    }
    return nullptr;
}

TwDoublyLinkedListNode *TwDoublyLinkedList::operator[](unsigned long index) const
{
    TwDoublyLinkedListNode *node = mHead;
    // With two nodes, index 1 stops at the second; index 2 steps once more, to null.
    for (unsigned long i = 0; node != nullptr && i < index; ++i)
        node = node->Next();
    return node;
}

bool TwDoublyLinkedList::IsMember(const TwDoublyLinkedListNode *node) const
{
    for (const TwDoublyLinkedListNode *n = mHead; n != nullptr; n = n->Next())
        if (n == node)
            return true;
    return false;
}

void TwDoublyLinkedList::Truncate()
{
    // GetHead unlinks before the delete, so mHead does not point at a deleted node.
    while (TwDoublyLinkedListNode *node = GetHead())
        delete node;
}
