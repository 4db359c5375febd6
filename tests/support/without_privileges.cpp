/*
 * Swaps root's file-system user and group for unprivileged ones during a scope.
 */
#include "support/without_privileges.hpp"

#include <sys/fsuid.h>
#include <unistd.h>

namespace morlisse::test_support {

namespace {
constexpr unsigned NOBODY = 65534;
}

WithoutPrivileges::WithoutPrivileges() {
    if (::geteuid() == 0) {
        ::setfsgid(NOBODY);
        ::setfsuid(NOBODY);
        // setfsuid reports no failure, just the previous id; the invalid id -1 changes nothing and
        // so reads the current one.
        switched_ = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(NOBODY);
    }
}

WithoutPrivileges::~WithoutPrivileges() {
    if (::geteuid() != 0) return;
    ::setfsuid(0);
    ::setfsgid(0);
}

bool WithoutPrivileges::effective() const { return ::geteuid() != 0 || switched_; }

}  // namespace morlisse::test_support
