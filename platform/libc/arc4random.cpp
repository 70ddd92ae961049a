#include "platform/libc/arc4random.h"
