// stringtable.cpp - lookups in the library's string table (strings.inc), through the platform's
// string-table blocks.
#include "stringtable.h"

#include "common.h"
#include "platform/module.h"
#include "platform/resources.h"

#include <algorithm>
#include <span>

namespace qtb {

namespace {

// The units of entry id in its block, or nothing when the block is missing. Each entry is a
// count n followed by n units; the entry of id is the (id mod 16)-th of its block.
bool findEntry(void* module, uint32_t id, uint16_t languageId, std::span<const char16_t>& entry)
{
    const auto blockId = static_cast<uint16_t>(id / 16 + 1);
    const std::span<const char16_t> block = platform::findStringBlock(module, blockId, languageId);
    if (block.empty()) {
        return false;
    }
    std::size_t at = 0;
    for (uint32_t skip = id % 16; skip > 0; --skip) {
        if (at >= block.size()) {
            return false;
        }
        at += 1 + block[at];
    }
    if (at >= block.size()) {
        return false;
    }
    const std::size_t count = block[at];
    if (block.size() - at - 1 < count) {
        return false;
    }
    entry = block.subspan(at + 1, count);
    return true;
}

} // namespace

std::string loadString(void* moduleHandle, uint32_t id, uint16_t languageId)
{
    try {
        std::span<const char16_t> entry;
        if (!findEntry(moduleHandle, id, languageId, entry)) {
            return {};
        }
        return toUtf8(std::u16string_view(entry.data(), entry.size()));
    } catch (const std::invalid_argument&) {
        return {};
    }
}

uint32_t getErrorMessage(uint32_t code, uint16_t languageId, char16_t* message)
{
    if (code == QTB_ERROR_NO_MESSAGE) {
        return QTB_ERROR_NO_MESSAGE;
    }
    std::span<const char16_t> entry;
    if (!findEntry(platform::moduleHandle, code, languageId, entry)) {
        return QTB_ERROR_NO_MESSAGE;
    }
    std::copy(entry.begin(), entry.end(), message);
    message[entry.size()] = u'\0';
    return QTB_SUCCESS;
}

} // namespace qtb
