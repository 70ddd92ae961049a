#include "platform/appkit/sandbox.h"

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace appkit {

namespace {

// Debian 12's header knows Landlock up to ABI 2; the rights of later ABIs are defined
// here with the kernel's values.
constexpr uint64_t kAccessFsTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kAccessNetBindTcp = 1ULL << 0;   // ABI 4
constexpr uint64_t kAccessNetConnectTcp = 1ULL << 1;

// The ruleset attribute as of ABI 4; older kernels take it too while the fields they do
// not know are zero.
struct RulesetAttributes {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
};

// Every right that creates, changes or removes something in the file system.
constexpr uint64_t kWritesAbi1 =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

std::string failure(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::vector<std::string> enterAppSandbox() {
    std::vector<std::string> missing;
    // Landlock needs it unless the process has CAP_SYS_ADMIN; it also keeps set-id
    // programs and file capabilities from raising the rights of anything started later.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) missing.push_back(failure("no new privileges"));

    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        missing.push_back(failure("Landlock (no restriction of file-system writes or TCP)"));
        return missing;
    }
    RulesetAttributes attributes{kWritesAbi1, 0};
    if (abi >= 2) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) {
        attributes.handled_access_fs |= kAccessFsTruncate;
    } else {
        missing.push_back("Landlock ABI " + std::to_string(abi) + " cannot refuse truncating a file");
    }
    if (abi >= 4) {
        attributes.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
    } else {
        missing.push_back("Landlock ABI " + std::to_string(abi) + " cannot refuse TCP bind and connect");
    }

    // No rule is added: every handled right is refused everywhere.
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (ruleset < 0) {
        missing.push_back(failure("Landlock ruleset"));
        return missing;
    }
    if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) missing.push_back(failure("Landlock"));
    close(static_cast<int>(ruleset));
    return missing;
}

}  // namespace appkit
