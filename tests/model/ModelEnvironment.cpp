// Every model test runs with the region pool brought up as the engine's
// initialisation does it.
#include <gtest/gtest.h>

#include "model/Region.h"

namespace {
class RegionPoolEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Region::Init(); }
    void TearDown() override { Region::Quit(); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new RegionPoolEnvironment);
}  // namespace
