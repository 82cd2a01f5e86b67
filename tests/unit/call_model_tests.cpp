// The call's state from two threads, held to its model (CallModel.h) where
// no sound device opens: an accept that reaches the devices ends its call
// for want of them, and a run costs little, so that thousands of steps fit
// in seconds. The runs with the media running are among the call state's
// tests, beside a sound server.
#include <gtest/gtest.h>

#include "CallModel.h"
#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"

namespace {

class CallModelRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(GetCodecSet()->Init());
        ASSERT_TRUE(GetCryptoCore()->GenerateKeys());
    }
};

TEST_F(CallModelRuns, TheUsersRequestsAndTheServersMessagesFromTwoThreadsKeepToTheModel)
{
    const callmodel::Findings found = callmodel::RunSeeds(120, 60);
    // Every state but talking, which only the media's start reaches.
    callmodel::ExpectTheRunsWentEverywhere(found, {0, 1, 2, 3, 4, 5});
    if (found.runs > 1) {
        EXPECT_EQ(0, found.coverage.mediaStarts) << "a sound device opened";
        EXPECT_LT(0, found.coverage.withoutDevices);
    }
}

}  // namespace
