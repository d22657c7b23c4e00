#pragma once
// A system call's error code in the system's own words, as UTF-8 on one
// line without a closing full stop: "Connection refused" (errno on Linux;
// GetLastError and Winsock codes on Windows, from the system's message
// table). One file per system: system_message_unix.cpp, _win.cpp.

#include <string>

namespace qvg {

std::string system_message(int error);

}  // namespace qvg
