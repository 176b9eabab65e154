// Opening, closing and reloading the history file of the main window.
#include "explorer.h"
#include "filestream.h"
#include "libraryerror.h"
#include "messagebox.h"
#include "text.h"
#include "textconversion.h"
#include "texts.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace explorer {

namespace {

std::optional<uint64_t> fileSize(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

// The program's own descriptor on the chosen history file while the library opens it. The library
// is given the descriptor's name under /proc/self/fd, which opens the very file the descriptor
// holds, so whatever another process does to the chosen path meanwhile (renaming a link between
// two files, say), the program knows the file the library read: its size bounds the symbol, and
// it is the file the exports must spare. Only a regular file is held; anything else (and a system
// without /proc) goes to the library by its path, and the program then knows nothing of it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : path_(path)
    {
        do {
            // O_NONBLOCK: a FIFO without a writer must not block here.
            fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        struct stat held {};
        if (fd_ < 0 || ::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
            release();
            return;
        }
        const std::string name = "/proc/self/fd/" + std::to_string(fd_);
        struct stat named {};
        if (::stat(name.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            release();
            return;
        }
        libraryPath_ = name;
        identity_ = FileIdentity{held.st_dev, held.st_ino};
        largestSize_ = static_cast<uint64_t>(held.st_size);
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The path to give the library.
    const std::string& libraryPath() const { return identity_ ? libraryPath_ : path_; }
    // The held file, or nothing when the library is given the chosen path.
    const std::optional<FileIdentity>& identity() const { return identity_; }

    // The held file's size now (nothing when none is held). Each call also widens largestSize.
    std::optional<uint64_t> size()
    {
        struct stat held {};
        if (!identity_ || ::fstat(fd_, &held) != 0)
            return std::nullopt;
        largestSize_ = std::max(largestSize_, static_cast<uint64_t>(held.st_size));
        return static_cast<uint64_t>(held.st_size);
    }
    // The largest size the held file was seen with.
    std::optional<uint64_t> largestSize() const
    {
        return identity_ ? std::optional<uint64_t>(largestSize_) : std::nullopt;
    }

private:
    void release() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    std::string libraryPath_;
    int fd_ = -1;
    std::optional<FileIdentity> identity_;
    uint64_t largestSize_ = 0;
};

// The symbol of the open file, or nothing when it cannot be had. The library copies the symbol
// whole, without being told the buffer's size; a symbol is text of the file ended by a zero
// unit, so a buffer of half the file's size (plus the terminator) holds it, the size being the
// larger of those before and after the open. Only the units written are touched, so a large
// buffer costs address space, not memory. Without the size of the very file the library opened
// no buffer is known to be large enough, and nothing is asked.
std::optional<std::string> readSymbol(uint32_t handle, std::optional<uint64_t> fileSizeBound)
{
    if (!fileSizeBound)
        return std::nullopt;
    const uint64_t units = std::max<uint64_t>(*fileSizeBound / 2 + 1, 10);
    if (units > SIZE_MAX / sizeof(char16_t))
        return std::nullopt;
    std::unique_ptr<char16_t[]> symbol;
    try {
        symbol = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(units));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (QTBGetSymbol(handle, symbol.get()) != 0)
        return std::nullopt;
    return wideToString(symbol.get());
}

// The options the library applies to a file it opens.
QTBParsingOptions libraryDefaultOptions()
{
    QTBParsingOptions options{};
    options.separator = QTB_SEPARATOR_STANDARD;
    return options;
}

} // namespace

void Explorer::onOpenClick()
{
    if (fileOpen_)
        return;
    if (openFileDialog.showDialog(this) != forms::DialogResult::OK)
        return;
    const std::string path = openFileDialog.fileName;

    HeldFile file(path);
    const std::u16string libraryPath = forms::qstr(file.libraryPath()).toStdU16String();
    if (const uint32_t code = QTBOpenFile(libraryPath.c_str(), &handle_); code != 0) {
        showLibraryError(code);
        return;
    }
    fileOpen_ = true;
    historyPath_ = path;
    historyFile_ = file.identity();
    handleOptions_ = libraryDefaultOptions();
    listOptions_ = handleOptions_;

    // The size after the open widens the symbol's bound should the file have grown while the
    // library read it; the size before covers a file cut since.
    const std::optional<uint64_t> size = file.identity() ? file.size() : fileSize(path);
    const std::optional<std::string> symbol = readSymbol(handle_, file.largestSize());
    forms::setText(label1, getString(TextId::symbolLine, symbol ? *symbol : getString(TextId::none)));

    const std::string sizeText =
        size ? std::to_string(*size) + " " + getString(TextId::bytesUnit) : getString(TextId::none);
    forms::setText(label2, getString(TextId::fileSizeLine, sizeText));
    forms::setText(textBox1, path);

    if (QTBGetPrecision(handle_, &precision_) != 0)
        forms::msgBox(getString(TextId::precisionUnavailable), getString(TextId::errorCaption),
                      forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Warning);
    priceFormat_ = precision_ != 0 ? "%." + std::to_string(precision_) + "f" : "%f";

    button1->setEnabled(false);
    button2->setEnabled(true);
    button5->setEnabled(true);

    // Whatever the user chooses in the filter dialog and however the read ends, the file stays
    // open.
    loadRatesList();
    button3->setEnabled(true);
}

void Explorer::onCloseClick()
{
    if (!fileOpen_)
        return;
    QTBCloseFile(handle_);
    fileOpen_ = false;
    historyPath_.clear();
    historyFile_.reset();
    historyRows_->clear();
    forms::setText(label3, getString(TextId::periodLine, getString(TextId::none)));
    forms::setText(label4, getString(TextId::ratesLoadedLine, getString(TextId::none)));
    button3->setEnabled(false);
    button4->setEnabled(false);
    textBox1->clear();
    forms::setText(label1, getString(TextId::symbolLine, getString(TextId::none)));
    forms::setText(label2, getString(TextId::fileSizeLine, getString(TextId::none)));
    button1->setEnabled(true);
    button2->setEnabled(false);
    button5->setEnabled(false);
    button8->setEnabled(false);
}

void Explorer::onReloadClick()
{
    if (fileOpen_)
        loadRatesList();
}

bool Explorer::openedFileAtItsPath() const
{
    if (!historyFile_)
        return true;
    // The path as the user chose it: a symbolic link is followed, as it was at the open.
    struct stat named {};
    if (::stat(historyPath_.c_str(), &named) == 0 &&
        *historyFile_ == FileIdentity{named.st_dev, named.st_ino})
        return true;
    showError(TextId::historyFileReplaced);
    return false;
}

} // namespace explorer
