#pragma once
// The platform services that the application's objects use beyond the root class and the
// main run loop: the log, formatted strings.
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

// One line, printf style, to standard error and to the system log, stamped with the local
// time, the process name, the process id and the thread id. A message's own trailing
// newline ends the line rather than adding an empty one.
void NSLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct NSString {
    // A string made printf style.
    static std::string stringWithFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace foundation
