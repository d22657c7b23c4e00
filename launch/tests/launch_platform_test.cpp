// Where the running copy's lock and socket lie on Unix, and the lock itself:
// one holder at a time, and free again however the holder ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "launch_platform_unix.h"
#include "scratch_dir.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;

// A scratch folder made private (0700), as a runtime folder is.
class Folder final {
 public:
  // Replaces the mode as a whole, so the result is 0700 whatever the umask left.
  Folder() { fs::permissions(_dir.path(), fs::perms::owner_all, fs::perm_options::replace); }
  std::string path() const { return _dir.path().string(); }
  // Gives a string, not a path. As / binds tighter than +, temp / own_name() + "/x" appends "/x"
  // to the joined name.
  std::string operator/(const std::string& name) const { return path() + "/" + name; }

 private:
  testing::ScratchDir _dir;
};

mode_t mode_of(const std::string& path) {
  // Zeroed, so that a failed lstat() returns mode 0 after the failure is reported. EXPECT is used
  // because ASSERT cannot leave a function that returns a value.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Drops the file type and keeps the permissions with the setuid, setgid and sticky bits.
  return info.st_mode & 07777;
}

// The user id keeps users apart in a shared temporary folder: for id 1000 the name ends in
// "-1000".
std::string own_name() { return "qel_vardek_gate-" + std::to_string(::geteuid()); }

TEST(InstancePlaceTest, IsTheRuntimeFolderWhenItIsPrivate) {
  Folder runtime, temp;
  const std::optional<RunningCopyPlace> place = choose_running_copy_place(runtime.path().c_str(), temp.path());
  ASSERT_TRUE(place);
  EXPECT_EQ(place->lock_path, runtime / "qel_vardek_gate.lock");
  EXPECT_EQ(place->socket_path, runtime / "qel_vardek_gate.socket");
  // With a fit runtime folder the one in the temporary folder is not even made.
  EXPECT_FALSE(fs::exists(temp / own_name()));
}

TEST(InstancePlaceTest, IsAFolderOfTheUsersOwnInTheTemporaryFolderWithoutAFitRuntimeFolder) {
  Folder runtime, temp;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  fs::create_directory_symlink(runtime.path(), temp / "link");
  struct Case {
    const char* what;
    std::optional<std::string> runtime_dir;
  };
  // 121 bytes, more than the path in a Unix socket's address can hold (108 on Linux).
  const std::string long_folder = "/" + std::string(120, 'x');
  for (const Case& c : {Case{"unset", std::nullopt},
                        Case{"open to others", runtime.path()},
                        Case{"relative", std::string("run/user")},
                        Case{"a link to a folder", temp / "link"},
                        Case{"missing", runtime / "missing"},
                        Case{"too long for a socket's address", long_folder}}) {
    // All cases share temp. The first has the folder made there; the later ones find it in place
    // and must get the same answer.
    const std::optional<RunningCopyPlace> place =
        choose_running_copy_place(c.runtime_dir ? c.runtime_dir->c_str() : nullptr, temp.path());
    ASSERT_TRUE(place) << c.what;
    EXPECT_EQ(place->lock_path, temp / own_name() + "/qel_vardek_gate.lock") << c.what;
    EXPECT_EQ(place->socket_path, temp / own_name() + "/qel_vardek_gate.socket") << c.what;
    EXPECT_EQ(mode_of(temp / own_name()), 0700u) << c.what;
  }
}

TEST(InstancePlaceTest, IsNoneWhenTheFolderInTheTemporaryFolderIsOpenToOthersAndLeavesItAlone) {
  Folder temp;
  ASSERT_EQ(::mkdir((temp / own_name()).c_str(), 0777), 0);
  // mkdir() passes its mode through the umask, with 022 giving 0755, so the mode is set again
  // here.
  ASSERT_EQ(::chmod((temp / own_name()).c_str(), 0777), 0);
  EXPECT_EQ(choose_running_copy_place(nullptr, temp.path()), std::nullopt);
  EXPECT_EQ(mode_of(temp / own_name()), 0777u);
}

TEST(InstancePlaceTest, IsNoneWhenTheNameInTheTemporaryFolderIsALink) {
  Folder temp, elsewhere;
  // The link leads to a folder that is private and the user's own. Whoever followed it would find
  // it fit, so the refusal must come from the link itself.
  fs::create_directory_symlink(elsewhere.path(), temp / own_name());
  EXPECT_EQ(choose_running_copy_place(nullptr, temp.path()), std::nullopt);
}

TEST(InstanceLockTest, HasOneHolderAtATime) {
  Folder folder;
  const std::string path = folder / "qel_vardek_gate.lock";
  {
    std::optional<RunningCopyLock> first = RunningCopyLock::try_take(path);
    ASSERT_TRUE(first);
    // Refused within the same process too, which POSIX record locks of fcntl() would not do.
    EXPECT_FALSE(RunningCopyLock::try_take(path));
    EXPECT_EQ(mode_of(path), 0600u);
  }
  // The end of the block destroyed the first lock, and that alone has to free it.
  EXPECT_TRUE(RunningCopyLock::try_take(path));
}

TEST(InstanceLockTest, IsFreeAgainWhenItsHolderIsKilled) {
  Folder folder;
  const std::string path = folder / "qel_vardek_gate.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Held in a variable that lives as long as the child, which stays in the loop below until it
    // is killed.
    const std::optional<RunningCopyLock> lock = RunningCopyLock::try_take(path);
    const char taken = lock ? 'y' : 'n';
    // _exit() and not exit() or a return: the child must not run the parent's cleanup or go on
    // with the other tests.
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  // Waits until the child has tried the lock, so the attempt below cannot come first. With the
  // parent's own writing end closed, a child that died early gives 0 bytes here and not an endless
  // wait.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 'y');
  EXPECT_FALSE(RunningCopyLock::try_take(path));
  // SIGKILL cannot be caught, so no destructor runs in the child and the system alone gives the
  // lock back.
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  // kill() just sends the signal. Only after this wait is the child surely gone and its
  // descriptors closed.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // The file stays behind, as after a crash; the lock does not.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(RunningCopyLock::try_take(path));
}

TEST(InstanceLockTest, IsNoneWhereNoFileCanBeMade) {
  Folder folder;
  EXPECT_FALSE(RunningCopyLock::try_take(folder / "missing/qel_vardek_gate.lock"));
}

}  // namespace
}  // namespace qvg
