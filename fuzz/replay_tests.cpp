// replay_tests.cpp - the fuzz harness in the normal test suite: the generated seeds and every
// input kept in fuzz/regressions (inputs the fuzzer once found failing) must keep every
// invariant, through the shared library.
#include "harness.h"
#include "seeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Replays fuzz inputs through qtbfuzz::runInput inside the gtest suite: first the generated seed
// corpus, then each regular file in the QTB_FUZZ_REGRESSIONS folder. SetUp installs a failure
// handler that throws InvariantBroken, and replay catches it and records a non-fatal failure
// naming the input, so one broken input does not stop the others. TearDown hands nullptr back to
// setFailureHandler.
struct InvariantBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FuzzReplay : public testing::Test {
protected:
    void SetUp() override
    {
        // The handler must not return; throwing meets that and lets the test go on instead of
        // aborting.
        qtbfuzz::setFailureHandler([](const std::string& message) { throw InvariantBroken(message); });
    }
    void TearDown() override { qtbfuzz::setFailureHandler(nullptr); }

    static void replay(const std::vector<uint8_t>& input, const std::string& name)
    {
        try {
            qtbfuzz::runInput(input.data(), input.size());
        } catch (const InvariantBroken& broken) {
            ADD_FAILURE() << name << ": " << broken.what();
        }
    }
};

TEST_F(FuzzReplay, generated_seeds_keep_every_invariant)
{
    const auto seeds = qtbfuzz::seedInputs();
    // Without this check an empty seed list would pass without running anything.
    ASSERT_FALSE(seeds.empty());
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        replay(seeds[i], "seed " + std::to_string(i));
    }
}

TEST_F(FuzzReplay, kept_regression_inputs_keep_every_invariant)
{
    std::vector<std::filesystem::path> kept;
    // A missing folder skips the test rather than failing it.
    if (!std::filesystem::is_directory(QTB_FUZZ_REGRESSIONS)) {
        GTEST_SKIP() << "no kept inputs";
    }
    for (const auto& entry : std::filesystem::directory_iterator(QTB_FUZZ_REGRESSIONS)) {
        // Subfolders and other entries are left out; the order of the files is whatever the
        // directory iteration gives.
        if (entry.is_regular_file()) {
            kept.push_back(entry.path());
        }
    }
    for (const auto& path : kept) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes; an empty file gives an empty input, which is still
        // replayed.
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        replay(input, path.filename().string());
    }
}

} // namespace
