// The status poll against a simulated audio-only card whose stepped clock
// runs at an odd rate: the measured output rate settles on the card's rate,
// and while seeking the shown rate follows the jog rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "EngineTestSupport.h"
#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/Olfin.h"
#include "audio/PellucorAO.h"
#include "audio/SyncProcInterface.h"
#include "engine/RealRI8B.h"
#include "settings/EngineGlobals.h"

namespace {

class SeekingEngine : public RealRI8B {
public:
    SeekingEngine() { theRI8 = this; }
    ~SeekingEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Seek(unsigned long rate)
    {
        state = Seeking;
        jogRate = rate;
    }
};

class PollOnCard : public cardtest::CardUnit {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        Build("card_kind = ao\ncard_count = 1\ncard_clock = stepped\n");
        ASSERT_EQ(Tovel::Create(1)->Initialize(0), 0);
        audio.reset(Audio::Create(0));
        ASSERT_NE(dynamic_cast<AudioPellucor *>(audio.get()), nullptr);
        Card()->UseSteppedClock();
        Card()->SetSampleRate(47952);
        controller = std::make_unique<enginetest::RateController>(48000);
        engine = std::make_unique<SeekingEngine>();
    }
    void TearDown() override
    {
        engine.reset();
        controller.reset();
        if (audio)
            audio->Shutdown();
        audio.reset();
        delete theOlfin;
        delete theSPC;
        CardUnit::TearDown();
    }
    // `polls` firings of the queue timer, 330 card samples apart (about
    // 6.9 ms).
    void Run(int polls)
    {
        for (int i = 0; i < polls; ++i) {
            ASSERT_TRUE(Card()->Step(330));
            ASSERT_EQ(engine->GetStatus(), 0);
        }
    }

    std::unique_ptr<Audio> audio;
    std::unique_ptr<enginetest::RateController> controller;
    std::unique_ptr<SeekingEngine> engine;
};

TEST_F(PollOnCard, MeasuredRateSettlesOnTheCardsClock)
{
    RI8_outputSpeed = 0;
    Run(1500);
    EXPECT_LE(std::abs(RI8_outputSpeed.load() - 47952), 1) << RI8_outputSpeed.load();
    EXPECT_EQ(RI8_interSpeed.load(), RI8_outputSpeed.load());

    engine->Seek(3u << 23);  // one and a half times play speed
    Run(20);
    EXPECT_LE(std::abs(RI8_outputSpeed.load() - 47952), 1);
    EXPECT_EQ(RI8_interSpeed.load(), int32_t((long long)RI8_outputSpeed.load() * (3 << 23) / (1 << 24)));
}

}  // namespace
