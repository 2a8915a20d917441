#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "common/api/ZVExceptionEx.h"
#include "postprimary/application/FailureMessage.h"

using namespace Zelvor::Primary::Postprimary;
using Zelvor::ZVExceptionEx;

namespace {

// The user reads the reason; the frames of a fault of the program are kept
// apart for the log. Line ends at the end of a text go.
TEST(FailureMessage, GivesTheReasonWithoutFramesOrTrailingLineEnds)
{
    const ZVExceptionEx<std::runtime_error> fault("Event data holds 3 events", "postprimary/bam/EventData",
                                                  21, "EventData", "\n [0] a\n [1] b");
    EXPECT_EQ(FailureMessage(fault),
              "\"Event data holds 3 events\" in EventData (postprimary/bam/EventData:21)");
    EXPECT_EQ(FailureFrames(std::make_exception_ptr(fault)), "\n [0] a\n [1] b");
    EXPECT_EQ(FailureMessage(std::make_exception_ptr(fault)), FailureMessage(fault));

    const std::runtime_error refusal("in.bam : is missing EOF block\n");
    EXPECT_EQ(FailureMessage(refusal), "in.bam : is missing EOF block");
    EXPECT_EQ(FailureFrames(std::make_exception_ptr(refusal)), "");
    EXPECT_EQ(FailureMessage(std::make_exception_ptr(42)), "unknown failure");
}

}  // namespace
