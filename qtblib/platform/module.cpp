// module.cpp - the library's own module handle.
#include "platform/module.h"

namespace platform {

void* moduleHandle = nullptr;

} // namespace platform
