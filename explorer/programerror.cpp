/*
 * Builds the exception from the text table's message and keeps its id for callers.
 */
#include "programerror.h"

#include "texts.h"

namespace explorer {

ProgramError::ProgramError(TextId textId) : std::runtime_error(getString(textId)), textId_(textId) {}

} // namespace explorer
