// Temporary paths of GoogleTest tests: each test has a folder of its own inside the process's
// temporary folder, which goes when the process ends, so no run meets files of an earlier one and
// tests in parallel processes never share a path.
#ifndef QTB_TESTS_SUPPORT_TEMPFILES_H
#define QTB_TESTS_SUPPORT_TEMPFILES_H

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace testsupport {

// The running test's folder (made at first use); outside a test, the process's folder.
inline std::filesystem::path testFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return processFolder();
    // Parameterised tests have a "/" in their names.
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const std::filesystem::path folder = processFolder() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// A path named name in the running test's folder, with nothing there: what an earlier call under
// the same name left is removed, so a check in a loop never reads the output of a previous round.
inline std::string tempPath(const std::string& name)
{
    const std::filesystem::path path = testFolder() / name;
    std::filesystem::remove_all(path);
    return path.string();
}

} // namespace testsupport

#endif
