#include <windows.h>

#include <string>

#include "system_message.h"
#include "wide_text.h"

namespace qvg {

std::string system_message(int error) {
  // In the user's language, as the system's own dialogs say it; Winsock's
  // codes are in the same table. The table's lines end in ".\r\n"; Linux's
  // words have neither, and the program's lines go on after them.
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr,
                       static_cast<DWORD>(error),
                       0,
                       reinterpret_cast<wchar_t*>(&text),
                       0,
                       nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = utf8_from_wide(std::wstring_view(text, length));
  ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // A line break inside (some messages have two sentences) becomes a space.
  std::string line;
  for (const char c : message) {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  message = std::move(line);
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

}  // namespace qvg
