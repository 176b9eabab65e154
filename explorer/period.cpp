/*
 * Builds a period list entry, looking up its name once at construction.
 */
#include "period.h"

#include "texts.h"

namespace explorer {

Period::Period(uint32_t minutes, TextId textId) : minutes(minutes), name(getString(textId)) {}

} // namespace explorer
