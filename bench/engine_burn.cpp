// The burn engine alone, for side-by-side load measurements: burns with N workers until
// SIGTERM or SIGINT, then stops them and exits. Usage: engine_burn N
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sweat house/generate_sweat.h"

int main(int argc, char **argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    // Blocked before the workers exist, so that they inherit the mask and the signal
    // reaches this thread's sigwait only.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    if (!make_it_sweat(std::atoi(argv[1]))) {
        std::fprintf(stderr, "engine_burn: the workers could not all be started\n");
        return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    stop_sweating();
    return 0;
}
