// The argument grammar of the real binary: which stream shows what, and the exit status. None of
// these command lines may touch a file, so every case also checks that the run's folder stays
// empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"

namespace tarnwick::testkit {
namespace {

const std::string k_usage =
    "Usage: tarnwick_asset_compiler <input.png|jpg> <output.ktx> [options]\n"
    "\nConverts PNG/JPG textures to KTX1 (GPU-compressed) format.\n"
    "\nOptions:\n"
    "  --format  bc7|astc|auto    Compression format (default: auto)\n"
    "  --quality fastest|default|highest  Encode quality (default: default)\n"
    "  --help                     Show this help message\n"
    "  --version                  Show version info\n";

// TW_VERSION is the project's version number, the one the tool is built with.
const std::string k_version_line = std::string("tarnwick_asset_compiler ") + TW_VERSION + "\n";

std::string error_line(const std::string& message) {
    return "[ERROR] main.cpp:N | " + message + "\n";
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// Paths below are relative to an empty folder: in.png does not exist, so a case that wrongly
// went on to convert would show "Cannot read input file" instead of its own message.
const ArgumentCase k_cases[] = {
    {"no_arguments", {}, k_usage, "", 1},
    {"help", {"--help"}, k_usage, "", 0},
    {"short_help", {"-h"}, k_usage, "", 0},
    {"help_ignores_the_rest", {"--help", "in.png", "--format", "nonsense"}, k_usage, "", 0},
    {"version", {"--version"}, k_version_line, "", 0},
    {"version_ignores_the_rest", {"--version", "x", "y"}, k_version_line, "",
     0},
    {"one_argument", {"in.png"}, k_usage, error_line("Missing output file argument"), 1},
    {"single_dash_help_is_an_input_path", {"-help"}, k_usage,
     error_line("Missing output file argument"), 1},
    {"upper_case_h_is_an_input_path", {"-H"}, k_usage, error_line("Missing output file argument"),
     1},
    {"upper_case_format", {"in.png", "out.ktx", "--format", "ASTC"}, "",
     error_line("Invalid format: ASTC (use bc7, astc, or auto)"), 1},
    {"empty_format", {"in.png", "out.ktx", "--format", ""}, "",
     error_line("Invalid format:  (use bc7, astc, or auto)"), 1},
    {"bad_format_after_a_good_one", {"in.png", "out.ktx", "--format", "astc", "--format", "Bc7"},
     "", error_line("Invalid format: Bc7 (use bc7, astc, or auto)"), 1},
    {"format_takes_the_next_word_as_its_value", {"in.png", "out.ktx", "--format", "--quality"},
     "", error_line("Invalid format: --quality (use bc7, astc, or auto)"), 1},
    {"format_without_value", {"in.png", "out.ktx", "--format"}, k_usage,
     error_line("Unknown option: --format"), 1},
    {"quality_without_value", {"in.png", "out.ktx", "--quality"}, k_usage,
     error_line("Unknown option: --quality"), 1},
    {"quality_without_value_after_a_pair", {"in.png", "out.ktx", "--quality", "fastest",
     "--quality"}, k_usage, error_line("Unknown option: --quality"), 1},
    {"stray_third_argument", {"in.png", "out.ktx", "extra"}, k_usage,
     error_line("Unknown option: extra"), 1},
    {"unknown_option_with_value", {"in.png", "out.ktx", "--effort", "high"}, k_usage,
     error_line("Unknown option: --effort"), 1},
    {"help_in_option_position", {"in.png", "out.ktx", "--help"}, k_usage,
     error_line("Unknown option: --help"), 1},
    {"version_in_option_position", {"in.png", "out.ktx", "--version", "1"}, k_usage,
     error_line("Unknown option: --version"), 1},
    {"options_are_case_sensitive", {"in.png", "out.ktx", "--Format", "bc7"}, k_usage,
     error_line("Unknown option: --Format"), 1},
    {"bad_pair_stops_before_later_ones", {"in.png", "out.ktx", "--bogus", "x", "--format", "ASTC"},
     k_usage, error_line("Unknown option: --bogus"), 1},
    {"options_are_checked_before_the_input_is_read",
     {"in.png", "out.ktx", "--quality", "best", "--format", "nope"}, "",
     error_line("Invalid format: nope (use bc7, astc, or auto)"), 1},
    // Paths are taken literally: "--help" as the second argument is an output file name.
    {"help_as_output_path", {"in.png", "--help"}, "", error_line("Cannot read input file: in.png"),
     1},
    {"quality_accepts_any_word", {"in.png", "out.ktx", "--quality", "best", "--format", "auto"},
     "", error_line("Cannot read input file: in.png"), 1},
    // The texture options: the same pair grammar, one error line naming the option and value.
    {"mips_zero", {"in.png", "out.ktx", "--mips", "0"}, "",
     error_line("Invalid mips: 0 (use none, full, or a count from 1 to 16)"), 1},
    {"mips_beyond_any_picture", {"in.png", "out.ktx", "--mips", "40"}, "",
     error_line("Invalid mips: 40 (use none, full, or a count from 1 to 16)"), 1},
    {"mips_word", {"in.png", "out.ktx", "--mips", "many"}, "",
     error_line("Invalid mips: many (use none, full, or a count from 1 to 16)"), 1},
    {"mips_signed", {"in.png", "out.ktx", "--mips", "+3"}, "",
     error_line("Invalid mips: +3 (use none, full, or a count from 1 to 16)"), 1},
    {"mips_upper_case", {"in.png", "out.ktx", "--mips", "Full"}, "",
     error_line("Invalid mips: Full (use none, full, or a count from 1 to 16)"), 1},
    {"mips_huge_count", {"in.png", "out.ktx", "--mips", "99999999999999999999"}, "",
     error_line("Invalid mips: 99999999999999999999 (use none, full, or a count from 1 to 16)"),
     1},
    {"colorspace_upper_case", {"in.png", "out.ktx", "--colorspace", "SRGB"}, "",
     error_line("Invalid colorspace: SRGB (use linear or srgb)"), 1},
    {"alpha_cutoff_above_one", {"in.png", "out.ktx", "--alpha-cutoff", "1.5"}, "",
     error_line("Invalid alpha-cutoff: 1.5 (use a number between 0 and 1)"), 1},
    {"alpha_cutoff_zero", {"in.png", "out.ktx", "--alpha-cutoff", "0"}, "",
     error_line("Invalid alpha-cutoff: 0 (use a number between 0 and 1)"), 1},
    {"alpha_cutoff_one", {"in.png", "out.ktx", "--alpha-cutoff", "1.0"}, "",
     error_line("Invalid alpha-cutoff: 1.0 (use a number between 0 and 1)"), 1},
    {"alpha_cutoff_negative", {"in.png", "out.ktx", "--alpha-cutoff", "-0.5"}, "",
     error_line("Invalid alpha-cutoff: -0.5 (use a number between 0 and 1)"), 1},
    {"alpha_cutoff_not_a_number", {"in.png", "out.ktx", "--alpha-cutoff", "nan"}, "",
     error_line("Invalid alpha-cutoff: nan (use a number between 0 and 1)"), 1},
    {"alpha_cutoff_trailing_text", {"in.png", "out.ktx", "--alpha-cutoff", "0.5x"}, "",
     error_line("Invalid alpha-cutoff: 0.5x (use a number between 0 and 1)"), 1},
    {"normal_map_yes", {"in.png", "out.ktx", "--normal-map", "yes"}, "",
     error_line("Invalid normal-map: yes (use off or on)"), 1},
    {"mip_edge_mirror", {"in.png", "out.ktx", "--mip-edge", "mirror"}, "",
     error_line("Invalid mip-edge: mirror (use clamp or wrap)"), 1},
    {"normal_map_in_srgb", {"in.png", "out.ktx", "--colorspace", "srgb", "--normal-map", "on"}, "",
     error_line("Invalid normal-map: on with colorspace srgb (a normal map holds vectors, not "
                "colours)"),
     1},
    {"normal_map_in_srgb_either_order",
     {"in.png", "out.ktx", "--normal-map", "on", "--mips", "full", "--colorspace", "srgb"}, "",
     error_line("Invalid normal-map: on with colorspace srgb (a normal map holds vectors, not "
                "colours)"),
     1},
    {"bad_value_before_the_combination_is_checked",
     {"in.png", "out.ktx", "--normal-map", "on", "--colorspace", "srgb", "--mips", "0"}, "",
     error_line("Invalid mips: 0 (use none, full, or a count from 1 to 16)"), 1},
    {"later_pair_lifts_the_combination",
     {"in.png", "out.ktx", "--normal-map", "on", "--colorspace", "srgb", "--colorspace", "linear"},
     "", error_line("Cannot read input file: in.png"), 1},
    {"every_texture_option_accepted",
     {"in.png", "out.ktx", "--mips", "full", "--mips", "3", "--colorspace", "srgb",
      "--alpha-cutoff", ".5", "--normal-map", "off", "--mip-edge", "wrap", "--mip-edge", "clamp"},
     "", error_line("Cannot read input file: in.png"), 1},
    {"mips_without_value", {"in.png", "out.ktx", "--mips"}, k_usage,
     error_line("Unknown option: --mips"), 1},
    {"colorspace_without_value", {"in.png", "out.ktx", "--format", "bc7", "--colorspace"}, k_usage,
     error_line("Unknown option: --colorspace"), 1},
    {"alpha_cutoff_without_value", {"in.png", "out.ktx", "--alpha-cutoff"}, k_usage,
     error_line("Unknown option: --alpha-cutoff"), 1},
    {"normal_map_without_value", {"in.png", "out.ktx", "--normal-map"}, k_usage,
     error_line("Unknown option: --normal-map"), 1},
    {"mip_edge_without_value", {"in.png", "out.ktx", "--mip-edge"}, k_usage,
     error_line("Unknown option: --mip-edge"), 1},
    {"texture_options_are_case_sensitive", {"in.png", "out.ktx", "--Mips", "full"}, k_usage,
     error_line("Unknown option: --Mips"), 1},
    {"container_upper_case", {"in.png", "out.ktx", "--container", "KTX2"}, "",
     error_line("Invalid container: KTX2 (use ktx1 or ktx2)"), 1},
    {"container_ktx3", {"in.png", "out.ktx", "--container", "ktx3"}, "",
     error_line("Invalid container: ktx3 (use ktx1 or ktx2)"), 1},
    {"zstd_0", {"in.png", "out.ktx", "--container", "ktx2", "--zstd", "0"}, "",
     error_line("Invalid zstd: 0 (use a level from 1 to 22)"), 1},
    {"zstd_23", {"in.png", "out.ktx", "--container", "ktx2", "--zstd", "23"}, "",
     error_line("Invalid zstd: 23 (use a level from 1 to 22)"), 1},
    {"zstd_word", {"in.png", "out.ktx", "--container", "ktx2", "--zstd", "x"}, "",
     error_line("Invalid zstd: x (use a level from 1 to 22)"), 1},
    {"zstd_leading_zero", {"in.png", "out.ktx", "--container", "ktx2", "--zstd", "019"}, "",
     error_line("Invalid zstd: 019 (use a level from 1 to 22)"), 1},
    {"zstd_with_default_container", {"in.png", "out.ktx", "--zstd", "19"}, "",
     error_line("Invalid zstd: 19 (only with --container ktx2)"), 1},
    {"zstd_with_ktx1_either_order",
     {"in.png", "out.ktx", "--container", "ktx2", "--zstd", "3", "--container", "ktx1"}, "",
     error_line("Invalid zstd: 3 (only with --container ktx2)"), 1},
    {"zstd_before_container_accepted",
     {"in.png", "out.ktx", "--zstd", "22", "--container", "ktx2", "--zstd", "1"}, "",
     error_line("Cannot read input file: in.png"), 1},
    {"container_without_value", {"in.png", "out.ktx", "--container"}, k_usage,
     error_line("Unknown option: --container"), 1},
    {"zstd_without_value", {"in.png", "out.ktx", "--container", "ktx2", "--zstd"}, k_usage,
     error_line("Unknown option: --zstd"), 1},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class DriverArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(DriverArguments, ShowsTheExpectedStreamsAndStatus) {
    const ArgumentCase& c = GetParam();
    TempDirectory folder;
    ASSERT_FALSE(folder.path().empty());
    RunOptions options;
    options.working_directory = folder.path();

    const ToolRun run = run_tool(TW_TOOL_PATH, c.args, options);

    ASSERT_TRUE(run.exited) << "signal " << run.signal_number << "\n" << run.err;
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(without_line_numbers(run.out), c.out);
    EXPECT_EQ(without_line_numbers(run.err), c.err);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a bad command line touched a file";
}

INSTANTIATE_TEST_SUITE_P(Table, DriverArguments, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace tarnwick::testkit
