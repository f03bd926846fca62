// The serial port on QSerialPort (Linux and other POSIX systems).
#include "link/KxSerialPort.h"

#include "link/LineHangup.h"
#include "link/PortFault.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace mdrv {

// Line owns the QSerialPort and routes its signals to the owning port; each connection uses the
// port as its context object, so the lambdas run in the port's thread and are dropped when the
// port is destroyed.
struct TKxComPort::Line {
    explicit Line(TKxComPort& owner) : port(owner) {
        connect(&serial, &QSerialPort::readyRead, &port, [this] { TakeIncoming(); });
        connect(&serial, &QSerialPort::bytesWritten, &port, [this] { TakeBytesWritten(); });
        connect(&serial, &QSerialPort::errorOccurred, &port,
                [this](QSerialPort::SerialPortError error) { TakeError(error); });
    }

    // Takes everything Qt has buffered in one block and hands it to Deliver, which feeds
    // DataArrived and then emits BytesArrived, both inside a wait and outside one.
    void TakeIncoming() {
        const QByteArray block = serial.readAll();
        port.Deliver(std::string_view(block.constData(), std::size_t(block.size())));
    }

    // bytesWritten comes once per chunk the system takes, so only the chunk that empties Qt's
    // output buffer reports the drain.
    void TakeBytesWritten() {
        if (serial.bytesToWrite() == 0) {
            port.OutputDrained();
        }
    }

    // Only a resource error on an open port counts as the line being lost; every other error is
    // ignored here. The reason is built before clearError resets the error, and LoseLine then
    // closes the port and emits LineLost.
    void TakeError(QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError && serial.isOpen()) {
            const QString reason = SerialPortErrorText(error, serial.errorString());
            serial.clearError();
            port.LoseLine(reason);
        }
    }

    // Notes a refused setting with the port's reason.
    void Check(bool ok, const char* what) {
        // The error is cleared so that a later refused setting is not reported with this one's
        // stale error.
        if (!ok) {
            port.NoteRefused(what, SerialPortErrorText(serial.error(), serial.errorString()));
            serial.clearError();
        }
    }

    // Each setting is tried and checked on its own, so one refusal does not stop the rest, and a
    // refusal becomes only a warning. Any parity other than Even or Odd maps to none, any stop
    // bits other than Two to one, and flow control is always off.
    void Apply(const KxLineSettings& settings) {
        Check(serial.setBaudRate(settings.baud), "скорость");
        Check(serial.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)),
              "число битов данных");
        Check(serial.setParity(settings.parity == KxParity::Even  ? QSerialPort::EvenParity
                               : settings.parity == KxParity::Odd ? QSerialPort::OddParity
                                                                  : QSerialPort::NoParity),
              "чётность");
        Check(serial.setStopBits(settings.stopBits == KxStopBits::Two ? QSerialPort::TwoStop
                                                                      : QSerialPort::OneStop),
              "стоповые биты");
        Check(serial.setFlowControl(QSerialPort::NoFlowControl), "управление потоком");
        Check(serial.setDataTerminalReady(settings.dtr), "сигнал DTR");
        Check(serial.setRequestToSend(settings.rts), "сигнал RTS");
    }

    TKxComPort& port;
    QSerialPort serial;
    // Pointers to the event loops of nested WaitForActivity calls on the stack; each entry is
    // popped before its loop goes out of scope.
    std::vector<QEventLoop*> waitLoops; // innermost last
};

TKxComPort::TKxComPort(QObject* parent) : QObject(parent), line_(std::make_unique<Line>(*this)) {}

// Closing here emits PortClosed and wakes any wait while the port is still open.
TKxComPort::~TKxComPort() {
    Close();
}

// The error texts and warnings are reset on every call, even when the port is already open; then
// true is returned without applying the settings again.
bool TKxComPort::Open() {
    lastOpenError_.clear();
    lastOpenSystemError_.clear();
    warnings_.clear();
    QSerialPort& serial = line_->serial;
    if (serial.isOpen()) {
        return true;
    }
    const std::string name = PortName();
    if (name.empty()) {
        lastOpenError_ = QStringLiteral("порт не выбран");
        return false;
    }
    serial.setPortName(QString::fromStdString(name));
    if (!serial.open(QIODevice::ReadWrite)) {
        // The system text is read before clearError resets it, and it is kept apart from the
        // user's text.
        lastOpenSystemError_ = serial.errorString();
        lastOpenError_ = SerialPortErrorText(serial.error(), lastOpenSystemError_);
        serial.clearError();
        return false;
    }
    line_->Apply(settings_);
    FlushInput();
    emit PortOpened();
    return true;
}

// A closed port returns at once, so PortClosed is never emitted twice; the waits are woken after
// the close so they see the port shut.
void TKxComPort::Close() {
    if (!line_->serial.isOpen()) {
        return;
    }
    line_->serial.close();
    WakeWait();
    emit PortClosed();
}

bool TKxComPort::IsOpen() const {
    return line_->serial.isOpen();
}

bool TKxComPort::SetBreak(bool on) {
    return line_->serial.isOpen() && line_->serial.setBreakEnabled(on);
}

// A zero or negative time-out handles the pending events once without blocking. Otherwise a nested
// loop runs until the time-out, a WakeWait or a hang-up found by the check every HangupCheckMs;
// with 200 ms that check runs about four times.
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
        if (LineHungUp(line_->serial)) {
            LoseLine(QStringLiteral("другая сторона закрыла линию"));
            loop.quit();
        }
    });
    hangupWatch.start(HangupCheckMs);
    // The loop is registered only while it runs, so WakeWait can quit it.
    line_->waitLoops.push_back(&loop);
    loop.exec();
    line_->waitLoops.pop_back();
}

void TKxComPort::WakeWait() {
    // The loops live on the port thread's stack, so a call from another thread is posted to that
    // thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { WakeWait(); }, Qt::QueuedConnection);
        return;
    }
    // Every wait on this thread's stack ends; each checks its own condition and waits again
    // if it is not met, so a wait further out never sleeps through its data.
    for (QEventLoop* loop : line_->waitLoops) {
        loop->quit();
    }
}

// Refuses when closed or when the bytes still queued plus the new ones exceed OutSize: 4000 queued
// plus 200 new is refused. A short write throws KxPortError.
bool TKxComPort::QueueOutput(std::string_view bytes) {
    QSerialPort& serial = line_->serial;
    if (!serial.isOpen() || serial.bytesToWrite() + qint64(bytes.size()) > OutSize) {
        return false;
    }
    const qint64 queued = serial.write(bytes.data(), qint64(bytes.size()));
    if (queued != qint64(bytes.size())) {
        throw KxPortError(serial.errorString().toStdString());
    }
    return true;
}

void TKxComPort::DiscardPendingInput() {
    if (line_->serial.isOpen()) {
        // readAll drops what Qt has buffered, then clear drops what the driver still holds.
        line_->serial.readAll();
        line_->serial.clear(QSerialPort::Input);
    }
}

void TKxComPort::DiscardPendingOutput() {
    if (line_->serial.isOpen()) {
        line_->serial.clear(QSerialPort::Output);
    }
}

// Known codes map to the shared PortFault texts; any other code, such as UnknownError, returns
// systemText unchanged.
QString SerialPortErrorText(QSerialPort::SerialPortError error, const QString& systemText) {
    const auto text = [](PortFault fault) { return QString::fromUtf8(PortFaultText(fault)); };
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return text(PortFault::NotFound);
    case QSerialPort::PermissionError:
        return text(PortFault::Busy);
    case QSerialPort::OpenError:
        return text(PortFault::AlreadyOpen);
    case QSerialPort::NotOpenError:
        return text(PortFault::NotOpen);
    case QSerialPort::WriteError:
        return text(PortFault::WriteFailed);
    case QSerialPort::ReadError:
        return text(PortFault::ReadFailed);
    case QSerialPort::ResourceError:
        return text(PortFault::Gone);
    case QSerialPort::UnsupportedOperationError:
        return text(PortFault::Unsupported);
    case QSerialPort::TimeoutError:
        return text(PortFault::TimedOut);
    default:
        return systemText;
    }
}

} // namespace mdrv
