// The kit's scroll view around a list of text rows, on an off-screen
// bitmap: where the target and the bars sit before and after a resize, the
// bars scrolling the list on their axes, and the rows drawing their text.
#include <gtest/gtest.h>

#include <string>

#include "platform/view/Bitmap.h"
#include "platform/view/ListView.h"
#include "platform/view/ScrollView.h"

namespace pv = platform::view;
using platform::Point;
using platform::Rect;

namespace {

constexpr pv::PixelWord kBlack = 0xFF000000u;
constexpr pv::PixelWord kWhite = 0xFFFFFFFFu;

class TextList : public pv::ListView {
public:
    explicit TextList(Rect frame)
        : ListView(frame, "list", pv::ResizingMode::FollowAllSides, pv::kWillDraw | pv::kFrameEvents)
    {
        SetViewColor(pv::ColorOf(kBlack));
        SetLowColor(pv::ColorOf(kBlack));
        SetHighColor(pv::ColorOf(kWhite));
        SetFont(pv::Font("Swis721 BT", "Bold", 14));
    }
    ~TextList() override { DeleteAll(); }
};

std::string Text(Rect r)
{
    return std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "," + std::to_string(int(r.right)) + "," +
           std::to_string(int(r.bottom));
}

// How many pixels of the rectangle hold `word`.
int Count(const pv::Bitmap &bitmap, Rect r, pv::PixelWord word)
{
    int n = 0;
    for (int y = int(r.top); y <= int(r.bottom); ++y)
        for (int x = int(r.left); x <= int(r.right); ++x)
            n += bitmap.PixelAt(x, y) == word;
    return n;
}

TEST(ScrollView, TakesTheTargetsPlaceAndLaysOutItsBarsOnEveryResize)
{
    pv::Bitmap bitmap(Rect{0, 0, 299, 199});
    bitmap.Lock();
    auto *list = new TextList(Rect{10, 20, 109, 119});
    auto *scroll = new pv::ScrollView("", list, pv::ResizingMode::FollowLeftTop, pv::kWillDraw, true, true);
    bitmap.AddChild(scroll);
    EXPECT_EQ(Text(scroll->Frame()), "10,20,123,133") << "the target's frame grown by the two bars";
    EXPECT_EQ(Text(list->Frame()), "0,0,99,99");
    pv::ScrollBar *v = scroll->ScrollBarFor(pv::Orientation::Vertical);
    pv::ScrollBar *h = scroll->ScrollBarFor(pv::Orientation::Horizontal);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Text(v->Frame()), "100,0,113,99");
    EXPECT_EQ(Text(h->Frame()), "0,100,99,113");
    EXPECT_EQ(list->GetScrollBar(), v) << "a list keeps the vertical bar in step";
    scroll->ResizeTo(199, 149);
    EXPECT_EQ(Text(list->Frame()), "0,0,185,135");
    EXPECT_EQ(Text(v->Frame()), "186,0,199,135");
    EXPECT_EQ(Text(h->Frame()), "0,136,185,149");
    // One bar only: the target keeps the other side.
    auto *plain = new TextList(Rect{0, 0, 49, 49});
    auto *vertical = new pv::ScrollView("v", plain, pv::ResizingMode::FollowLeftTop, 0, false, true);
    EXPECT_EQ(Text(vertical->Frame()), "0,0,63,49");
    EXPECT_EQ(vertical->ScrollBarFor(pv::Orientation::Horizontal), nullptr);
    delete vertical;
    bitmap.Unlock();
}

TEST(ScrollView, BarsScrollTheListOnTheirAxesAndRowsDrawTheirText)
{
    pv::Bitmap bitmap(Rect{0, 0, 213, 113});
    bitmap.Lock();
    auto *list = new TextList(Rect{0, 0, 199, 99});
    auto *scroll = new pv::ScrollView("", list, pv::ResizingMode::FollowLeftTop, pv::kWillDraw, true, true);
    bitmap.AddChild(scroll);
    for (int i = 0; i < 40; ++i)
        list->AddItem(new pv::StringItem("line " + std::to_string(i) + " WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    const float row = list->ItemAt(0)->Height();
    ASSERT_GT(row, 10);
    pv::ScrollBar *v = scroll->ScrollBarFor(pv::Orientation::Vertical);
    pv::ScrollBar *h = scroll->ScrollBarFor(pv::Orientation::Horizontal);
    float min = -1, max = -1;
    v->GetRange(&min, &max);
    EXPECT_EQ(max, 40 * row - 100) << "the rows' height past the visible part";
    // The first row's text is drawn in the high colour on the low colour.
    const Rect firstRow{0, 0, 199, row - 1};
    EXPECT_GT(Count(bitmap, firstRow, kWhite), 20);
    v->SetValue(max);
    EXPECT_EQ(list->ScrollOrigin().y, max);
    EXPECT_EQ(list->ScrollOrigin().x, 0);
    h->SetRange(0, 5000);
    h->SetValue(3000);
    EXPECT_EQ(list->ScrollOrigin().x, 3000);
    EXPECT_EQ(list->ScrollOrigin().y, max) << "the horizontal bar leaves the vertical place";
    // Scrolled far past every line's end: the rows show only the low colour.
    EXPECT_EQ(Count(bitmap, Rect{0, 0, 199, 99}, kWhite), 0);
    bitmap.Unlock();
}

}  // namespace
