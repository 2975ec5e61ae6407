// Every engine test starts from the song class's own defaults. A mount or
// a preferences recall sets them from the unit's preferences (24-bit new
// songs, the preferred rates) for the rest of the process; under ctest each
// test is a process of its own, but a whole-program or shuffled run would
// otherwise hand them to the tests after it, whose sizes assume 16-bit new
// songs. The defaults, and the two flags a song reads, are put back after
// each test as the program started.
#include <gtest/gtest.h>

#include "support/SavedSongDefaults.h"

namespace {

class SongDefaultsEachTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &) override { saved.Restore(); }

private:
    const morva::test::SavedSongDefaults saved;  // as the program started
};

// Registered before main runs the tests; the listener list owns it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SongDefaultsEachTest);
    return true;
}();

}  // namespace
