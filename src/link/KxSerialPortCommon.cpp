// The parts of the serial port that do not depend on the system below it.
#include "link/KxSerialPort.h"
#include "link/PortFault.h"
#include "link/SerialPortList.h"
#include "model/SystemErrorText.h"

namespace mdrv {

const char* PortFaultText(PortFault fault) {
    switch (fault) {
    case PortFault::NotFound:
        return "порт не найден: адаптер отключён или имя порта неверно";
    case PortFault::Busy:
        return "порт занят другой программой или нет прав доступа к нему";
    case PortFault::AlreadyOpen:
        return "порт уже открыт";
    case PortFault::NotOpen:
        return "порт не открыт";
    case PortFault::WriteFailed:
        return "ошибка записи в порт";
    case PortFault::ReadFailed:
        return "ошибка чтения из порта";
    case PortFault::Gone:
        return "порт пропал: адаптер отключён или неисправен";
    case PortFault::Unsupported:
        return "порт не поддерживает эту настройку";
    case PortFault::TimedOut:
        return "время ожидания порта истекло";
    }
    return "";
}

void TKxComPort::NoteRefused(const char* what, const QString& reason) {
    // The warnings are joined into one sentence; a system text must not bring its own stop.
    warnings_.push_back(QString::fromUtf8(what) + QStringLiteral(": ") +
                        QString::fromStdString(TrimSystemText(reason.toStdString())));
}

void TKxComPort::LoseLine(const QString& reason) {
    Close();
    emit LineLost(reason);
}

void TKxComPort::Deliver(std::string_view block) {
    DataArrived(block);
    emit BytesArrived();
}

std::vector<std::string> EnumSerialPorts() {
    return ListSerialPorts();
}

} // namespace mdrv
