#include "link/KxSerialPort.h"

#include "link/LineHangup.h"
#include "link/SerialPortList.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace mdrv {

TKxComPort::TKxComPort(QObject* parent) : QObject(parent) {
    connect(&serial_, &QSerialPort::readyRead, this, &TKxComPort::TakeIncoming);
    connect(&serial_, &QSerialPort::bytesWritten, this, &TKxComPort::TakeBytesWritten);
    connect(&serial_, &QSerialPort::errorOccurred, this, &TKxComPort::TakeError);
}

TKxComPort::~TKxComPort() {
    Close();
}

bool TKxComPort::Open() {
    lastOpenError_.clear();
    warnings_.clear();
    if (serial_.isOpen()) {
        return true;
    }
    const std::string name = PortName();
    if (name.empty()) {
        lastOpenError_ = tr("no port selected");
        return false;
    }
    serial_.setPortName(QString::fromStdString(name));
    if (!serial_.open(QIODevice::ReadWrite)) {
        lastOpenError_ = DescribeOpenError(serial_.error(), serial_.errorString());
        serial_.clearError();
        return false;
    }
    ApplySettings();
    FlushInput();
    emit PortOpened();
    return true;
}

void TKxComPort::Close() {
    if (!serial_.isOpen()) {
        return;
    }
    serial_.close();
    WakeWait();
    emit PortClosed();
}

bool TKxComPort::IsOpen() const {
    return serial_.isOpen();
}

bool TKxComPort::SetBreak(bool on) {
    return serial_.isOpen() && serial_.setBreakEnabled(on);
}

void TKxComPort::ApplySettings() {
    const auto note = [this](bool ok, const char* what) {
        if (!ok) {
            warnings_.push_back(QString("%1: %2").arg(what, serial_.errorString()));
            serial_.clearError();
        }
    };
    note(serial_.setBaudRate(settings_.baud), "baud rate");
    note(serial_.setDataBits(settings_.dataBits), "data bits");
    note(serial_.setParity(settings_.parity), "parity");
    note(serial_.setStopBits(settings_.stopBits), "stop bits");
    note(serial_.setFlowControl(QSerialPort::NoFlowControl), "flow control");
    note(serial_.setDataTerminalReady(settings_.dtr), "DTR");
    note(serial_.setRequestToSend(settings_.rts), "RTS");
}

void TKxComPort::WaitForActivity(int timeoutMs) {
    if (timeoutMs <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    QTimer hangupWatch;
    connect(&hangupWatch, &QTimer::timeout, &loop, [this, &loop] {
        if (LineHungUp(serial_)) {
            LoseLine(tr("the other end closed the line"));
            loop.quit();
        }
    });
    hangupWatch.start(kHangupCheckMs);
    waitLoops_.push_back(&loop);
    loop.exec();
    waitLoops_.pop_back();
}

void TKxComPort::LoseLine(const QString& reason) {
    Close();
    emit LineLost(reason);
}

void TKxComPort::WakeWait() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { WakeWait(); }, Qt::QueuedConnection);
        return;
    }
    // Every wait on this thread's stack ends; each checks its own condition and waits again
    // if it is not met, so a wait further out never sleeps through its data.
    for (QEventLoop* loop : waitLoops_) {
        loop->quit();
    }
}

bool TKxComPort::QueueOutput(std::string_view bytes) {
    if (!serial_.isOpen() || serial_.bytesToWrite() + qint64(bytes.size()) > kOutSize) {
        return false;
    }
    const qint64 queued = serial_.write(bytes.data(), qint64(bytes.size()));
    if (queued != qint64(bytes.size())) {
        throw EKxPortError(serial_.errorString().toStdString());
    }
    return true;
}

void TKxComPort::DiscardPendingInput() {
    if (serial_.isOpen()) {
        serial_.readAll();
        serial_.clear(QSerialPort::Input);
    }
}

void TKxComPort::DiscardPendingOutput() {
    if (serial_.isOpen()) {
        serial_.clear(QSerialPort::Output);
    }
}

void TKxComPort::TakeIncoming() {
    const QByteArray block = serial_.readAll();
    DataArrived(std::string_view(block.constData(), std::size_t(block.size())));
    WakeWait();
}

void TKxComPort::TakeBytesWritten() {
    if (serial_.bytesToWrite() == 0) {
        OutputDrained();
        WakeWait();
    }
}

void TKxComPort::TakeError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::ResourceError && serial_.isOpen()) {
        const QString reason = serial_.errorString();
        serial_.clearError();
        LoseLine(reason);
    }
}

QString TKxComPort::DescribeOpenError(QSerialPort::SerialPortError error, const QString& text) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tr("port missing (%1)").arg(text);
    case QSerialPort::PermissionError:
        return tr("port busy or permission denied (%1)").arg(text);
    default:
        return text;
    }
}

std::vector<std::string> EnumSerialPorts() {
    return ListSerialPorts();
}

} // namespace mdrv
