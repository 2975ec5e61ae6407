#include "engine/EmergencyExit.h"

#include <gtest/gtest.h>

namespace {

int quits = 0;
void CountQuit() { ++quits; }

}  // namespace

// The emergency exit quits through what start-up installed, and does
// nothing before anything is installed.
TEST(EmergencyExit, QuitsThroughTheInstalledQuit)
{
    quits = 0;
    RI8_EmergencyQuit(nullptr);
    RI8_EmergencyExit();
    EXPECT_EQ(quits, 0);
    RI8_EmergencyQuit(&CountQuit);
    RI8_EmergencyExit();
    EXPECT_EQ(quits, 1);
    RI8_EmergencyQuit(nullptr);
}
