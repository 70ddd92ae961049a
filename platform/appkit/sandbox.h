#pragma once
// The App Sandbox, as far as Linux can give it to a process from inside: no new
// privileges; through Landlock no file-system writes, no TCP bind or connect and no
// signal to a process outside the sandbox; through a seccomp filter no socket but a Unix
// one, so no network of any kind. Reading stays open, for what the window needs to draw
// (libraries, plug-ins, fonts, /proc), and so do Unix sockets, for the display
// connection and the session bus. It binds the calling thread and every thread and
// process it starts later, but no thread that already runs, so the launch enters it
// before it starts any thread.
#include <string>
#include <vector>

namespace appkit {

// Enters the sandbox as far as the running kernel allows and returns one line for each
// restriction that could not be applied (empty when all of them hold).
std::vector<std::string> enterAppSandbox();

}  // namespace appkit
