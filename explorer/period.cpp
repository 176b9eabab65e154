#include "period.h"

#include "texts.h"

Period::Period(uint32_t minutes, TextId textId) : minutes(minutes), name(getString(textId)) {}
