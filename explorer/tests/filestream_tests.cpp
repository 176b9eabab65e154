// The program's file stream: its open modes and their failures.
#include "filestream.h"

#include "file_fixture.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

using namespace explorer;

using open_stream = fixture::TestFiles;

TEST_F(open_stream, modes_and_their_failures)
{
    const std::string existing = path("existing.csv");
    std::ofstream(existing, std::ios::binary) << "old contents";

    // 6 cuts an existing file to length 0.
    {
        FileStream stream = openStream(existing, 6);
    }
    EXPECT_EQ(fs::file_size(existing), 0u);

    // 3 keeps the contents and can read them; it creates a missing file empty.
    std::ofstream(existing, std::ios::binary) << "kept";
    {
        FileStream stream = openStream(existing, 3);
        EXPECT_TRUE(stream.readable());
        EXPECT_TRUE(stream.writable());
        char buffer[8] = {};
        EXPECT_EQ(stream.read(buffer, sizeof buffer), 4u);
        EXPECT_EQ(std::string(buffer, 4), "kept");
    }
    {
        FileStream stream = openStream(path("created.qtb"), 3);
    }
    EXPECT_TRUE(fs::exists(path("created.qtb")));

    // 1 reads an existing file only.
    {
        FileStream stream = openStream(existing, 1);
        EXPECT_TRUE(stream.readable());
        EXPECT_FALSE(stream.writable());
    }
    expectFailure(TextId::fileMissing, [&] { openStream(path("missing.qtb"), 1); });
    expectFailure(TextId::fileMissing, [&] { openStream(folder_.string(), 1); });
    expectFailure(TextId::fileInaccessible, [&] { openStream(path("no/such/folder/out.csv"), 6); });
    expectFailure(TextId::fileInaccessible, [&] { openStream(folder_.string(), 6); });
    EXPECT_FALSE(fs::exists(path("no")));

    // A pipe opens, but cannot be positioned.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    expectFailure(TextId::fileNotSeekable, [&] { openStream(path("pipe"), 3); });
    expectFailure(TextId::fileInaccessible, [&] { openStream(path("pipe"), 6); }); // nobody reads it
}
