// The system's errors in the user's words, by their number, whatever language the system
// speaks.
#include "model/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mdrv {
namespace {

// Each errno value must give the same Russian phrase whether it is passed as a plain int or as an
// error_code of the generic category.
TEST(SystemErrorText, TheErrorsAFileOrAPortMeetsAreRussian) {
    // Errors that opening, reading or writing a file or a port can meet, each paired with its
    // phrase.
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "файл или папка не найдены"},
        {EACCES, "нет прав доступа"},
        {EISDIR, "это папка, а не файл"},
        {ENOTDIR, "часть пути не является папкой"},
        {ENOSPC, "на диске нет свободного места"},
        {EROFS, "диск доступен только для чтения"},
        {EIO, "ошибка ввода-вывода (сбой диска или устройства)"},
        {EBUSY, "устройство или файл заняты другой программой"},
        {ENAMETOOLONG, "слишком длинное имя файла"},
        {ELOOP, "слишком много символических ссылок в пути"},
        {EMFILE, "открыто слишком много файлов"},
    };
    for (const auto& [error, phrase] : cases) {
        EXPECT_EQ(SystemErrorText(error), phrase) << error;
        EXPECT_EQ(SystemErrorText(std::error_code(error, std::generic_category())), phrase)
            << error;
    }
}

TEST(SystemErrorText, AnErrorOfTheSystemsOwnCategoryIsTakenByWhatItStandsFor) {
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    // The same condition carried in the system category, so the lookup must go by the condition
    // the code maps to, not by its category.
    const std::error_code own(missing.default_error_condition().value(), std::system_category());
    EXPECT_EQ(SystemErrorText(own), "файл или папка не найдены");
}

TEST(SystemErrorText, AnErrorTheTableDoesNotNameKeepsTheSystemsText) {
    // bad_message has no phrase of its own, so the text falls back to error_code::message(), which
    // must not be empty.
    const std::error_code rare = std::make_error_code(std::errc::bad_message);
    EXPECT_EQ(SystemErrorText(rare), rare.message());
    EXPECT_FALSE(SystemErrorText(rare).empty());
}

} // namespace
} // namespace mdrv
