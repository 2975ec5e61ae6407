// Intrusive owning doubly linked list. An element class derives from
// CDListNode, so its links live inside it and linking never allocates. The
// list owns what is linked into it: empty() and the destructor delete every
// element still linked, through the element's virtual destructor.
//
// CGenDList does the work on untyped nodes; CDList<T> and CDListIterator<T>
// are typed shells over it for element classes derived from CDListNode.
//
// A removed node keeps its own links, so an iterator standing on it steps on
// to its former neighbour. No operation locks: a list belongs to one thread
// at a time, or to its owner's lock. sort() keeps all its state on the
// stack, so different lists may be sorted on different threads at once.
#pragma once

class CGenDList;
class CGenDListIterator;

class CDListNode {
public:
    CDListNode() = default;
    virtual ~CDListNode() = default;
    CDListNode(const CDListNode &) : nextLink(nullptr), prevLink(nullptr) {}
    CDListNode &operator=(const CDListNode &) { return *this; }  // links stay the node's own

private:
    friend class CGenDList;
    friend class CGenDListIterator;
    CDListNode *nextLink = nullptr;
    CDListNode *prevLink = nullptr;
};

class CGenDList {
public:
    CGenDList();
    ~CGenDList();
    CGenDList(const CGenDList &) = delete;
    CGenDList &operator=(const CGenDList &) = delete;

    void addToHead(CDListNode *node);
    void addToTail(CDListNode *node);
    // Links node directly after `after` (an element or the head marker).
    void addAfter(CDListNode *node, CDListNode *after);
    // Links node directly before `before` (an element or the tail marker).
    void addBefore(CDListNode *node, CDListNode *before);

    // Unlinks node and hands it back to the caller, who owns it from now on.
    // The node's own links are left pointing at its former neighbours.
    CDListNode *remove(CDListNode *node);
    // Removes the node after `node`; null (nothing removed) at the end.
    CDListNode *removeNext(CDListNode *node);
    CDListNode *removeFromHead();
    CDListNode *removeFromTail();

    CDListNode *next(CDListNode *node) const;  // null past the last element
    CDListNode *prev(CDListNode *node) const;  // null before the first element
    CDListNode *peekHead() const;
    CDListNode *peekTail() const;
    bool isEmpty() const { return itemCount == 0; }
    int numberOfItems() const { return itemCount; }

    // Deletes every linked element and leaves the list empty.
    void empty();

    using Compare = int (*)(CDListNode *, CDListNode *);
    // Stable in-place merge sort; cmp(x, y) > 0 puts x after y.
    void sort(Compare cmp);

    // The comparison as the sort sees it: a function of a caller context.
    struct Order {
        int (*compare)(const void *context, CDListNode *a, CDListNode *b);
        const void *context;
    };
    void sort(const Order &order);
    // Merges two runs that each end at the terminator z; returns the first
    // node of the merged run and stores its last node in `last`.
    static CDListNode *merge(CDListNode *a, CDListNode *b, CDListNode *&last, CDListNode *z, const Order &order);

private:
    friend class CGenDListIterator;
    bool isMarker(const CDListNode *node) const { return node == head || node == tail; }
    bool isLinked(const CDListNode *node) const;

    int itemCount = 0;
    CDListNode *head;
    CDListNode *tail;
    CDListNode markers[2];
};

class CGenDListIterator {
public:
    CGenDListIterator() = default;
    CGenDListIterator(const CGenDList &list);  // NOLINT: binds like an assignment
    CGenDListIterator &operator=(const CGenDList &list);
    CGenDListIterator(const CGenDListIterator &) = default;
    CGenDListIterator &operator=(const CGenDListIterator &) = default;

    void restart();      // on the first element (the tail marker when empty)
    void restartTail();  // on the last element (the head marker when empty)
    // 1 while standing on an element, 0 on either end marker or unbound.
    operator int() const;
    CDListNode *node() const;

    CDListNode *operator++();     // the node reached, null at the tail
    CDListNode *operator--();     // the node reached, null at the head
    CDListNode *operator++(int);  // the node left, null if that was the tail
    CDListNode *operator--(int);  // the node left, null if that was the head

private:
    CDListNode *elementOrNull(CDListNode *n) const;
    CDListNode *current = nullptr;
    const CGenDList *list = nullptr;
};

template <class T>
class CDList : public CGenDList {
public:
    CDList() = default;
    ~CDList() = default;

    T *remove(T *node) { return static_cast<T *>(CGenDList::remove(node)); }
    T *removeFromHead() { return static_cast<T *>(CGenDList::removeFromHead()); }
    T *removeFromTail() { return static_cast<T *>(CGenDList::removeFromTail()); }
    T *peekHead() const { return static_cast<T *>(CGenDList::peekHead()); }
    T *peekTail() const { return static_cast<T *>(CGenDList::peekTail()); }
    T *next(T *node) const { return static_cast<T *>(CGenDList::next(node)); }
    T *prev(T *node) const { return static_cast<T *>(CGenDList::prev(node)); }

    void sort(int (*cmp)(T *, T *))
    {
        if (!cmp) {
            CGenDList::sort(Compare(nullptr));
            return;
        }
        Order order{[](const void *context, CDListNode *a, CDListNode *b) {
                        auto fn = *static_cast<int (*const *)(T *, T *)>(context);
                        return fn(static_cast<T *>(a), static_cast<T *>(b));
                    },
                    &cmp};
        CGenDList::sort(order);
    }
};

template <class T>
class CDListIterator : public CGenDListIterator {
public:
    CDListIterator() = default;
    CDListIterator(const CDList<T> &list) : CGenDListIterator(list) {}  // NOLINT
    CDListIterator &operator=(const CDList<T> &list)
    {
        CGenDListIterator::operator=(list);
        return *this;
    }
    CDListIterator(const CDListIterator &) = default;
    CDListIterator &operator=(const CDListIterator &) = default;

    T *node() const { return static_cast<T *>(CGenDListIterator::node()); }
    T *operator++() { return static_cast<T *>(CGenDListIterator::operator++()); }
    T *operator--() { return static_cast<T *>(CGenDListIterator::operator--()); }
    T *operator++(int) { return static_cast<T *>(CGenDListIterator::operator++(0)); }
    T *operator--(int) { return static_cast<T *>(CGenDListIterator::operator--(0)); }
};
