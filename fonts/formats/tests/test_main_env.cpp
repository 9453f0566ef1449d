// Starts the font library once for the whole test program.
#include "fontformats/GFLibrary.h"

#include <gtest/gtest.h>

namespace {
class FontFormatsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { GFInitialize(); }
    void TearDown() override { GFTerminate(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new FontFormatsEnvironment());
}  // namespace
