// The profiles' lock: one holder at a time, across processes, with a bounded wait.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnvironment.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/Interruption.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

// Compared as a whole sentence, so a second holder that fails for some other reason doesn't pass
// as busy.
const char* busy = "Another Tandrel operation is running on this profile folder.";

class HomeLockTest : public ::testing::Test {
  protected:
    // A request is state shared by the whole process. Left standing, it would end the waits of
    // tests that run later.
    ~HomeLockTest() override { Interruption::reset(); }
    TestEnvironment env;
    // The fixture doesn't make this folder. Acquiring the lock does, and the tests that look at a
    // missing folder rely on it being absent at the start.
    fs::path folder() const { return env.home() / ".tandrel"; }

    /// The sentence acquire fails with, or "" when it succeeds.
    std::string failureOfSecondHolder() {
        // Tests call this while the same process holds the lock, so two holders must conflict
        // within one process too, which classic fcntl record locks would not do. The 30 ms keeps
        // the expected failure quick, and a lock that is won is released on return, so the probe
        // leaves nothing held.
        try {
            HomeLock lock = HomeLock::acquire(folder(), 30ms);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

TEST_F(HomeLockTest, OneHolderAtATimeAndTheSecondIsToldWhy) {
    {
        HomeLock first = HomeLock::acquire(folder());
        EXPECT_TRUE(fs::is_regular_file(folder() / ".lock")); // made with its folder
        EXPECT_EQ(failureOfSecondHolder(), busy);
        // Moving the lock keeps it held.
        HomeLock moved = std::move(first);
        EXPECT_EQ(failureOfSecondHolder(), busy);
    }
    // The scope's end destroyed both the moved-from object and the one that took over the lock,
    // which frees it.
    EXPECT_EQ(failureOfSecondHolder(), "");
    EXPECT_TRUE(fs::exists(folder() / ".lock")); // never removed
}

TEST_F(HomeLockTest, HeldByAnotherProcessUntilThatProcessEnds) {
    // The child writes to ready once it holds the lock, and waits on finish until the parent
    // closes its end. No sleeps are needed to order the two processes.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must close its own copy of finish's write end; otherwise its read would never see
    // the end of the pipe and the parent would wait for it forever.
    if (child == 0) {
        ::close(ready[0]);
        ::close(finish[1]);
        HomeLock lock = HomeLock::acquire(folder());
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(finish[0], &byte, 1); // until the parent closes its end
        ::_exit(0);                         // no unlock: the process's end releases it
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char byte = 0;
    // Blocks until the child has the lock. Should the child die first, read returns 0 and the
    // assertion fails instead of hanging, because the parent has closed its copy of the write end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(failureOfSecondHolder(), busy);
    EXPECT_TRUE(HomeLock::isHeld(folder()));
    ::close(finish[1]);
    int status = 0;
    // The child has to be reaped before the lock is looked at again; until it has ended, it may
    // still hold it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(HomeLock::isHeld(folder()));
    EXPECT_EQ(failureOfSecondHolder(), "");
    ::close(ready[0]);
}

TEST_F(HomeLockTest, IsHeldLooksWithoutTakingOrMakingAnything) {
    EXPECT_FALSE(HomeLock::isHeld(folder()));
    EXPECT_FALSE(fs::exists(folder())) << "looking made the folder";
    {
        HomeLock lock = HomeLock::acquire(folder());
        EXPECT_TRUE(HomeLock::isHeld(folder()));
        EXPECT_TRUE(HomeLock::isHeld(folder())) << "looking once took the lock";
    }
    EXPECT_FALSE(HomeLock::isHeld(folder()));
    EXPECT_EQ(failureOfSecondHolder(), "") << "looking kept the lock";

    // Whatever stands in place of the lock file, looking answers at once.
    fs::remove(folder() / ".lock");
    // Opening a pipe can block until the other side comes, so looking must not wait on it. A pipe
    // counts as not held.
    ASSERT_EQ(::mkfifo((folder() / ".lock").c_str(), 0600), 0);
    EXPECT_FALSE(HomeLock::isHeld(folder()));
}

TEST_F(HomeLockTest, AnInterruptionEndsTheWait) {
    HomeLock first = HomeLock::acquire(folder());
    // Requested before the wait begins, so acquire has to notice a request already pending. With
    // an hour's limit, one that ignored it would stall the test instead of failing as busy.
    Interruption::request(SIGTERM);
    try {
        HomeLock::acquire(folder(), std::chrono::hours(1));
        FAIL() << "acquired a held lock";
    } catch (const Interruption::Interrupted& e) {
        EXPECT_EQ(e.signal(), SIGTERM);
    }
}

TEST_F(HomeLockTest, AFolderThatCannotBeMadeIsAFailureNamingIt) {
    // A regular file takes the folder's place, so neither the folder nor the lock file in it can
    // be made.
    writeFile(folder(), "a file where the profiles' folder goes");
    try {
        HomeLock::acquire(folder());
        FAIL() << "locked below a file";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(folder().string()), std::string::npos) << e.what();
    }
}

TEST(Interruption, TheFirstRequestWinsUntilReset) {
    int hooked = 0;
    // Counts the calls to check(): one before any request, one that throws and one after the
    // reset, hence 3 below. The hook therefore has to run even when check() throws.
    Interruption::setCheckHook([&hooked] { ++hooked; });
    EXPECT_NO_THROW(Interruption::check());
    Interruption::request(SIGINT);
    Interruption::request(SIGTERM);
    // SIGINT came first, so the later SIGTERM doesn't replace it.
    EXPECT_EQ(Interruption::requested(), SIGINT);
    try {
        Interruption::check();
        ADD_FAILURE() << "no interruption";
    } catch (const Interruption::Interrupted& e) {
        EXPECT_EQ(e.signal(), SIGINT);
        EXPECT_STREQ(e.what(), "The operation was interrupted.");
    }
    Interruption::reset();
    EXPECT_EQ(Interruption::requested(), 0);
    EXPECT_NO_THROW(Interruption::check());
    EXPECT_EQ(hooked, 3);
    // The hook holds a reference to the local counter and must be gone before this function
    // returns.
    Interruption::setCheckHook({});
}

TEST(Interruption, SignalsRequestItAndASecondOneIsNotCaught) {
    // Run in a child: the second signal ends whoever receives it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The handlers are installed in the child alone, which leaves the test process's own signal
    // handling as it was.
    if (child == 0) {
        Interruption::installSignalHandlers();
        ::raise(SIGTERM);
        // raise returns after the handler has run, so the request must be visible here. Exit code
        // 3 means the first signal wasn't recorded, 4 that the second one was survived.
        if (Interruption::requested() != SIGTERM) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4); // not reached: the default action ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that exited by itself fails here and its code is printed; death by a signal is the
    // expected end.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
} // namespace tandrel::test
