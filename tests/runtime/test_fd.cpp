// Owned descriptors and captured errors.
#include "runtime/errno_text.h"
#include "runtime/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <set>
#include <sstream>
#include <vector>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
bool cloexec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// An empty Fd copies to another empty one. dup() on it gives -1, and close() fails with EBADF as
// close(-1) would.
TEST(Fd, EmptyDescriptors) {
  Fd empty;
  Fd copy(empty);
  EXPECT_FALSE(copy.is_valid());
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.dup(), -1);
  // errno is cleared first, so the EBADF check proves that close() set it.
  errno = 0;
  EXPECT_EQ(empty.close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(empty.NonBlock());
}

TEST(Fd, CopiesAreCloseOnExecDuplicatesSharingStatusFlags) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  int raw = p[0];
  Fd a(raw);
  EXPECT_TRUE(cloexec(raw)) << "taken over with close-on-exec";
  {
    // The copy gets its own descriptor number but shares the open file with raw. So O_NONBLOCK set
    // through b shows on raw, while close-on-exec stays a per-number flag.
    Fd b(a);
    ASSERT_TRUE(b.is_valid());
    EXPECT_NE(b.lowlevel_fd(), raw);
    EXPECT_TRUE(cloexec(b.lowlevel_fd()));
    EXPECT_TRUE(b.NonBlock());
    EXPECT_TRUE(::fcntl(raw, F_GETFL) & O_NONBLOCK) << "one open file";
    int extra = b.dup();
    EXPECT_TRUE(cloexec(extra));
    ::close(extra);
  }
  EXPECT_TRUE(is_open(raw)) << "each copy closes only itself";

  // Assigning through a reference to itself must keep the descriptor rather than close it before
  // taking a copy.
  Fd& same = a;
  a = same;
  EXPECT_TRUE(is_open(raw)) << "self-assignment keeps the descriptor";
  EXPECT_EQ(a.lowlevel_fd(), raw);
  // BlockMode clears the O_NONBLOCK that was set through b, on the open file that raw still refers
  // to.
  EXPECT_TRUE(BlockMode(raw));
  EXPECT_FALSE(::fcntl(raw, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(is_open(raw));
}

TEST(Fd, OpenClosesWhatWasHeldEvenWhenItFails) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  Fd f(p[0]);
  // The open fails, yet p[0] is already closed and the Fd left empty.
  EXPECT_FALSE(f.open("/nonexistent/file", O_RDONLY));
  EXPECT_FALSE(f.is_valid());
  EXPECT_FALSE(is_open(p[0]));
  ASSERT_TRUE(f.open("/dev/null", O_RDONLY));
  EXPECT_TRUE(cloexec(f.lowlevel_fd()));
}

TEST(Errno, CapturesAtConstructionAndStreamsTheText) {
  errno = ENOENT;
  Errno e;
  errno = 0;
  EXPECT_EQ(e.value(), ENOENT);
  std::ostringstream os;
  os << "open fail: " << e;
  EXPECT_EQ(os.str(), "open fail: No such file or directory");
}

}  // namespace

// The listing is exactly the open descriptors from 3 up, without the
// standard three or its own; marking them all close-on-exec, and failing
// (not crashing) when no descriptor is left to list with. In a child: the
// marking would reach the test program's own descriptors.
TEST(Fd, DescriptorsAboveStandardAreListedExactlyAndMarkedCloseOnExec) {
  // The child reports by exit code: 2 setup, 3 listing failed, 4 wrong listing, 5 marking failed,
  // 6 limit not set, 7 a call succeeded with no descriptor left.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int plain = ::open("/dev/null", O_RDONLY);  // 3 is open either way
    if (plain < 3 || cloexec(plain)) ::_exit(2);
    std::set<int> expected;
    // This reference set is made by probing every number up to 4096.
    for (int fd = 3; fd < 4096; ++fd)
      if (is_open(fd)) expected.insert(fd);
    std::vector<int> listed;
    if (!OpenDescriptorsAboveStandard(listed)) ::_exit(3);
    // The size is compared too, because a duplicate in the listing would vanish in the set.
    if (std::set<int>(listed.begin(), listed.end()) != expected || listed.size() != expected.size()) ::_exit(4);
    if (!SetCloexecOnInherited() || !cloexec(plain)) ::_exit(5);
    rlimit lim;
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // The soft limit becomes the highest open descriptor plus one, and the gaps below are filled
    // by dup2. If 5 is the highest, the limit is 6 and descriptors 3 to 5 are all open, so no
    // number is free.
    lim.rlim_cur = *expected.rbegin() + 1;
    for (int fd = 3; fd < int(lim.rlim_cur); ++fd)
      if (!is_open(fd)) ::dup2(plain, fd);
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(6);
    // With no descriptor left to list with, both calls must report failure.
    if (OpenDescriptorsAboveStandard(listed) || SetCloexecOnInherited()) ::_exit(7);
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Every slot holds several descriptors (each Event its own duplicate): the
// server takes all the hard limit allows.
TEST(Fd, DescriptorLimitIsRaisedToTheHardLimit) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim;
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // The hard limit is capped at 512 and the soft one set to 32, so there is room to raise. The
    // call must return the hard limit and set the soft limit to it.
    if (lim.rlim_max > 512) lim.rlim_max = 512;
    lim.rlim_cur = 32;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
    const long raised = RaiseDescriptorLimit();
    ::getrlimit(RLIMIT_NOFILE, &lim);
    ::_exit(raised == long(lim.rlim_max) && lim.rlim_cur == lim.rlim_max ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
