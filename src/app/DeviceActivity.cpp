#include "app/DeviceActivity.h"

#include "device/ExchangeLog.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>

namespace mdrv {
namespace {

struct PhaseBand {
    int from;
    int to;
};

// Where each stage lies within one pass, in percent; strings take most of the time.
PhaseBand BandOf(DevicePhase phase) {
    switch (phase) {
    case DevicePhase::Backup:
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

int ProgressPlan::Percent(const DeviceStep& step) {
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
    : QObject(bar), bar_(bar), activity_(new QLabel(bar)), progress_(new QProgressBar(bar)),
      cancel_(new QToolButton(bar)), connection_(new QLabel(bar)) {
    activity_->setObjectName("lbl_Activity");
    progress_->setObjectName("pb_Activity");
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(180);
    progress_->setTextVisible(true);
    cancel_->setObjectName("btn_CancelActivity");
    cancel_->setText(QStringLiteral("Отмена"));
    cancel_->setToolTip(QStringLiteral("Прервать обмен"));
    connection_->setObjectName("lbl_Connection");
    connection_->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(activity_, 1);
    bar->addWidget(progress_);
    bar->addWidget(cancel_);
    bar->addPermanentWidget(connection_);
    progress_->hide();
    cancel_->hide();
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (onCancel_) {
            cancel_->setEnabled(false);
            activity_->setText(QStringLiteral("Отмена…"));
            onCancel_();
        }
    });
}

void DeviceActivity::Begin(const QString& what, int passes, std::function<void()> cancel) {
    running_ = true;
    plan_ = ProgressPlan(passes);
    onCancel_ = std::move(cancel);
    bar_->clearMessage();
    activity_->setText(what);
    progress_->setValue(0);
    progress_->show();
    cancel_->setEnabled(true);
    cancel_->show();
}

void DeviceActivity::Step(const DeviceStep& step) {
    activity_->setText(QString::fromStdString(StepWords(step)));
    progress_->setValue(plan_.Percent(step));
}

void DeviceActivity::Bytes(qint64 received, qint64 total) {
    if (total > 0) {
        progress_->setValue(int(std::clamp<qint64>(received * 100 / total, 0, 100)));
    }
    activity_->setText(QStringLiteral("Загрузка: %1 КиБ").arg(received / 1024));
}

void DeviceActivity::End(bool ok, const QString& text) {
    running_ = false;
    onCancel_ = nullptr;
    if (ok) {
        progress_->setValue(progress_->maximum());
    }
    cancel_->hide();
    progress_->hide();
    activity_->setText(text);
}

void DeviceActivity::SetConnection(const QString& text, bool problem) {
    connection_->setText(text);
    QPalette palette = connection_->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(Qt::red) : bar_->palette().color(QPalette::WindowText));
    connection_->setPalette(palette);
}

void DeviceActivity::Notice(const QString& text) {
    activity_->setText(text);
}

} // namespace mdrv
