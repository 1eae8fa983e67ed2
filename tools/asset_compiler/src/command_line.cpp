#include "command_line.h"

#include <cstring>

namespace tarnwick::tools {

namespace {

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

CommandLine with_action(CommandAction action, const char* word) {
    CommandLine command;
    command.action = action;
    command.word = word;
    return command;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    if (argc < 2) {
        return with_action(CommandAction::UsageError, nullptr);
    }
    const char* first = argv[1];
    if (same(first, "--help") || same(first, "-h")) {
        return with_action(CommandAction::ShowHelp, nullptr);
    }
    if (same(first, "--version")) {
        return with_action(CommandAction::ShowVersion, nullptr);
    }
    if (argc < 3) {
        return with_action(CommandAction::MissingOutput, nullptr);
    }

    CommandLine command;
    command.action = CommandAction::Convert;
    command.input_path = argv[1];
    command.output_path = argv[2];
    for (int i = 3; i < argc; i += 2) {
        const char* option = argv[i];
        const bool has_value = i + 1 < argc;
        if (has_value && same(option, "--format")) {
            const char* value = argv[i + 1];
            if (same(value, "astc")) {
                command.format = CompressFormat::ASTC4x4;
            } else if (same(value, "bc7")) {
                command.format = CompressFormat::BC7;
            } else if (!same(value, "auto")) {  // "auto" keeps an earlier choice
                return with_action(CommandAction::InvalidFormat, value);
            }
        } else if (has_value && same(option, "--quality")) {
            // Any other word, the empty one included, silently means the default effort.
            const char* value = argv[i + 1];
            if (same(value, "fastest")) {
                command.quality = EncodeQuality::Fastest;
            } else if (same(value, "highest")) {
                command.quality = EncodeQuality::Highest;
            } else {
                command.quality = EncodeQuality::Default;
            }
        } else {
            return with_action(CommandAction::UnknownOption, option);
        }
    }
    return command;
}

}  // namespace tarnwick::tools
