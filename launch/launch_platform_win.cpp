#include "launch_platform.h"

#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <memory>

#include "identity.h"
#include "wide_text.h"

namespace qvg {

namespace {

// The user this process runs as, as "S-1-5-21-…".
std::optional<std::string> user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<unsigned char[]>(size);
  std::optional<std::string> sid;
  if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
      sid = utf8_from_wide(text);
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return sid;
}

}  // namespace

// The arguments as the system holds them, in UTF-16, not argv's code page;
// a lone surrogate of a file's name as its WTF-8 bytes, so that utf8_to_path
// gives that file back.
std::vector<std::string> arguments_of(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(wtf8_from_wide(words[i]));
  ::LocalFree(words);
  return arguments;
}

DisplayEnvironment display_environment() { return {.system_display = true}; }

std::string current_folder() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  return length == 0 || length >= size ? std::string() : wtf8_from_wide(std::wstring_view(folder.data(), length));
}

// "C:\…", "C:/…" or a UNC path "\\server\…".
bool is_absolute_path(std::string_view path) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && slash(path[2]))
    return true;
  return path.size() >= 3 && slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

// Pipe names are the same for every user of the machine, so the user's
// security identifier is in both names; the mutex lives in the session's
// own namespace.
std::optional<RunningCopyPlace> running_copy_place() {
  const std::optional<std::string> sid = user_sid();
  if (!sid) return std::nullopt;
  const std::string name = std::string(PROGRAM_NAME) + "-" + *sid;
  return RunningCopyPlace{"Local\\" + name, name};
}

// Qt makes the named pipe itself, as it listens.
std::optional<std::intptr_t> listen_at(const std::string&, int, std::string*) { return -1; }

void end_listening(std::intptr_t, const std::string&) {}

// A named mutex: one owner at a time, and the system abandons it when its
// owner ends, which the next one is told and takes as a free lock.
std::optional<RunningCopyLock> RunningCopyLock::try_take(const std::string& path) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide_from_utf8(path).c_str());
  if (mutex == nullptr) return std::nullopt;
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return std::nullopt;
  }
  return RunningCopyLock(reinterpret_cast<std::intptr_t>(mutex));
}

RunningCopyLock::~RunningCopyLock() {
  if (_handle == NONE) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(_handle);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace qvg
