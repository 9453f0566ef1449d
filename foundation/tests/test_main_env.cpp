// Starts the foundation library once for the whole test program.
#include "foundation/GLibrary.h"

#include <gtest/gtest.h>

namespace {
class FoundationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(GLibraryStart()); }
    void TearDown() override { GLibraryEnd(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new FoundationEnvironment());
}  // namespace
