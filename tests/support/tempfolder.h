// A temporary folder of the process's own, for test programs and the fuzz harness.
#ifndef QTB_TESTS_SUPPORT_TEMPFOLDER_H
#define QTB_TESTS_SUPPORT_TEMPFOLDER_H

#include <filesystem>

namespace testsupport {

// A fresh folder under the system's temporary folder (TMPDIR), made at first use and removed with
// all it holds when the process ends; a forked child leaves it to its parent. Others may look in
// it (mode 0755), so a child that runs as another user reaches the files a test hands it.
const std::filesystem::path& processFolder();

} // namespace testsupport

#endif
