#pragma once

// The asset compiler's argument grammar, as a value: what main() should do and with which
// settings. Parsing prints and logs nothing; main() reports.

#include <cstdint>

#include "texture_encoder.h"

namespace tarnwick::tools {

enum class CommandAction : std::uint8_t {
    UsageError = 0,     // no arguments: usage, status 1
    ShowHelp = 1,       // "--help" or "-h" first: usage, status 0
    ShowVersion = 2,    // "--version" first: version line, status 0
    MissingOutput = 3,  // one argument only
    InvalidFormat = 4,  // "--format" with a value other than bc7, astc, auto; word is the value
    UnknownOption = 5,  // an unknown word, or --format/--quality without a value; word is it
    Convert = 6,        // input_path, output_path, format and quality are set
};

struct CommandLine {
    CommandAction action = CommandAction::UsageError;
    const char* word = nullptr;
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    CompressFormat format = CompressFormat::BC7;
    EncodeQuality quality = EncodeQuality::Default;
};

// Reads argv[1..argc) by the tool's rules, first rule that applies wins: help and version only as
// the first argument; then input and output paths taken literally; then option/value pairs left to
// right, a later pair overriding an earlier one, stopping at the first bad pair. Comparisons are
// exact and case-sensitive. The returned pointers point into argv.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tarnwick::tools
