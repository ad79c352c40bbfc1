// Test main: every test program runs inside its own sandbox.
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

int main(int argc, char **argv) {
    sandbox::enter(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
