/*
 * Turns packet-engine exchange traces and command steps into log lines. Requests are named from
 * their command bytes, payloads are shown as hex with the password bytes replaced by "**", and
 * failures are described from the engine's error code. ExchangeLog hooks the engine's OnExchanged
 * handler through Attach and formats each trace with the module's current password places. It puts
 * the time of day in front of every line except a command's separator before passing the line to
 * the sink.
 */
#include "device/ExchangeLog.h"

#include "device/Common.h"
#include "device/DevCommand.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "model/DeviceImage.h"
#include "model/ImageLimits.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace mdrv {
namespace {

namespace img = mdrv::image;

inline constexpr int PasswordField = 2;

// A position past the end reads as 0, so the checks below need no separate length test for each
// byte.
std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? std::uint8_t(bytes[at]) : 0;
}

std::string Hex(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

// Which bytes of GPRS records starting at `from` belong to the password text.
std::vector<bool> PasswordBytes(std::string_view bytes, std::size_t from) {
    // Each record is a field byte followed by text up to a zero, and only the text of field
    // PasswordField is masked, never the field byte. For example, with from 2 and bytes 02 'a' 'b'
    // 00 following, the two letters at 3 and 4 are masked.
    std::vector<bool> masked(bytes.size(), false);
    std::size_t at = from;
    while (at < bytes.size()) {
        const int field = ByteAt(bytes, at++);
        for (; at < bytes.size() && bytes[at] != '\0'; ++at) {
            masked[at] = field == PasswordField;
        }
        ++at; // the zero ending the text
    }
    return masked;
}

bool IsGprsRequest(std::string_view request, std::uint8_t sub) {
    return ByteAt(request, 0) == img::CmdModem && request.size() >= 2 && ByteAt(request, 1) == sub;
}

// A string write (sub 04) or string read (sub 03) request of the driver.
bool IsStringsRequest(std::string_view request, std::uint8_t sub) {
    return request.size() >= 3 && ByteAt(request, 0) == img::CmdModem &&
           ByteAt(request, 1) == sub && ByteAt(request, 2) == img::PartStrings;
}

// The bytes before a string's text: in a write request, the index, mask, offset and length
// (the record's overhead less its closing zero); in a read answer, the index and the mask.
constexpr std::size_t WrittenStringHead = StringRecordOverhead - 1;
constexpr std::size_t ReadStringHead = 3;

// Which bytes of string records starting at `from` hold the password: each record is its
// index byte, `headBytes` - 1 more bytes, and a text up to a zero byte (or the end, for a
// record cut short); the string's places count from the start of its text.
std::vector<bool> PasswordInStrings(std::string_view bytes, std::size_t from, std::size_t headBytes,
                                    const PasswordPlaces& places) {
    std::vector<bool> masked(bytes.size(), false);
    std::size_t at = from;
    while (at < bytes.size()) {
        const int index = ByteAt(bytes, at);
        const std::size_t text = at + headBytes;
        // A missing zero gives npos, which is clipped to the size, so a last record that is cut
        // short is masked up to the end.
        const std::size_t zero = std::min(bytes.find('\0', text), bytes.size());
        const auto mask = [&](std::size_t first, std::size_t second) {
            // Ranges are half-open offsets from the start of the text, clipped at the zero. With
            // the text at 3 and the zero at 8, range (1, 3) masks bytes 4 and 5, and range (4, 9)
            // masks only byte 7.
            for (std::size_t i = text + first; i < std::min(text + second, zero); ++i) {
                masked[i] = true;
            }
        };
        if (const auto found = places.byString.find(index); found != places.byString.end()) {
            for (const auto& [first, second] : found->second) {
                mask(first, second);
            }
        }
        // Apart from the recorded places, every occurrence of the read password in the text is
        // masked; searching again from hit + 1 also catches overlapping ones.
        if (text < zero && !places.readPassword.empty()) {
            const std::string_view body = bytes.substr(text, zero - text);
            for (std::size_t hit = body.find(places.readPassword); hit != std::string_view::npos;
                 hit = body.find(places.readPassword, hit + 1)) {
                mask(hit, hit + places.readPassword.size());
            }
        }
        // The next record begins after the zero, and once that passes the end the loop stops.
        at = zero + 1;
    }
    return masked;
}

std::string ShowBytes(std::string_view bytes, const std::vector<bool>& masked,
                      std::size_t maxShown) {
    std::string text;
    const std::size_t shown = std::min(bytes.size(), maxShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) {
            text += ' ';
        }
        // A mask shorter than the bytes, or an empty one, leaves the remaining bytes in plain hex.
        text += i < masked.size() && masked[i] ? std::string("**") : Hex(std::uint8_t(bytes[i]));
    }
    // For example, 40 bytes with maxShown 32 give 32 hex pairs followed by the ellipsis.
    if (shown < bytes.size()) {
        text += " …";
    }
    return text;
}

std::string DescribeModemPart(std::string_view request) {
    // Any sub other than SubRead is described as a write.
    const bool read = ByteAt(request, 1) == img::SubRead;
    const std::uint8_t part = ByteAt(request, 2);
    switch (part) {
    case img::PartParams:
        return read ? "чтение параметров модема" : "запись параметров модема";
    case img::PartSects:
        return read ? "чтение таблицы секций" : "запись таблицы секций";
    case img::PartStrings:
        if (request.size() < 4) {
            return read ? "чтение строк" : "запись строк (пустой пакет)";
        }
        return (read ? "чтение строк с " : "запись строк с ") + std::to_string(ByteAt(request, 3));
    // A read of PartEnd, like an unknown part, falls through to the generic text with the sub and
    // part in hex.
    case img::PartEnd:
        if (!read) {
            return "завершение записи";
        }
        break;
    default:
        break;
    }
    return "команда 3A " + Hex(ByteAt(request, 1)) + " " + Hex(part);
}

// The local time of day as HH:MM:SS.mmm.
std::string TimeOfDay() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Flooring to the second gives the milliseconds as the 0–999 remainder and uses the same
    // second for the local time.
    const auto second = floor<seconds>(now);
    const std::tm local = LocalTime(system_clock::to_time_t(second));
    const auto millis = static_cast<int>(duration_cast<milliseconds>(now - second).count());
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return text;
}

std::string CommandSeparator() {
    const std::string rule = "────────";
    return rule + " " + TimeOfDay().substr(0, 8) + " " + rule; // HH:mm:ss
}

} // namespace

std::string DescribeRequest(std::string_view request) {
    if (request.empty()) {
        return "пустой запрос";
    }
    switch (ByteAt(request, 0)) {
    case CmdQueryTypeCode:
        return "запрос типа прибора";
    case CmdReadIdentification:
        return "чтение идентификации прибора";
    case img::CmdModem:
        // GPRS requests are recognised by their sub alone, before the part byte is looked at.
        if (IsGprsRequest(request, img::SubGprsRead)) {
            return "чтение GPRS параметров";
        }
        if (IsGprsRequest(request, img::SubGprsWrite)) {
            return "запись GPRS параметров";
        }
        return DescribeModemPart(request);
    default:
        return "команда " + Hex(ByteAt(request, 0));
    }
}

std::string DescribeFailure(int lastError, bool cancelled) {
    // A cancel wins over whatever error code the engine left.
    if (cancelled) {
        return "отменено";
    }
    switch (lastError) {
    case kxeNoHead:
        return "нет ответа";
    case kxePayload:
        return "ответ оборван";
    case kxeException:
        return "сбой порта";
    case kxeLineEmpty:
        return "линия молчит";
    case kxeLineMalformed:
        return "искажённый кадр линии";
    case kxeLineCrc:
        return "ошибка CRC";
    case kxeForeignHeader:
        return "чужой кадр на шине";
    default:
        return "ответ не принят";
    }
}

std::string ByteCount(std::size_t n) {
    // Numbers ending in 11–14 keep the default word; otherwise a last digit of 2–4 selects the
    // other form, so 22 gives "22 байта", 12 gives "12 байт" and 21 gives "21 байт".
    const std::size_t lastTwo = n % 100;
    const std::size_t last = n % 10;
    const char* word = "байт";
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1) {
            word = "байт";
        } else if (last >= 2 && last <= 4) {
            word = "байта";
        }
    }
    return std::to_string(n) + " " + word;
}

std::string ShowRequestBytes(std::string_view request, const PasswordPlaces& places,
                             std::size_t maxShown) {
    std::vector<bool> masked;
    // GPRS write records start after the command and sub bytes. Requests of any other kind get no
    // mask and show every byte.
    if (IsGprsRequest(request, img::SubGprsWrite)) {
        masked = PasswordBytes(request, 2);
    } else if (IsStringsRequest(request, img::SubWrite)) {
        masked = PasswordInStrings(request, StringRequestHeadBytes, WrittenStringHead, places);
    }
    return ShowBytes(request, masked, maxShown);
}

std::string ShowAnswerBytes(std::string_view request, std::string_view answer,
                            const PasswordPlaces& places, std::size_t maxShown) {
    std::vector<bool> masked;
    // The request decides which answer holds a password, and in the answer the records start at
    // byte 0.
    if (IsGprsRequest(request, img::SubGprsRead)) {
        masked = PasswordBytes(answer, 0);
    } else if (IsStringsRequest(request, img::SubRead)) {
        masked = PasswordInStrings(answer, 0, ReadStringHead, places);
    }
    return ShowBytes(answer, masked, maxShown);
}

std::string DescribeExchange(const KxExchangeTrace& trace, const PasswordPlaces& places) {
    std::string text = DescribeRequest(trace.Request) + ": >> " + ByteCount(trace.Request.size());
    if (!trace.Request.empty()) {
        text += " [" + ShowRequestBytes(trace.Request, places) + "]";
    }
    // Answer bytes are listed only for a successful exchange; a failure gets its described cause
    // and the raw LastError code instead.
    if (trace.Ok) {
        text += " << " + ByteCount(trace.Answer.size());
        if (!trace.Answer.empty()) {
            text += " [" + ShowAnswerBytes(trace.Request, trace.Answer, places) + "]";
        }
        text += " — ок";
    } else {
        text += " — ошибка: " + DescribeFailure(trace.LastError, trace.Cancelled) + " (LastError " +
                std::to_string(trace.LastError) + ")";
    }
    return text + ", " + std::to_string(trace.ElapsedMs) + " мс";
}

ExchangeLog::ExchangeLog(LogSink sink) : sink_(std::move(sink)) {}

ExchangeLog::~ExchangeLog() {
    // Clearing the handler keeps the engine from calling into a destroyed log.
    Detach();
}

void ExchangeLog::Attach(Tfm_Main& module) {
    // Detaching first leaves at most one engine hooked by this log.
    Detach();
    pack_ = &module.FDevPack();
    // The places are read at each exchange, so the masking follows the module's latest driver
    // write or GPRS read. The module must outlive the attachment.
    pack_->OnExchanged = [this, &module](const KxExchangeTrace& trace) {
        Add(trace.Ok ? LogKind::Ok : LogKind::Error,
            DescribeExchange(trace, module.DriverPasswordPlaces()));
    };
}

void ExchangeLog::Attach() {
    Attach(DataModule());
}

void ExchangeLog::Detach() {
    if (pack_ != nullptr) {
        pack_->OnExchanged = nullptr;
        pack_ = nullptr;
    }
}

std::string StepWords(const DeviceStep& step) {
    std::string text(step.text);
    if (step.n > 0) {
        text += " (" + std::to_string(step.k) + " из " + std::to_string(step.n) + ")";
    }
    return text;
}

void ExchangeLog::Step(const DeviceStep& step) {
    Add(LogKind::Info, StepWords(step));
}

void ExchangeLog::BeginCommand(std::string_view what) {
    if (sink_) {
        // The separator goes to the sink as it is, without the time prefix that Add puts on every
        // other line.
        sink_(LogLine{LogKind::Info, CommandSeparator()});
    }
    Add(LogKind::Info, what);
}

void ExchangeLog::Add(LogKind kind, std::string_view text) {
    // Without a sink every line is dropped.
    if (sink_) {
        sink_(LogLine{kind, TimeOfDay() + "  " + std::string(text)});
    }
}

void ExchangeLog::Outcome(const ExchangeOutcome& outcome, std::string_view done) {
    if (outcome.ok) {
        Add(LogKind::Ok, done);
    }
    // A command the user stopped did what he asked: its message is no error.
    const LogKind kind = outcome.ok || outcome.cancelled ? LogKind::Warning : LogKind::Error;
    for (const std::string& message : outcome.messages) {
        Add(kind, message);
    }
}

DeviceProgress ExchangeLog::Steps(DeviceProgress next) {
    // The callback captures this, so it must not be called after the log is destroyed.
    return [this, next = std::move(next)](const DeviceStep& step) {
        Step(step);
        if (next) {
            next(step);
        }
    };
}

} // namespace mdrv
