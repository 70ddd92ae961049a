#pragma once
// The App Sandbox, as far as Linux can give it to a process from inside: no new
// privileges, and through Landlock no file-system writes and no TCP bind or connect.
// Reading stays open, for what the window needs to draw (libraries, plug-ins, fonts,
// /proc). It binds the calling thread and every thread and process it starts later, so
// the launch enters it before it starts any thread.
#include <string>
#include <vector>

namespace appkit {

// Enters the sandbox as far as the running kernel allows and returns one line for each
// restriction that could not be applied (empty when all of them hold).
std::vector<std::string> enterAppSandbox();

}  // namespace appkit
