#pragma once
// The device port on a real serial line: QSerialPort on Linux, the Win32 communications API
// on Windows. A wait inside a read or write keeps the thread's events running and ends on
// data, on the output draining, on the cancel switch or on its time-out, so the window keeps
// painting and taking input while the device answers.

#include "link/KxComPort.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <QSerialPort>
#endif

namespace mdrv {

enum class KxParity { None, Even, Odd };
enum class KxStopBits { One, Two };

struct KxLineSettings {
    int baud = 38400;
    KxParity parity = KxParity::Even;
    int dataBits = 8;
    KxStopBits stopBits = KxStopBits::One;
    bool dtr = true;
    bool rts = true;
};

class TKxComPort final : public QObject, public TKxCustomComPort {
    Q_OBJECT
public:
    // Bytes the output may hold before a write is refused.
    static constexpr int OutSize = 4096;
    // How often a wait looks whether the far end has closed the line (where the system does
    // not report that as an error of its own).
    static constexpr int HangupCheckMs = 50;

    explicit TKxComPort(QObject* parent = nullptr);
    ~TKxComPort() override;

    KxLineSettings& Settings() { return settings_; }
    const KxLineSettings& Settings() const { return settings_; }

    // Opens the selected port with the line settings. On failure the reason is in
    // LastOpenError() in the user's words ("порт не найден ...") and the system's text in
    // LastOpenSystemError(). A setting that the device refuses (a pseudo-terminal takes no
    // parity, and under Wine no DTR or RTS) is only noted in Warnings().
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::string LastOpenError() const override { return lastOpenError_.toStdString(); }
    std::string LastOpenSystemError() const override { return lastOpenSystemError_.toStdString(); }
    // "what: why" for every refused setting, the system's texts trimmed of their own full stop.
    const std::vector<QString>& Warnings() const { return warnings_; }
    bool SetBreak(bool on) override;
    int Baud() const override { return settings_.baud; }

signals:
    void PortOpened();
    void PortClosed();
    // The line failed while open (device unplugged); the port has been closed. The reason is
    // in the user's words.
    void LineLost(const QString& reason);
    // Bytes from the line reached the own buffer, inside a wait or outside one: a program
    // that serves the line rather than waiting on it reads them from here.
    void BytesArrived();

protected:
    void WaitForActivity(int timeoutMs) override;
    void WakeWait() override;
    bool QueueOutput(std::string_view bytes) override;
    void DiscardPendingInput() override;
    void DiscardPendingOutput() override;

private:
    struct Line; // the system's side of the port

    void NoteRefused(const char* what, const QString& reason);
#ifdef _WIN32
    // Why the open failed, from the system's error code.
    void NoteOpenFailure(unsigned long error);
#endif
    // The line is gone: the port closes and says why.
    void LoseLine(const QString& reason);
    // Bytes the line delivered: into the own buffer, and the news to whoever serves the line.
    void Deliver(std::string_view block);

    std::unique_ptr<Line> line_;
    KxLineSettings settings_;
    QString lastOpenError_;
    QString lastOpenSystemError_;
    std::vector<QString> warnings_;
};

#ifdef _WIN32
// A Win32 error code of the port in the user's words (Russian); `systemText`, the system's
// own text, for an error the table does not name.
QString ComPortErrorText(unsigned long error, const QString& systemText);
#else
// A serial port's error in the user's words (Russian); `systemText`, the port's own English
// text, for an error the table does not name.
QString SerialPortErrorText(QSerialPort::SerialPortError error, const QString& systemText);
#endif

// The machine's serial ports, sorted as text without regard to case (COM10 before COM2).
std::vector<std::string> EnumSerialPorts();

} // namespace mdrv
