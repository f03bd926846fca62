#include "app/DeviceActivity.h"

#include "device/ExchangeLog.h"
#include "support/ViewLogs.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace mdrv {
namespace {

constexpr int ProgressWidth = 180;
// The connection's text asks for this much room at most: a long device path is cut rather
// than taking the room of the activity's text.
constexpr int ConnectionChars = 40;

struct PhaseBand {
    int from;
    int to;
};

// Where each stage lies within one pass, in percent; strings take most of the time.
PhaseBand BandOf(DevicePhase phase) {
    switch (phase) {
    case DevicePhase::Backup:
        return {0, 95};
    case DevicePhase::Identification:
        return {0, 10};
    case DevicePhase::Gprs:
        return {10, 20};
    case DevicePhase::Params:
        return {20, 30};
    case DevicePhase::Sects:
        return {30, 40};
    case DevicePhase::Strings:
        return {40, 90};
    case DevicePhase::End:
        return {90, 100};
    }
    return {0, 0};
}

} // namespace

// One line of the status bar that never widens it: a text longer than the room ends in "…"
// and shows whole in the tooltip. text() stays the whole text, for the reader of the screen.
class StatusLine final : public QLabel {
public:
    // At most `widestChars` average characters are asked for; 0 asks for no room at all, for
    // a line that takes what the bar has left.
    StatusLine(int widestChars, QWidget* parent) : QLabel(parent), widestChars_(widestChars) {
        if (widestChars_ == 0) {
            setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
    }
    void SetLine(const QString& text) {
        setText(text);
        UpdateToolTip();
        updateGeometry();
    }
    QSize sizeHint() const override {
        const int widest = fontMetrics().averageCharWidth() * widestChars_;
        const QMargins margins = contentsMargins();
        return {std::min(fontMetrics().horizontalAdvance(Shown()), widest) + margins.left() +
                    margins.right(),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        UpdateToolTip();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(
            &painter, room, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(),
            fontMetrics().elidedText(Shown(), Qt::ElideRight, room.width()), foregroundRole());
    }

private:
    // A status line is one line: the breaks of a longer message become spaces.
    QString Shown() const { return QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' ')); }
    void UpdateToolTip() {
        const bool cut = fontMetrics().horizontalAdvance(Shown()) > contentsRect().width();
        setToolTip(cut ? text() : QString());
    }

    int widestChars_;
};

int ProgressPlan::Percent(const DeviceStep& step) {
    // The backup's reads are a pass of their own, ended by the first step after them.
    if (inBackup_ && step.phase != DevicePhase::Backup) {
        passEnded_ = true;
    }
    inBackup_ = step.phase == DevicePhase::Backup;
    if (passEnded_ && step.phase != DevicePhase::End) {
        pass_ = std::min(pass_ + 1, passes_ - 1);
        passEnded_ = false;
    }
    const PhaseBand band = BandOf(step.phase);
    int within = band.from;
    if (step.n > 0) {
        within += (band.to - band.from) * std::clamp(step.k, 0, step.n) / step.n;
    }
    if (step.phase == DevicePhase::End) {
        passEnded_ = true;
    }
    percent_ = std::max(percent_, (pass_ * 100 + within) / passes_);
    return percent_;
}

DeviceActivity::DeviceActivity(QStatusBar* bar)
    : QObject(bar), bar_(bar), activity_(new StatusLine(0, bar)), progress_(new QProgressBar(bar)),
      cancel_(new QToolButton(bar)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), bar->window())),
      connection_(new StatusLine(ConnectionChars, bar)) {
    activity_->setObjectName("lbl_Activity");
    progress_->setObjectName("pb_Activity");
    progress_->setRange(0, 100);
    progress_->setFixedWidth(ProgressWidth);
    progress_->setTextVisible(true);
    cancel_->setObjectName("btn_CancelActivity");
    cancel_->setText(QStringLiteral("Отмена"));
    cancel_->setToolTip(QStringLiteral("Прервать обмен (Esc)"));
    cancel_->setFixedSize(cancel_->sizeHint());
    connection_->setObjectName("lbl_Connection");
    connection_->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(progress_);
    bar->addWidget(cancel_);
    bar->addWidget(activity_, 1);
    bar->addPermanentWidget(connection_);
    progress_->hide();
    cancel_->hide();
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(cancel_, &QToolButton::clicked, this, &DeviceActivity::CancelByUser);
    connect(escape_, &QShortcut::activated, this, &DeviceActivity::CancelByUser);
}

void DeviceActivity::CancelByUser() {
    if (onCancel_) {
        cancel_->setEnabled(false);
        escape_->setEnabled(false);
        activity_->SetLine(QStringLiteral("Отмена…"));
        onCancel_();
    }
}

void DeviceActivity::Begin(const QString& what, int passes, std::function<void()> cancel) {
    running_ = true;
    plan_ = ProgressPlan(passes);
    onCancel_ = std::move(cancel);
    bar_->clearMessage();
    activity_->SetLine(what);
    progress_->setValue(0);
    progress_->show();
    cancel_->setEnabled(true);
    cancel_->show();
    escape_->setEnabled(true);
}

void DeviceActivity::Step(const DeviceStep& step) {
    activity_->SetLine(QString::fromStdString(StepWords(step)));
    progress_->setValue(plan_.Percent(step));
}

void DeviceActivity::Bytes(qint64 received, qint64 total) {
    if (total > 0) {
        progress_->setValue(int(std::clamp<qint64>(received * 100 / total, 0, 100)));
    }
    activity_->SetLine(QStringLiteral("Загрузка: %1 КиБ").arg(received / 1024));
}

void DeviceActivity::End(bool ok, const QString& text) {
    running_ = false;
    onCancel_ = nullptr;
    if (ok) {
        progress_->setValue(progress_->maximum());
    }
    escape_->setEnabled(false);
    cancel_->hide();
    progress_->hide();
    activity_->SetLine(text);
}

void DeviceActivity::SetConnection(const QString& text, bool problem) {
    connection_->SetLine(text);
    if (!problem) {
        // Inherited, so that it follows a palette the user switches to later.
        connection_->setPalette(QPalette());
        return;
    }
    QPalette palette = bar_->palette();
    palette.setColor(QPalette::WindowText,
                     ReadableColor(QColor(Qt::red), palette.color(QPalette::Window)));
    connection_->setPalette(palette);
}

void DeviceActivity::Notice(const QString& text) {
    activity_->SetLine(text);
}

} // namespace mdrv
