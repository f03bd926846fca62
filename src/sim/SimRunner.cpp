/*
 * Connects the simulated device to a line and keeps its answers in time. Start opens the log,
 * loads any saved device state, then opens either the named serial port or a new pseudo-terminal.
 * Bytes read from either side go through TakeBytes to SimLink, and the chunks it returns are
 * written at once or by single-shot timers. busyUntilMs_ carries the end of the last scheduled
 * chunk from one batch of input to the next, so a later answer never overtakes an earlier one.
 * Each device state change is written back to the state file, and each frame goes to the log as a
 * line of hex.
 */
#include "sim/SimRunner.h"

#include "link/KxSerialPort.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace mdrv::sim {

SimRunner::SimRunner(SimOptions options)
    : options_(std::move(options)), device_(options_.config),
      link_(device_, options_.faults, options_.emulateBaud) {
    // Set before any byte can be fed, so the first request and every later frame reach LogFrame.
    link_.OnFrame = [this](bool received, std::string_view frame) { LogFrame(received, frame); };
    link_.HangUpAt(options_.hangup);
    // The state file follows the device: each change it reports is saved at once through
    // SaveState.
    device_.OnStateChanged = [this] { SaveState(); };
}

SimRunner::~SimRunner() {
    if (!options_.link.empty()) {
        // The error-code overload does not throw, so a link that is already gone cannot break
        // destruction.
        std::error_code ignored;
        std::filesystem::remove(options_.link, ignored);
    }
    ClosePty(pty_);
}

bool SimRunner::Start(std::string& error) {
    if (!options_.logPath.empty()) {
        // Opened as every output is: a FIFO or a device is refused rather than waited on.
        try {
            log_ = std::make_unique<StreamedFile>(options_.logPath, StreamStart::Continue);
        } catch (const FileError& failure) {
            error = "cannot write the log " + PathText(options_.logPath) + ": " + failure.what();
            return false;
        }
    }
    // Short-circuit order: a state file that fails to load leaves the line unopened, so the PC
    // side finds nothing to talk to.
    return LoadState(error) && OpenLine(error);
}

std::string SimRunner::LinePath() const {
    return options_.port.empty() ? pty_.slavePath : options_.port;
}

bool SimRunner::LoadState(std::string& error) {
    // No file yet is not an error: the device keeps the data it was built with from
    // options_.config.
    if (options_.statePath.empty() || !std::filesystem::exists(options_.statePath)) {
        return true;
    }
    MDMList list;
    Mdm28_GPRSPrm gprs;
    std::string messages;
    if (!LoadDrvFile(options_.statePath, list, &gprs, messages)) {
        error = messages;
        return false;
    }
    // Only the first modem of the list is the device's; the schedule fields the file keeps in the
    // GPRS block are copied into it before it is handed over.
    MDMData modem = list.Modems[0];
    modem.GPRSConnTimeHour = gprs.GPRSConnTimeHour;
    modem.GPRSConnTimeMin = gprs.GPRSConnTimeMin;
    modem.GPRSPeriod = gprs.GPRSPeriod;
    modem.GPRSPeriodData = gprs.GPRSPeriodData;
    device_.SetModem(std::move(modem));
    device_.SetGprs(gprs);
    return true;
}

void SimRunner::SaveState() {
    if (options_.statePath.empty()) {
        return;
    }
    MDMList list;
    list.Modems[0] = device_.Modem();
    Mdm28_GPRSPrm gprs = device_.Gprs();
    TakeGPRSSchedule(gprs, device_.Modem());
    std::string messages;
    // A failed save is only reported; the device goes on answering with the state it has.
    if (!SaveDrvFile(options_.statePath, list, &gprs, messages)) {
        std::fprintf(stderr, "%s\n", messages.c_str());
    }
}

bool SimRunner::OpenLine(std::string& error) {
    if (!options_.port.empty()) {
        // The device's side of the line has the PC's settings. A pseudo-terminal refuses some
        // of them; the line still works, so the port's warnings are not checked.
        serial_ = new TKxComPort(this);
        serial_->SetPortName(options_.port);
        if (!serial_->Open()) {
            error = options_.port + ": " + serial_->LastOpenError();
            if (!serial_->LastOpenSystemError().empty()) {
                error += " (" + serial_->LastOpenSystemError() + ")";
            }
            return false;
        }
        connect(serial_, &TKxComPort::BytesArrived, this, &SimRunner::ReadSerialBytes);
        return true;
    }
    if (!OpenPty(pty_, error)) {
        return false;
    }
    // The notifier fires when the PC side has written to the slave end and bytes wait on the
    // master.
    ptyNotifier_ = new QSocketNotifier(pty_.master, QSocketNotifier::Read, this);
    connect(ptyNotifier_, &QSocketNotifier::activated, this, &SimRunner::ReadPtyBytes);
    if (!options_.link.empty()) {
        std::error_code code;
        // The removal clears the way for create_symlink; its own error is overwritten, so only the
        // link's creation decides success.
        std::filesystem::remove(options_.link, code);
        std::filesystem::create_symlink(pty_.slavePath, options_.link, code);
        if (code) {
            error = "cannot make the link " + PathText(options_.link) + ": " + code.message();
            return false;
        }
    }
    return true;
}

void SimRunner::ReadPtyBytes() {
    char buffer[4096];
    // One read of up to 4096 bytes per notification; a read of zero or an error passes nothing on.
    const auto got = ReadPty(pty_.master, buffer, sizeof buffer);
    if (got > 0) {
        TakeBytes(std::string_view(buffer, std::size_t(got)));
    }
}

void SimRunner::ReadSerialBytes() {
    std::string bytes;
    serial_->ReadStr(bytes, serial_->BufferedCount());
    TakeBytes(bytes);
}

void SimRunner::TakeBytes(std::string_view bytes) {
    if (link_.HungUp()) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Answers queue behind those still pending. Example: now 1000, busyUntilMs_ 1200, chunk delays
    // 5 and 10: the chunks are due at 1205 and 1215, so their timers run 205 and 215 ms, and
    // busyUntilMs_ becomes 1215.
    qint64 at = std::max(now, busyUntilMs_);
    for (const SimChunk& chunk : link_.Feed(bytes)) {
        at += chunk.delayMs;
        // Only a chunk with no delay on an idle line goes out at once.
        if (at <= now) {
            Transmit(chunk.bytes);
        } else {
            // The bytes are captured by copy, because the chunk vector is gone when the timer
            // fires.
            QTimer::singleShot(int(at - now), this,
                               [this, bytes = chunk.bytes] { Transmit(bytes); });
        }
    }
    busyUntilMs_ = at;
    if (link_.HungUp()) {
        // Answers still on their way go out first, as they would from the device.
        if (at <= now) {
            HangUp();
        } else {
            QTimer::singleShot(int(at - now), this, [this] { HangUp(); });
        }
    }
}

void SimRunner::Transmit(const std::string& bytes) {
    if (serial_ != nullptr) {
        // An answer the port's output cannot take is lost, as on a device whose buffer is
        // full; the PC side sees the frame missing.
        try {
            // A chunk whose timer fires after HangUp closed the port is not written.
            if (serial_->IsOpen() && !serial_->WriteStr(bytes, 0)) {
                std::fprintf(stderr, "the line did not take %zu bytes\n", bytes.size());
            }
        } catch (const KxPortError& failure) {
            std::fprintf(stderr, "the line failed: %s\n", failure.what());
        }
    } else if (pty_.master >= 0) {
        WritePty(pty_.master, bytes.data(), bytes.size());
    }
}

void SimRunner::HangUp() {
    // Disabled before deletion so no activation arrives for a descriptor about to close.
    if (ptyNotifier_ != nullptr) {
        ptyNotifier_->setEnabled(false);
        delete ptyNotifier_;
        ptyNotifier_ = nullptr;
    }
    ClosePty(pty_);
    if (serial_ != nullptr) {
        serial_->Close();
    }
    // A hang-up ends the event loop with exit code 0.
    QCoreApplication::exit(0);
}

void SimRunner::LogFrame(bool received, std::string_view frame) {
    if (!log_) {
        return;
    }
    std::ostringstream line;
    // Each line is a millisecond time, "<" for a request or ">" for an answer, then each byte as
    // two lowercase hex digits.
    line << QDateTime::currentDateTime().toString("hh:mm:ss.zzz").toStdString()
         << (received ? " < " : " > ");
    for (const char byte : frame) {
        // setw applies to one insertion only, so it is set again for every byte: bytes 0x05 and
        // 0xA1 give "05 a1 ".
        line << std::hex << std::setw(2) << std::setfill('0')
             << int(static_cast<unsigned char>(byte)) << ' ';
    }
    line << '\n';
    log_->Write(line.str());
    // The device goes on answering; the log's end is told once.
    if (!log_->Failure().empty() && !logFailureTold_) {
        logFailureTold_ = true;
        std::fprintf(stderr, "mdrv simulate: the log %s stopped: %s\n",
                     PathText(options_.logPath).c_str(), log_->Failure().c_str());
    }
}

} // namespace mdrv::sim
