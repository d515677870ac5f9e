#include "host/platform.h"

Platform *platform = nullptr;
