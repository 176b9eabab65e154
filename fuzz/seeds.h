// seeds.h - the fuzz target's seed corpus, made with mkhistory: small history files of every
// separator kind, with junk, corrupt records, a cut tail, a year boundary and broken headers,
// each with a control block that sets options, period, windows and a script of calls.
#ifndef QTB_FUZZ_SEEDS_H
#define QTB_FUZZ_SEEDS_H

#include <cstdint>
#include <vector>

namespace qtbfuzz {

std::vector<std::vector<uint8_t>> seedInputs();

} // namespace qtbfuzz

#endif
