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
    lastOpenSystemError_.clear();
    warnings_.clear();
    if (serial_.isOpen()) {
        return true;
    }
    const std::string name = PortName();
    if (name.empty()) {
        lastOpenError_ = QStringLiteral("порт не выбран");
        return false;
    }
    serial_.setPortName(QString::fromStdString(name));
    if (!serial_.open(QIODevice::ReadWrite)) {
        lastOpenSystemError_ = serial_.errorString();
        lastOpenError_ = SerialPortErrorText(serial_.error(), lastOpenSystemError_);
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
            warnings_.push_back(QString::fromUtf8(what) + QStringLiteral(": ") +
                                SerialPortErrorText(serial_.error(), serial_.errorString()));
            serial_.clearError();
        }
    };
    note(serial_.setBaudRate(settings_.baud), "скорость");
    note(serial_.setDataBits(settings_.dataBits), "число битов данных");
    note(serial_.setParity(settings_.parity), "чётность");
    note(serial_.setStopBits(settings_.stopBits), "стоповые биты");
    note(serial_.setFlowControl(QSerialPort::NoFlowControl), "управление потоком");
    note(serial_.setDataTerminalReady(settings_.dtr), "сигнал DTR");
    note(serial_.setRequestToSend(settings_.rts), "сигнал RTS");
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
            LoseLine(QStringLiteral("другая сторона закрыла линию"));
            loop.quit();
        }
    });
    hangupWatch.start(HangupCheckMs);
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
    if (!serial_.isOpen() || serial_.bytesToWrite() + qint64(bytes.size()) > OutSize) {
        return false;
    }
    const qint64 queued = serial_.write(bytes.data(), qint64(bytes.size()));
    if (queued != qint64(bytes.size())) {
        throw KxPortError(serial_.errorString().toStdString());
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
        const QString reason = SerialPortErrorText(error, serial_.errorString());
        serial_.clearError();
        LoseLine(reason);
    }
}

QString SerialPortErrorText(QSerialPort::SerialPortError error, const QString& systemText) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("порт не найден: адаптер отключён или имя порта неверно");
    case QSerialPort::PermissionError:
        return QStringLiteral("порт занят другой программой или нет прав доступа к нему");
    case QSerialPort::OpenError:
        return QStringLiteral("порт уже открыт");
    case QSerialPort::NotOpenError:
        return QStringLiteral("порт не открыт");
    case QSerialPort::WriteError:
        return QStringLiteral("ошибка записи в порт");
    case QSerialPort::ReadError:
        return QStringLiteral("ошибка чтения из порта");
    case QSerialPort::ResourceError:
        return QStringLiteral("порт пропал: адаптер отключён или неисправен");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("порт не поддерживает эту настройку");
    case QSerialPort::TimeoutError:
        return QStringLiteral("время ожидания порта истекло");
    default:
        return systemText;
    }
}

std::vector<std::string> EnumSerialPorts() {
    return ListSerialPorts();
}

} // namespace mdrv
