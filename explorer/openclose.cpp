// Opening, closing and reloading the history file of the main window.
#include "explorer.h"

#include "common.h"
#include "libraryerror.h"
#include "strings.h"

#include "forms/messagebox.h"
#include "forms/text.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

std::optional<uint64_t> fileSize(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

// The symbol of the open file, or nothing when it cannot be had. The library copies the symbol
// whole, without being told the buffer's size; a symbol is text of the file ended by a zero
// unit, so a buffer of half the file's size (plus the terminator) holds any symbol the file can
// contain. Only the units written are touched, so a large buffer costs address space, not memory.
std::optional<std::string> readSymbol(uint32_t handle, std::optional<uint64_t> sizeBound)
{
    if (!sizeBound)
        return std::nullopt;
    const uint64_t units = std::max<uint64_t>(*sizeBound / 2 + 1, 10);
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
    if (fileOpen)
        return;
    if (openFileDialog.showDialog(this) != forms::DialogResult::OK)
        return;
    const std::string path = openFileDialog.fileName;

    // The size before the library opens the file bounds its symbol even if the file shrinks
    // afterwards.
    const std::optional<uint64_t> sizeAtOpen = fileSize(path);
    const std::u16string widePath = forms::qstr(path).toStdU16String();
    if (const uint32_t code = QTBOpenFile(widePath.c_str(), &handle); code != 0) {
        showLibraryError(code);
        return;
    }
    fileOpen = true;
    handleOptions = libraryDefaultOptions();
    listOptions = handleOptions;

    const std::optional<uint64_t> size = fileSize(path);
    std::optional<uint64_t> sizeBound = sizeAtOpen;
    if (size && (!sizeBound || *size > *sizeBound))
        sizeBound = size;
    const std::optional<std::string> symbol = readSymbol(handle, sizeBound);
    forms::setText(label1, getString(1003, symbol ? *symbol : getString(1005)));

    forms::setText(label2, getString(1004, size ? std::to_string(*size) + " " + getString(1036) : getString(1005)));
    forms::setText(textBox1, path);

    if (QTBGetPrecision(handle, &precision) != 0)
        forms::msgBox(getString(5016), getString(5001), forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Warning);
    priceFormat = precision != 0 ? "%." + std::to_string(precision) + "f" : "%f";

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
    if (!fileOpen)
        return;
    QTBCloseFile(handle);
    fileOpen = false;
    historyRows->clear();
    forms::setText(label3, getString(1037, getString(1005)));
    forms::setText(label4, getString(1040, getString(1005)));
    button3->setEnabled(false);
    button4->setEnabled(false);
    textBox1->clear();
    forms::setText(label1, getString(1003, getString(1005)));
    forms::setText(label2, getString(1004, getString(1005)));
    button1->setEnabled(true);
    button2->setEnabled(false);
    button5->setEnabled(false);
    button8->setEnabled(false);
}

void Explorer::onReloadClick()
{
    if (fileOpen)
        loadRatesList();
}
