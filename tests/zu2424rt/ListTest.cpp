// The engine's lists: the intrusive list, the cursor list and the ranked
// list, each against std::list as the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <random>
#include <vector>

#include "zu2424rt/TwDoublyLinkedList.h"
#include "zu2424rt/TwFIFOList.h"

namespace {

// An item that counts the live instances, so a test sees which ones a list
// deleted.
struct Item {
    explicit Item(int k) : key(k) { ++live; }
    ~Item() { --live; }
    int key;
    static inline int live = 0;
};

struct ByKey : TwRankedList<Item> {
    bool Rank(Item *existing, Item *newItem) override { return existing->key <= newItem->key; }
};

struct ByKeyStrict : TwRankedList<Item> {
    bool Rank(Item *existing, Item *newItem) override { return existing->key < newItem->key; }
};

std::vector<Item *> Items(TwFIFOList<Item> &list)
{
    std::vector<Item *> out;
    for (Item *i = list.Head(); i != nullptr; i = list.GetNext(i))
        out.push_back(i);
    return out;
}

TEST(ListTest, CursorRules)
{
    TwFIFOList<Item> list;
    Item *a = new Item(1), *b = new Item(2), *c = new Item(3);
    Item outsider(9);
    list.PutTail(a);
    list.PutTail(b);
    list.PutTail(c);
    EXPECT_EQ(list.CursorItem(), c);  // an insertion moves the cursor

    // GetNext of the last item: null, and the cursor is cleared.
    EXPECT_EQ(list.GetNext(c), nullptr);
    EXPECT_FALSE(list.HasCursor());
    // Of an item not in the list (or null): null, the cursor stays.
    EXPECT_EQ(list.Head(), a);
    EXPECT_EQ(list.GetNext(&outsider), nullptr);
    EXPECT_EQ(list.GetNext(nullptr), nullptr);
    EXPECT_EQ(list.GetPrev(&outsider), nullptr);
    EXPECT_EQ(list.CursorItem(), a);
    EXPECT_EQ(list.GetPrev(a), nullptr);
    EXPECT_FALSE(list.HasCursor());

    // Removing the item at the cursor clears it; the item after the removed
    // one can no longer be asked for.
    EXPECT_EQ(list.GetNext(a), b);
    list.Remove(b);
    EXPECT_FALSE(list.HasCursor());
    EXPECT_EQ(list.GetNext(b), nullptr);
    EXPECT_EQ(list.Size(), 2u);
    delete b;  // taken out: the caller's

    // An empty list's Head and Tail leave the cursor.
    TwFIFOList<Item> empty;
    EXPECT_EQ(empty.Head(), nullptr);
    EXPECT_EQ(empty.Tail(), nullptr);
    EXPECT_EQ(empty.GetHead(), nullptr);
}

TEST(ListTest, RankedListsKeepTheirOrderAndEqualsByTheRanking)
{
    struct Case {
        bool strict;
        std::vector<int> put;
        std::vector<int> expected;  // keys, then the order of equal keys by put index
        std::vector<int> putIndex;
    };
    const Case cases[] = {
        {false, {3, 1, 2}, {1, 2, 3}, {1, 2, 0}},
        // A second 2 goes after the first with "existing <= new" ...
        {false, {3, 1, 2, 2}, {1, 2, 2, 3}, {1, 2, 3, 0}},
        // ... and before it with "existing < new".
        {true, {3, 1, 2, 2}, {1, 2, 2, 3}, {1, 3, 2, 0}},
        {false, {5, 5, 5}, {5, 5, 5}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        std::unique_ptr<TwRankedList<Item>> list;
        if (c.strict)
            list = std::make_unique<ByKeyStrict>();
        else
            list = std::make_unique<ByKey>();
        std::vector<Item *> made;
        for (int k : c.put) {
            made.push_back(new Item(k));
            list->Put(made.back());
            EXPECT_EQ(list->CursorItem(), made.back());
        }
        const std::vector<Item *> got = Items(*list);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i]->key, c.expected[i]) << i;
            EXPECT_EQ(got[i], made[size_t(c.putIndex[i])]) << i;
        }
        // PutTail does not rank, nor does Put through the plain list type.
        Item *last = new Item(0);
        static_cast<TwFIFOList<Item> &>(*list).Put(last);
        EXPECT_EQ(list->Tail(), last);
    }
    EXPECT_EQ(Item::live, 0);
}

TEST(ListTest, AListDeletesOnlyTheItemsItStillHolds)
{
    Item *taken = nullptr;
    Item *removed = nullptr;
    {
        TwFIFOList<Item> list;
        for (int k = 0; k < 5; ++k)
            list.PutTail(new Item(k));
        taken = list.GetHead();
        removed = Items(list)[2];
        list.Remove(removed);
        EXPECT_EQ(Item::live, 5);
    }
    // The three still held went with the list; the two taken out live on.
    EXPECT_EQ(Item::live, 2);
    EXPECT_EQ(taken->key, 0);
    EXPECT_EQ(removed->key, 3);
    delete taken;
    delete removed;

    // Array items are deleted as arrays (ASan checks the matching delete).
    TwFIFOList<char> strings;
    strings.SetArrayFlag(true);
    strings.PutTail(new char[8]);
    strings.PutTail(new char[1]);
    strings.Truncate();
    EXPECT_EQ(strings.Size(), 0u);
    EXPECT_TRUE(strings.ArrayFlag());
}

// The model of a cursor list: the items in order and the cursor position
// (end() when clear), following the same rules.
struct Model {
    std::list<Item *> items;
    std::list<Item *>::iterator cursor = items.end();

    std::list<Item *>::iterator Find(Item *x)
    {
        if (cursor != items.end()) {
            if (*cursor == x)
                return cursor;
            if (cursor != items.begin() && *std::prev(cursor) == x)
                return cursor = std::prev(cursor);
            if (std::next(cursor) != items.end() && *std::next(cursor) == x)
                return cursor = std::next(cursor);
        }
        return std::find(items.begin(), items.end(), x);
    }
    void Erase(std::list<Item *>::iterator it)
    {
        if (cursor == it)
            cursor = items.end();
        items.erase(it);
    }
};

enum class Op { Put, PutTail, Head, Tail, Next, Prev, Remove, GetHead, Count };

// Picks an item in the list, at the cursor, or one that is not in it.
Item *Pick(std::mt19937 &rng, Model &m, Item *outsider)
{
    const unsigned r = rng() % 8;
    if (m.items.empty() || r == 0)
        return outsider;
    if (r == 1 && m.cursor != m.items.end())
        return *m.cursor;
    return *std::next(m.items.begin(), long(rng() % m.items.size()));
}

void RunAgainstModel(TwFIFOList<Item> &list, ByKey *ranked, unsigned seed)
{
    std::mt19937 rng(seed);
    Model m;
    Item outsider(-1);
    std::vector<std::unique_ptr<Item>> out;  // items handed back by the list
    int nextKey = 0;
    for (int step = 0; step < 4000; ++step) {
        const Op op = Op(rng() % unsigned(Op::Count));
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step << " op " << int(op));
        switch (op) {
        case Op::Put: {
            Item *x = new Item(int(rng() % 20));
            if (ranked != nullptr) {
                ranked->Put(x);
                auto at = std::find_if(m.items.begin(), m.items.end(), [&](Item *e) { return e->key > x->key; });
                m.cursor = m.items.insert(at, x);
            } else {
                list.Put(x);
                m.cursor = m.items.insert(m.items.end(), x);
            }
            break;
        }
        case Op::PutTail: {
            Item *x = new Item(nextKey++ % 20);
            list.PutTail(x);
            m.cursor = m.items.insert(m.items.end(), x);
            break;
        }
        case Op::Head:
        case Op::Tail: {
            Item *got = op == Op::Head ? list.Head() : list.Tail();
            Item *want = nullptr;
            if (!m.items.empty()) {
                m.cursor = op == Op::Head ? m.items.begin() : std::prev(m.items.end());
                want = *m.cursor;
            }
            ASSERT_EQ(got, want);
            break;
        }
        case Op::Next:
        case Op::Prev: {
            Item *x = rng() % 16 == 0 ? nullptr : Pick(rng, m, &outsider);
            Item *got = op == Op::Next ? list.GetNext(x) : list.GetPrev(x);
            Item *want = nullptr;
            auto it = x != nullptr ? m.Find(x) : m.items.end();
            if (it != m.items.end()) {
                if (op == Op::Next)
                    m.cursor = std::next(it);
                else
                    m.cursor = it == m.items.begin() ? m.items.end() : std::prev(it);
                want = m.cursor != m.items.end() ? *m.cursor : nullptr;
            }
            ASSERT_EQ(got, want);
            break;
        }
        case Op::Remove: {
            Item *x = Pick(rng, m, &outsider);
            list.Remove(x);
            auto it = m.Find(x);
            if (it != m.items.end()) {
                m.Erase(it);
                out.emplace_back(x);
            }
            break;
        }
        case Op::GetHead: {
            Item *got = list.GetHead();
            Item *want = m.items.empty() ? nullptr : m.items.front();
            if (!m.items.empty())
                m.Erase(m.items.begin());
            ASSERT_EQ(got, want);
            if (got != nullptr)
                out.emplace_back(got);
            break;
        }
        case Op::Count: break;
        }
        // After every step: the same items in the same order, the same
        // count and the same cursor.
        ASSERT_EQ(list.Size(), m.items.size());
        ASSERT_EQ(list.CursorItem(), m.cursor != m.items.end() ? *m.cursor : nullptr);
        if (step % 50 == 0) {
            ASSERT_EQ(Items(list), std::vector<Item *>(m.items.begin(), m.items.end()));
            // A whole walk ends past the last item: the cursor is clear (an
            // empty list's had nothing to point at already).
            m.cursor = m.items.end();
            ASSERT_FALSE(list.HasCursor());
        }
    }
    EXPECT_EQ(Item::live, int(m.items.size() + out.size()) + 1);  // and the outsider
}

TEST(ListTest, RandomOperationsFollowTheModel)
{
    for (unsigned seed : {1u, 2u, 3u, 42u, 2024u}) {
        {
            TwFIFOList<Item> list;
            RunAgainstModel(list, nullptr, seed);
        }
        {
            ByKey ranked;
            RunAgainstModel(ranked, &ranked, seed);
        }
        // Each list deleted what it still held; the test's share went too.
        EXPECT_EQ(Item::live, 0);
    }
}

// ---- the intrusive list ---------------------------------------------------------

struct Node : TwDoublyLinkedListNode {
    explicit Node(long k) : key(k) { ++live; }
    ~Node() override { --live; }
    long key;
    static inline int live = 0;
};

long Key(TwDoublyLinkedListNode *n) { return static_cast<Node *>(n)->key; }

std::vector<long> Keys(const TwDoublyLinkedList &list)
{
    std::vector<long> out;
    for (TwDoublyLinkedListNode *n = list.Head(); n != nullptr; n = n->Next())
        out.push_back(Key(n));
    std::vector<long> back;
    for (TwDoublyLinkedListNode *n = list.Tail(); n != nullptr; n = n->Prev())
        back.push_back(Key(n));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(out, back) << "the backward links disagree";
    return out;
}

unsigned char KeyIs(TwDoublyLinkedListNode *n, long k) { return Key(n) == k; }

unsigned char DeleteOdd(TwDoublyLinkedListNode *n, long list)
{
    if (Key(n) % 2 != 0) {
        reinterpret_cast<TwDoublyLinkedList *>(list)->Remove(n);
        delete n;
    }
    return 0;
}

TEST(ListTest, IntrusiveListOperationsFollowTheModel)
{
    std::mt19937 rng(7);
    TwDoublyLinkedList list;
    std::list<long> model;
    long next = 0;
    for (int step = 0; step < 3000; ++step) {
        const unsigned op = rng() % 7;
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
        if (op == 0) {
            list.PutHead(new Node(next));
            model.push_front(next++);
        } else if (op == 1) {
            list.PutTail(new Node(next));
            model.push_back(next++);
        } else if ((op == 2 || op == 3) && !model.empty()) {
            const size_t at = rng() % model.size();
            TwDoublyLinkedListNode *member = list[at];
            ASSERT_TRUE(list.IsMember(member));
            auto it = std::next(model.begin(), long(at));
            if (op == 2) {
                list.InsertBefore(member, new Node(next));
                model.insert(it, next++);
            } else {
                list.InsertAfter(member, new Node(next));
                model.insert(std::next(it), next++);
            }
        } else if (op == 4 && !model.empty()) {
            const long k = *std::next(model.begin(), long(rng() % model.size()));
            TwDoublyLinkedListNode *n = list.GetNode(KeyIs, k);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->Next(), nullptr);
            EXPECT_EQ(n->Prev(), nullptr);
            EXPECT_FALSE(list.IsMember(n));
            delete n;
            model.remove(k);
        } else if (op == 5) {
            TwDoublyLinkedListNode *n = rng() % 2 ? list.GetHead() : list.GetTail();
            if (model.empty()) {
                ASSERT_EQ(n, nullptr);
            } else {
                ASSERT_NE(n, nullptr);
                if (Key(n) == model.front())
                    model.pop_front();
                else
                    model.pop_back();
                delete n;
            }
        } else if (op == 6 && !model.empty()) {
            const long k = *std::next(model.begin(), long(rng() % model.size()));
            EXPECT_EQ(Key(list.TReverse(KeyIs, k)), k);
            EXPECT_EQ(list.Traverse(KeyIs, -5), nullptr);
        }
        ASSERT_EQ(list.Size(), model.size());
        if (step % 100 == 0) {
            ASSERT_EQ(Keys(list), std::vector<long>(model.begin(), model.end()));
        }
    }
    EXPECT_EQ(list[model.size()], nullptr);

    // A traversal may delete the node it is given.
    list.Traverse(DeleteOdd, reinterpret_cast<long>(&list));
    model.remove_if([](long k) { return k % 2 != 0; });
    EXPECT_EQ(Keys(list), std::vector<long>(model.begin(), model.end()));
    EXPECT_EQ(Node::live, int(model.size()));
    list.Truncate();
    EXPECT_EQ(Node::live, 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

}  // namespace
