// The real open and save dialogs (not the driver) showing a folder: they must never open a file in
// it, since a read can block for ever (a FIFO with no writer, /proc/kmsg) and the dialog runs on
// the program's one thread.
#include "filedialog.h"

#include "tempfiles.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The names of the files inside a folder that anyone opens, as inotify reports them.
class OpenedFiles {
public:
    explicit OpenedFiles(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenedFiles() { ::close(fd_); }

    // The names reported since the last call (the folder itself left out).
    std::set<std::string> take()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0)
                    names.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

// Frees whoever would block opening one of the FIFOs: opens its writing end (which succeeds only
// while a reader waits) and closes it again, so the reader sees the end of the file. A fault then
// fails the test instead of hanging it.
class FifoRelease {
public:
    explicit FifoRelease(std::vector<fs::path> fifos)
        : thread_([this, fifos = std::move(fifos)] {
              while (!stop_) {
                  for (const fs::path& fifo : fifos) {
                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~FifoRelease()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Files whose names say nothing of their type, so that only their bytes could tell, and one of
// each kind under the dialogs' own patterns.
const char* const regularFiles[] = {"kmsg", "rates.csv", "history.qtb"};
const char* const fifos[] = {"pipe", "pipe.csv", "pipe.qtb"};

class file_dialog_folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = testsupport::testFolder();
        for (const char* name : regularFiles)
            std::ofstream(folder_ / name) << "%PDF-1.4\n";
        for (const char* name : fifos)
            ASSERT_EQ(::mkfifo((folder_ / name).c_str(), 0600), 0);
    }

    // Shows the dialog on the folder until it has read the folder and given its one listed entry
    // (the others do not match its pattern or are no regular files) a type, asks for every cell,
    // and paints it.
    void showFolder(const forms::FileDialog& settings, const std::string& listed)
    {
        const std::unique_ptr<QFileDialog> dialog = settings.createWidget(nullptr);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        const QString folder = QString::fromStdString(folder_.string());
        dialog->setDirectory(folder);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        const QModelIndex entry = model->index(QString::fromStdString((folder_ / listed).string()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !model->type(entry).isEmpty() &&
                       std::any_of(loaded.begin(), loaded.end(), [&](const auto& arguments) {
                           return arguments.at(0).toString() == folder;
                       });
            },
            30000))
            << "the dialog never listed " << listed;
        const QModelIndex root = entry.parent();
        for (int row = 0; row < model->rowCount(root); ++row) {
            for (int column = 0; column < model->columnCount(root); ++column) {
                const QModelIndex index = model->index(row, column, root);
                model->data(index, Qt::DisplayRole);
                model->data(index, Qt::DecorationRole);
            }
        }
        dialog->grab();
        dialog->hide();
    }

    fs::path folder_;
};

} // namespace

TEST_F(file_dialog_folder, open_and_save_dialogs_read_no_file_to_show_it)
{
    OpenedFiles opened(folder_);
    std::vector<fs::path> fifoPaths;
    for (const char* name : fifos)
        fifoPaths.push_back(folder_ / name);
    FifoRelease release(std::move(fifoPaths));

    forms::OpenFileDialog open;
    open.filter = "History (*.qtb)|*.qtb";
    showFolder(open, "history.qtb");
    EXPECT_EQ(opened.take(), std::set<std::string>{}) << "open dialog";

    forms::SaveFileDialog save;
    save.filter = "Values (*.csv)|*.csv";
    save.defaultExt = "csv";
    showFolder(save, "rates.csv");
    EXPECT_EQ(opened.take(), std::set<std::string>{}) << "save dialog";

    // The watch itself sees opens here.
    std::ifstream(folder_ / "kmsg").get();
    EXPECT_EQ(opened.take(), std::set<std::string>{"kmsg"});
}
