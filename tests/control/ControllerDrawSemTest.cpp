// The controller's start-up and the display's draw semaphore: start-up runs
// holding it (the screen cannot draw meanwhile), waits while the
// application's start-up holds it, and a unit without a screen starts
// without it.
#include <atomic>
#include <thread>

#include "control/ControllerFixture.h"
#include "grafix/Grafix.h"
#include "platform/Thread.h"
#include "rtx/RTXSemaphore.h"

namespace controltest {
namespace {

// Notes, during the controller's start-up, who holds the draw semaphore
// and whether a screen thread could take it then.
class DrawWatchRI8 : public TestRI8 {
public:
    void Initialize() override
    {
        TestRI8::Initialize();
        if (!theGrafix)
            return;
        RTXSemaphore *sem = theGrafix->DrawSem();
        heldByStartUp = sem->Owner() == int(platform::CurrentThreadId());
        std::thread screen([&] {
            if (sem->Wait(-1) == 0) {
                screenDrew = true;
                sem->Signal();
            }
        });
        screen.join();
    }
    std::atomic<bool> heldByStartUp{false};
    std::atomic<bool> screenDrew{false};
};

class ControllerDrawSemTest : public ControllerTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        engine = std::make_unique<DrawWatchRI8>();
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
    }
    void TearDown() override
    {
        controller.reset();
        Grafix::Quit();
        ControllerTest::TearDown();
    }
    DrawWatchRI8 *Watch() { return static_cast<DrawWatchRI8 *>(engine.get()); }
    int Initializes() const
    {
        int n = 0;
        for (const auto &call : engine->Calls())
            n += call == "Initialize";
        return n;
    }
};

TEST_F(ControllerDrawSemTest, StartUpWaitsForTheApplicationThenHoldsTheDrawSemaphore)
{
    Grafix *grafix = Grafix::Create(1);
    // The application's start-up holds the semaphore until the system is up.
    ASSERT_TRUE(grafix->GetDrawSem());
    ASSERT_EQ(controller->Schedule(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return grafix->DrawSem()->Waiting() == 1; }));
    EXPECT_EQ(Initializes(), 0) << "start-up ran before the application gave the draw semaphore back";

    grafix->PutDrawSem();
    ASSERT_EQ(controller->Nothing(), err::NoError);
    EXPECT_EQ(Initializes(), 1);
    EXPECT_TRUE(Watch()->heldByStartUp.load());
    EXPECT_FALSE(Watch()->screenDrew.load()) << "the screen drew while the controller was starting";

    // After start-up the screen draws again.
    std::atomic<bool> drew{false};
    std::thread screen([&] {
        if (grafix->GetDrawSem()) {
            drew = true;
            grafix->PutDrawSem();
        }
    });
    screen.join();
    EXPECT_TRUE(drew.load());
}

TEST_F(ControllerDrawSemTest, AUnitWithoutAScreenStarts)
{
    ASSERT_EQ(theGrafix, nullptr);
    Start();
    EXPECT_EQ(Initializes(), 1);
    EXPECT_FALSE(Watch()->heldByStartUp.load());
    EXPECT_EQ(controller->Nothing(), err::NoError);
}

}  // namespace
}  // namespace controltest
