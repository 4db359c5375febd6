// While it lives, files with no read permission cannot be read by this thread even when the tests run as root:
// root's file-system identity becomes an unprivileged one (nobody), which drops its right to bypass permissions.
// Only this thread's file-system identity changes; what it writes meanwhile must be writable by that identity.
//
//   fs::permissions(file, fs::perms::none);
//   const WithoutPrivileges unprivileged;
//   if (!unprivileged.effective()) GTEST_SKIP() << "cannot drop the file-system privileges here";
//   ... the file cannot be read ...
#pragma once

namespace morlisse::test_support {

class WithoutPrivileges {
public:
    WithoutPrivileges();
    ~WithoutPrivileges();
    WithoutPrivileges(const WithoutPrivileges&) = delete;
    WithoutPrivileges& operator=(const WithoutPrivileges&) = delete;

    // False when running as root and the identity could not be changed: permissions then do not apply.
    bool effective() const;

private:
    bool switched_ = false;
};

}  // namespace morlisse::test_support
