// wholelines.h - wholeLinesLength now lives with the line gatherer; this name stays until the
// program writes through the gatherer too.
#ifndef QTB_CORE_WHOLELINES_H
#define QTB_CORE_WHOLELINES_H

#include "core/linegatherer.h"

#endif
