/*
 * Exercises the whole-file and directory services against real entries in temporary directories:
 * regular files, links, FIFOs, devices, a socket and directories with restricted permissions.
 * Results pass through is_failure and is_success, so a failure that carries a partial value counts
 * as wrong. Tests that change the working directory, the umask or the user do so through
 * run_in_child, with fixtures mostly built beforehand. Where an outcome depends on the system, a
 * direct probe comes first and the test steps aside if the condition does not hold. Path queries
 * share one table of conditions, each row run in its own directory.
 */
#include "tarnwick/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace platform = tarnwick::platform;
using tarnwick::ErrorCode;
using tarnwick::Result;
using tarnwick::test::ChildReport;
using tarnwick::test::get_file;
using tarnwick::test::make_dir;
using tarnwick::test::make_symlink;
using tarnwick::test::path_present;
using tarnwick::test::permission_is_enforced;
using tarnwick::test::Privileges;
using tarnwick::test::put_file;
using tarnwick::test::run_in_child;
using tarnwick::test::TempDir;

using Names = std::vector<std::string>;

// Takes its argument by value, so the caller's list keeps the delivered order. Listings come in
// whatever order the system gives, so set-like comparisons sort both sides.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The two shapes every result may take.
template <typename T>
bool is_failure(const Result<T>& r) {
    // The value must be empty too: bytes or names gathered before an error must not leak out with
    // the failure. T therefore needs an empty() member.
    return !r.ok && r.error == ErrorCode::IoError && r.value.empty();
}
bool is_failure(const Result<void>& r) { return !r.ok && r.error == ErrorCode::IoError; }
template <typename T>
bool is_success(const Result<T>& r) {
    // Says nothing about the value; an empty file is a success as well, so callers compare the
    // contents separately.
    return r.ok && r.error == ErrorCode::None;
}

// Bytes 0..255 in order, then again reversed: NUL, CR and LF included.
std::string every_byte() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. Both loops together give 512 bytes.
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    for (int i = 255; i >= 0; --i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

// --- read_file --------------------------------------------------------------------------------

TEST(ReadFile, ReturnsTheWholeFileByteForByte) {
    TempDir dir;
    // 3145735 bytes are 192 chunks of 16 KiB plus 7, so the reader has to loop, and its last piece
    // is a short one.
    std::string large(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Neighbouring bytes differ: i = 0, 1, 2, 3 gives 0, 16, 32, 49. Data shifted by one byte
        // would not compare equal.
        large[i] = static_cast<char>((i * 131) >> 3);
    }
    // The row with embedded NULs passes its length, 7, because a string built from the bare
    // literal would end at the first NUL, after "a".
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"NULs and carriage returns", std::string("a\0b\r\n\r\0", 7)},
        {"every byte value", every_byte()},
        {"several megabytes", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "file";
        put_file(path, c.bytes);
        const Result<std::string> r = platform::read_file(path.c_str());
        EXPECT_TRUE(is_success(r));
        // Compared inside EXPECT_TRUE so that a mismatch reports the size instead of printing
        // megabytes of data.
        EXPECT_TRUE(r.value == c.bytes) << "got " << r.value.size() << " bytes";
    }
}

TEST(ReadFile, FollowsSymbolicLinksAndRelativePaths) {
    TempDir dir;
    put_file(dir / "target", "through the link");
    // The link text is relative and resolves against the directory holding the link, not the
    // working directory, so it works before any chdir.
    make_symlink("target", dir / "link");
    EXPECT_EQ(platform::read_file((dir / "link").c_str()).value, "through the link");

    // The working directory belongs to the whole process, so it is changed in a child and the
    // other tests keep theirs.
    run_in_child(Privileges::Keep, [&](ChildReport& report) {
        report.check(::chdir(dir.path().c_str()) == 0, "chdir");
        const Result<std::string> r = platform::read_file("target");
        report.check(r.ok && r.value == "through the link", "relative path from the working dir");
    });
}

TEST(ReadFile, FailsWhenThereIsNothingToRead) {
    TempDir dir;
    put_file(dir / "file", "x");
    make_dir(dir / "sub");
    make_symlink("nowhere", dir / "dangling");
    make_symlink("sub", dir / "dir_link");
    // The first rows fail at the existence check. The directory and the link to it pass that
    // check, since any existing type does, and fail later at the read.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", dir / "missing"},
        {"dangling link", dir / "dangling"},
        {"a component is a regular file", dir / "file/inner"},
        {"empty path", ""},
        // Opens on Linux, then the first read fails with EISDIR: a read error, not an empty file.
        {"directory", dir / "sub"},
        {"link to a directory", dir / "dir_link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(is_failure(platform::read_file(c.path.c_str())));
    }
    // The directory does exist: it is the read, not the existence test, that fails.
    EXPECT_TRUE(platform::directory_exists((dir / "sub").c_str()));
}

TEST(ReadFile, AReadErrorIsAFailureNotAShortSuccess) {
    // Offset 0 of a process's memory file is never mapped, so the file opens and the first read
    // fails with EIO.
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        GTEST_SKIP() << "/proc/self/mem cannot be opened here: " << std::strerror(errno);
    }
    // The same read is tried directly first. If the system does not refuse it, there is no error
    // for read_file to report and the test is skipped; a result of 0, end of file, counts as not
    // refused.
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    ::close(fd);
    if (got >= 0) {
        GTEST_SKIP() << "reading /proc/self/mem at offset 0 does not fail here";
    }
    // The file passes the existence check and opens, so the failure has to come from the -1 of the
    // first read. Treating that as end of file would give an empty success.
    EXPECT_TRUE(is_failure(platform::read_file("/proc/self/mem")));
}

// The bound holds for files with a size and for endless ones alike, and tells itself apart from
// other failures; a FIFO without a writer reads as empty instead of blocking the caller.
TEST(ReadFile, IsBoundedAndNeverWaitsForAWriter) {
    TempDir dir;
    put_file(dir / "ten", "0123456789");
    // An assertion rather than an expectation: without the FIFO its row would only show a missing
    // file.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // For "ten" at bound 10, up to 11 bytes may be asked for, and the read after the tenth byte
    // finds the end. At bound 9 the size 10 is refused before any read. For /dev/zero at 100000
    // the cap is 100001: six chunks of 16384 make 98304, then 1697 more use up the room and the
    // call fails as too large.
    const struct {
        const char* what;
        std::string path;
        std::uint64_t max_bytes;
        bool ok;
        bool too_large;
        std::string value;
    } cases[] = {
        {"regular file at the bound", dir / "ten", 10, true, false, "0123456789"},
        {"regular file one byte over", dir / "ten", 9, false, true, ""},
        {"endless device", "/dev/zero", 100000, false, true, ""},
        {"FIFO without a writer", dir / "fifo", 100, true, false, ""},
        {"missing file", dir / "missing", 100, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails the row. The missing file shows that false is written on early failures too.
        bool too_large = !c.too_large;
        const Result<std::string> r = platform::read_file(c.path.c_str(), c.max_bytes, &too_large);
        EXPECT_EQ(c.ok ? is_success(r) : is_failure(r), true);
        EXPECT_EQ(too_large, c.too_large);
        EXPECT_EQ(r.value, c.value);
    }
    // Pins the bound that the one-argument overload passes on, 2147483647 bytes, without creating
    // a file that large.
    EXPECT_EQ(platform::k_read_file_default_limit, 0x7FFFFFFFu);
}

TEST(ReadFile, FailsWithoutReadOrSearchPermission) {
    TempDir dir;
    // Stays readable as a control for the two denied files.
    put_file(dir / "readable", "ok");
    put_file(dir / "unreadable", "secret");
    ::chmod((dir / "unreadable").c_str(), 0200);
    make_dir(dir / "locked");
    put_file(dir / "locked/inside", "secret");
    ::chmod((dir / "locked").c_str(), 0600);  // readable listing, but no search

    // Permission bits do not stop root from reading, so the checks run as an unprivileged user.
    run_in_child(Privileges::DropToNobody, [&](ChildReport& report) {
        if (!permission_is_enforced(report, dir / "unreadable", R_OK)) {
            return;
        }
        // Shows that this user can reach the temporary directory at all; otherwise the failures
        // below could have that cause instead of the mode bits.
        report.check(platform::read_file((dir / "readable").c_str()).value == "ok",
                     "a readable file still reads");
        report.check(is_failure(platform::read_file((dir / "unreadable").c_str())),
                     "file without read permission");
        // Here the status query already fails, and type_of turns every error into "not found", so
        // the file is never opened. The unreadable file above has a visible type and fails at open
        // instead.
        report.check(is_failure(platform::read_file((dir / "locked/inside").c_str())),
                     "file under a directory without search permission");
        report.check(!platform::file_exists((dir / "locked/inside").c_str()),
                     "file_exists cannot see past a directory without search permission");
    });
}

// --- write_file -------------------------------------------------------------------------------

TEST(WriteFile, CreatesOrTruncatesAndWritesEveryByte) {
    TempDir dir;
    const std::string path = dir / "out";
    // The sizes run 512, 3, 0 and 5242883 bytes on one path. The order matters: the shrinking
    // steps would leave old bytes behind if the open did not truncate.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        // Each case overwrites the one before, so a longer file is truncated to the new data.
        {"every byte value", every_byte()},
        {"shorter data truncates", std::string("\0\r\n", 3)},
        {"empty data truncates to zero", ""},
        {"large", std::string(5 * 1024 * 1024 + 3, 'w')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(is_success(platform::write_file(path.c_str(), c.bytes)));
        EXPECT_TRUE(get_file(path) == c.bytes);
    }

    // With no data the write loop never runs, so the file can only come from the open itself. Its
    // presence is checked apart from its contents.
    const std::string fresh = dir / "fresh_empty";
    EXPECT_TRUE(is_success(platform::write_file(fresh.c_str(), "")));
    EXPECT_TRUE(path_present(fresh));
    EXPECT_EQ(get_file(fresh), "");
}

TEST(WriteFile, FailsWhenTheFileCannotBeOpened) {
    TempDir dir;
    make_dir(dir / "sub");
    put_file(dir / "file", "keep");
    // Each row fails at the open, before a byte is written: O_CREAT can make the last component
    // but none of the directories above it, and a directory cannot be opened for writing.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing directory", dir / "missing/out"},
        {"path is a directory", dir / "sub"},
        {"a component is a regular file", dir / "file/out"},
        {"empty path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(is_failure(platform::write_file(c.path.c_str(), "data")));
    }
    EXPECT_FALSE(path_present(dir / "missing"));  // no directory is created on the way
    EXPECT_EQ(get_file(dir / "file"), "keep");
}

TEST(WriteFile, FailsWhenTheBytesDoNotReachTheFile) {
    // /dev/full opens and takes the write call, but every write fails with ENOSPC.
    if (!path_present("/dev/full")) {
        GTEST_SKIP() << "/dev/full is missing, so a full device cannot be shown";
    }
    EXPECT_TRUE(is_failure(platform::write_file("/dev/full", "bytes that find no room")));
    // 1 << 20 is 1048576 bytes. The size changes nothing: the first write returns -1, which ends
    // the loop, and the descriptor is still closed before the failure is returned.
    EXPECT_TRUE(is_failure(platform::write_file("/dev/full", std::string(1 << 20, 'x'))));
}

TEST(WriteFile, FailsWithoutWritePermission) {
    TempDir dir;
    // The child runs as another user than the owner may be, so the directory is meant to be
    // writable for everyone. It is the control for the closed one.
    make_dir(dir / "open", 0777);
    make_dir(dir / "closed", 0555);
    put_file(dir / "read_only", "keep");
    ::chmod((dir / "read_only").c_str(), 0444);

    run_in_child(Privileges::DropToNobody, [&](ChildReport& report) {
        if (!permission_is_enforced(report, dir / "closed", W_OK)) {
            return;
        }
        report.check(is_success(platform::write_file((dir / "open/out").c_str(), "x")),
                     "a writable directory still takes a file");
        report.check(is_failure(platform::write_file((dir / "closed/out").c_str(), "x")),
                     "directory without write permission");
        report.check(!path_present(dir / "closed/out"), "nothing created in the closed directory");
        // Needs write permission on the file itself, whatever its directory allows.
        report.check(is_failure(platform::write_file((dir / "read_only").c_str(), "x")),
                     "read-only file");
    });
    // Opening with O_TRUNC empties a file only if the open is granted, so the refused call must
    // leave the old contents.
    EXPECT_EQ(get_file(dir / "read_only"), "keep");
}

// --- file_exists, directory_exists, create_directory, list_directory: one table --------------

struct ShapeRow {
    const char* condition;
    // Builds the case inside base and returns the path to ask about.
    std::function<std::string(const std::string& base)> make;
    // Expected answers, one per service. create_succeeds is also true for a directory that already
    // exists, because the call promises a directory afterwards, not a new one.
    bool file_exists;
    bool directory_exists;
    bool create_succeeds;
    bool list_succeeds;
    Names names;  // listed names (any order) when listing succeeds
    // Left out by rows that hold for any user; set where root would get a different answer.
    bool unprivileged = false;
};

// The entries made here must match k_listed. The hidden file shows that only "." and ".." are
// dropped.
void build_listed_dir(const std::string& path) {
    make_dir(path);
    put_file(path + "/a.txt", "a");
    put_file(path + "/.hidden", "h");
    make_dir(path + "/sub");
}

// Kept in byte order ('.' before 'a' before 's'), because some tests compare a sorted listing with
// it directly.
const Names k_listed = {".hidden", "a.txt", "sub"};

// After the label and the builder, the columns are file_exists, directory_exists, create_succeeds,
// list_succeeds, names and, where needed, unprivileged. The builders only run when a row is
// tested, so making the table touches no files.
std::vector<ShapeRow> shape_rows() {
    return {
        {"does not exist, parent writable",
         [](const std::string& b) { return b + "/new"; },
         false,
         false,
         true,
         false,
         {}},
        {"empty string",
         [](const std::string&) { return std::string(); },
         false,
         false,
         false,
         false,
         {}},
        {"regular file",
         [](const std::string& b) {
             put_file(b + "/file", "contents");
             return b + "/file";
         },
         true,
         false,
         false,
         false,
         {}},
        {"directory",
         [](const std::string& b) {
             build_listed_dir(b + "/dir");
             return b + "/dir";
         },
         false, true, true, true, k_listed},
        {"empty directory",
         [](const std::string& b) {
             make_dir(b + "/empty");
             return b + "/empty";
         },
         false,
         true,
         true,
         true,
         {}},
        {"symbolic link to a directory",
         [](const std::string& b) {
             build_listed_dir(b + "/dir");
             make_symlink("dir", b + "/link");
             return b + "/link";
         },
         false, true, true, true, k_listed},
        {"directory without read permission",
         [](const std::string& b) {
             // Mode 0333 keeps write and search but drops read. The status query still sees a
             // directory and there is nothing to create, so only the listing fails. The file
             // inside makes an empty successful listing plainly wrong.
             make_dir(b + "/unreadable", 0755);
             put_file(b + "/unreadable/a.txt", "a");
             ::chmod((b + "/unreadable").c_str(), 0333);
             return b + "/unreadable";
         },
         false,
         true,
         true,
         false,
         {},
         true},
        {"an ancestor component is a regular file",
         [](const std::string& b) {
             put_file(b + "/file", "contents");
             return b + "/file/below";
         },
         false,
         false,
         false,
         false,
         {}},
        {"symbolic link to a regular file",
         [](const std::string& b) {
             put_file(b + "/file", "contents");
             make_symlink("file", b + "/link");
             return b + "/link";
         },
         true,
         false,
         false,
         false,
         {}},
        {"dangling symbolic link",
         [](const std::string& b) {
             // The queries follow the link and find nothing, yet create_directory fails: the link
             // itself occupies the name.
             make_symlink("nowhere", b + "/link");
             return b + "/link";
         },
         false,
         false,
         false,
         false,
         {}},
        {"FIFO",
         [](const std::string& b) {
             ::mkfifo((b + "/fifo").c_str(), 0644);
             // It exists but is neither a regular file nor a directory. The services decide by
             // type without opening it, so no writer is needed for these checks to finish.
             return b + "/fifo";
         },
         false,
         false,
         false,
         false,
         {}},
        {"character device",
         [](const std::string&) { return std::string("/dev/null"); },
         false,
         false,
         false,
         false,
         {}},
    };
}

// Checks one row; create_directory comes last because it may change what the path names.
void check_shape_row(const ShapeRow& row, const std::string& path, ChildReport& report) {
    report.check(platform::file_exists(path.c_str()) == row.file_exists, "file_exists");
    report.check(platform::directory_exists(path.c_str()) == row.directory_exists,
                 "directory_exists");

    const Result<Names> listed = platform::list_directory(path.c_str());
    if (row.list_succeeds) {
        report.check(is_success(listed) && sorted(listed.value) == sorted(row.names),
                     "list_directory succeeds with the entry names");
    } else {
        report.check(is_failure(listed), "list_directory fails with the failure shape");
    }

    // State from before the create call, needed to judge it afterwards. Contents are read only for
    // rows naming a regular file; reading a FIFO here could block.
    const bool existed = path_present(path);
    const std::string before = row.file_exists ? get_file(path) : std::string();
    const Result<void> created = platform::create_directory(path.c_str());
    if (row.create_succeeds) {
        report.check(is_success(created), "create_directory succeeds");
        report.check(platform::directory_exists(path.c_str()), "a directory is there afterwards");
        // A directory that cannot be listed gives no names to compare, and a newly made one has no
        // earlier state to preserve.
        if (existed && row.list_succeeds) {
            const Result<Names> after = platform::list_directory(path.c_str());
            report.check(sorted(after.value) == sorted(row.names), "nothing created inside");
        }
    } else {
        report.check(is_failure(created), "create_directory fails with the failure shape");
        if (row.file_exists) {
            report.check(get_file(path) == before, "the file is left as it was");
        }
    }
}

TEST(FileSystemQueries, ResultShapeForEachConditionOfThePath) {
    for (const ShapeRow& row : shape_rows()) {
        SCOPED_TRACE(row.condition);
        // A new directory per row lets the builders reuse names such as "file" and "link" without
        // meeting leftovers.
        TempDir dir;
        // Built before any change of user, so the fixture does not depend on the rights that the
        // row takes away.
        const std::string path = row.make(dir.path());
        if (row.unprivileged) {
            // Root reads any directory, so this row runs as an unprivileged user.
            run_in_child(Privileges::DropToNobody, [&](ChildReport& report) {
                if (permission_is_enforced(report, path, R_OK)) {
                    check_shape_row(row, path, report);
                }
            });
        } else {
            // No child is involved, so the report is filled in this process and its text must be
            // turned into an expectation by hand; empty means no check failed.
            ChildReport report;
            check_shape_row(row, path, report);
            EXPECT_EQ(report.failures, "");
        }
    }
}

// Each service tests for null before it builds a path from the pointer, and answers with its
// ordinary negative result.
TEST(FileSystemQueries, NullPathNamesNothing) {
    EXPECT_FALSE(platform::file_exists(nullptr));
    EXPECT_FALSE(platform::directory_exists(nullptr));
    EXPECT_TRUE(is_failure(platform::create_directory(nullptr)));
    EXPECT_TRUE(is_failure(platform::list_directory(nullptr)));
    EXPECT_TRUE(is_failure(platform::read_file(nullptr)));
    EXPECT_TRUE(is_failure(platform::write_file(nullptr, "x")));
}

// --- create_directory -------------------------------------------------------------------------

TEST(CreateDirectory, CreatesEveryMissingParentAndRepeatsHarmlessly) {
    TempDir dir;
    make_dir(dir / "top");
    const std::string leaf = dir / "top/mid/leaf";
    EXPECT_TRUE(is_success(platform::create_directory(leaf.c_str())));
    EXPECT_TRUE(platform::directory_exists((dir / "top/mid").c_str()));
    EXPECT_TRUE(platform::directory_exists(leaf.c_str()));

    // Put in place before the second call, so that a repeat which emptied or replaced the
    // directory would show.
    put_file(leaf + "/kept", "k");
    EXPECT_TRUE(is_success(platform::create_directory(leaf.c_str())));
    EXPECT_EQ(platform::list_directory((dir / "top/mid").c_str()).value, Names{"leaf"});
    EXPECT_EQ(get_file(leaf + "/kept"), "k");

    // A trailing separator names the same directory.
    EXPECT_TRUE(is_success(platform::create_directory((leaf + "/").c_str())));
}

TEST(CreateDirectory, KeepsTheParentsItMadeBeforeAFailingStep) {
    TempDir dir;
    // Open to everyone, so the unprivileged child can make "a" here and the failure falls on "b".
    make_dir(dir / "top", 0777);
    run_in_child(Privileges::DropToNobody, [&](ChildReport& report) {
        // Directories made from here on have no write permission, so "a" is made and then "b"
        // cannot be made inside it.
        ::umask(0277);
        // The umask turns the usual 0777 into 0777 & ~0277 = 0500, which is what "a" will get. The
        // probe has the same mode and tells whether a missing write bit really stops this user.
        make_dir(dir / "top/probe", 0500);
        if (!permission_is_enforced(report, dir / "top/probe", W_OK)) {
            return;
        }
        report.check(is_failure(platform::create_directory((dir / "top/a/b").c_str())),
                     "the step that cannot be made fails the call");
        report.check(platform::directory_exists((dir / "top/a").c_str()),
                     "the parent made before it stays");
        report.check(!path_present(dir / "top/a/b"), "nothing made past the failure");
    });
}

// --- get_user_data_path -----------------------------------------------------------------------

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    // The working directory is reported with symbolic links resolved, so an expected path built
    // from an unresolved temporary path might differ in spelling. realpath needs an existing path;
    // a failure gives an empty string.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

TEST(GetUserDataPath, CreatesTheFolderUnderTheWorkingDirectory) {
    TempDir dir;
    make_dir(dir / "game");
    // The folder name is added after resolving, because the folder does not exist yet and realpath
    // would fail on it.
    const std::string expected = canonical(dir / "game") + "/tarnwick_data";
    run_in_child(Privileges::Keep, [&](ChildReport& report) {
        report.check(::chdir((dir / "game").c_str()) == 0, "chdir");
        report.check(platform::get_user_data_path() == expected, "joined path");
        report.check(platform::directory_exists(expected.c_str()), "folder exists afterwards");
        put_file(expected + "/save", "s");
        report.check(platform::get_user_data_path() == expected, "second call, same path");
        report.check(get_file(expected + "/save") == "s", "second call leaves the folder as is");
    });
}

TEST(GetUserDataPath, AtTheRootIsTarnwickDataWithOneSeparator) {
    // Noted before the call, so that a folder which was already there is never removed by this
    // test.
    const bool existed = path_present("/tarnwick_data");
    run_in_child(Privileges::Keep, [&](ChildReport& report) {
        report.check(::chdir("/") == 0, "chdir");
        // Joining onto "/" must not give "//tarnwick_data". The check also holds for a user who
        // may not write to the root, since a failed creation is not reported.
        const std::string path = platform::get_user_data_path();
        report.check(path == "/tarnwick_data", "got \"" + path + "\"");
    });
    if (!existed) {
        ::rmdir("/tarnwick_data");  // only what this test made, and only while empty
    }
}

TEST(GetUserDataPath, ReturnsThePathEvenWhenTheFolderCannotBeMade) {
    TempDir dir;
    make_dir(dir / "read_only", 0555);
    const std::string expected = canonical(dir / "read_only") + "/tarnwick_data";
    run_in_child(Privileges::DropToNobody, [&](ChildReport& report) {
        if (!permission_is_enforced(report, dir / "read_only", W_OK)) {
            return;
        }
        // Mode 0555 still grants search, so entering the directory works and only creating
        // something in it is refused.
        report.check(::chdir((dir / "read_only").c_str()) == 0, "chdir");
        report.check(platform::get_user_data_path() == expected, "joined path all the same");
        report.check(!path_present(expected), "no folder");
    });
}

TEST(GetUserDataPath, EmptyWhenTheWorkingDirectoryIsGone) {
    TempDir dir;
    make_dir(dir / "doomed");
    run_in_child(Privileges::Keep, [&](ChildReport& report) {
        report.check(::chdir((dir / "doomed").c_str()) == 0, "chdir");
        report.check(::rmdir((dir / "doomed").c_str()) == 0, "rmdir");
        char buffer[PATH_MAX];
        // Asks the system directly first: the case exists only if the lookup of a removed working
        // directory fails.
        if (::getcwd(buffer, sizeof buffer) != nullptr) {
            report.skip("the system still reports a removed working directory");
            return;
        }
        report.check(platform::get_user_data_path().empty(), "empty string");
    });
    // The early return on a failed lookup comes before any directory is created, so the removed
    // one must not reappear.
    EXPECT_FALSE(path_present(dir / "doomed"));
}

// --- list_directory ---------------------------------------------------------------------------

// The names in the order the system's own directory reading delivers them.
Names names_as_read(const std::string& path) {
    Names names;
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(handle)) {
        // Copied at once, because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(handle);
    return names;
}

TEST(ListDirectory, ListsEveryKindOfEntryByItsOwnNameInDirectoryOrder) {
    TempDir dir;
    const std::string base = dir / "d";
    make_dir(base);
    put_file(base + "/a.txt", "a");
    put_file(base + "/.hidden", "h");
    make_dir(base + "/sub");
    // Lies one level down and is missing from the expected names: the listing does not descend.
    put_file(base + "/sub/deeper", "not listed");
    make_symlink("a.txt", base + "/link_to_file");
    make_symlink("nowhere", base + "/dangling");
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0644), 0);
    put_file(base + "/with space", "");
    // A backslash is an ordinary character in a POSIX name, so the entry must come back whole and
    // not as "slash".
    put_file(base + "/back\\slash", "");
    put_file(base + "/line\nbreak", "");
    put_file(base + "/\xc3\xa9t\xc3\xa9", "");
    put_file(base + "/\xff\xfe", "");  // not valid UTF-8: passed through as bytes

    Names expected = {".hidden", "a.txt",      "sub",         "link_to_file", "dangling",
                      "fifo",    "with space", "back\\slash", "line\nbreak",  "\xc3\xa9t\xc3\xa9",
                      "\xff\xfe"};
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = base + "/socket";
    // sun_path is a small fixed array. The strict comparison leaves room for the NUL copied with
    // the path; under a longer temporary path the socket is left out of both the directory and the
    // expectation.
    if (sock >= 0 && socket_path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        // Binding creates the directory entry, which remains after the socket is closed, so the
        // name is expected only when the bind succeeded.
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            expected.push_back("socket");
        }
    }
    if (sock >= 0) {
        ::close(sock);
    }

    const Result<Names> listed = platform::list_directory(base.c_str());
    ASSERT_TRUE(is_success(listed));
    EXPECT_EQ(sorted(listed.value), sorted(expected));
    // Nothing changes the directory between the two readings, so both must deliver the same order;
    // a service that sorted its result would fail here.
    EXPECT_EQ(listed.value, names_as_read(base));  // unsorted: the system's own order
}

TEST(ListDirectory, RelativePathAndLinkToDirectory) {
    TempDir dir;
    build_listed_dir(dir / "dir");
    // This link holds a full path, unlike the relative one in the table of conditions.
    make_symlink(dir / "dir", dir / "abs_link");
    EXPECT_EQ(sorted(platform::list_directory((dir / "abs_link").c_str()).value), k_listed);

    run_in_child(Privileges::Keep, [&](ChildReport& report) {
        report.check(::chdir(dir.path().c_str()) == 0, "chdir");
        report.check(sorted(platform::list_directory("dir").value) == k_listed, "relative path");
        // Lists the link and the directory by their own names, without the entries behind them.
        report.check(sorted(platform::list_directory(".").value) == Names{"abs_link", "dir"},
                     "the working directory as \".\"");
    });
}

}  // namespace
