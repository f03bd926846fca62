/*
 * Implements the Qt answerer of Prompts, plus the helpers that turn the file commands' filter
 * strings into Qt name filters and that pick a save target. Each QtPrompts method builds its
 * dialog on the stack under parent_, runs it with exec and turns the button pressed into the
 * interface's answer, so every call blocks until the dialog closes. OpenFile and SaveFile share
 * RunFileDialog, which maps the 1-based filter index in both directions. ChooseSaveTarget works
 * through the Prompts interface, so any answerer can drive it, and it asks about replacing only
 * after `finish` has built the name that will really be written.
 */
#include "app/Prompts.h"

#include "app/FmModemCopy.h"
#include "app/SettingsDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace mdrv {
namespace {

// Serves both OpenFile and SaveFile. It returns nullopt when the dialog is cancelled or hands back
// no file, and otherwise returns the first selected file.
std::optional<FileDialogAnswer> RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                                              QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // An open dialog accepts only a file that exists, while a save dialog also takes a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The name the dialog returns is not yet the one written (the command forces its
    // extension), so the question about replacing comes after it, from ChooseSaveTarget.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = NameFiltersOf(request.filter);
    dialog.setNameFilters(filters);
    // The index counts from 1, so filterIndex 2 selects filters[1]. An index of 0, or one past the
    // number of filters, leaves the dialog on its own first filter.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // indexOf finds the chosen filter in the same list, so the second filter gives 1 + 1 = 2; a
    // filter that is not in the list gives -1 + 1 = 0.
    return FileDialogAnswer{dialog.selectedFiles().front(),
                            static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

// "не более 20 символов", the noun agreeing with the number.
QString LengthLimitText(int maxLength) {
    // Numbers ending in 1, other than those ending in 11, take "символа": 21 gives "не более 21
    // символа", while 11, 20 and 111 take "символов".
    const bool singular = maxLength % 10 == 1 && maxLength % 100 != 11;
    return QStringLiteral("не более %1 %2")
        .arg(maxLength)
        .arg(singular ? QStringLiteral("символа") : QStringLiteral("символов"));
}

} // namespace

// Native separators show the path the way the platform writes it, for example with backslashes on
// Windows.
QString ReplaceQuestion(const QString& fileName) {
    return QStringLiteral("Файл \"%1\" уже существует. Заменить?")
        .arg(QDir::toNativeSeparators(fileName));
}

std::optional<QString>
ChooseSaveTarget(Prompts& prompts, FileDialogRequest request,
                 const std::function<QString(const FileDialogAnswer&)>& finish,
                 const std::function<QString(const QString&)>& question) {
    // Each pass opens the save dialog again; the loop ends only on a cancel or on an accepted
    // name.
    for (;;) {
        const std::optional<FileDialogAnswer> answer = prompts.SaveFile(request);
        if (!answer) {
            return std::nullopt;
        }
        // The existence check below looks at the name that `finish` returns, not at the raw name
        // the dialog gave back.
        const QString fileName = finish(*answer);
        // A folder is not replaced: the write fails and says why.
        const QFileInfo target(fileName);
        // The check short-circuits: AskYesNo runs only for an existing path that is not a folder,
        // and a new name is returned without any question.
        if (!target.exists() || target.isDir() ||
            prompts.AskYesNo(QStringLiteral("Сохранение файла"), question(fileName),
                             QStringLiteral("Заменить"))) {
            return fileName;
        }
        // "No" goes back to the dialog on the name just refused, as a save dialog does.
        request.fileName = fileName;
        // Keeping the filter the user picked means the reopened dialog shows the same kind of
        // file.
        request.filterIndex = answer->filterIndex;
    }
}

// Reads the string in description and pattern pairs, so "Базы|*.mdrv|Все|*.*" gives "Базы
// (*.mdrv)" and "Все (*.*)". A trailing description with no pattern is dropped, and an empty
// filter gives an empty list.
QStringList NameFiltersOf(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        // Qt takes the patterns from the parentheses of the description.
        result << (description.contains(QLatin1Char('(')) ? description
                                                          : description + " (" + pattern + ")");
    }
    return result;
}

QString OpenDialogFilter(const QString& allKinds, const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList patterns;
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        patterns << parts[i].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return allKinds + " (" + patterns.join(QLatin1Char(' ')) + ")|" +
           patterns.join(QLatin1Char(';')) + QLatin1Char('|') + filter +
           QStringLiteral("|Все файлы (*.*)|*.*");
}

void QtPrompts::ShowMessage(MessageKind kind, const QString& text) {
    // MessageKind::Error, and any kind other than Information or Warning, gets the Critical icon.
    const QMessageBox::Icon icon = kind == MessageKind::Information ? QMessageBox::Information
                                   : kind == MessageKind::Warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    QMessageBox box(icon, QString::fromUtf8(ProgramName), text, QMessageBox::Ok, parent_);
    box.exec();
}

void QtPrompts::ShowStop(const QString& caption, const QString& text) {
    // Unlike ShowMessage, the caption comes from the caller.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent_,
                    Qt::Dialog | Qt::WindowStaysOnTopHint);
    box.exec();
}

bool QtPrompts::AskYesNo(const QString& caption, const QString& text, const QString& yesVerb) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent_,
                    Qt::Dialog | Qt::WindowStaysOnTopHint);
    // The buttons are custom, so the answer comes from comparing clickedButton with `yes`; closing
    // the window counts as not yes.
    QPushButton* yes = box.addButton(yesVerb, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Enter and Escape keep things as they are: only the verb itself acts.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<QString> QtPrompts::InputBox(const QString& caption, const QString& prompt,
                                           const QString& initial, int maxLength) {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(caption);
    // The limit is said, so that a field that stops taking keys is no surprise.
    dialog.setLabelText(prompt + QLatin1Char('\n') + LengthLimitText(maxLength));
    dialog.setTextValue(initial);
    // The field stops where the value would be cut, so what is typed is what is kept.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setMaxLength(maxLength);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The text is returned as typed, with no trimming.
    return dialog.textValue();
}

SaveAnswer QtPrompts::AskSaveChanges(const QString& detail) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ProgramName),
                    QString::fromUtf8(SaveChangesQuestion), QMessageBox::NoButton, parent_);
    box.setInformativeText(detail);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Here Enter means save, while in AskYesNo it means cancel.
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        return SaveAnswer::Save;
    }
    // Any other ending, such as Escape, closing the box or Отмена, gives Cancel.
    return box.clickedButton() == discard ? SaveAnswer::Discard : SaveAnswer::Cancel;
}

std::optional<FileDialogAnswer> QtPrompts::OpenFile(const FileDialogRequest& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptOpen);
}

std::optional<FileDialogAnswer> QtPrompts::SaveFile(const FileDialogRequest& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptSave);
}

std::optional<int> QtPrompts::ChooseCopySource(const QStringList& modemLines) {
    Tfm_ModemCopySrc dialog(parent_);
    dialog.SetModemList(modemLines);
    // A negative ChosenIndex from an accepted dialog is treated the same as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenIndex() < 0) {
        return std::nullopt;
    }
    return dialog.ChosenIndex();
}

std::optional<EditorSettings> QtPrompts::AskSettings(const EditorSettings& current) {
    SettingsDialog dialog(parent_);
    dialog.SetSettings(current);
    // The dialog keeps OK disabled while the host is unusable, so an accepted dialog returns a
    // host that IsDownloadHostSetting accepted.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Settings();
}

} // namespace mdrv
