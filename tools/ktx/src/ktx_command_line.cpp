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
        } else {
            return error(Command::UnknownOption, argv[i]);
        }
    }
    return line;
}

}  // namespace tarnwick::ktx
