// The FSInfo sector of a FAT32 partition image, judged against its own
// table by filelib/scripts/fsinfo_check.py and against fsck.fat's report:
// the sector counts the table's free entries and its next-free hint names a
// free cluster. Where fsck.fat finds more free clusters, the difference is
// exactly the metacluster tails it cuts off files in its own model (a file
// of a metacluster volume holds whole metaclusters), never a count the unit
// let drift.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/Process.h"

namespace morva::test {

inline void ExpectExactFreeCount(const std::string &partition, const std::string &fsck)
{
    int status = 0;
    const std::string line = Shell(
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/fsinfo_check.py '" + partition + "'", &status);
    ASSERT_EQ(status, 0) << line;
    unsigned long long free = 0, hint = 0, table = 0, tails = 0;
    char hintOk[8] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "fsinfo %llu %llu table %llu hint %7s tails %llu", &free, &hint, &table, hintOk,
                          &tails),
              5)
        << line;
    EXPECT_EQ(free, table) << line;
    EXPECT_STREQ(hintOk, "ok") << line;
    unsigned long long said = 0, really = 0;
    const size_t at = fsck.find("Free cluster summary wrong (");
    if (at == std::string::npos) {
        EXPECT_EQ(tails, 0u) << line << "\n" << fsck;
        return;
    }
    ASSERT_EQ(std::sscanf(fsck.c_str() + at, "Free cluster summary wrong (%llu vs. really %llu)", &said, &really), 2)
        << fsck;
    EXPECT_EQ(said, free) << fsck;
    EXPECT_EQ(really, free + tails) << line << "\n" << fsck;
}

}  // namespace morva::test
