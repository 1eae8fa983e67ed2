#pragma once

// The command line of tarnwick_ktx: one command word and its arguments.

#include <cstdint>

namespace tarnwick::ktx {

enum class Command : std::uint8_t {
    UsageError,       // no command at all: the usage, status 1
    ShowHelp,         // --help or -h
    ShowVersion,      // --version
    UnknownCommand,   // word: the unknown command
    MissingArgument,  // word: the command that lacks arguments
    UnknownOption,    // word: the extra or unknown argument
    MissingValue,     // word: the option given without its value
    InvalidLevel,     // word: the value of --level, not a level number
    Info,
    Validate,
    Decode,
    Compare,
};

struct CommandLine {
    Command command = Command::UsageError;
    const char* word = nullptr;       // for the error actions
    const char* file = nullptr;       // info, validate, decode: the KTX file; compare: the picture
    const char* second = nullptr;     // decode: the PNG path; compare: the KTX file
    const char* diff_path = nullptr;  // compare --diff, or null
    std::uint32_t level = 0;          // decode --level: the mip level to decode
};

// The largest level number --level takes: a KTX 1 file holds at most 32 levels.
constexpr std::uint32_t k_max_level_number = 31;

// Parses argv[1..argc). Never fails: a bad command line is one of the error commands. Paths are
// taken literally; the argv strings must outlive the result.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tarnwick::ktx
