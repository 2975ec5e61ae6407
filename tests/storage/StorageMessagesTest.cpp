// The streaming engine's queue messages read by the audio-only card driver:
// each kind the storage engine posts reaches the callback its meaning names,
// with its track, flag and sample words intact.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/AudioCardFixture.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "storage/Storage.h"

using cardtest::gCalls;

namespace {

// Each case posts one message through Storage, has the card driver read its command buffer, and
// compares the callbacks logged in gCalls with the expected text. AudioOnly runs before the
// Storage is built in its host-drives-disks mode. The cases share one queue and one log, so a
// message has to be read before the next is sent.
class StorageMessages : public cardtest::CardUnit {};

TEST_F(StorageMessages, EachKindTheEnginePostsReachesItsCallback)
{
    AudioOnly();
    Storage storage(Storage::HostDrivesDisks);
    // In the recorded-cluster cases bit 23 of a sample word is the fade mark and the lower bits
    // are the sample: 0x800010 is logged as in 10 with a fade. An out word of 0x7FFFFF is logged
    // as a punch-out too.
    struct Case {
        const char *name;
        std::function<int(Storage &)> send;
        std::vector<std::string> calls;
    } cases[] = {
        {"command complete", [](Storage &s) { return s.SendCommandComplete(103); }, {"done 103"}},
        {"more play lists, reverse", [](Storage &s) { return s.SendMoreLists(5, 0); }, {"more playlists 5 0"}},
        {"more play lists, forward", [](Storage &s) { return s.SendMoreLists(47, 1); }, {"more playlists 47 1"}},
        {"more clusters", [](Storage &s) { return s.SendMoreClusters(2); }, {"more clusters 2"}},
        {"recorded cluster with a fade-in and a punch-out",
         [](Storage &s) { return s.SendRecordedCluster(3, ClusterID(0x9A123456), 0x800010, 0x7FFFFF); },
         {"recorded 3 cluster 9a123456 in 10 out 7fffff fades 10 punch-out 1"}},
        {"recorded cluster on the last track",
         [](Storage &s) { return s.SendRecordedCluster(47, ClusterID(7), 0x10, 0x800020); },
         {"recorded 47 cluster 7 in 10 out 20 fades 01 punch-out 0"}},
        {"punch in with the flag",
         [](Storage &s) { return s.SendPunchIn(4, SampleNumber(0x1000100), SampleNumber(0x1000110), 1); },
         {"punch 4 1000100 1000110 80"}},
        {"punch out",
         [](Storage &s) { return s.SendPunchOut(4, SampleNumber(0x200), SampleNumber(0x1F0), 0); },
         {"punch 4 200 1f0 1"}},
        {"error",
         [](Storage &s) { return s.SendError(err::SCSICheckCondition); },
         {"error " + std::to_string(int(err::SCSICheckCondition))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared, so calls left from the previous case would fail the exact comparison
        // below.
        gCalls.clear();
        ASSERT_EQ(c.send(storage), 0);
        EXPECT_EQ(theTovel->ReadCommandBuffer(), 0);
        EXPECT_EQ(gCalls, c.calls);
    }
}

}  // namespace
