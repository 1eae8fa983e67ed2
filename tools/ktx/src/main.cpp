// tarnwick_ktx: looks inside KTX 1 texture files: info, validate, decode to PNG, compare with the
// source picture. Reports go to standard output; every failure is one engine error line on
// standard error and exit status 1.

#include <cstdio>
#include <string>

#include "commands.h"
#include "ktx_command_line.h"
#include "printable_name.h"
#include "tarnwick/log.h"

#ifndef TW_VERSION
#define TW_VERSION "0.0.0"
#endif

namespace {

void print_usage() {
    std::printf("Usage: tarnwick_ktx <command> <arguments>\n");
    std::printf("\nLooks inside KTX1 and KTX2 texture files; decodes BC1, BC3, BC4, BC5, BC7 and ASTC.\n");
    std::printf("\nCommands:\n");
    std::printf("  info FILE                  Header, key/value pairs, levels, block statistics\n");
    std::printf("  validate FILE              Every KTX1 or KTX2 rule the file breaks (status 1 if any)\n");
    std::printf("  decode FILE OUT.png [--level N]\n");
    std::printf("                             Mip level N (default 0) to an RGBA PNG\n");
    std::printf("  compare PICTURE FILE [--diff OUT.png]\n");
    std::printf(
        "                             PSNR, largest error, SSIM and alpha changes of FILE\n");
    std::printf("                             against PICTURE; --diff writes the error picture\n");
    std::printf("  --help                     Show this help message\n");
    std::printf("  --version                  Show version info\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwick::ktx;
    const CommandLine line = parse_command_line(argc, argv);
    // The word an error line names, as log lines show any text from the command line.
    const std::string word = tarnwick::tools::printable_name(line.word);
    switch (line.command) {
        case Command::UsageError:
            print_usage();
            return 1;
        case Command::ShowHelp:
            print_usage();
            return 0;
        case Command::ShowVersion:
            std::printf("tarnwick_ktx %s\n", TW_VERSION);
            return 0;
        case Command::UnknownCommand:
            TW_LOG_ERROR("Unknown command: %s", word.c_str());
            print_usage();
            return 1;
        case Command::MissingArgument:
            TW_LOG_ERROR("Missing argument for command: %s", word.c_str());
            print_usage();
            return 1;
        case Command::UnknownOption:
            TW_LOG_ERROR("Unknown option: %s", word.c_str());
            print_usage();
            return 1;
        case Command::MissingValue:
            TW_LOG_ERROR("Missing value for option: %s", word.c_str());
            print_usage();
            return 1;
        case Command::InvalidLevel:
            TW_LOG_ERROR("Invalid level: %s (use a mip level number, 0 to %u)", word.c_str(),
                         k_max_level_number);
            return 1;
        case Command::Info:
            return run_info(line.file);
        case Command::Validate:
            return run_validate(line.file);
        case Command::Decode:
            return run_decode(line.file, line.second, line.level);
        case Command::Compare:
            return run_compare(line.file, line.second, line.diff_path);
    }
    return 1;
}
