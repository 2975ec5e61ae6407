// A list of items (any class) wrapped in nodes, with a cursor: the node last
// reached by a lookup or an insertion. Items are compared by address.
//
// Cursor rules:
//   - PutTail, Put (and a ranked Put) move the cursor to the new node;
//     Head and Tail to the first or last node (an empty list leaves it).
//   - GetNext/GetPrev of an item in the list move it to the node after or
//     before that item's node, null past the end; of a null item or one not
//     in the list they answer null and leave the cursor.
//   - Removing the node at the cursor (Remove, GetHead) clears it.
// So the usual walk (Head, then GetNext of the item just returned) finds
// each node at the cursor in constant time.
//
// Ownership: the list owns the items it still holds and deletes them when
// truncated or destroyed (as arrays when the array flag is set); Remove and
// GetHead hand the item to the caller. No locks: the owner serialises.
#pragma once

#include <cstdint>

template <class T>
struct TwNode {
    T *item = nullptr;
    TwNode *next = nullptr;
    TwNode *prev = nullptr;
};

template <class T>
class TwFIFOList {
public:
    TwFIFOList() = default;
    virtual ~TwFIFOList() { Truncate(); }
    TwFIFOList(const TwFIFOList &) = delete;
    TwFIFOList &operator=(const TwFIFOList &) = delete;

    // Deletes every item still held and frees every node.
    virtual void Truncate()
    {
        TwNode<T> *node = mHead;
        while (node != nullptr) {
            TwNode<T> *next = node->next;
            if (mArray)
                delete[] node->item;
            else
                delete node->item;
            delete node;
            node = next;
        }
        mHead = mTail = mCursor = nullptr;
        mCount = 0;
    }

    void PutTail(T *item)
    {
        TwNode<T> *node = new TwNode<T>{item, nullptr, mTail};
        if (mTail != nullptr)
            mTail->next = node;
        else
            mHead = node;
        mTail = node;
        mCursor = node;
        ++mCount;
    }
    // Appends; not virtual: a ranked list used through this type appends.
    void Put(T *item) { PutTail(item); }

    T *Head()
    {
        if (mHead == nullptr)
            return nullptr;
        mCursor = mHead;
        return mHead->item;
    }
    T *Tail()
    {
        if (mTail == nullptr)
            return nullptr;
        mCursor = mTail;
        return mTail->item;
    }

    // The node holding `item`: the cursor and its neighbours first (the
    // cursor moves to the one that matches), else a search from the head
    // that leaves the cursor. Null when the item is not in the list.
    TwNode<T> *FindNode(T *item)
    {
        if (mCursor != nullptr) {
            if (mCursor->item == item)
                return mCursor;
            if (mCursor->prev != nullptr && mCursor->prev->item == item)
                return mCursor = mCursor->prev;
            if (mCursor->next != nullptr && mCursor->next->item == item)
                return mCursor = mCursor->next;
        }
        for (TwNode<T> *node = mHead; node != nullptr; node = node->next)
            if (node->item == item)
                return node;
        return nullptr;
    }

    T *GetNext(T *item) { return Step(item, true); }
    T *GetPrev(T *item) { return Step(item, false); }

    // Unlinks the first node and hands its item to the caller.
    T *GetHead()
    {
        TwNode<T> *node = mHead;
        if (node == nullptr)
            return nullptr;
        T *item = node->item;
        Unlink(node);
        return item;
    }

    // Unlinks the node of `item` (nothing when absent); the item lives on.
    void Remove(T *item)
    {
        if (TwNode<T> *node = FindNode(item))
            Unlink(node);
    }

    uint32_t Size() const { return mCount; }

    // Items were allocated as arrays and are deleted as arrays.
    void SetArrayFlag(bool array) { mArray = array; }
    bool ArrayFlag() const { return mArray; }
    // The item at the cursor; null when the cursor is clear.
    T *CursorItem() const { return mCursor != nullptr ? mCursor->item : nullptr; }
    bool HasCursor() const { return mCursor != nullptr; }

protected:
    // Links `item` in a new node before `member` (at the tail for null); the
    // cursor moves to the new node.
    void InsertBefore(TwNode<T> *member, T *item)
    {
        if (member == nullptr) {
            PutTail(item);
            return;
        }
        TwNode<T> *node = new TwNode<T>{item, member, member->prev};
        if (member->prev != nullptr)
            member->prev->next = node;
        else
            mHead = node;
        member->prev = node;
        mCursor = node;
        ++mCount;
    }
    TwNode<T> *FirstNode() const { return mHead; }

private:
    // The item after (or before) `item`, the cursor moved to its node.
    T *Step(T *item, bool forward)
    {
        TwNode<T> *node = item != nullptr ? FindNode(item) : nullptr;
        if (node == nullptr)
            return nullptr;
        mCursor = forward ? node->next : node->prev;
        return mCursor != nullptr ? mCursor->item : nullptr;
    }

    void Unlink(TwNode<T> *node)
    {
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            mHead = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            mTail = node->prev;
        if (mCursor == node)
            mCursor = nullptr;
        --mCount;
        delete node;
    }

    TwNode<T> *mHead = nullptr;
    TwNode<T> *mTail = nullptr;
    TwNode<T> *mCursor = nullptr;
    uint32_t mCount = 0;
    bool mArray = false;
};

// A list kept in the order its Rank gives: Put walks from the head while
// Rank(existing, new) is true and links the new item before the first
// existing item for which it is false (at the tail when none is). With a
// ranking of "existing <= new", equal items keep the order they were put.
template <class T>
class TwRankedList : public TwFIFOList<T> {
public:
    virtual bool Rank(T *existing, T *newItem) = 0;

    void Put(T *item)
    {
        TwNode<T> *node = this->FirstNode();
        while (node != nullptr && Rank(node->item, item))
            node = node->next;
        this->InsertBefore(node, item);
    }
    // Appends without ranking.
    void PutTail(T *item) { TwFIFOList<T>::PutTail(item); }
};
