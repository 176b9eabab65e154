// seeds_main.cpp - writes the fuzz target's seed corpus into a folder.
// Usage: qtb_fuzz_seeds FOLDER
#include "seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Writes each generated seed input as the binary file seed-0, seed-1 and so on in the folder named
// by the only argument, creating the folder if needed. Returns 2 when the argument count is wrong,
// 1 at the first write that fails, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qtb_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const auto seeds = qtbfuzz::seedInputs();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const auto path = folder / ("seed-" + std::to_string(i));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        if (!out) {
            std::fprintf(stderr, "qtb_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
