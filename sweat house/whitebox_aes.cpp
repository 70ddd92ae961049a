#include "sweat house/whitebox_aes.h"
