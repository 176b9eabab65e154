/*
 * Builds and shows the program's file dialogs on Qt's widget-based QFileDialog. qtFilter turns the
 * "description|patterns" filter into Qt's form, NameOnlyIconProvider keeps the dialog from reading
 * file contents, and QtFileDialog adds the optional create question when a save is accepted.
 * createWidget copies a FileDialog's settings into such a dialog, and showDialog either hands the
 * choice to an installed testing::Driver or runs the dialog and stores the chosen path in
 * fileName.
 */
#include "filedialog.h"

#include "messagebox.h"
#include "testing.h"
#include "text.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>

namespace forms {

namespace {

// "Desc (*.a)|*.a|Other|*.b;*.c" -> "Desc (*.a);;Other (*.b *.c)"
QString qtFilter(const std::string& filter)
{
    // Entries alternate description and patterns, so pairs are read two at a time; an unpaired
    // trailing part is dropped by the loop bound.
    const QStringList parts = qstr(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already ends in its own pattern list, such as "Desc (*.a)" with
        // "*.a", is kept as is so the patterns do not appear twice.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            entries << description;
        else
            entries << description + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    return entries.join(QLatin1String(";;"));
}

// Icons and types of a folder's entries from their names and kinds only. Qt's own provider reads a
// file's first bytes when its name does not tell its type, on the interface thread; a read that
// blocks (a FIFO with no writer, /proc/kmsg) would freeze the program for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        if (info.isDir())
            return icon(Folder);
        // Matching by extension only means a name without a known extension gets the default type
        // instead of a look at the file's bytes.
        const QMimeType type = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        const QIcon themed = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        // Falls back first to the type's generic theme icon, then to Qt's plain file icon when the
        // theme has neither.
        return themed.isNull() ? icon(File) : themed;
    }

    QString type(const QFileInfo& info) const override
    {
        // Only regular files are typed here; for the others the base class answers from the
        // entry's kind.
        if (!info.isFile() || info.isRoot())
            return QFileIconProvider::type(info); // drives, folders and the rest: no read
        const QMimeType type = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        // Example: a name ending in ".txt" shows the type's readable comment; a type without a
        // comment shows its MIME name instead.
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    QMimeDatabase mimeTypes_;
};

// The provider is a base placed before QFileDialog, so that it outlives the dialog's file model,
// which keeps a pointer to it.
struct NameOnlyIcons {
    NameOnlyIconProvider nameOnlyIcons;
};

class QtFileDialog : private NameOnlyIcons, public QFileDialog {
public:
    // By the time this body runs the NameOnlyIcons base is fully built, so its provider can be
    // handed to the dialog.
    QtFileDialog(QWidget* owner, const FileDialog& settings) : QFileDialog(owner), settings_(settings)
    {
        setIconProvider(&nameOnlyIcons);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        // The question is asked only for a save with createPrompt set and at least one selected
        // path.
        if (settings_.kind == FileDialog::Kind::Save && settings_.createPrompt && !files.isEmpty()) {
            const QFileInfo chosen(files.front());
            // A path whose folder is missing gets no question; only a new file in an existing
            // folder does.
            if (!chosen.exists() && chosen.dir().exists()) {
                const QString question =
                    QStringLiteral("%1 does not exist.\nDo you want to create it?").arg(chosen.fileName());
                // Anything but Yes returns without accepting, so the dialog stays open for another
                // choice.
                if (QMessageBox::question(this, windowTitle(), question,
                                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                    return;
            }
        }
        QFileDialog::accept();
    }

private:
    const FileDialog settings_;
};

} // namespace

std::unique_ptr<QFileDialog> FileDialog::createWidget(QWidget* owner) const
{
    auto dialog = std::make_unique<QtFileDialog>(owner, *this);
    // Qt's own widget dialog is forced because only it uses the name-only icon provider set in the
    // constructor.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    // With an empty title the dialog keeps Qt's default title.
    if (!title.empty())
        dialog->setWindowTitle(qstr(title));
    dialog->setNameFilter(qtFilter(filter));
    if (kind == Kind::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // With checkFileExists off, an open dialog also accepts a name that does not exist.
        dialog->setFileMode(checkFileExists ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(qstr(defaultExt));
        // The overwrite question is switched off exactly when overwritePrompt is false.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    }
    // A non-empty fileName is proposed as the initial selection.
    if (!fileName.empty())
        dialog->selectFile(qstr(fileName));
    return dialog;
}

DialogResult FileDialog::showDialog(QWidget* owner)
{
    // The active window may itself be null, and then the dialog has no owner.
    if (owner == nullptr)
        owner = QApplication::activeWindow();
    if (testing::Driver* driver = testing::Driver::current()) {
        std::optional<std::string> chosen = driver->showFileDialog(*this);
        // A driver answer of nullopt is a Cancel and leaves fileName as it was.
        if (!chosen)
            return DialogResult::Cancel;
        fileName = *chosen;
        return DialogResult::OK;
    }
    testing::requireUserOrDriver("a file dialog");

    const std::unique_ptr<QFileDialog> dialog = createWidget(owner);
    // A rejected dialog, or one accepted with nothing selected, is a Cancel and fileName keeps its
    // proposed value.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return DialogResult::Cancel;
    // Only the first selected path is kept, so the result is always a single file.
    fileName = utf8(dialog->selectedFiles().front());
    return DialogResult::OK;
}

} // namespace forms
