// tarnwick_asset_compiler: converts one picture file into one KTX1 texture file of BCn, BC7 or
// ASTC blocks. Every step is reported as an engine log line; the exit status is 0 on success
// (and after the usage or the version text) and 1 on every failure.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "conversion.h"
#include "output_file.h"
#include "pipelined_conversion.h"
#include "printable_name.h"
#include "progress_line.h"
#include "tarnwick/log.h"
#include "texture_encoder.h"

// The largest picture the limits allow decodes in about 12 s of CPU here; a decode still running
// after five times that is stuck, not slow. Test builds lower the bound at compile time (and set
// TW_REFUSE_ENDLESS_RADIANCE false, to watch it fire); the tool reads no environment variable.
#ifndef TW_DECODE_TIMEOUT_CPU_SECONDS
#define TW_DECODE_TIMEOUT_CPU_SECONDS 60
#endif
#ifndef TW_REFUSE_ENDLESS_RADIANCE
#define TW_REFUSE_ENDLESS_RADIANCE true
#endif

namespace {

using namespace tarnwick::tools;

constexpr const char* k_version = TW_VERSION;  // project(VERSION) of the top CMakeLists.txt
constexpr unsigned k_decode_timeout_cpu_seconds = TW_DECODE_TIMEOUT_CPU_SECONDS;

// The input path of the run as log lines show it, for the out-of-memory line (made beforehand:
// the handler must not allocate).
std::string s_run_input;

// The last resort when memory runs out inside a standard container (the input bytes, the
// encoder's scratch and output vectors): operator new calls this instead of throwing. It is sound
// because it never returns, it runs in the thread that asked for memory (not in a signal
// handler), log_write allocates nothing, and the output path changes only by the final rename,
// after which nothing is allocated: the old output stays and no temporary file is left.
// Encoder threads may run out at the same moment: the first one reports and ends the process,
// any other waits for that, so the run still ends with exactly one line.
std::atomic_flag s_out_of_memory_reported = ATOMIC_FLAG_INIT;

void on_out_of_memory() {
    if (!s_out_of_memory_reported.test_and_set()) {
        TW_LOG_ERROR("Out of memory converting '%s'", s_run_input.c_str());
        std::_Exit(1);
    }
    for (;;) {
        pause();
    }
}

void print_usage() {
    std::printf("Usage: tarnwick_asset_compiler <input.png|jpg> <output.ktx> [options]\n");
    std::printf("\nConverts PNG/JPG textures to KTX1 (GPU-compressed) format.\n");
    std::printf("\nOptions:\n");
    std::printf("  --format  bc7|astc|auto    Compression format (default: auto)\n");
    std::printf("  --quality fastest|default|highest  Encode quality (default: default)\n");
    std::printf("  --help                     Show this help message\n");
    std::printf("  --version                  Show version info\n");
}

// One line for a texture option with a value it does not take, as for --format.
void report_invalid_value(const char* option, const char* word) {
    const std::string name = option;
    const std::string printable = printable_name(word);
    const char* value = printable.c_str();
    if (name == "--mips") {
        TW_LOG_ERROR("Invalid mips: %s (use none, full, or a count from 1 to %u)", value,
                     k_max_mip_levels);
    } else if (name == "--colorspace") {
        TW_LOG_ERROR("Invalid colorspace: %s (use linear or srgb)", value);
    } else if (name == "--alpha-cutoff") {
        TW_LOG_ERROR("Invalid alpha-cutoff: %s (use a number between 0 and 1)", value);
    } else if (name == "--normal-map") {
        TW_LOG_ERROR("Invalid normal-map: %s (use off or on)", value);
    } else if (name == "--container") {
        TW_LOG_ERROR("Invalid container: %s (use ktx1 or ktx2)", value);
    } else if (name == "--zstd") {
        TW_LOG_ERROR("Invalid zstd: %s (use a level from 1 to %u)", value, k_max_zstd_level);
    } else {
        TW_LOG_ERROR("Invalid mip-edge: %s (use clamp or wrap)", value);
    }
}

// One conversion: read, decode, encode, write. Logs each step; returns the exit status.
int convert(const CommandLine& command) {
    const char* input_path = command.input_path;
    const char* output_path = command.output_path;
    // The paths as the log lines show them: control characters escaped.
    const std::string input_name = printable_name(input_path);
    const std::string output_name = printable_name(output_path);

    // Refused before anything is read or written: writing would destroy the input, or mix the
    // texture with the tool's own log lines.
    switch (check_output_path(input_path, output_path)) {
        case OutputCheck::SameAsInput:
            TW_LOG_ERROR("Output file is the input file: %s", output_name.c_str());
            return 1;
        case OutputCheck::SameAsConsole:
            TW_LOG_ERROR("Output file is the console: %s", output_name.c_str());
            return 1;
        case OutputCheck::Usable:
            break;
    }

    // Too large for the decoder: a regular file is refused by its size without being read,
    // anything else (a pipe, /dev/zero) once it has given more than the decoder can take.
    DecodeLimits limits;
    limits.format = command.format;
    limits.refuse_endless_radiance = TW_REFUSE_ENDLESS_RADIANCE;  // always true but in a test build
    // A PNG may start encoding while it decodes; its outcome is the same either way.
    const TextureSettings settings = command.texture_settings();
    PipelinedEncode pipelined;
    DecodedPicture picture = read_picture_encoding(input_path, limits, settings,
                                                   k_decode_timeout_cpu_seconds, __FILE__,
                                                   __LINE__, pipelined);
    if (picture.status == DecodeStatus::Unreadable) {
        TW_LOG_ERROR("Cannot read input file: %s", input_name.c_str());
        return 1;
    }
    if (picture.status == DecodeStatus::Failed) {
        TW_LOG_ERROR("Failed to decode image '%s': %s", input_name.c_str(), picture.reason);
        return 1;
    }
    TW_LOG_INFO("Input: %s (%dx%d, %d channels)", input_name.c_str(), picture.width, picture.height,
                picture.channels);

    // A count of levels is only known to be too many once the picture's size is.
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    const std::uint32_t levels = mip_levels_for(settings, width, height);
    if (picture.status == DecodeStatus::Decoded && levels > full_mip_count(width, height)) {
        TW_LOG_ERROR("Invalid mips: %s (a %dx%d picture has %u levels)",
                     printable_name(command.mips_word).c_str(), picture.width, picture.height,
                     full_mip_count(width, height));
        return 1;
    }

    // A picture beyond the encoders' limits ends as any picture the encoders refuse.
    std::vector<std::uint8_t> output;
    ProgressLine progress(TW_PROGRESS_AFTER_MS);
    const bool encoded = pipelined.started()
                             ? pipelined.finish(output, progress.sink())
                             : encode_picture(picture, settings, output, progress.sink());
    progress.finish();
    if (!encoded) {
        TW_LOG_ERROR("Encoding failed for '%s'", input_name.c_str());
        return 1;
    }

    switch (write_output_file(output_path, output)) {
        case WriteOutcome::OpenFailed:
            TW_LOG_ERROR("Cannot open output file: %s", output_name.c_str());
            return 1;
        case WriteOutcome::WriteFailed:
            TW_LOG_ERROR("Cannot write output file: %s", output_name.c_str());
            return 1;
        case WriteOutcome::Written:
            break;
    }
    // The level count, the colour space, the container and Zstandard are named only when they are not the defaults, so
    // a default run prints what it always has.
    char extra[128] = "";
    if (levels > 1) {
        std::snprintf(extra, sizeof(extra), ", levels=%u", levels);
    }
    if (settings.srgb) {
        std::strncat(extra, ", colorspace=srgb", sizeof(extra) - std::strlen(extra) - 1);
    }
    if (settings.container == Container::Ktx2) {
        std::strncat(extra, ", container=ktx2", sizeof(extra) - std::strlen(extra) - 1);
    }
    if (settings.zstd_level != 0) {
        char zstd[24];
        std::snprintf(zstd, sizeof(zstd), ", zstd=%u", settings.zstd_level);
        std::strncat(extra, zstd, sizeof(extra) - std::strlen(extra) - 1);
    }
    TW_LOG_INFO("Output: %s (%zu bytes, format=%s%s)", output_name.c_str(), output.size(),
                format_facts(command.format).log_name, extra);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit (SIGXFSZ) or into a closed pipe (SIGPIPE) would end the tool
    // silently with a partial file; ignored, the write fails (EFBIG, EPIPE) and is reported.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandAction::UsageError:
            print_usage();
            return 1;
        case CommandAction::ShowHelp:
            print_usage();
            return 0;
        case CommandAction::ShowVersion:
            std::printf("tarnwick_asset_compiler %s\n", k_version);
            return 0;
        case CommandAction::MissingOutput:
            TW_LOG_ERROR("Missing output file argument");
            print_usage();
            return 1;
        case CommandAction::InvalidFormat:
            TW_LOG_ERROR("Invalid format: %s (use bc7, astc, or auto)",
                         printable_name(command.word).c_str());
            return 1;
        case CommandAction::InvalidValue:
            report_invalid_value(command.option, command.word);
            return 1;
        case CommandAction::NormalMapInSrgb:
            TW_LOG_ERROR(
                "Invalid normal-map: on with colorspace srgb (a normal map holds vectors, not "
                "colours)");
            return 1;
        case CommandAction::ValueNotForFormat:
            if (std::strcmp(command.option, "--colorspace") == 0) {
                TW_LOG_ERROR("Invalid colorspace: srgb with format %s (it has no sRGB form)",
                             printable_name(command.format_word).c_str());
            } else {
                TW_LOG_ERROR(
                    "Invalid normal-map: on with format %s (one channel holds no normal; "
                    "use bc5)",
                    printable_name(command.format_word).c_str());
            }
            return 1;
        case CommandAction::ZstdWithKtx1:
            TW_LOG_ERROR("Invalid zstd: %s (only with --container ktx2)",
                         printable_name(command.word).c_str());
            return 1;
        case CommandAction::UnknownOption:
            TW_LOG_ERROR("Unknown option: %s", printable_name(command.word).c_str());
            print_usage();
            return 1;
        case CommandAction::Convert:
            break;
    }
    s_run_input = printable_name(command.input_path);
    std::set_new_handler(on_out_of_memory);
    return convert(command);
}
