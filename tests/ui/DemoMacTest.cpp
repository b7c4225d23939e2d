#include "UiFixture.h"
#include "sync/Sync.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

// The sample Mac that ./run.sh opens the window on.
TEST_F(UiTest, DemoMacHoldsTheSampleProfilesTheWindowShows) {
    setupMac(env, {"--demo"});
    makeState();
    state->reload(); // the other tool's copy is a profile folder from now on

    std::vector<std::string> slugs;
    for (const Profile& p : state->profiles())
        slugs.push_back(p.slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"default", "client-x", "research", "work"}));

    auto main = state->profile("default");
    auto work = state->profile("work");
    auto client = state->profile("client-x");
    auto research = state->profile("research");
    ASSERT_TRUE(main && work && client && research);
    EXPECT_EQ(main->account.email, std::optional<std::string>("alex@example.com"));
    EXPECT_EQ(work->account.email, std::optional<std::string>("alex@work.example"));
    EXPECT_NE(work->account.uuid, main->account.uuid);
    EXPECT_TRUE(client->account.uuid && !client->account.email); // shows the Account box
    EXPECT_EQ(research->source, ProfileSource::imported);
    EXPECT_EQ(research->name, "Research");
    // Copies that need nothing before their first launch.
    for (const auto* p : {&*work, &*client}) {
        EXPECT_FALSE(state->needsRebuild(*p)) << p->slug;
        EXPECT_FALSE(state->needsIconUpdate(*p)) << p->slug;
    }

    // Something of every kind to bring over from the main install, and sessions of two accounts.
    for (SyncItem item : SyncItems::allCases)
        EXPECT_GT(Sync::count(item, *main), 0) << rawValue(item);
    EXPECT_EQ(Sync::sessionAccounts(*main).size(), 2u);
}

} // namespace
} // namespace tandrel::test
