// The sync card's UARTs stand for the chips of whichever card is in the
// slot: a newly made card's UARTs start as from power-on, whatever a former
// card left in their registers, queues and flow word.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/SyncCard.h"
#include "sim/SyncCardUart.h"

namespace {

using sim::SyncCard;
using sim::SyncCardUart;

constexpr int kIER = 1, kFCR = 2, kLCR = 3, kMCR = 4, kScratch = 7;

TEST(SyncCardUartPowerOn, ANewCardsUartsKeepNothingOfTheFormerCard)
{
    for (SyncCard::Kind kind : {SyncCard::SyncProcessor, SyncCard::TB7}) {
        SCOPED_TRACE(int(kind));
        SyncCardUart &uart = SyncCardUart::Uart(1);
        {
            SyncCard former(kind);
            // Held by the far end's XOFF, a word queued each way, and
            // registers written.
            uart.Flow(0x09);
            uart.QueueAdd(0, 0x0141);
            uart.QueueAdd(1, 0x0042);
            uart.WriteRegister(kLCR, 0x03);
            uart.WriteRegister(kIER, 0x05);
            uart.WriteRegister(kMCR, 0x0B);
            uart.WriteRegister(kScratch, 0x5A);
            uart.WriteRegister(kFCR, 0xC1);
        }
        SyncCard next(kind);
        EXPECT_EQ(uart.Flow(), 0);
        uint32_t count = 1, pause = 0, resume = 0;
        for (int queue = 0; queue < 2; ++queue) {
            uart.QueueState(queue, &count, &pause, &resume);
            EXPECT_EQ(count, 0u) << "queue " << queue;
        }
        EXPECT_EQ(uart.ReadRegister(kLCR), 0);
        EXPECT_EQ(uart.ReadRegister(kIER), 0);
        EXPECT_EQ(uart.ReadRegister(kMCR), 0);
        EXPECT_EQ(uart.ReadRegister(kScratch), 0);
        EXPECT_EQ(uart.ReadRegister(kFCR) & 0xC0, 0) << "the FIFOs are off";
    }
}

}  // namespace
