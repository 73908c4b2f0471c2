#include "tests/ui_frame/TestEditor.h"

#include <gtest/gtest.h>

namespace
{
// Every editor scans (and fills) the preset folder below the documents
// folder: for the whole run that is a scratch home, never the user's.
struct ScratchHomeEnvironment : ::testing::Environment
{
    void SetUp() override { home = std::make_unique<uitest::ScratchHome>(); }
    void TearDown() override { home.reset(); }

    std::unique_ptr<uitest::ScratchHome> home;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new ScratchHomeEnvironment);
} // namespace
