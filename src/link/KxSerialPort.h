#pragma once
// The device port on a real serial line (QSerialPort). A wait inside a read or write runs a
// nested event loop that ends on data, on the output draining, on the cancel switch or on
// its time-out, so the window keeps painting and taking input while the device answers.

#include "link/KxComPort.h"

#include <QObject>
#include <QSerialPort>

#include <string>
#include <vector>

class QEventLoop;

namespace mdrv {

struct KxLineSettings {
    qint32 baud = 38400;
    QSerialPort::Parity parity = QSerialPort::EvenParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    bool dtr = true;
    bool rts = true;
};

class TKxComPort final : public QObject, public TKxCustomComPort {
    Q_OBJECT
public:
    // Bytes the output may hold before a write is refused.
    static constexpr qint64 OutSize = 4096;
    // How often a wait looks whether the far end has closed the line.
    static constexpr int HangupCheckMs = 50;

    explicit TKxComPort(QObject* parent = nullptr);
    ~TKxComPort() override;

    KxLineSettings& Settings() { return settings_; }
    const KxLineSettings& Settings() const { return settings_; }

    // Opens the selected port with the line settings. On failure the reason is in
    // LastOpenError() in the user's words ("порт не найден ...") and the system's text in
    // LastOpenSystemError(). A setting that the device file refuses (a pseudo-terminal takes
    // no parity) is only noted in Warnings().
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::string LastOpenError() const override { return lastOpenError_.toStdString(); }
    std::string LastOpenSystemError() const override { return lastOpenSystemError_.toStdString(); }
    const std::vector<QString>& Warnings() const { return warnings_; }
    bool SetBreak(bool on) override;
    int Baud() const override { return settings_.baud; }

signals:
    void PortOpened();
    void PortClosed();
    // The line failed while open (device unplugged); the port has been closed. The reason is
    // in the user's words.
    void LineLost(const QString& reason);

protected:
    void WaitForActivity(int timeoutMs) override;
    void WakeWait() override;
    bool QueueOutput(std::string_view bytes) override;
    void DiscardPendingInput() override;
    void DiscardPendingOutput() override;

private:
    void TakeIncoming();
    void TakeBytesWritten();
    void TakeError(QSerialPort::SerialPortError error);
    // The line is gone: the port closes and says why.
    void LoseLine(const QString& reason);
    void ApplySettings();

    QSerialPort serial_;
    KxLineSettings settings_;
    std::vector<QEventLoop*> waitLoops_; // innermost last
    QString lastOpenError_;
    QString lastOpenSystemError_;
    std::vector<QString> warnings_;
};

// A serial port's error in the user's words (Russian); `systemText`, the port's own English
// text, for an error the table does not name.
QString SerialPortErrorText(QSerialPort::SerialPortError error, const QString& systemText);

// The machine's serial ports, sorted as text without regard to case (COM10 before COM2).
std::vector<std::string> EnumSerialPorts();

} // namespace mdrv
