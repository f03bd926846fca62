// The serial port on the Win32 communications API. The port keeps one overlapped read
// pending while it is open, so that bytes arriving between waits wait in its buffer and in
// the driver's, and completes writes one block at a time. A wait sleeps in
// MsgWaitForMultipleObjectsEx on the read, write and wake events and the thread's message
// queue together, and lets Qt handle the messages that arrive, so the window keeps running
// during an exchange. Outside a wait two event notifiers take completed reads and writes,
// which is what a program serving the line (the simulator) relies on.
#include "link/KxSerialPort.h"

#include "link/PortFault.h"
#include "model/SystemErrorText.h"

#include <QCoreApplication>
#include <QWinEventNotifier>

#include <array>
#include <windows.h>

namespace mdrv {
namespace {

// A read waits for its first byte without limit and ends once the line has been quiet for
// this long after a byte, so it returns what a burst brought. (Wine never ends a read
// under the documented "return at once with what is there" setting of MAXDWORD, MAXDWORD
// and a constant.)
constexpr DWORD ReadQuietMs = 1;
// The most one read takes from the driver.
constexpr std::size_t ReadBlock = 4096;

QString SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return QStringLiteral("Windows error %1").arg(error);
    }
    const QString message = QString::fromWCharArray(text, static_cast<qsizetype>(length));
    LocalFree(text);
    return QString::fromStdString(TrimSystemText(message.toStdString()));
}

HANDLE NewEvent(bool manualReset) {
    HANDLE event = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (event == nullptr) {
        throw KxPortError("CreateEvent: " + SystemText(GetLastError()).toStdString());
    }
    return event;
}

BYTE ParityCode(KxParity parity) {
    switch (parity) {
    case KxParity::Even:
        return EVENPARITY;
    case KxParity::Odd:
        return ODDPARITY;
    case KxParity::None:
        break;
    }
    return NOPARITY;
}

} // namespace

struct TKxComPort::Line {
    explicit Line(TKxComPort& owner)
        : port(owner), wakeEvent(NewEvent(false)), readEvent(NewEvent(true)),
          writeEvent(NewEvent(true)), readNotifier(readEvent), writeNotifier(writeEvent) {
        readOv.hEvent = readEvent;
        writeOv.hEvent = writeEvent;
        readNotifier.setEnabled(false);
        writeNotifier.setEnabled(false);
        QObject::connect(&readNotifier, &QWinEventNotifier::activated, &port,
                         [this] { TakeRead(); });
        QObject::connect(&writeNotifier, &QWinEventNotifier::activated, &port,
                         [this] { TakeWrite(); });
    }

    ~Line() {
        readNotifier.setEnabled(false);
        writeNotifier.setEnabled(false);
        CloseHandle(wakeEvent);
        CloseHandle(readEvent);
        CloseHandle(writeEvent);
    }

    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }

    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Ends an operation in flight and waits until the driver has let go of its buffer.
    void Abort(OVERLAPPED& ov, bool& pending) {
        if (pending) {
            CancelIoEx(file, &ov);
            DWORD ignored = 0;
            GetOverlappedResult(file, &ov, &ignored, TRUE);
            pending = false;
        }
        ResetEvent(ov.hEvent);
    }

    void StartRead() {
        if (!IsOpen()) {
            return;
        }
        if (ReadFile(file, readBuffer.data(), static_cast<DWORD>(readBuffer.size()), nullptr,
                     &readOv) ||
            GetLastError() == ERROR_IO_PENDING) {
            // Also when it completed at once: the event is set, and the result is taken as
            // that of any other read.
            readPending = true;
            return;
        }
        Fail(GetLastError());
    }

    void TakeRead() {
        if (!readPending || !Signalled(readEvent)) {
            return;
        }
        DWORD got = 0;
        const bool ok = GetOverlappedResult(file, &readOv, &got, FALSE) != FALSE;
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        readPending = false;
        if (!ok && error == ERROR_IO_INCOMPLETE) {
            readPending = true;
            return;
        }
        if (!ok) {
            Fail(error);
            return;
        }
        const std::string block(readBuffer.data(), got);
        // The next read is pending before anyone hears of these bytes, so none are missed
        // while the receivers run.
        StartRead();
        if (!block.empty()) {
            port.Deliver(block);
        }
    }

    // False when the driver refused the write at once.
    bool StartWrite() {
        writing = std::move(queued);
        queued.clear();
        if (WriteFile(file, writing.data(), static_cast<DWORD>(writing.size()), nullptr,
                      &writeOv) ||
            GetLastError() == ERROR_IO_PENDING) {
            writePending = true;
            return true;
        }
        return false;
    }

    void TakeWrite() {
        if (!writePending || !Signalled(writeEvent)) {
            return;
        }
        DWORD sent = 0;
        const bool ok = GetOverlappedResult(file, &writeOv, &sent, FALSE) != FALSE;
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_INCOMPLETE) {
            return;
        }
        writePending = false;
        ResetEvent(writeEvent);
        if (!ok) {
            Fail(error);
            return;
        }
        // Without write time-outs a write ends short only when the driver says so; the rest
        // goes first in the next one.
        queued.insert(0, writing, sent, std::string::npos);
        writing.clear();
        if (queued.empty()) {
            port.OutputDrained();
        } else if (!StartWrite()) {
            Fail(GetLastError());
        }
    }

    // A read or write failed. A parity, framing or overrun error is cleared and the line
    // goes on: the damaged bytes reach the engine, whose frame checksum rejects the frame
    // (the line is set up not to abort on such errors, but a driver may still end the read).
    // Anything else means the adapter is gone.
    void Fail(DWORD error) {
        if (!IsOpen()) {
            return;
        }
        DWORD lineErrors = 0;
        COMSTAT status{};
        if (error == ERROR_OPERATION_ABORTED && ClearCommError(file, &lineErrors, &status) &&
            lineErrors != 0) {
            StartRead();
            return;
        }
        port.LoseLine(QString::fromUtf8(PortFaultText(PortFault::Gone)));
    }

    // The line settings; what the driver refuses becomes a warning, never a failed open.
    void Apply(const KxLineSettings& settings) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(file, &dcb)) {
            const DWORD error = GetLastError();
            port.NoteRefused("настройки линии", ComPortErrorText(error, SystemText(error)));
            return;
        }
        dcb.BaudRate = static_cast<DWORD>(settings.baud);
        dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
        dcb.Parity = ParityCode(settings.parity);
        dcb.StopBits = settings.stopBits == KxStopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = settings.parity == KxParity::None ? FALSE : TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.fDtrControl = settings.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fRtsControl = settings.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        if (SetCommState(file, &dcb)) {
            return;
        }
        NoteRefusedParts(dcb, settings, GetLastError());
    }

    // The state was refused as a whole: the state read back tells which settings did not
    // take, and the two signals are set one by one for their own answers.
    void NoteRefusedParts(const DCB& wanted, const KxLineSettings& settings, DWORD refusal) {
        const QString why = ComPortErrorText(refusal, SystemText(refusal));
        const std::size_t before = port.warnings_.size();
        DCB now{};
        now.DCBlength = sizeof now;
        if (GetCommState(file, &now)) {
            const auto check = [&](bool same, const char* what) {
                if (!same) {
                    port.NoteRefused(what, why);
                }
            };
            check(now.BaudRate == wanted.BaudRate, "скорость");
            check(now.ByteSize == wanted.ByteSize, "число битов данных");
            check(now.Parity == wanted.Parity, "чётность");
            check(now.StopBits == wanted.StopBits, "стоповые биты");
            check(!now.fOutxCtsFlow && !now.fOutxDsrFlow && !now.fOutX && !now.fInX,
                  "управление потоком");
        }
        const auto signal = [&](bool ok, const char* what) {
            if (!ok) {
                const DWORD error = GetLastError();
                port.NoteRefused(what, ComPortErrorText(error, SystemText(error)));
            }
        };
        signal(EscapeCommFunction(file, settings.dtr ? SETDTR : CLRDTR) != FALSE, "сигнал DTR");
        signal(EscapeCommFunction(file, settings.rts ? SETRTS : CLRRTS) != FALSE, "сигнал RTS");
        if (port.warnings_.size() == before) {
            port.NoteRefused("настройки линии", why);
        }
    }

    TKxComPort& port;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE wakeEvent; // auto-reset: one wake ends one wait
    HANDLE readEvent; // manual-reset, as overlapped operations want them
    HANDLE writeEvent;
    OVERLAPPED readOv{};
    OVERLAPPED writeOv{};
    bool readPending = false;
    bool writePending = false;
    std::array<char, ReadBlock> readBuffer{};
    std::string writing; // the block the driver holds
    std::string queued;  // bytes for the next block
    QWinEventNotifier readNotifier;
    QWinEventNotifier writeNotifier;
};

TKxComPort::TKxComPort(QObject* parent) : QObject(parent), line_(std::make_unique<Line>(*this)) {}

TKxComPort::~TKxComPort() {
    Close();
}

bool TKxComPort::Open() {
    lastOpenError_.clear();
    lastOpenSystemError_.clear();
    warnings_.clear();
    if (line_->IsOpen()) {
        return true;
    }
    const std::string name = PortName();
    if (name.empty()) {
        lastOpenError_ = QStringLiteral("порт не выбран");
        return false;
    }
    // COM10 and above are reachable only through the device namespace; the rest take it too.
    const std::wstring path = L"\\\\.\\" + QString::fromStdString(name).toStdWString();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        NoteOpenFailure(GetLastError());
        return false;
    }
    // No total time-outs, for reads or writes: the waits above them have their own.
    COMMTIMEOUTS timeouts{ReadQuietMs, 0, 0, 0, 0};
    if (!SetCommTimeouts(file, &timeouts)) {
        // Without them a read would wait for a full buffer: the port cannot serve the engine.
        const DWORD error = GetLastError();
        CloseHandle(file);
        NoteOpenFailure(error);
        return false;
    }
    line_->file = file;
    line_->Apply(settings_);
    // Starts the read that stays pending while the port is open; it may find the line gone.
    FlushInput();
    if (!line_->IsOpen()) {
        lastOpenError_ = QString::fromUtf8(PortFaultText(PortFault::Gone));
        return false;
    }
    line_->readNotifier.setEnabled(true);
    line_->writeNotifier.setEnabled(true);
    emit PortOpened();
    return true;
}

void TKxComPort::NoteOpenFailure(unsigned long error) {
    lastOpenSystemError_ = SystemText(error);
    // A port that is listed but has no device behind it (a Bluetooth port out of reach, a
    // Wine port whose terminal is gone) opens as something that is no serial line, or not at
    // all, with "invalid function": for the user the adapter is not there, not a setting
    // refused.
    lastOpenError_ = error == ERROR_INVALID_FUNCTION
                         ? QString::fromUtf8(PortFaultText(PortFault::NotFound))
                         : ComPortErrorText(error, lastOpenSystemError_);
}

void TKxComPort::Close() {
    Line& line = *line_;
    if (!line.IsOpen()) {
        return;
    }
    line.readNotifier.setEnabled(false);
    line.writeNotifier.setEnabled(false);
    line.Abort(line.readOv, line.readPending);
    line.Abort(line.writeOv, line.writePending);
    CloseHandle(line.file);
    line.file = INVALID_HANDLE_VALUE;
    line.writing.clear();
    line.queued.clear();
    WakeWait();
    emit PortClosed();
}

bool TKxComPort::IsOpen() const {
    return line_->IsOpen();
}

bool TKxComPort::SetBreak(bool on) {
    return line_->IsOpen() &&
           (on ? SetCommBreak(line_->file) : ClearCommBreak(line_->file)) != FALSE;
}

void TKxComPort::WaitForActivity(int timeoutMs) {
    Line& line = *line_;
    if (timeoutMs > 0) {
        const HANDLE events[] = {line.wakeEvent, line.readEvent, line.writeEvent};
        // A completed read or write whose event is still set ends the wait at once; the
        // events of a closed port are reset.
        const DWORD woken = MsgWaitForMultipleObjectsEx(3, events, static_cast<DWORD>(timeoutMs),
                                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 3) {
            line.TakeRead();
            line.TakeWrite();
            return;
        }
    }
    QCoreApplication::processEvents();
    line.TakeRead();
    line.TakeWrite();
}

void TKxComPort::WakeWait() {
    // Any thread may raise the cancel switch; an event is safe to set from any of them.
    SetEvent(line_->wakeEvent);
}

bool TKxComPort::QueueOutput(std::string_view bytes) {
    Line& line = *line_;
    if (!line.IsOpen() || line.writing.size() + line.queued.size() + bytes.size() > OutSize) {
        return false;
    }
    line.queued.append(bytes);
    if (!line.writePending && !line.StartWrite()) {
        const DWORD error = GetLastError();
        const QString reason = SystemText(error);
        line.Fail(error);
        throw KxPortError(reason.toStdString());
    }
    return true;
}

void TKxComPort::DiscardPendingInput() {
    Line& line = *line_;
    if (!line.IsOpen()) {
        return;
    }
    // The pending read is ended by hand: not every driver ends it on PURGE_RXABORT.
    line.Abort(line.readOv, line.readPending);
    PurgeComm(line.file, PURGE_RXCLEAR);
    line.StartRead();
}

void TKxComPort::DiscardPendingOutput() {
    Line& line = *line_;
    if (!line.IsOpen()) {
        return;
    }
    line.Abort(line.writeOv, line.writePending);
    PurgeComm(line.file, PURGE_TXCLEAR);
    line.writing.clear();
    line.queued.clear();
}

QString ComPortErrorText(unsigned long error, const QString& systemText) {
    const auto text = [](PortFault fault) { return QString::fromUtf8(PortFaultText(fault)); };
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return text(PortFault::NotFound);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return text(PortFault::Busy);
    case ERROR_INVALID_HANDLE:
        return text(PortFault::NotOpen);
    case ERROR_WRITE_FAULT:
        return text(PortFault::WriteFailed);
    case ERROR_READ_FAULT:
        return text(PortFault::ReadFailed);
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_REMOVED:
        return text(PortFault::Gone);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
        return text(PortFault::Unsupported);
    case ERROR_SEM_TIMEOUT:
        return text(PortFault::TimedOut);
    default:
        return QString::fromStdString(TrimSystemText(systemText.toStdString()));
    }
}

} // namespace mdrv
