#pragma once

// Writing the finished KTX1 bytes to the output path: never a partial file at that path, never
// the input or the console overwritten, every failure seen.

#include <cstdint>
#include <vector>

namespace tarnwick::tools {

enum class OutputCheck : std::uint8_t {
    Usable = 0,         // nothing known against writing there
    SameAsInput = 1,    // the output names the input file itself (same device and inode)
    SameAsConsole = 2,  // the output names the file behind standard output or standard error
};

// Looks at both paths without opening either (symbolic links followed) and tells whether writing
// the output would overwrite the input, or mix the texture into the tool's own log lines. The
// null device is never refused: nothing written there can be mixed. Paths that cannot be examined
// are Usable here; reading and writing report them.
OutputCheck check_output_path(const char* input_path, const char* output_path);

enum class WriteOutcome : std::uint8_t {
    Written = 0,      // all bytes written, flushed and in place at path
    OpenFailed = 1,   // no file could be made or opened there (a missing folder, a file where a
                      // folder should be, no permission, a name too long); nothing was changed
    WriteFailed = 2,  // the write, flush, close or rename failed; the old file at path is intact
};

// Writes bytes to the output path. A regular file (or a missing one) is replaced atomically: the
// bytes go to a new temporary file beside the target (created exclusively, under an unpredictable
// name), are flushed to disk, and the file is renamed over the target only when complete, so the
// path holds either the old file or the whole new one. The new file keeps the old one's
// permission bits (a new file gets 0666 less the umask) and, where allowed, its owner. A symbolic
// link is followed: the file it points to is replaced and the link stays. An existing file that
// may not be written stays refused (OpenFailed), as an in-place open would refuse it. Devices,
// FIFOs and other special files are written in place, opened without waiting for a reader (a FIFO
// that nobody reads is OpenFailed at once). On any failure the temporary file is removed; if
// SIGINT, SIGTERM or SIGHUP arrives while it exists, it is removed before the signal takes effect.
WriteOutcome write_output_file(const char* path, const std::vector<std::uint8_t>& bytes);

}  // namespace tarnwick::tools
