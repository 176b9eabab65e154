// resources.h - string-table blocks of a module.
#ifndef QTB_PLATFORM_RESOURCES_H
#define QTB_PLATFORM_RESOURCES_H

#include <cstdint>
#include <span>

namespace qtb::platform {

// The string-table block blockId of module in languageId: 16 entries in a row, each a count n
// followed by n UTF-16 units. Empty when the module has no such block in that language. The
// built-in table (resources_builtin.cpp) answers languages 0 and 1033 and nothing else.
std::span<const char16_t> findStringBlock(void* module, uint16_t blockId, uint16_t languageId);

} // namespace qtb::platform

#endif
