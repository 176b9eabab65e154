// seeds.cpp - the seed corpus of the fuzz target.
#include "seeds.h"

#include "harness.h"
#include "mkhistory.h"

#include <algorithm>

namespace qtbfuzz {
namespace {

QTBParsingOptions options(uint32_t separator, bool fast, bool halt, bool ignore,
                          const std::vector<uint8_t>& custom = {})
{
    QTBParsingOptions o{};
    o.separator = separator;
    std::copy(custom.begin(), custom.end(), o.customSeparator);
    o.customSeparatorLength = static_cast<uint8_t>(custom.size());
    o.fastParse = fast;
    o.haltOnCorruptedRates = halt;
    o.ignoreCorruptedRates = ignore;
    return o;
}

// growFrom: where the file ends for a while in the read of a growing file (harness.h).
Control control(const QTBParsingOptions& o, uint32_t period, uint16_t skip, uint8_t maxCount, uint8_t window,
                std::initializer_list<uint8_t> script, uint16_t growFrom = 0)
{
    Control c;
    c.options = o;
    c.period = period;
    c.skip = static_cast<uint16_t>(skip | growFrom << 6);
    c.maxCount = maxCount;
    c.window = window;
    std::size_t i = 0;
    for (uint8_t byte : script) {
        if (i < sizeof c.script) {
            c.script[i++] = byte;
        }
    }
    return c;
}

std::vector<uint8_t> history(uint32_t count, mkhistory::Options o = {})
{
    o.count = count;
    return mkhistory::build(o).bytes;
}

} // namespace

std::vector<std::vector<uint8_t>> seedInputs()
{
    std::vector<std::vector<uint8_t>> seeds;
    const auto add = [&](const Control& c, const std::vector<uint8_t>& file) {
        seeds.push_back(makeInput(c, file));
    };
    const QTBParsingOptions standard = options(QTB_SEPARATOR_STANDARD, false, false, false);

    // Every operation once on a plain file.
    add(control(standard, 1, 0, 10, 7,
                {load, 3, exportHistory, 0x21, transaction, 5, exportParse, 0x82, convert, 0, reopen, 0,
                 beginAndUpdate, 3, load, 0},
                517),
        history(40));

    // A custom separator with junk between bars and corrupt records skipped, at period 5.
    {
        mkhistory::Options o;
        o.separator = mkhistory::SeparatorKind::custom;
        o.customSeparator = {0xAA, 0xBB};
        o.junkBetween = 3;
        o.junkEvery = 4;
        o.corruptCount = 4;
        o.seed = 2;
        add(control(options(QTB_SEPARATOR_CUSTOM, false, false, true, {0xAA, 0xBB}), 5, 2, 4, 4,
                    {setOptions, 0, load, 1, transaction, 0x11, exportParse, 0x05, load, 2, unload, 0,
                     exportHistory, 0},
                    300),
            history(60, o));
    }

    // No separator, a cut tail, corrupt bars skipped, block reads, at period 3.
    {
        mkhistory::Options o;
        o.separator = mkhistory::SeparatorKind::none;
        o.cutTail = 13;
        o.seed = 3;
        add(control(options(QTB_SEPARATOR_NONE, true, false, true), 3, 0, 0, 2,
                    {setOptions, 0, load, 0, transaction, 2, exportParse, 0x40, convert, 1}, 1000),
            history(30, o));
    }

    // Junk before the first bar and corrupt records of each kind, halting, block reads.
    {
        mkhistory::Options o;
        o.junkBefore = 50;
        o.corrupt = {{10, mkhistory::Corruption::highBelowLow},
                     {20, mkhistory::Corruption::unalignedTime},
                     {25, mkhistory::Corruption::timeNotAfterPrevious}};
        o.seed = 4;
        add(control(options(QTB_SEPARATOR_STANDARD, true, true, false), 1, 0, 8, 5,
                    {setOptions, 0, load, 0, load, 8, transaction, 9, setDefaultOptions, 0, transaction, 0x47,
                     exportParse, 0}),
            history(40, o));
    }

    // A year boundary: with ignoreCorruptedRates every bar of the new year is skipped.
    {
        mkhistory::Options o;
        o.startTime = mkhistory::parseTime("2023-12-31 23:40");
        o.seed = 5;
        add(control(options(QTB_SEPARATOR_STANDARD, false, false, true), 15, 0, 3, 3,
                    {setOptions, 0, load, 0, beginAndUpdate, 30, transaction, 31}),
            history(40, o));
    }

    // Broken headers: another version, a lower-case marker, a file cut inside the header.
    {
        std::vector<uint8_t> file = mkhistory::header("EURUSD", 5);
        mkhistory::putU32(file, 0, 500);
        add(control(standard, 1, 0, 0, 1, {load, 0}), file);
        file = mkhistory::header("EURUSD", 5);
        file[mkhistory::markerOffset] = 'h';
        add(control(standard, 1, 0, 0, 1, {load, 0}), file);
        file = mkhistory::header("EURUSD", 5);
        file.resize(15200);
        add(control(standard, 1, 0, 0, 1, {load, 0}), file);
    }

    // A header and no bar, at period 60.
    add(control(standard, 60, 0, 0, 1, {load, 0, exportHistory, 0, exportParse, 0, transaction, 1}),
        mkhistory::header("GBPJPY", 3));

    // A period of almost 2^32 minutes, and a period of 0 with invalid options.
    add(control(standard, 0xFFFFFFF0u, 0, 0, 3, {load, 0, exportParse, 0, convert, 0}), history(50));
    add(control(options(QTB_SEPARATOR_CUSTOM, false, false, false, {1, 2, 3, 4, 5, 6, 7, 8}), 0, 0, 0, 1,
                {setOptions, 0, load, 0, exportParse, 0, convert, 0, transaction, 0}),
        history(20));

    return seeds;
}

} // namespace qtbfuzz
