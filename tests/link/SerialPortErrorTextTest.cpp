// The serial port's errors in the user's words, by the port's error code.
#include "link/KxSerialPort.h"

#include <gtest/gtest.h>

namespace mdrv {
namespace {

// Each listed QSerialPort error maps to its own fixed Russian phrase; the port's own text passed
// alongside is ignored for these codes.
TEST(SerialPortErrorText, EveryErrorAPortReportsIsRussian) {
    const std::pair<QSerialPort::SerialPortError, const char*> cases[] = {
        {QSerialPort::DeviceNotFoundError,
         "порт не найден: адаптер отключён или имя порта неверно"},
        {QSerialPort::PermissionError, "порт занят другой программой или нет прав доступа к нему"},
        {QSerialPort::OpenError, "порт уже открыт"},
        {QSerialPort::NotOpenError, "порт не открыт"},
        {QSerialPort::WriteError, "ошибка записи в порт"},
        {QSerialPort::ReadError, "ошибка чтения из порта"},
        {QSerialPort::ResourceError, "порт пропал: адаптер отключён или неисправен"},
        {QSerialPort::UnsupportedOperationError, "порт не поддерживает эту настройку"},
        {QSerialPort::TimeoutError, "время ожидания порта истекло"},
    };
    // The error is printed as an int in the failure message, so a mismatch names the code even
    // though gtest has no printer for the enum.
    for (const auto& [error, phrase] : cases) {
        EXPECT_EQ(SerialPortErrorText(error, QStringLiteral("Input/output error")),
                  QString::fromUtf8(phrase))
            << int(error);
    }
}

// For a code outside the mapping, the port's text is returned exactly as given, without trimming.
TEST(SerialPortErrorText, AnErrorTheTableDoesNotNameKeepsThePortsText) {
    EXPECT_EQ(SerialPortErrorText(QSerialPort::UnknownError, QStringLiteral("strange")),
              QStringLiteral("strange"));
}

} // namespace
} // namespace mdrv
