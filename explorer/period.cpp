#include "period.h"

#include "strings.h"

Period::Period(uint32_t minutes, uint32_t textId) : minutes(minutes), name(getString(textId)) {}
