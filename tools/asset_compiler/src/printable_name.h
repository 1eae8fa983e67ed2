#pragma once

// File names as log lines and reports show them. A name is any bytes but NUL; one that holds a
// line break or a terminal escape sequence would forge a log line or drive the user's terminal
// when printed as it is.

#include <string>

namespace tarnwick::tools {

// The name unchanged, byte for byte, when it holds no control character (a byte below 0x20, or
// 0x7F). Otherwise every control character is written as \n, \r, \t or \xNN (two upper-case hex
// digits) and every backslash as \\, so that the text reads back unambiguously. Bytes from 0x80
// up pass unchanged (UTF-8 names stay readable). name may be null: "" then.
std::string printable_name(const char* name);

}  // namespace tarnwick::tools
