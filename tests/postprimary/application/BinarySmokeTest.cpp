/*
 * Runs the built binary without arguments and expects status 0.
 */
#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"

using namespace Zelvor::Test;

TEST(BinarySmoke, StartsAndExits)
{
    const auto r = RunCommand(MorvaneBinary(), {});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}
