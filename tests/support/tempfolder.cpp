#include "tempfolder.h"

#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

#ifndef _WIN32
#  include <unistd.h>
#endif

namespace testsupport {

namespace {

namespace fs = std::filesystem;

long processId()
{
#ifdef _WIN32
    return 0; // no fork there: the process that made the folder is the one that ends
#else
    return static_cast<long>(::getpid());
#endif
}

fs::path makeFolder()
{
    const fs::path base = fs::temp_directory_path();
    std::random_device random;
    // create_directory fails on a name that is taken, so two processes never share a folder.
    for (;;) {
        const fs::path folder = base / ("qtb-test-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(folder)) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
            return folder;
        }
    }
}

} // namespace

const fs::path& processFolder()
{
    // Never destroyed: the handler below runs after the destructors of function-local statics.
    static const fs::path* const folder = [] {
        const auto* made = new fs::path(makeFolder());
        static const long owner = processId();
        std::atexit([] {
            if (processId() != owner)
                return;
            std::error_code ignored;
            fs::remove_all(*folder, ignored);
        });
        return made;
    }();
    return *folder;
}

} // namespace testsupport
