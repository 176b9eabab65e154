// module.cpp - the library's own module handle.
#include "platform/module.h"

namespace qtb::platform {

void* moduleHandle = nullptr;

} // namespace qtb::platform
