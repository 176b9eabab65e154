// mkhistory - writes a history file of one-minute bars.
#include "mkhistory.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: mkhistory [options] OUT\n"
    "Writes a history file of one-minute bars (a random walk) to OUT.\n"
    "  --symbol TEXT          symbol in the header (default EURUSD)\n"
    "  --precision N          decimals of the prices (default 5)\n"
    "  --count N              number of bars (default 1000)\n"
    "  --start DATE           time of the first bar, UTC: YYYY-MM-DD[THH:MM[:SS]] (default 2023-01-01)\n"
    "  --separator KIND       none, standard (default) or custom\n"
    "  --custom-separator HEX the custom separator bytes, 1 to 8 (e.g. AABB); implies custom\n"
    "  --junk-before N        junk bytes before the first separator\n"
    "  --junk-between N       up to N junk bytes between bars\n"
    "  --junk-every K         junk only after every K-th bar (default 1)\n"
    "  --corrupt N            break N records at random (unaligned time, high below low, or time\n"
    "                         not after the previous record)\n"
    "  --cut-tail N           remove the last N bytes of the file\n"
    "  --seed N               seed of the random walk (default 1); same seed, same bytes\n"
    "  --help                 this text\n";

uint64_t number(const std::string& flag, const char* text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || *text == '-') {
        throw std::invalid_argument(flag + " needs a number");
    }
    return value;
}

uint32_t number32(const std::string& flag, const char* text)
{
    const uint64_t value = number(flag, text);
    if (value > 0xFFFFFFFFull) {
        throw std::invalid_argument(flag + " is too large");
    }
    return static_cast<uint32_t>(value);
}

std::vector<uint8_t> hexBytes(const std::string& text)
{
    if (text.empty() || text.size() % 2 != 0) {
        throw std::invalid_argument("--custom-separator needs an even number of hex digits");
    }
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        mkhistory::Options options;
        std::string out;
        for (int i = 1; i < argc; ++i) {
            const std::string flag = argv[i];
            if (flag == "--help" || flag == "-h") {
                std::fputs(usage, stdout);
                return 0;
            }
            if (flag.rfind("--", 0) != 0) {
                if (!out.empty()) {
                    throw std::invalid_argument("one output file only");
                }
                out = flag;
                continue;
            }
            if (i + 1 >= argc) {
                throw std::invalid_argument(flag + " needs a value");
            }
            const char* value = argv[++i];
            if (flag == "--symbol") {
                options.symbol = value;
            } else if (flag == "--precision") {
                options.precision = number32(flag, value);
            } else if (flag == "--count") {
                options.count = number32(flag, value);
            } else if (flag == "--start") {
                options.startTime = mkhistory::parseTime(value);
            } else if (flag == "--separator") {
                const std::string kind = value;
                if (kind == "none") {
                    options.separator = mkhistory::SeparatorKind::none;
                } else if (kind == "standard") {
                    options.separator = mkhistory::SeparatorKind::standard;
                } else if (kind == "custom") {
                    options.separator = mkhistory::SeparatorKind::custom;
                } else {
                    throw std::invalid_argument("--separator is none, standard or custom");
                }
            } else if (flag == "--custom-separator") {
                options.separator = mkhistory::SeparatorKind::custom;
                options.customSeparator = hexBytes(value);
            } else if (flag == "--junk-before") {
                options.junkBefore = number32(flag, value);
            } else if (flag == "--junk-between") {
                options.junkBetween = number32(flag, value);
            } else if (flag == "--junk-every") {
                options.junkEvery = number32(flag, value);
            } else if (flag == "--corrupt") {
                options.corruptCount = number32(flag, value);
            } else if (flag == "--cut-tail") {
                options.cutTail = number32(flag, value);
            } else if (flag == "--seed") {
                options.seed = number(flag, value);
            } else {
                throw std::invalid_argument("unknown option " + flag);
            }
        }
        if (out.empty()) {
            throw std::invalid_argument("no output file given");
        }
        const mkhistory::History history = mkhistory::write(options, out);
        std::printf("%s: %zu bars, %zu bytes\n", out.c_str(), history.bars.size(), history.bytes.size());
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "mkhistory: %s\n%s", failure.what(), usage);
        return 2;
    }
}
