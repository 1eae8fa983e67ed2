#pragma once

// Helpers shared by the core tests: scratch directories, raw file access that does not go
// through the code under test, and checks run in a forked child process.

#include <functional>
#include <string>

namespace tarnwick::test {

// A fresh directory under $TMPDIR (or /tmp, and always /tmp as root), removed with everything in
// it at scope end. It is searchable by every user so that a child running as an unprivileged
// user can reach its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Raw POSIX helpers for fixtures; they abort the test binary on failure, since a fixture that
// cannot be built says nothing about the code under test.
void put_file(const std::string& path, const std::string& bytes);
std::string get_file(const std::string& path);
void make_dir(const std::string& path, unsigned mode = 0755);
void make_symlink(const std::string& target, const std::string& link);
bool path_present(const std::string& path);  // lstat succeeds: the name exists, whatever it is

// What a child reports back: failed checks (one line each), or a reason to skip.
struct ChildReport {
    std::string failures;
    std::string skip_reason;

    void check(bool ok, const std::string& what) {
        if (!ok) {
            failures += what + "\n";
        }
    }
    void skip(const std::string& reason) { skip_reason = reason; }
};

enum class Privileges {
    Keep,
    // As root, switch the child to uid/gid 65534 ("nobody") so that file permissions apply.
    DropToNobody,
};

// Runs body in a forked child (its own working directory, ids and umask) and turns its report
// into test results: failures are added, a skip reason skips the test, a crash fails it.
// body must not use gtest assertions; it reports through ChildReport only.
void run_in_child(Privileges privileges, const std::function<void(ChildReport&)>& body);

// For permission tests inside a DropToNobody child: skips the test when access(path, mode)
// succeeds even though the permission bits deny it (a user with capabilities, for instance),
// since the test would then show nothing. Returns true when the test may go on.
bool permission_is_enforced(ChildReport& report, const std::string& path, int mode);

}  // namespace tarnwick::test
