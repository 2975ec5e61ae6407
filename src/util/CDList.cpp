/*
 * Links, unlinks, sorts and walks nodes that carry their own links, between two end markers stored
 * in the list object. With a marker at each end, an insertion or removal finds a neighbour on both
 * sides and needs no empty-list case. Additions end in addAfter or addBefore and removals in
 * remove, so itemCount changes there and is reset in empty. Peeking, stepping and the iterator
 * turn a marker into null before handing a node out. Sorting uses the next links alone and
 * rebuilds the previous links at the end, so a comparison function must not walk or change the
 * list.
 */
#include "util/CDList.h"

#include "util/UtilHooks.h"

// The two end markers: head's previous link points at head, tail's next link
// at tail, so stepping past either end stays on that marker.
CGenDList::CGenDList() : head(&markers[0]), tail(&markers[1])
{
    // The links are set in the body because markers is declared after head and tail and so is
    // constructed after them, with null links.
    head->nextLink = tail;
    head->prevLink = head;
    tail->nextLink = tail;
    tail->prevLink = head;
}

CGenDList::~CGenDList() { empty(); }

// A node is linked here when its neighbours point back at it. This rejects
// null, never-linked and already-removed nodes (whose neighbours were
// relinked past them), which would otherwise corrupt the count or the chain.
bool CGenDList::isLinked(const CDListNode *node) const
{
    return node && !isMarker(node) && node->nextLink && node->prevLink && node->nextLink->prevLink == node &&
           node->prevLink->nextLink == node;
}

void CGenDList::addToHead(CDListNode *node) { addAfter(node, head); }

void CGenDList::addToTail(CDListNode *node) { addAfter(node, tail->prevLink); }

void CGenDList::addAfter(CDListNode *node, CDListNode *after)
{
    // Linking after the tail would put the node beyond the end, where no walk arrives. A refused
    // call changes neither chain nor count. The node must not be in a list already, since its own
    // links are overwritten.
    if (!node || !after || after == tail || isMarker(node)) {
        RTX_ASSERT(node && after && after != tail && !isMarker(node));
        return;
    }
    // The node takes over the old successor before after is relinked, and that successor is then
    // reached through the node. Adding N after head in front of A sets N to A, head to N, N back
    // to head, A back to N.
    node->nextLink = after->nextLink;
    after->nextLink = node;
    node->prevLink = after;
    node->nextLink->prevLink = node;
    ++itemCount;
}

void CGenDList::addBefore(CDListNode *node, CDListNode *before)
{
    if (!node || !before || before == head || isMarker(node)) {
        RTX_ASSERT(node && before && before != head && !isMarker(node));
        return;
    }
    node->nextLink = before;
    // This step and the next both need the old predecessor, so before->prevLink is overwritten
    // last.
    before->prevLink->nextLink = node;
    node->prevLink = before->prevLink;
    before->prevLink = node;
    ++itemCount;
}

CDListNode *CGenDList::remove(CDListNode *node)
{
    if (!isLinked(node)) {
        RTX_ASSERT(isLinked(node));
        return nullptr;
    }
    node->nextLink->prevLink = node->prevLink;
    node->prevLink->nextLink = node->nextLink;
    --itemCount;
    return node;
}

CDListNode *CGenDList::removeNext(CDListNode *node)
{
    // The tail's next link is the tail itself, so it cannot serve as a start; a null next link
    // means the node was never linked.
    if (!node || node == tail || !node->nextLink) {
        RTX_ASSERT(node && node != tail && node->nextLink);
        return nullptr;
    }
    CDListNode *victim = node->nextLink;
    // Standing on the last element, or on the head of an empty list, is an ordinary end and gives
    // null without an assertion.
    if (victim == tail)
        return nullptr;
    return remove(victim);
}

CDListNode *CGenDList::removeFromHead() { return removeNext(head); }

// removeNext wants the node before the victim, hence two steps back. In an empty list both steps
// end on head, whose successor is the tail, so the result is null.
CDListNode *CGenDList::removeFromTail() { return removeNext(tail->prevLink->prevLink); }

CDListNode *CGenDList::next(CDListNode *node) const
{
    if (!node || !node->nextLink) {
        RTX_ASSERT(node && node->nextLink);
        return nullptr;
    }
    return node->nextLink == tail ? nullptr : node->nextLink;
}

CDListNode *CGenDList::prev(CDListNode *node) const
{
    if (!node || !node->prevLink) {
        RTX_ASSERT(node && node->prevLink);
        return nullptr;
    }
    return node->prevLink == head ? nullptr : node->prevLink;
}

CDListNode *CGenDList::peekHead() const { return head->nextLink == tail ? nullptr : head->nextLink; }

CDListNode *CGenDList::peekTail() const { return tail->prevLink == head ? nullptr : tail->prevLink; }

void CGenDList::empty()
{
    while (head->nextLink != tail) {
        CDListNode *node = head->nextLink;
        // The head moves on before the delete, because the node's links go with it. Previous links
        // and itemCount are stale until the loop is over, so an element's destructor must not use
        // this list.
        head->nextLink = node->nextLink;
        delete node;
    }
    tail->prevLink = head;
    itemCount = 0;
}

void CGenDList::sort(Compare cmp)
{
    if (!cmp) {
        RTX_ASSERT(cmp);
        return;
    }
    // The context is the address of cmp rather than cmp itself, since a function pointer does not
    // portably fit a data pointer. The local outlives the call that uses it.
    Order order{[](const void *context, CDListNode *a, CDListNode *b) {
                    return (*static_cast<const Compare *>(context))(a, b);
                },
                &cmp};
    sort(order);
}

CDListNode *CGenDList::merge(CDListNode *a, CDListNode *b, CDListNode *&last, CDListNode *z, const Order &order)
{
    CDListNode start;  // a local head for the merged run
    CDListNode *c = &start;
    while (a != z && b != z) {
        // Only a strictly greater a lets b go first; on a tie the node of the earlier run is
        // taken, which keeps the sort stable.
        if (order.compare(order.context, a, b) > 0) {
            c->nextLink = b;
            c = b;
            b = b->nextLink;
        } else {
            c->nextLink = a;
            c = a;
            a = a->nextLink;
        }
    }
    // One run is used up, so the rest of the other, already ended by z, is hung on whole. The walk
    // then finds the last node, where the caller attaches the next merged run.
    c->nextLink = a == z ? b : a;
    while (c->nextLink != z)
        c = c->nextLink;
    last = c;
    return start.nextLink;
}

// Bottom-up merge sort over the next links: passes of run length 1, 2, 4, ...
// The tail marker ends every run (its next link is itself, so walking past
// the end stays on it). The terminator and the comparison live in locals.
void CGenDList::sort(const Order &order)
{
    if (!order.compare) {
        RTX_ASSERT(order.compare);
        return;
    }
    CDListNode *const z = tail;
    CDListNode *a = z;  // first run of the last pair merged
    // Sorting is done once the last pair of a pass began at the node now leading the list. For 3,
    // 1, 2 the pass with n = 1 gives 1, 3, 2 and leaves a on 2; the pass with n = 2 merges 1, 3
    // with 2 and a is the leading 1. If the leading node came from b, one more pass runs and
    // changes nothing. An empty list runs none.
    for (long n = 1; a != head->nextLink; n += n) {
        CDListNode *c = head;
        CDListNode *todo = head->nextLink;
        while (todo != z) {
            CDListNode *t = todo;
            a = t;
            for (long i = 1; i < n; ++i)
                t = t->nextLink;
            // The second run's start is read before the first is cut off. If the list ends inside
            // the first run, t is the tail and the cut just rewrites its self link.
            CDListNode *b = t->nextLink;
            t->nextLink = z;
            t = b;
            for (long i = 1; i < n; ++i)
                t = t->nextLink;
            todo = t->nextLink;
            t->nextLink = z;
            CDListNode *last = nullptr;
            c->nextLink = merge(a, b, last, z, order);
            c = last;
        }
    }
    // Rebuild the previous links in one forward walk.
    CDListNode *p = head;
    for (CDListNode *n = head->nextLink; n != tail; n = n->nextLink) {
        n->prevLink = p;
        p = n;
    }
    tail->prevLink = p;
    tail->nextLink = tail;
}

CGenDListIterator::CGenDListIterator(const CGenDList &l) : current(l.head->nextLink), list(&l) {}

CGenDListIterator &CGenDListIterator::operator=(const CGenDList &l)
{
    list = &l;
    current = l.head->nextLink;
    return *this;
}

void CGenDListIterator::restart()
{
    if (list)
        current = list->head->nextLink;
}

void CGenDListIterator::restartTail()
{
    if (list)
        current = list->tail->prevLink;
}

CDListNode *CGenDListIterator::elementOrNull(CDListNode *n) const
{
    // The list is needed to recognise its markers, so an unbound iterator yields null.
    return (!n || !list || list->isMarker(n)) ? nullptr : n;
}

CGenDListIterator::operator int() const { return elementOrNull(current) ? 1 : 0; }

CDListNode *CGenDListIterator::node() const { return elementOrNull(current); }

CDListNode *CGenDListIterator::operator++()
{
    if (!current || !current->nextLink)
        return nullptr;
    // The position may come to rest on the tail marker; from there a step back reaches the last
    // element again.
    current = current->nextLink;
    return current == list->tail ? nullptr : current;
}

CDListNode *CGenDListIterator::operator--()
{
    if (!current || !current->prevLink)
        return nullptr;
    current = current->prevLink;
    return current == list->head ? nullptr : current;
}

CDListNode *CGenDListIterator::operator++(int)
{
    if (!current || !current->nextLink)
        return nullptr;
    // The position has moved on before the node is returned, so the caller may remove and delete
    // that node and keep iterating.
    CDListNode *was = current;
    current = current->nextLink;
    return elementOrNull(was);
}

CDListNode *CGenDListIterator::operator--(int)
{
    if (!current || !current->prevLink)
        return nullptr;
    CDListNode *was = current;
    current = current->prevLink;
    return elementOrNull(was);
}
