// stringtable.h - the library's message table and its lookups.
//
// The table (strings.inc) is laid out as a Windows string table: blocks of 16 ids, block id
// id / 16 + 1 taken modulo 65536, each entry a count and that many UTF-16 units. It holds the
// message of every error code and the seven CSV column names (ids 1000 to 1006), in language 1033;
// language 0 (neutral) finds it too.
#ifndef QTB_STRINGTABLE_H
#define QTB_STRINGTABLE_H

#include <cstdint>
#include <string>

namespace qtb {

// The text of id in languageId from the string table of module moduleHandle, as UTF-8; an empty
// text when the id has no block or no text. Never fails.
std::string loadString(void* moduleHandle, uint32_t id, uint16_t languageId);

// The message lookup behind QTBGetErrorMessage, on the library's own module (platform::moduleHandle):
// code QTB_ERROR_NO_MESSAGE returns QTB_ERROR_NO_MESSAGE without reading the table; a code without
// a block returns QTB_ERROR_NO_MESSAGE; otherwise copies the text and a zero unit into message
// (which must hold them; 87 units hold every message) and returns QTB_SUCCESS. message is written
// only when the result is QTB_SUCCESS. Throws only std::bad_alloc.
uint32_t getErrorMessage(uint32_t code, uint16_t languageId, char16_t* message);

} // namespace qtb

#endif
