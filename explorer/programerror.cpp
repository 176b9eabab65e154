#include "programerror.h"

#include "texts.h"

ProgramError::ProgramError(TextId textId) : std::runtime_error(getString(textId)), textId_(textId) {}
