/*
 * Exercises an intrusive doubly linked list through its ends, its neighbour calls, its iterator
 * and its sort. Elements derive from the list's node type, so an element is linked directly; the
 * list deletes what is still linked when it is emptied or destroyed, while a removed element
 * belongs to the test, which deletes it. The key decides the sort order and the tag tells elements
 * apart. Tests read the list both forwards and backwards, so that the two sets of links are
 * checked against each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "rtx/RTXDebug.h"
#include "support/LogCapture.h"
#include "util/CDList.h"

namespace {

// An element that records its own destruction.
struct Item : public CDListNode {
    // Without a graveyard the destruction goes unrecorded. With one, the set has to outlive the
    // element, because the destructor writes to it.
    Item(int k, int t = 0, std::multiset<int> *g = nullptr) : key(k), tag(t), graveyard(g) {}
    ~Item() override
    {
        if (graveyard)
            graveyard->insert(tag);
    }
    int key;
    int tag;
    // A multiset, so that a tag recorded twice stays visible as two entries.
    std::multiset<int> *graveyard;
};

// Negative when a sorts first, zero for a tie. The subtraction cannot overflow with the keys
// sorted here, which stay below 4000.
int ByKey(Item *a, Item *b) { return a->key - b->key; }

std::vector<int> Tags(const CDList<Item> &list)
{
    std::vector<int> out;
    for (Item *i = list.peekHead(); i; i = list.next(i))
        out.push_back(i->tag);
    return out;
}

// Follows only the back links from the tail, so a wrong back link shows even where Tags() gives
// the right answer.
std::vector<int> TagsBackward(const CDList<Item> &list)
{
    std::vector<int> out;
    for (Item *i = list.peekTail(); i; i = list.prev(i))
        out.push_back(i->tag);
    return out;
}

// The tag is the insertion index, which keeps elements with equal keys distinguishable after a
// sort.
void Fill(CDList<Item> &list, const std::vector<int> &keys)
{
    for (size_t n = 0; n < keys.size(); ++n)
        list.addToTail(new Item(keys[n], int(n)));
}

}  // namespace

TEST(CDList, NewListIsEmptyEverywhere)
{
    CDList<Item> list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.numberOfItems(), 0);
    EXPECT_EQ(list.peekHead(), nullptr);
    EXPECT_EQ(list.peekTail(), nullptr);
    EXPECT_EQ(list.removeFromHead(), nullptr);
    EXPECT_EQ(list.removeFromTail(), nullptr);
    // With no element to stand on, the iterator converts to 0 and a step either way gives null.
    CDListIterator<Item> it(list);
    EXPECT_EQ(int(it), 0);
    EXPECT_EQ(it.node(), nullptr);
    EXPECT_EQ(++it, nullptr);
    EXPECT_EQ(--it, nullptr);
}

TEST(CDList, LinkingKeepsOrderAndCount)
{
    CDList<Item> list;
    // Only 2 and 4 are appended; 1 then goes in at the head and 3 after b, so that each way of
    // linking contributes to 1, 2, 3, 4.
    auto *b = new Item(0, 2), *d = new Item(0, 4);
    list.addToTail(b);
    list.addToTail(d);
    list.addToHead(new Item(0, 1));
    list.addAfter(new Item(0, 3), b);
    // Lives on the stack, so it must not stay linked: the list would delete it in its destructor.
    Item refused(0, 5);
    list.addBefore(&refused, nullptr);  // refused: no anchor
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(TagsBackward(list), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(list.numberOfItems(), 4);

    Item *last = list.removeFromTail();
    EXPECT_EQ(last, d);
    delete last;
    EXPECT_EQ(list.removeNext(list.peekTail()), nullptr);  // nothing after the last
    EXPECT_EQ(list.numberOfItems(), 3);
}

TEST(CDList, RemoveFromTailOfOneElementEmptiesTheList)
{
    CDList<Item> list;
    auto *only = new Item(7);
    list.addToTail(only);
    EXPECT_EQ(list.removeFromTail(), only);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.peekHead(), nullptr);
    delete only;
}

// Removing the element an iterator stands on, then stepping it, continues
// with the removed element's former neighbour.
TEST(CDList, IteratorStepsOnAfterRemoval)
{
    struct Case {
        int removeAt;     // tag the iterator stands on and removes
        bool forward;     // which way to step afterwards
        int expectedTag;  // -1: no element (end reached)
    };
    // Five elements carry the tags 0 to 4. Removing 2 leaves 0, 1, 3, 4, so a step forward reaches
    // 3 and a step back reaches 1; removing an end and stepping outwards reaches nothing.
    const Case cases[] = {
        {0, true, 1}, {2, true, 3}, {4, true, -1}, {2, false, 1}, {0, false, -1}, {4, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "remove " << c.removeAt << (c.forward ? " ++" : " --"));
        CDList<Item> list;
        Fill(list, {0, 0, 0, 0, 0});
        CDListIterator<Item> it(list);
        // Each removeAt is one of the tags present, so the loop stops before node() could become
        // null.
        while (it.node()->tag != c.removeAt)
            ++it;
        Item *gone = list.remove(it.node());
        ASSERT_NE(gone, nullptr);
        Item *reached = c.forward ? ++it : --it;
        EXPECT_EQ(reached ? reached->tag : -1, c.expectedTag);
        EXPECT_EQ(list.numberOfItems(), 4);
        // Deleted only after the step, since the iterator was standing on this element when it was
        // removed.
        delete gone;
    }
}

TEST(CDList, StepsPastEitherEndStayOnTheMarker)
{
    CDList<Item> list;
    Fill(list, {10, 20});
    CDListIterator<Item> it(list);
    EXPECT_EQ(it++->key, 10);  // post-increment gives the node it left
    EXPECT_EQ(it.node()->key, 20);
    EXPECT_EQ(++it, nullptr);
    EXPECT_EQ(int(it), 0);
    EXPECT_EQ(++it, nullptr);  // still on the tail marker
    EXPECT_EQ(it++, nullptr);
    EXPECT_EQ((--it)->key, 20);  // back from the tail marker

    it.restartTail();
    EXPECT_EQ(it.node()->key, 20);
    EXPECT_EQ((--it)->key, 10);
    // The head end mirrors the tail end: further steps back, prefix or postfix, keep giving null
    // until restart() returns to the first element.
    EXPECT_EQ(--it, nullptr);
    EXPECT_EQ(--it, nullptr);
    EXPECT_EQ(it--, nullptr);
    it.restart();
    EXPECT_EQ(it.node()->key, 10);
}

// Stable: equal keys keep their order; walking backwards gives exactly the
// reverse of walking forwards.
TEST(CDList, SortIsStableAndBackLinksMatch)
{
    const std::vector<std::vector<int>> inputs = {
        {}, {5}, {2, 1}, {3, 1, 2, 1, 3, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7},
    };
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::vector<int>> all = inputs;
    for (int n : {17, 64, 100, 257}) {
        std::vector<int> keys(static_cast<size_t>(n));
        // Ten possible keys for at least 17 elements guarantee ties, without which stability would
        // not be tested.
        for (int &k : keys)
            k = int(random() % 10);
        all.push_back(keys);
    }
    for (const auto &keys : all) {
        SCOPED_TRACE(testing::Message() << keys.size() << " elements");
        CDList<Item> list;
        Fill(list, keys);
        list.sort(ByKey);

        std::vector<std::pair<int, int>> expected;
        for (size_t n = 0; n < keys.size(); ++n)
            expected.emplace_back(keys[n], int(n));
        // Compares keys only, so ties stay in insertion order. The keys 3, 1, 2, 1, 3, 1 give the
        // expected tags 1, 3, 5, 2, 0, 4.
        std::stable_sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
        std::vector<int> expectedTags;
        for (auto &e : expected)
            expectedTags.push_back(e.second);

        EXPECT_EQ(Tags(list), expectedTags);
        std::vector<int> backward = TagsBackward(list);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expectedTags);
        EXPECT_EQ(list.numberOfItems(), int(keys.size()));
        // The list still links correctly after the sort.
        list.addToTail(new Item(-1, 999));
        EXPECT_EQ(list.peekTail()->tag, 999);
        Item *before = list.prev(list.peekTail());
        // For the empty input the new element is alone and has no predecessor, so both sides
        // become -1, a value Fill never uses as a tag.
        EXPECT_EQ(before ? before->tag : -1, expectedTags.empty() ? -1 : expectedTags.back());
    }
}

TEST(CDList, EmptyAndDestructorDeleteEachElementOnce)
{
    // Declared outside the inner block because the list's destructor still records into it.
    std::multiset<int> graveyard;
    {
        CDList<Item> list;
        for (int t = 0; t < 5; ++t)
            list.addToTail(new Item(0, t, &graveyard));
        list.empty();
        EXPECT_EQ(graveyard, (std::multiset<int>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.peekTail(), nullptr);
        // A second batch after empty() shows that the list can be used again; tags from 10 keep it
        // apart from the first.
        for (int t = 10; t < 13; ++t)
            list.addToTail(new Item(0, t, &graveyard));
        Item *kept = list.remove(list.peekHead());  // ownership passes back
        delete kept;
    }
    // Tag 10 comes from the explicit delete, 11 and 12 from the list's destructor. A second entry
    // for any tag would make the sets differ.
    EXPECT_EQ(graveyard, (std::multiset<int>{0, 1, 2, 3, 4, 10, 11, 12}));
}

// Misuse is reported and refused instead of corrupting the list.
TEST(CDList, MisuseIsReportedAndRefused)
{
    morva::test::LogCapture log;
    // Only the difference is checked, so failures counted earlier do not matter.
    long before = AssertFailureCount();
    CDList<Item> list;
    Fill(list, {1, 2, 3});
    Item *middle = list.next(list.peekHead());
    delete list.remove(middle);  // fine

    Item stranger(0);
    EXPECT_EQ(list.remove(&stranger), nullptr);  // never linked
    EXPECT_EQ(list.remove(nullptr), nullptr);
    Item *head = list.remove(list.peekHead());
    EXPECT_EQ(list.remove(head), nullptr);  // already removed
    delete head;
    list.addToTail(nullptr);
    list.sort(nullptr);
    EXPECT_EQ(list.numberOfItems(), 1);
    EXPECT_EQ(Tags(list), (std::vector<int>{2}));
    // One report each for the stranger, the null element, the repeated removal, the null insertion
    // and the null comparison. The two valid removals add none.
    EXPECT_EQ(AssertFailureCount() - before, 5);
    EXPECT_EQ(log.Count("ASSERT!"), 5);
}

// Sorting keeps its terminator and comparison on the stack: several threads
// sorting their own lists at once must each get a correct result.
TEST(CDList, ConcurrentSortsOnDifferentListsStayCorrect)
{
    constexpr int kThreads = 4;
    // One slot per thread, so the counts need no lock; they are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // A different seed per thread gives each its own key sequence.
            std::mt19937 random(unsigned(t + 1));
            for (int round = 0; round < 40; ++round) {
                CDList<Item> list;
                std::vector<int> keys(300);
                for (int &k : keys)
                    k = int(random() % 1000) * kThreads + t;  // keys only this thread makes
                Fill(list, keys);
                list.sort(ByKey);
                // Tied keys are plain equal numbers here, so an unstable sort is enough for the
                // expected order.
                std::sort(keys.begin(), keys.end());
                std::vector<int> got;
                for (Item *i = list.peekHead(); i; i = list.next(i))
                    got.push_back(i->key);
                // Thread t makes only keys that leave remainder t when divided by 4, so an element
                // that strayed in from another thread's list would show as a mismatch.
                if (got != keys)
                    ++failures[size_t(t)];
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}
