// What libqtb.so shows a host: exactly the 21 functions, undecorated, and loadable by name.
#include "api_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <dlfcn.h>

namespace {

// Compared as a whole set, so order does not matter; an extra export, a missing one or a name that
// appears only in a C++-mangled spelling makes the comparison fail.
const std::set<std::string> exportedFunctions = {"QTB2CSV",
                                                 "QTBBeginTransaction",
                                                 "QTBCloseFile",
                                                 "QTBCommitTransaction",
                                                 "QTBExportCSV",
                                                 "QTBExportHistoryCSV",
                                                 "QTBGetErrorMessage",
                                                 "QTBGetHistoryLength",
                                                 "QTBGetHistoryPeriod",
                                                 "QTBGetPrecision",
                                                 "QTBGetRates",
                                                 "QTBGetRatesDouble",
                                                 "QTBGetRatesInteger",
                                                 "QTBGetSymbol",
                                                 "QTBInitialize",
                                                 "QTBLoadHistory",
                                                 "QTBOpenFile",
                                                 "QTBSetParsingOptions",
                                                 "QTBTerminate",
                                                 "QTBUnloadHistory",
                                                 "QTBUpdateRates"};

// Collects everything the shell command prints on standard output. fgets stops at a newline or
// after 4095 characters, and the pieces are appended as they come. If popen fails, the null pipe
// skips the loop, the result is empty, and unique_ptr never calls pclose on null.
std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        output += chunk.data();
    return output;
}

} // namespace

// The library path is spliced into the command inside single quotes, so the shell takes it as one
// word.
TEST(api_exports, dynamic_symbol_table_holds_exactly_the_interface)
{
    // Defined dynamic symbols: "ADDRESS TYPE NAME" lines.
    const std::string listing = run("nm -D --defined-only '" QTB_LIBRARY_FILE "'");
    // Empty output means nm printed nothing: the command failed or the file has no defined dynamic
    // symbols.
    ASSERT_FALSE(listing.empty());
    std::set<std::string> functions;
    std::set<std::string> others;
    std::istringstream lines(listing);
    std::string address, type, name;
    // Only type T, a global symbol in the code section, counts as a function; data, weak or any
    // other type goes to others, which must stay empty.
    while (lines >> address >> type >> name)
        (type == "T" ? functions : others).insert(name);
    EXPECT_EQ(functions, exportedFunctions);
    // gtest streams the message only when the expectation fails, and then others holds at least
    // one name, so the dereference has an element to read.
    EXPECT_TRUE(others.empty()) << *others.begin();
}

// The twelve names are a subset of the 21. Four of them are then called through the dlsym pointers
// alone, so the lookups must resolve to working code.
TEST(api_exports, the_program_binds_its_twelve_functions_by_name)
{
    // RTLD_NOW makes dlopen fail at once, with dlerror explaining why, if any symbol of the
    // library cannot be resolved.
    void* library = dlopen(QTB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name :
         {"QTBOpenFile", "QTBCloseFile", "QTBGetSymbol", "QTBGetPrecision", "QTBSetParsingOptions",
          "QTBLoadHistory", "QTBUnloadHistory", "QTBGetRates", "QTBBeginTransaction", "QTBUpdateRates",
          "QTBCommitTransaction", "QTBGetErrorMessage"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;

    using OpenFile = uint32_t (*)(const char16_t*, uint32_t*);
    using GetRates = uint32_t (*)(uint32_t, uint32_t, QTBRates*);
    using LoadHistory = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
    using CloseFile = uint32_t (*)(uint32_t);
    auto openFile = reinterpret_cast<OpenFile>(dlsym(library, "QTBOpenFile"));
    auto loadHistory = reinterpret_cast<LoadHistory>(dlsym(library, "QTBLoadHistory"));
    auto getRates = reinterpret_cast<GetRates>(dlsym(library, "QTBGetRates"));
    auto closeFile = reinterpret_cast<CloseFile>(dlsym(library, "QTBCloseFile"));

    const std::string path = apitest::tempPath("d.qtb");
    const auto history = apitest::writeHistory(path, 3);
    uint32_t handle = 0, count = 0;
    ASSERT_EQ(openFile(apitest::utf16(path).c_str(), &handle), 0u);
    // Period 1, skip 0 and count 0 load every bar, here all 3.
    ASSERT_EQ(loadHistory(handle, 1, 0, 0, &count), 0u);
    EXPECT_EQ(count, 3u);
    QTBRates rates{};
    // Index 2 is the last of the three bars written, and it must match the fixture bit for bit.
    ASSERT_EQ(getRates(handle, 2, &rates), 0u);
    apitest::expectSameBar(rates, history.bars[2]);
    EXPECT_EQ(closeFile(handle), 0u);
    dlclose(library);
}
