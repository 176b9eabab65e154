// resources_builtin.cpp - the library's string table compiled in (from strings.inc), laid out in
// blocks as a Windows string-table resource is. Every module handle finds the same table.
#include "platform/resources.h"

#include <map>
#include <string_view>
#include <vector>

namespace qtb::platform {
namespace {

struct Entry {
    uint32_t id;
    std::u16string_view text;
};

constexpr Entry table[] = {
#define QTB_STRING(id, text) {id, text},
#include "strings.inc"
#undef QTB_STRING
};

constexpr uint16_t languageNeutral = 0;
constexpr uint16_t languageEnglishUs = 1033;

// Blocks of 16 entries, each a count and that many units; built once, read-only afterwards.
const std::map<uint16_t, std::vector<char16_t>>& blocks()
{
    static const std::map<uint16_t, std::vector<char16_t>> built = [] {
        std::map<uint16_t, std::vector<std::u16string_view>> texts;
        for (const Entry& entry : table) {
            auto& block = texts[static_cast<uint16_t>(entry.id / 16 + 1)];
            block.resize(16);
            block[entry.id % 16] = entry.text;
        }
        std::map<uint16_t, std::vector<char16_t>> result;
        for (const auto& [blockId, entries] : texts) {
            std::vector<char16_t>& units = result[blockId];
            for (const std::u16string_view text : entries) {
                units.push_back(static_cast<char16_t>(text.size()));
                units.insert(units.end(), text.begin(), text.end());
            }
        }
        return result;
    }();
    return built;
}

} // namespace

std::span<const char16_t> findStringBlock(void* /*module*/, uint16_t blockId, uint16_t languageId)
{
    if (languageId != languageNeutral && languageId != languageEnglishUs) {
        return {};
    }
    const auto& all = blocks();
    const auto found = all.find(blockId);
    if (found == all.end()) {
        return {};
    }
    return found->second;
}

} // namespace qtb::platform
