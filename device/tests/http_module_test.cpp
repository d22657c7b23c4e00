// The calls' network part as a module of its own: where it is looked for,
// what loading a wrong or missing file says, and a call from a program whose
// folder has no module, which must end as a request failure.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "device_client.h"
#include "http_module.h"
#include "refusing_port.h"
#include "scratch_dir.h"

// Checks how the HTTP module is found and loaded, and what calls report when it is absent. The
// tests in this process load the module beside the executable and then a set of wrong paths
// through load_wire. Absence can't be shown here, since this executable's folder holds the module,
// so the last test spawns a copy from a scratch folder, filtered to HttpModuleAlone. The child's
// exit status and its log carry the verdict back.
extern char** environ;

namespace qvg {
namespace {

namespace fs = std::filesystem;
using detail::LoadedWire;

// In the spawned copy this link names the copy, so the same expression gives the scratch folder
// there.
fs::path this_executable() { return fs::read_symlink("/proc/self/exe"); }

// The C library's own file, which is a shared library but not our module.
std::string c_library_path() {
  // Asks the dynamic linker which loaded object holds strlen, so no library path is written into
  // the test. dladdr returns 0 on failure.
  Dl_info info{};
  EXPECT_NE(::dladdr(reinterpret_cast<void*>(&::strlen), &info), 0);
  return info.dli_fname;
}

TEST(HttpModule, IsLookedForBesideTheExecutableOnly) {
  const fs::path path = detail::wire_module_path();
  EXPECT_EQ(path.parent_path(), this_executable().parent_path());
  EXPECT_EQ(path.filename(), "libqvg_http.so");
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

TEST(HttpModule, LoadedFromBesideTheExecutableMakesCalls) {
  const LoadedWire loaded = detail::load_wire(detail::wire_module_path());
  ASSERT_NE(loaded.exchange, nullptr) << loaded.error;
  EXPECT_EQ(loaded.error, "");
  testing::RefusingPort refusing;
  const Endpoint device{"127.0.0.1", refusing.port()};
  detail::WireAnswer answer;
  // Stale text, to show that exchange clears the answer even when the connection fails.
  answer.body = "left over";
  loaded.exchange(device, {.method = "GET", .path = PING_PATH, .content_type = {}, .body = nullptr}, 1.0, answer);
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(answer.body, "") << "every call starts from an empty answer";
  EXPECT_EQ(answer.failure,
            "could not connect to 127.0.0.1:" + std::to_string(refusing.port()) +
                ": connection refused or host unreachable");
}

struct WrongModule {
  const char* name;
  // A function, because the path may depend on a scratch folder that exists only once the test
  // runs.
  std::string (*path)(const fs::path& scratch);
  std::string error;  // what the message starts with; "{path}" is the path
};

using testing::PrintTo;

class HttpModuleRefused : public ::testing::TestWithParam<WrongModule> {};

TEST_P(HttpModuleRefused, SaysWhyAndGivesNoEntry) {
  const testing::ScratchDir scratch;
  const std::string path = GetParam().path(scratch.path());
  const LoadedWire loaded = detail::load_wire(path);
  EXPECT_EQ(loaded.exchange, nullptr);
  std::string expected = GetParam().error;
  // The 6 is the length of "{path}"; only its first occurrence is replaced.
  if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
  EXPECT_EQ(loaded.error.substr(0, expected.size()), expected) << loaded.error;
}

// The C library loads but lacks the entry, so it gets past the loader's own errors. A bare file
// name would make dlopen search the system's library folders, so it must be refused with the same
// words as an empty path.
INSTANTIATE_TEST_SUITE_P(
    Files,
    HttpModuleRefused,
    ::testing::Values(
        WrongModule{"missing",
                    [](const fs::path& s) { return (s / "libqvg_http.so").string(); },
                    "the program's HTTP module could not be loaded: {path}: cannot open shared object file"},
        WrongModule{"not_a_library",
                    [](const fs::path& s) {
                      const fs::path path = s / "libqvg_http.so";
                      // The 200 filler characters make the file longer than an ELF header; the
                      // other 30 bytes alone would be reported as too short. The temporary stream
                      // closes at the end of this statement, so the bytes are on file before the
                      // load.
                      std::ofstream(path) << "#!/bin/sh\n" << std::string(200, '#') << "\necho not a library\n";
                      return path.string();
                    },
                    "the program's HTTP module could not be loaded: {path}: invalid ELF header"},
        WrongModule{"a_library_without_the_entry",
                    [](const fs::path&) { return c_library_path(); },
                    std::string("{path} is not this program's HTTP module: it has no ") + detail::WIRE_ENTRY},
        WrongModule{"relative_path",
                    [](const fs::path&) { return std::string("libqvg_http.so"); },
                    "the program's HTTP module was not found: the program's own folder is unknown"},
        WrongModule{"empty_path",
                    [](const fs::path&) { return std::string(); },
                    "the program's HTTP module was not found: the program's own folder is unknown"}),
    testing::CaseName());

// Run only in a copy of this executable with no module beside it (below).
TEST(HttpModuleAlone, CallsEndAsRequestFailuresNamingTheModule) {
  testing::RefusingPort refusing;
  const Endpoint device{"127.0.0.1", refusing.port()};
  const std::string missing = (this_executable().parent_path() / "libqvg_http.so").string();
  for (const CallResult& result : {ping(device, 0.5), update_command(device, 0.5), restart_command(device, 0.5)}) {
    EXPECT_EQ(result.kind, CallResult::Kind::request_failure);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(result.message.rfind("the program's HTTP module could not be loaded: " + missing, 0), 0u)
        << result.message;
  }
}

TEST(HttpModule, AProgramWithoutItsModuleStillRunsAndSaysWhy) {
  const testing::ScratchDir scratch;
  const fs::path copy = scratch.path() / "qvg_device_test";
  fs::copy_file(this_executable(), copy);
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  const fs::path log = scratch.path() / "log";

  // Named strings, because argv needs writable pointers that stay valid until the spawn.
  std::string program = copy.string();
  std::string filter = "--gtest_filter=HttpModuleAlone.*";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order: stdout must go to the log before stderr is duplicated from it, or
  // stderr would follow the parent's stdout.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  // posix_spawn returns the error number itself, hence strerror(failed) below.
  const int failed = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(failed, 0) << std::strerror(failed);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // A filter that matches nothing also exits with 0 by default, so this line proves that the one
  // test ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
}  // namespace qvg
