#include "app/ExchangeLogDock.h"

#include "support/ViewLogs.h"

#include <QFontDatabase>

namespace mdrv {

TExchangeLogDock::TExchangeLogDock(QWidget* parent)
    : QDockWidget(QStringLiteral("Журнал обмена"), parent), view_(new TViewLogs(this)) {
    setObjectName("dock_ExchangeLog");
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    view_->setObjectName("log_Exchange");
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setLineWrapMode(QTextEdit::NoWrap);
    view_->document()->setMaximumBlockCount(ExchangeLogMaxLines);
    setWidget(view_);
}

void TExchangeLogDock::AddLine(const LogLine& line) {
    QString tag;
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

LogSink TExchangeLogDock::Sink() {
    return [this](const LogLine& line) { AddLine(line); };
}

} // namespace mdrv
