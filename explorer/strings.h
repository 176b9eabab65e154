// The program's text table: every caption, label, column name, list entry and message by id.
//
// The table is laid out as a Windows string table: blocks of 16 ids, block id = id / 16 + 1
// (modulo 65536), each entry a count and that many UTF-16 units; an id without a text has the
// count 0. It holds one language, 1033 (English, United States); the neutral language 0 finds it.
#ifndef EXPLORER_STRINGS_H
#define EXPLORER_STRINGS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The block of the table with the given block id in the given language: its UTF-16 units, or an
// empty span when there is no such block (or the language is neither 0 nor 1033).
std::span<const char16_t> findStringBlock(uint16_t blockId, uint16_t languageId);

// The text of id (language 0), UTF-8; the empty text when the id has none.
std::string getString(uint32_t id);

// text with the first placeholder ("%s", "%d") replaced by argument; text as it is without one.
std::string withArgument(std::string text, std::string_view placeholder, std::string_view argument);

// The text of id with its "%s" replaced by argument: getString(1003) with the symbol, say.
inline std::string getString(uint32_t id, std::string_view argument)
{
    return withArgument(getString(id), "%s", argument);
}

#endif
