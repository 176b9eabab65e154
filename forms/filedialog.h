// File dialogs: choose one file to open or a file to save to.
#ifndef FORMS_FILEDIALOG_H
#define FORMS_FILEDIALOG_H

#include "form.h"

#include <memory>
#include <string>

class QFileDialog;
class QWidget;

namespace forms {

class FileDialog {
public:
    enum class Kind { Open, Save };

    explicit FileDialog(Kind kind) : kind(kind) {}

    // Shows the dialog modally over owner (the active window when null). OK: fileName holds the
    // chosen path. With a testing::Driver installed the driver chooses.
    DialogResult showDialog(QWidget* owner = nullptr);

    // The Qt dialog that showDialog shows without a driver, set up from these settings (tests show
    // it themselves to see what it does with a folder).
    std::unique_ptr<QFileDialog> createWidget(QWidget* owner) const;

    Kind kind;
    std::string title;            // empty: "Open" or "Save As"
    std::string filter;           // "Description (*.ext)|*.ext", more pairs joined by "|"
    std::string fileName;         // the chosen path after OK; the proposed one before
    std::string defaultExt;       // save: added (with a dot) to a name typed without extension
    bool checkFileExists = false; // open: the chosen file must exist
    bool checkPathExists = true;  // the chosen file's folder must exist
    bool multiselect = false;     // open: more than one file (not supported; always one)
    bool createPrompt = false;    // save: ask before creating a file that does not exist
    bool overwritePrompt = false; // save: ask before overwriting a file that exists
};

class OpenFileDialog : public FileDialog {
public:
    OpenFileDialog() : FileDialog(Kind::Open) { checkFileExists = true; }
};

class SaveFileDialog : public FileDialog {
public:
    SaveFileDialog() : FileDialog(Kind::Save) { overwritePrompt = true; }
};

} // namespace forms

#endif
