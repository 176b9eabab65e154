// output_digest - digests of what the library produces from the benchmark files, so that an
// optimisation can be checked byte for byte: run it with the library before and after the change
// and compare the two outputs (diff). For each data file it prints one line per output:
//   - QTB2CSV at periods 1, 5, 60 and 1440 (";" and ",");
//   - with each separator kind and fastParse off and on: one whole load, windows of 60 at period
//     1 and windows of 7 at period 3 (every bar read back with QTBGetRates, and the final code),
//     then QTBExportCSV at period 1 ("," and ".") and QTBExportHistoryCSV of the last window.
//
//     output_digest [--data=DIR]    (the files that bench/run makes; CSV files go to DIR too)
#include "qtb.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string dataDir = "bench-data";

std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// 64-bit FNV-1a.
struct Digest {
    uint64_t value = 0xcbf29ce484222325;
    void add(const void* bytes, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < n; ++i) {
            value = (value ^ p[i]) * 0x100000001b3;
        }
    }
};

uint64_t fileDigest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Digest digest;
    digest.add(bytes.data(), bytes.size());
    std::remove(path.c_str());
    return digest.value;
}

void print(const std::string& what, uint32_t code, uint32_t count, uint64_t digest)
{
    std::printf("%-44s code %5u count %8u digest %016llx\n", what.c_str(), code, count,
                static_cast<unsigned long long>(digest));
}

// Loads from skip 0 in windows of `window` bars at `period` (0: one whole load) until a window
// comes back empty or fails; digests every bar read back and returns the last code.
void loads(uint32_t handle, const std::string& what, uint32_t period, uint32_t window)
{
    Digest digest;
    uint32_t skip = 0;
    uint32_t code = 0;
    for (;;) {
        uint32_t loaded = 0;
        code = QTBLoadHistory(handle, period, skip, window, &loaded);
        for (uint32_t i = 0; i < loaded; ++i) {
            QTBRates bar;
            QTBGetRates(handle, i, &bar);
            digest.add(&bar, sizeof bar);
        }
        skip += loaded;
        if (code != 0 || loaded == 0 || window == 0) {
            break;
        }
    }
    print(what, code, skip, digest.value);
}

void digestFile(const std::string& name)
{
    const std::string path = dataDir + "/" + name + ".qtb";
    const std::string csv = dataDir + "/digest.csv";
    for (const uint32_t period : {1u, 5u, 60u, 1440u}) {
        uint32_t exported = 0;
        const uint32_t code =
            QTB2CSV(wide(path).c_str(), wide(csv).c_str(), u";", u",", 0, period, 0, 0, &exported);
        print(name + " QTB2CSV period " + std::to_string(period), code, exported, fileDigest(csv));
    }
    for (const uint32_t separator : {QTB_SEPARATOR_NONE, QTB_SEPARATOR_STANDARD}) {
        for (const uint8_t fastParse : {0, 1}) {
            const std::string options =
                name + (separator == QTB_SEPARATOR_NONE ? " none" : " standard") + (fastParse ? " fast" : "");
            uint32_t handle = 0;
            if (QTBOpenFile(wide(path).c_str(), &handle) != 0) {
                std::printf("%s: cannot open\n", path.c_str());
                return;
            }
            QTBParsingOptions parsing{};
            parsing.separator = separator;
            parsing.fastParse = fastParse;
            QTBSetParsingOptions(handle, parsing);
            loads(handle, options + " whole load", 1, 0);
            loads(handle, options + " windows of 60", 1, 60);
            loads(handle, options + " windows of 7 at period 3", 3, 7);
            uint32_t exported = 0;
            uint32_t code = QTBExportCSV(handle, wide(csv).c_str(), u",", u".", 0, 1, 0, 0, &exported);
            print(options + " QTBExportCSV", code, exported, fileDigest(csv));
            QTBLoadHistory(handle, 1, 1000, 60, &exported);
            code = QTBExportHistoryCSV(handle, wide(csv).c_str(), u"\t", u"::", 0, 0, 0, &exported);
            print(options + " QTBExportHistoryCSV", code, exported, fileDigest(csv));
            QTBCloseFile(handle);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) {
            dataDir = argv[i] + 7;
        } else {
            std::fprintf(stderr, "usage: output_digest [--data=DIR]\n");
            return 2;
        }
    }
    for (const char* name : {"standard", "junk", "none"}) {
        digestFile(name);
    }
    return 0;
}
