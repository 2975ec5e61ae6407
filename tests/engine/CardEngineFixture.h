// The hardware engine on simulated cards, without disks or the audio
// thread: one audio-only card with a stepped clock (BuildCard) or two cards
// of another kind whose clocks the test drives (BuildCards), the card
// driver and its interface, a controller that answers the engine's rate
// questions, and an engine of the test's own subclass (which makes itself
// theRI8). The test moves the cards' clocks and runs the engine's status
// poll itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/CardCount.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "engine/RealRI8B.h"

namespace enginetest {

template <class Engine>
class CardEngine : public cardtest::CardUnit {
protected:
    // The audio-only card, stepped, clocked at `rate` samples a second.
    void BuildCard(uint32_t rate)
    {
        Build("card_kind = ao\ncard_count = 1\ncard_clock = stepped\n");
        ASSERT_EQ(Tovel::Create(1)->Initialize(0), 0);
        ASSERT_NO_FATAL_FAILURE(MakeAudio());
        // After the interface: its bring-up sets the card's rate.
        Card()->UseSteppedClock();
        Card()->SetSampleRate(rate);
        ASSERT_NO_FATAL_FAILURE(MakeEngine());
    }
    // Two cards of `kind` ("plus", "classic") at 48 kHz, each counting
    // samples on the microsecond clock the test gives it.
    void BuildCards(const char *kind, std::function<int64_t()> clock1, std::function<int64_t()> clock2)
    {
        Build(std::string("card_kind = ") + kind + "\ncard_count = 2\n");
        ASSERT_EQ(Tovel::Create(0)->Initialize(0), 0);
        ASSERT_EQ(cardCount.load(), 2);
        ASSERT_NO_FATAL_FAILURE(MakeAudio());
        Card(1)->SetClock(std::move(clock1));
        Card(2)->SetClock(std::move(clock2));
        ASSERT_NO_FATAL_FAILURE(MakeEngine());
    }
    void MakeAudio()
    {
        audio.reset(Audio::Create(0));
        ASSERT_NE(dynamic_cast<AudioPellucor *>(audio.get()), nullptr);
    }
    void MakeEngine()
    {
        controller = std::make_unique<RateController>(48000);
        engine = std::make_unique<Engine>();
    }
    void TearDown() override
    {
        engine.reset();
        controller.reset();
        if (audio) {
            EXPECT_EQ(audio->Shutdown(), err::NoError);
        }
        audio.reset();
        delete theOlfin;
        delete theSPC;
        CardUnit::TearDown();
    }
    // `polls` status polls, each after `samples` more on the card's clock.
    void Poll(int polls, int samples)
    {
        for (int i = 0; i < polls; ++i) {
            ASSERT_TRUE(Card()->Step(samples));
            ASSERT_EQ(engine->GetStatus(), 0);
        }
    }

    std::unique_ptr<Audio> audio;
    std::unique_ptr<RateController> controller;
    std::unique_ptr<Engine> engine;
};

}  // namespace enginetest
