/*
 * Turns an error code into the user's phrase. The code is reduced to its portable condition and
 * looked up in a fixed table. Otherwise the system's own message is used, trimmed of its trailing
 * white space and full stop.
 */
#include "model/SystemErrorText.h"

#include <utility>

namespace mdrv {
namespace {

// The errors a file or a port command meets in practice, each with the words that say what
// is wrong in terms of what the user can look at.
constexpr std::pair<std::errc, const char*> Phrases[] = {
    {std::errc::no_such_file_or_directory, "файл или папка не найдены"},
    {std::errc::permission_denied, "нет прав доступа"},
    {std::errc::operation_not_permitted, "операция не разрешена"},
    {std::errc::is_a_directory, "это папка, а не файл"},
    {std::errc::not_a_directory, "часть пути не является папкой"},
    {std::errc::no_space_on_device, "на диске нет свободного места"},
    {std::errc::read_only_file_system, "диск доступен только для чтения"},
    {std::errc::file_exists, "файл уже существует"},
    {std::errc::filename_too_long, "слишком длинное имя файла"},
    {std::errc::too_many_symbolic_link_levels, "слишком много символических ссылок в пути"},
    {std::errc::io_error, "ошибка ввода-вывода (сбой диска или устройства)"},
    {std::errc::device_or_resource_busy, "устройство или файл заняты другой программой"},
    {std::errc::text_file_busy, "файл занят другой программой"},
    {std::errc::too_many_files_open, "открыто слишком много файлов"},
    {std::errc::too_many_files_open_in_system, "в системе открыто слишком много файлов"},
    {std::errc::file_too_large, "файл слишком велик"},
    {std::errc::no_such_device, "устройство не найдено"},
    {std::errc::no_such_device_or_address, "устройство не найдено или отключено"},
    {std::errc::resource_unavailable_try_again, "ресурс временно недоступен"},
    {std::errc::cross_device_link, "файл нельзя перенести на другой диск"},
    {std::errc::not_enough_memory, "недостаточно памяти"},
    {std::errc::invalid_argument, "недопустимый параметр"},
    {std::errc::not_supported, "операция не поддерживается"},
    {std::errc::operation_not_supported, "операция не поддерживается"},
    {std::errc::inappropriate_io_control_operation, "операция не поддерживается устройством"},
    {std::errc::interrupted, "операция прервана"},
    {std::errc::broken_pipe, "канал закрыт другой стороной"},
    {std::errc::timed_out, "время ожидания истекло"},
};

} // namespace

std::string SystemErrorText(const std::error_code& code) {
    // default_error_condition maps a system-category code to its generic errc where one exists; a
    // code with no portable equivalent keeps its own category and skips the table.
    const std::error_condition portable = code.default_error_condition();
    if (portable.category() == std::generic_category()) {
        for (const auto& [errc, phrase] : Phrases) {
            if (portable == errc) {
                return phrase;
            }
        }
    }
    return TrimSystemText(code.message());
}

std::string SystemErrorText(int error) {
    // The int is taken as an errno value of the generic category.
    return SystemErrorText(std::error_code(error, std::generic_category()));
}

std::string TrimSystemText(std::string_view text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    // Text made only of white space gives an empty string, and just one trailing full stop is
    // dropped, so "Access is denied.\r\n" becomes "Access is denied".
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace mdrv
