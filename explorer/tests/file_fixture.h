// The fixture of the tests of the program's file stream and CSV writer: a folder of its own for
// each test (so tests run in parallel), the bytes a file holds, and the check of a ProgramError.
#ifndef EXPLORER_TESTS_FILE_FIXTURE_H
#define EXPLORER_TESTS_FILE_FIXTURE_H

#include "programerror.h"
#include "tempfiles.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fixture {

class TestFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testsupport::testFolder(); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    static void expectFailure(explorer::TextId id, const std::function<void()>& action)
    {
        try {
            action();
            ADD_FAILURE() << "no failure, expected: " << explorer::getString(id);
        } catch (const explorer::ProgramError& e) {
            EXPECT_EQ(e.textId(), id);
            EXPECT_EQ(std::string(e.what()), explorer::getString(id));
        }
    }

    std::filesystem::path folder_;
};

} // namespace fixture

#endif
