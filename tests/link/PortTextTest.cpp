// System texts as the port's messages take them in, and the Windows port's errors in the
// user's words.
#include "model/SystemErrorText.h"

#ifdef _WIN32
#include "link/KxSerialPort.h"

#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <utility>

namespace mdrv {
namespace {

// "Порт COM5 открыт, но не принял настройки линии: сигнал DTR: Request not supported.; ..."
// had two stops: the system's text ends with its own, and often with a line break.
TEST(SystemText, LosesTrailingSpaceAndOneFullStopOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Request not supported.\r\n", "Request not supported"},
        {"Access is denied. ", "Access is denied"},
        {"Input/output error", "Input/output error"},
        {"Wait...", "Wait.."},
        {"v1.2 failed\n", "v1.2 failed"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(TrimSystemText(text), trimmed) << text;
    }
}

#ifdef _WIN32
TEST(ComPortErrorText, TheErrorsAPortMeetsAreSaidInRussian) {
    const std::pair<DWORD, const char*> cases[] = {
        {ERROR_FILE_NOT_FOUND, "порт не найден: адаптер отключён или имя порта неверно"},
        {ERROR_PATH_NOT_FOUND, "порт не найден: адаптер отключён или имя порта неверно"},
        {ERROR_ACCESS_DENIED, "порт занят другой программой или нет прав доступа к нему"},
        {ERROR_SHARING_VIOLATION, "порт занят другой программой или нет прав доступа к нему"},
        {ERROR_DEVICE_NOT_CONNECTED, "порт пропал: адаптер отключён или неисправен"},
        {ERROR_BAD_COMMAND, "порт пропал: адаптер отключён или неисправен"},
        {ERROR_OPERATION_ABORTED, "порт пропал: адаптер отключён или неисправен"},
        {ERROR_NOT_SUPPORTED, "порт не поддерживает эту настройку"},
        {ERROR_SEM_TIMEOUT, "время ожидания порта истекло"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(ComPortErrorText(error, QStringLiteral("system text")), QString::fromUtf8(text))
            << error;
    }
}

TEST(ComPortErrorText, AnErrorTheTableDoesNotNameKeepsTheSystemsTextWithoutItsStop) {
    EXPECT_EQ(ComPortErrorText(ERROR_NOT_ENOUGH_MEMORY, QStringLiteral("Out of memory.\r\n")),
              QStringLiteral("Out of memory"));
}
#endif

} // namespace
} // namespace mdrv
