// A doubly linked list of pointers. Nodes come from CPlex blocks of
// block-size nodes and are recycled through a free list; blocks are freed
// by RemoveAll and the destructor. A position is the node itself, passed as
// void *; null means none. Precondition violations are reported on the debug
// output and answered with null (or a harmless scratch reference).
#pragma once

struct CPlex;

class CPtrList {
public:
    explicit CPtrList(int blockSize);
    ~CPtrList();
    CPtrList(const CPtrList &) = delete;
    CPtrList &operator=(const CPtrList &) = delete;

    int GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }
    void *GetTailPosition() const { return tail; }
    // The data at pos; pos moves to the previous node (null before the head).
    void *&GetPrev(void *&pos);

    void *AddHead(void *value);
    void *AddTail(void *value);
    // Every value of other at the front (order kept) or at the back.
    void AddHead(CPtrList *other);
    void AddTail(CPtrList *other);
    void *InsertBefore(void *pos, void *value);
    void *InsertAfter(void *pos, void *value);

    void *RemoveHead();  // null (and a report) when empty
    void *RemoveTail();
    void RemoveAt(void *pos);
    void RemoveAll();

    // The first node holding value, after `after` or from the head.
    void *Find(void *value, void *after = nullptr) const;
    // The node n steps from the head; null when n is not below the count.
    void *FindIndex(int n) const;

    struct CNode {
        CNode *next;
        CNode *prev;
        void *data;
    };

protected:
    CNode *NewNode(CNode *prev, CNode *next);
    void FreeNode(CNode *node);

private:
    CNode *head = nullptr;
    CNode *tail = nullptr;
    int count = 0;
    CNode *freeList = nullptr;
    CPlex *blocks = nullptr;
    int blockSize;
};
