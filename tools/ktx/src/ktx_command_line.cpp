#include "ktx_command_line.h"

#include <cstring>

namespace tarnwick::ktx {

namespace {

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

CommandLine error(Command command, const char* word) {
    CommandLine line;
    line.command = command;
    line.word = word;
    return line;
}

// A level number: decimal digits only, no sign, at most k_max_level_number.
bool parse_level(const char* text, std::uint32_t& level) {
    if (*text == '\0') {
        return false;
    }
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > k_max_level_number) {
            return false;
        }
    }
    level = value;
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    if (argc < 2) {
        return error(Command::UsageError, nullptr);
    }
    const char* word = argv[1];
    if (same(word, "--help") || same(word, "-h")) {
        return error(Command::ShowHelp, nullptr);
    }
    if (same(word, "--version")) {
        return error(Command::ShowVersion, nullptr);
    }
    const int given = argc - 2;  // arguments after the command word
    int needed = 0;
    CommandLine line;
    if (same(word, "info")) {
        line.command = Command::Info;
        needed = 1;
    } else if (same(word, "validate")) {
        line.command = Command::Validate;
        needed = 1;
    } else if (same(word, "decode")) {
        line.command = Command::Decode;
        needed = 2;
    } else if (same(word, "compare")) {
        line.command = Command::Compare;
        needed = 2;
    } else {
        return error(Command::UnknownCommand, word);
    }
    if (given < needed) {
        return error(Command::MissingArgument, word);
    }
    line.file = argv[2];
    line.second = needed == 2 ? argv[3] : nullptr;
    for (int i = 2 + needed; i < argc; ++i) {
        if (line.command == Command::Compare && same(argv[i], "--diff")) {
            if (i + 1 >= argc) {
                return error(Command::MissingValue, argv[i]);
            }
            line.diff_path = argv[++i];
        } else if (line.command == Command::Decode && same(argv[i], "--level")) {
            if (i + 1 >= argc) {
                return error(Command::MissingValue, argv[i]);
            }
            if (!parse_level(argv[i + 1], line.level)) {
                return error(Command::InvalidLevel, argv[i + 1]);
            }
            ++i;
        } else {
            return error(Command::UnknownOption, argv[i]);
        }
    }
    return line;
}

}  // namespace tarnwick::ktx
