#include "platform/appkit/appkit.h"

int main(int argc, char *argv[]) { return appkit::NSApplicationMain(argc, const_cast<const char **>(argv)); }
