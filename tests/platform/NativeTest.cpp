// The calls each platform spells its own way (platform/Native.h): what every form must do,
// whichever the build took.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "TestEnvironment.h"
#include "platform/Native.h"

namespace tandrel::test {
namespace {

bool closeOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// A plain rename would replace an existing file. Here a taken name must give EEXIST and leave the
// source, and a file already at the target, as they were.
TEST(NativeRenameIfFree, RenamesOnlyToAFreeName) {
    const struct {
        const char* name;
        const char* atTarget; // "", "file" or "folder"
        bool sourceExists;
        // The error is compared only when the result is not 0, as errno means nothing after
        // success.
        int result, error;
    } cases[] = {
        {"free name", "", true, 0, 0},
        {"a file there", "file", true, -1, EEXIST},
        {"a folder there", "folder", true, -1, EEXIST},
        {"no source", "", false, -1, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const fs::path from = env.base() / "from", to = env.base() / "to";
        if (c.sourceExists) writeFile(from, "moved");
        // The two files hold different text, so reading the target tells which one survived.
        if (std::string_view(c.atTarget) == "file") writeFile(to, "kept");
        if (std::string_view(c.atTarget) == "folder") fs::create_directory(to);

        errno = 0;
        const int result = Native::renameIfFree(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
        // Saved at once, because the checks below make calls that may change errno.
        const int error = errno;

        EXPECT_EQ(result, c.result);
        if (c.result != 0) EXPECT_EQ(error, c.error);
        if (c.result == 0) {
            EXPECT_FALSE(fs::exists(from));
            EXPECT_EQ(readFile(to), "moved");
        } else if (c.sourceExists) {
            EXPECT_EQ(readFile(from), "moved");
            if (std::string_view(c.atTarget) == "file") EXPECT_EQ(readFile(to), "kept");
        }
    }
}

TEST(NativeCloseOnExecFrom, MarksTheDescriptorsFromTheFirstUp) {
    // open() returns the lowest free descriptor, so three in a row come out rising, though not
    // always adjacent. None is opened with O_CLOEXEC, so a mark found later comes from the call
    // under test.
    const int below = ::open("/dev/null", O_RDONLY), first = ::open("/dev/null", O_RDONLY),
              above = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(below, 0);
    ASSERT_LT(below, first);
    ASSERT_LT(first, above);
    const bool marked = Native::closeOnExecFrom(first);
    // The flags are read while the descriptors are open and kept, so all three can be closed
    // before a skip leaves the test.
    const bool belowMarked = closeOnExec(below), firstMarked = closeOnExec(first),
               aboveMarked = closeOnExec(above);
    ::close(below);
    ::close(first);
    ::close(above);
    if (!marked) GTEST_SKIP() << "no single call for it here; Process marks them one by one";
    EXPECT_FALSE(belowMarked);
    EXPECT_TRUE(firstMarked);
    EXPECT_TRUE(aboveMarked);
}

TEST(NativeMakePipe, EndsAreCloseOnExecAndNonBlockingWhenAsked) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int fds[2] = {-1, -1};
        ASSERT_TRUE(Native::makePipe(fds, nonBlocking));
        for (const int fd : fds) {
            EXPECT_TRUE(closeOnExec(fd));
            // Compared both ways: a blocking pipe must lack O_NONBLOCK on both ends, just as a
            // non-blocking one must have it.
            EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, nonBlocking);
        }
        // Written before the read, so the blocking pipe has a byte waiting and the read cannot
        // hang.
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        char byte = 0;
        EXPECT_EQ(::read(fds[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

} // namespace
} // namespace tandrel::test
