#include "forms/filedialog.h"

#include "forms/messagebox.h"
#include "forms/testing.h"
#include "forms/text.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace forms {

namespace {

// "Desc (*.a)|*.a|Other|*.b;*.c" -> "Desc (*.a);;Other (*.b *.c)"
QString qtFilter(const std::string& filter)
{
    const QStringList parts = qstr(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            entries << description;
        else
            entries << description + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    return entries.join(QLatin1String(";;"));
}

class QtFileDialog : public QFileDialog {
public:
    QtFileDialog(QWidget* owner, const FileDialog& settings) : QFileDialog(owner), settings_(settings) {}

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (settings_.kind == FileDialog::Kind::Save && settings_.createPrompt && !files.isEmpty()) {
            const QFileInfo chosen(files.front());
            if (!chosen.exists() && chosen.dir().exists()) {
                const QString question = QStringLiteral("%1 does not exist.\nDo you want to create it?")
                                             .arg(chosen.fileName());
                if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No)
                    != QMessageBox::Yes)
                    return;
            }
        }
        QFileDialog::accept();
    }

private:
    const FileDialog& settings_;
};

} // namespace

DialogResult FileDialog::showDialog(QWidget* owner)
{
    if (owner == nullptr)
        owner = QApplication::activeWindow();
    if (testing::Driver* driver = testing::Driver::current()) {
        std::optional<std::string> chosen = driver->showFileDialog(*this);
        if (!chosen)
            return DialogResult::Cancel;
        fileName = *chosen;
        return DialogResult::OK;
    }
    testing::requireUserOrDriver("a file dialog");

    QtFileDialog dialog(owner, *this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!title.empty())
        dialog.setWindowTitle(qstr(title));
    dialog.setNameFilter(qtFilter(filter));
    if (kind == Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(checkFileExists ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(qstr(defaultExt));
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    }
    if (!fileName.empty())
        dialog.selectFile(qstr(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return DialogResult::Cancel;
    fileName = utf8(dialog.selectedFiles().front());
    return DialogResult::OK;
}

} // namespace forms
