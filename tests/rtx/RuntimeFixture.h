// Brings the runtime's class-wide state up for a test and down after it.
#pragma once

#include <gtest/gtest.h>

#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXTask::Init();
    }
    void TearDown() override
    {
        RTXTask::StopAll(0);
        RTXTask::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
    }
};
