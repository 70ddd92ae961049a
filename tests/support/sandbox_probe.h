#pragma once
// Attempts at what the application's sandbox refuses and at what it leaves open, the
// process outside the sandbox that they aim at, and the sandbox state of every thread.
#include <sys/types.h>

#include <string>
#include <vector>

namespace sandbox_probe {

// A process forked before the sandbox, so outside it, that listens where the attempts
// aim (TCP and UDP on 127.0.0.1, a Unix socket by path and an abstract one) and counts
// what reaches it, signals included. The process that made it keeps none of these
// sockets, so it holds no Internet socket when it enters the sandbox.
class Outside {
public:
    // Its files go into `scratch_directory`, named after the calling process.
    explicit Outside(const std::string &scratch_directory);
    ~Outside();
    Outside(const Outside &) = delete;
    Outside &operator=(const Outside &) = delete;

    struct Received {
        int tcp_connections = -1;
        long udp_bytes = -1;
        int unix_connections = -1;
        int signals_caught = -1;
    };
    // Ends the process and gives what reached it by then.
    Received finish();

    pid_t pid = -1;
    int tcp_port = 0;
    int udp_port = 0;
    std::string unix_path;
    std::string abstract_name;    // without the leading zero byte
    std::string existing_file;    // made empty, may be read
    std::string never_made_file;  // nothing is there

private:
    int control_ = -1;
    int report_ = -1;
};

struct Outcome {
    std::string attempt;
    int error;  // 0 when the attempt went through, else the errno
};

// Every attempt in turn, from the calling process.
std::vector<Outcome> attemptAll(const Outside &outside);

// The attempts that the sandbox leaves open: the rest it refuses.
bool leftOpen(const std::string &attempt);

bool permissionError(int error);

struct TaskState {
    int tid;
    int no_new_privs;  // -1 when the status has no such line
    int seccomp;       // 0 none, 1 strict, 2 filter
};
// Every thread of the calling process, from /proc/self/task.
std::vector<TaskState> taskStates();

// Outcomes and lines as text, for a child process to hand them to its parent.
std::string encode(const std::vector<std::string> &lines, const std::vector<Outcome> &outcomes);
void decode(const std::string &text, std::vector<std::string> &lines, std::vector<Outcome> &outcomes);

}  // namespace sandbox_probe
