/*
 * Checks that System's locations follow the test environment's folders and that its answers come
 * from a service which can be swapped while the program runs.
 */
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/System.h"

namespace tandrel {
namespace {

class FixedCapacity final : public System::Service {
  public:
    std::optional<std::uint64_t> availableCapacity(const std::filesystem::path&) const override {
        return 123;
    }
};

TEST(System, LocationsComeFromTheEnvironmentAndTheServiceCanBeReplaced) {
    test::TestEnvironment env;
    EXPECT_EQ(System::home(), env.home());
    EXPECT_EQ(System::applications(), env.macRoot() / "Applications");
    EXPECT_EQ(System::tool("ditto"), env.macRoot() / "usr/bin/ditto");
    EXPECT_TRUE(System::availableCapacity(env.home()).value_or(0) > 0);

    System::install(std::make_shared<FixedCapacity>());
    EXPECT_EQ(System::availableCapacity(env.home()), 123u);
    EXPECT_EQ(System::home(), env.home()) << "the other members keep their default";
    // Installing null takes the fake out again; left in place, it would go on answering 123 to
    // later tests in the same process.
    System::install(nullptr);
    EXPECT_NE(System::availableCapacity(env.home()), 123u);
}

} // namespace
} // namespace tandrel
