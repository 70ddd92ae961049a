#include "platform/appkit/sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace appkit {

namespace {

// Debian 12's header knows Landlock up to ABI 2; the rights and scopes of later ABIs are
// defined here with the kernel's values.
constexpr uint64_t kAccessFsTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kAccessNetBindTcp = 1ULL << 0;   // ABI 4
constexpr uint64_t kAccessNetConnectTcp = 1ULL << 1;
// Only the signal scope of ABI 6: with the abstract Unix socket scope (1 << 0) the toolkit
// cannot reach the X display, because libxcb connects to the server's abstract socket,
// made outside the sandbox, and does not fall back to the path socket when that fails.
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The ruleset attribute as of ABI 6; older kernels take it too while the fields they do
// not know are zero.
struct RulesetAttributes {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;  // ABI 4
    uint64_t scoped;              // ABI 6
};

// Every right that creates, changes or removes something in the file system.
constexpr uint64_t kWritesAbi1 =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

std::string failure(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// The filter's message for a kernel or a build without it.
constexpr char kNoFilter[] = "seccomp filter (no refusal of IPv4, IPv6, UDP and packet sockets)";

#if defined(__x86_64__)
// The x32 ABI enters the kernel with the native architecture and this bit in the number.
constexpr uint32_t kX32SyscallBit = 0x40000000;
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
// The domain is an int, so the kernel reads only the low half of the argument, which
// comes first on a little-endian machine.
constexpr uint32_t kDomain = offsetof(seccomp_data, args[0]);

constexpr sock_filter statement(uint16_t code, uint32_t value) { return {code, 0, 0, value}; }
// Jumps skip that many statements.
constexpr sock_filter jump(uint16_t code, uint32_t value, uint8_t if_true, uint8_t if_false) {
    return {code, if_true, if_false, value};
}

// Refuses, with EPERM, every socket but a Unix one, and io_uring, whose requests can open
// sockets without the socket call. Everything the 32-bit and x32 entries reach is refused
// too: the filter reads only the 64-bit numbers and arguments, so another entry would
// pass it by. A Unix socket (the display connection, the session bus) cannot leave the
// machine; every other family either reaches a network (IPv4, IPv6, packet, and the
// rarer ones) or configures one (netlink), and the application needs none.
constexpr sock_filter kNoNetwork[] = {
    /* 0 */ statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    /* 1 */ jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
    /* 2 */ statement(BPF_RET | BPF_K, kRefuse),
    /* 3 */ statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    /* 4 */ jump(BPF_JMP | BPF_JSET | BPF_K, kX32SyscallBit, 5, 0),      // to 10
    /* 5 */ jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 4, 0),  // to 10
    /* 6 */ jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),          // to 8
    /* 7 */ jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, 3),      // to 8 or 11
    /* 8 */ statement(BPF_LD | BPF_W | BPF_ABS, kDomain),
    /* 9 */ jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),              // to 11
    /* 10 */ statement(BPF_RET | BPF_K, kRefuse),
    /* 11 */ statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
static_assert(std::size(kNoNetwork) == 12, "the jumps count the statements as numbered");
#endif

// Empty when the filter is in force, else why not.
std::string refuseNetworkSockets() {
#if defined(__x86_64__)
    const sock_fprog program{static_cast<unsigned short>(std::size(kNoNetwork)), const_cast<sock_filter *>(kNoNetwork)};
    // No SECCOMP_FILTER_FLAG_TSYNC: the launch enters the sandbox while its thread is the
    // only one. Synchronised, the filter and no new privileges would reach threads that
    // Landlock does not, and a late entry would no longer show in each thread's state.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return failure(kNoFilter);
    return {};
#else
    return std::string(kNoFilter) + ": not built for this architecture";
#endif
}

}  // namespace

std::vector<std::string> enterAppSandbox() {
    std::vector<std::string> missing;
    // Landlock and seccomp need it unless the process has CAP_SYS_ADMIN; it also keeps
    // set-id programs and file capabilities from raising the rights of anything started
    // later.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) missing.push_back(failure("no new privileges"));

    if (std::string refused = refuseNetworkSockets(); !refused.empty()) missing.push_back(std::move(refused));

    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        missing.push_back(
            failure("Landlock (no restriction of file-system writes, TCP or signals to processes outside)"));
        return missing;
    }
    const std::string abi_named = "Landlock ABI " + std::to_string(abi);
    RulesetAttributes attributes{kWritesAbi1, 0, 0};
    if (abi >= 2) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) {
        attributes.handled_access_fs |= kAccessFsTruncate;
    } else {
        missing.push_back(abi_named + " cannot refuse truncating a file");
    }
    if (abi >= 4) {
        attributes.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
    } else {
        missing.push_back(abi_named + " cannot refuse TCP bind and connect");
    }
    if (abi >= 6) {
        attributes.scoped = kScopeSignal;
    } else {
        missing.push_back(abi_named + " cannot refuse signals to processes outside the application");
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
