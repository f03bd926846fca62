/*
 * Builds the exchange-log dock around a TViewLogs view and wires four actions to it. Copy and
 * select-all act on the view's selection, clear empties the view, and save writes its plain text
 * to a file chosen through Prompts. Lines arrive through Sink or AddLine, which put a kind prefix
 * before each one and hand it to the view. The document's contentsChanged signal drives
 * UpdateActions, so clear and save follow whether the view holds text, while copy follows the
 * view's copyAvailable. The folder of the last chosen file is kept in lastFolder_ for the next
 * suggested name.
 */
#include "app/ExchangeLogDock.h"

#include "app/DocumentCommands.h"
#include "app/Prompts.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"
#include "support/ViewLogs.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>

namespace mdrv {
namespace {

// Two entries, text files first and all files second; SaveLog opens the dialog on index 1 and
// appends ".txt" only under that index.
const char* const LogFileFilter = "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*";

} // namespace

ExchangeLogDock::ExchangeLogDock(Prompts& prompts, QWidget* parent)
    : QDockWidget(QStringLiteral("Журнал обмена"), parent), prompts_(prompts),
      view_(new TViewLogs(this)), copy_(MakeAction(QStringLiteral("&Копировать"), "act_CopyLog")),
      selectAll_(MakeAction(QStringLiteral("&Выделить всё"), "act_SelectAllLog")),
      clear_(MakeAction(QStringLiteral("&Очистить"), "act_ClearLog")),
      save_(MakeAction(QStringLiteral("&Сохранить журнал…"), "act_SaveLog")) {
    setObjectName("dock_ExchangeLog");
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    view_->setObjectName("log_Exchange");
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Once the view holds ExchangeLogMaxLines blocks, QTextDocument drops the oldest block for
    // each new one, so the saved log holds at most that many lines.
    view_->document()->setMaximumBlockCount(ExchangeLogMaxLines);
    setWidget(view_);

    // The view handles these keys itself; the menu shows them.
    copy_->setShortcut(QKeySequence::Copy);
    selectAll_->setShortcut(QKeySequence::SelectAll);
    for (QAction* action : {copy_, selectAll_}) {
        // WidgetShortcut confines the keys to the widget the action is added to, so the menu's
        // copy and select-all never take Ctrl+C or Ctrl+A from other fields of the window; the
        // second call still prints the keys in the context menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    // Nothing is selected at start; copyAvailable then turns copy on exactly while the view has a
    // selection.
    copy_->setEnabled(false);
    connect(view_, &QTextEdit::copyAvailable, copy_, &QAction::setEnabled);
    connect(copy_, &QAction::triggered, view_, &QTextEdit::copy);
    connect(selectAll_, &QAction::triggered, view_, &QTextEdit::selectAll);
    connect(clear_, &QAction::triggered, view_, &TViewLogs::Clear);
    connect(save_, &QAction::triggered, this, &ExchangeLogDock::SaveLog);
    connect(view_->document(), &QTextDocument::contentsChanged, this,
            &ExchangeLogDock::UpdateActions);
    // Sets clear and save for the empty view, since no contentsChanged has fired yet.
    UpdateActions();

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &ExchangeLogDock::ShowContextMenu);
}

QAction* ExchangeLogDock::MakeAction(const QString& text, const char* name) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    return action;
}

void ExchangeLogDock::AddLine(const LogLine& line) {
    QString tag;
    // The prefix is all that carries the kind into the view; Info lines get none.
    switch (line.kind) {
    case LogKind::Ok:
        tag = view_->PrefixOk;
        break;
    case LogKind::Warning:
        tag = view_->PrefixWarning;
        break;
    case LogKind::Error:
        tag = view_->PrefixError;
        break;
    case LogKind::Info:
        break;
    }
    view_->AddLine(tag + QString::fromStdString(line.text));
}

LogSink ExchangeLogDock::Sink() {
    // The lambda captures this, so the sink must not be called once the dock is destroyed.
    return [this](const LogLine& line) { AddLine(line); };
}

// `at` is in the coordinates of the view's viewport, as a scroll area gives them.
void ExchangeLogDock::ShowContextMenu(const QPoint& at) {
    // A new menu for each request, deleted when it closes; popup returns at once, so the menu
    // cannot live on the stack.
    auto* menu = new QMenu(view_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(copy_);
    menu->addAction(selectAll_);
    menu->addSeparator();
    menu->addAction(clear_);
    menu->addAction(save_);
    menu->popup(view_->viewport()->mapToGlobal(at));
}

QString ExchangeLogDock::SuggestedFileName() const {
    const QString name =
        QStringLiteral("Журнал обмена %1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")));
    // Without an earlier save in this run the bare name goes to the dialog, which picks the
    // folder. Minutes are the finest unit, so two saves within one minute get the same suggestion.
    return lastFolder_.isEmpty() ? name : QDir(lastFolder_).filePath(name);
}

void ExchangeLogDock::SaveLog() {
    const std::optional<QString> chosen = ChooseSaveTarget(
        prompts_, {QString::fromUtf8(LogFileFilter), 1, SuggestedFileName()},
        [](const FileDialogAnswer& answer) {
            // Adds ".txt" only under the text filter and only to a name without a suffix: "log"
            // becomes "log.txt", "log.csv" stays as it is, and under all files "log" stays "log".
            return answer.filterIndex == 1 && QFileInfo(answer.fileName).suffix().isEmpty()
                       ? answer.fileName + QStringLiteral(".txt")
                       : answer.fileName;
        });
    if (!chosen) {
        return;
    }
    const QString& fileName = *chosen;
    // Set before the write, so the next suggestion uses this folder even when the write below
    // fails.
    lastFolder_ = QFileInfo(fileName).absolutePath();
    const std::filesystem::path path = ToPath(fileName);
    try {
        // The password never reaches the log, so the shown text is safe to hand on.
        WriteFileAtomically(path,
                            (view_->toPlainText() + QLatin1Char('\n')).toUtf8().toStdString());
    } catch (const FileError& error) {
        // A failed write is only reported; the view keeps its lines.
        prompts_.ShowMessage(MessageKind::Error,
                             QString::fromStdString(WriteFailureLine(path) + ": " + error.what()));
    }
}

void ExchangeLogDock::UpdateActions() {
    const bool hasLines = !view_->document()->isEmpty();
    clear_->setEnabled(hasLines);
    save_->setEnabled(hasLines);
}

} // namespace mdrv
