// The found-file list of a Mac disk search: entries own copies of their
// texts, the list owns its entries, and the last one added is remembered.
#include <gtest/gtest.h>

#include <cstring>

#include "zu2424rt/MacFileList.h"

TEST(MacFileList, AddEntryAppendsOwnsAndRemembersTheEntry)
{
    char name[] = "Take 1.wav";
    char type[] = "WAVE";
    auto *list = new MacFileList;
    auto *first = new MacFileEntry(name, 16, type);
    std::strcpy(name, "changed");  // the entry keeps its own copy
    EXPECT_EQ(list->AddEntry(first), 1);
    EXPECT_EQ(list->AddEntry(new MacFileEntry(nullptr, 2, nullptr)), 1);
    EXPECT_STREQ(first->GetFileName(), "Take 1.wav");
    EXPECT_STREQ(first->GetFileType(), "WAVE");
    EXPECT_EQ(list->Size(), 2u);
    MacFileEntry *second = list->Tail();
    EXPECT_EQ(list->LastAdded(), second);
    EXPECT_EQ(second->GetFileName(), nullptr);
    EXPECT_EQ(second->GetFileType(), nullptr);
    EXPECT_EQ(list->Head(), first);
    list->Truncate();
    EXPECT_EQ(list->LastAdded(), nullptr);
    EXPECT_EQ(list->Size(), 0u);
    list->AddEntry(new MacFileEntry("x", 1, "TEXT"));
    delete list;  // through the virtual destructor: the entry goes too (ASan watches)
}
