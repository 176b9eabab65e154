// harness.h - one fuzz input run through the C interface, with the library's invariants checked.
//
// An input is a control block followed by the bytes of a history file:
//
//   offset  size  field
//   0       16    QTBParsingOptions as the host passes them; the separator kind is folded onto
//                 none, standard, custom or an invalid kind, the custom length onto 0-9
//   16      4     period (little-endian): taken modulo 64 (0 included), or whole from 0xFFFF0000 up
//   20      2     skip, modulo 64; the bits above it: where the file ends for a while in the
//                 read of a growing file, in 1/1024ths of the file after its header
//   22      1     maxCount
//   23      1     window size of the windowed read, 1-31 (0 counts as 1)
//   24      16    script: eight (operation, argument) byte pairs
//   40      ...   the history file
//
// The file is written to a temporary copy; the script runs on a handle of it; then the same
// bars are read in one load and in windows, and exported by both CSV paths. What must hold:
// every call returns a code of its documented set, in the state the script has put the handle
// in; no call but a commit changes a byte of the history file, and a commit changes only the
// bodies of the bars it reports written (with validation off: exactly the queued bars, so a
// reload shows them); one load gives the bars and the code that a model of the file format
// works out on its own; windows of any size give the same bars and the same final code as one
// load, also when the file first ends at the control block's cut and the rest is appended between
// two windows; the CSV files hold whole lines and as many bar lines as reported. Crashes, leaks
// and undefined behaviour are the sanitizers' to report.
#ifndef QTB_FUZZ_HARNESS_H
#define QTB_FUZZ_HARNESS_H

#include "qtb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtbfuzz {

constexpr std::size_t controlSize = 40;
constexpr std::size_t scriptLength = 8;

// The operations of the script (the operation byte modulo their number).
enum Operation : uint8_t {
    setOptions = 0,    // the control block's options
    setDefaultOptions, // standard separator, every flag off
    load,              // load(period, skip = argument % 64, maxCount), then read the cache
    unload,
    exportHistory,  // QTBExportHistoryCSV(start = argument % 8, count = argument / 32)
    exportParse,    // QTBExportCSV(period, argument % 64, maxCount), separators by argument / 64
    transaction,    // begin, 1-3 updates, commit
    convert,        // QTB2CSV of the history file, beside QTBExportCSV on a fresh handle
    reopen,         // close the handle and open the file again
    beginAndUpdate, // begin and one update, left uncommitted
    operationCount
};

struct Control {
    QTBParsingOptions options{};
    uint32_t period = 1;
    uint16_t skip = 0;
    uint8_t maxCount = 0;
    uint8_t window = 1;
    uint8_t script[2 * scriptLength] = {};
};

// The input of a control block and a file.
std::vector<uint8_t> makeInput(const Control& control, const std::vector<uint8_t>& file);

// Runs one input. Returns normally when every invariant holds; otherwise calls the failure
// handler, which by default prints the broken invariant and aborts (libFuzzer then keeps the
// input as a crash).
void runInput(const uint8_t* data, std::size_t size);

// Replaces the failure handler (a test throws instead of aborting). It must not return.
using FailureHandler = void (*)(const std::string& message);
void setFailureHandler(FailureHandler handler);

} // namespace qtbfuzz

#endif
