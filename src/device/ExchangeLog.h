#pragma once
// The exchange log of the device commands: one line per step of a command and one per
// request/answer on the line, in words a service engineer reads, with the GPRS password
// never shown. The editor shows the lines coloured by kind; mdrv writes them to a file.

#include "device/DeviceExchange.h"
#include "device/MdmDevice.h"
#include "device/PasswordPlaces.h"
#include "link/KxComPack.h"

#include <functional>
#include <string>
#include <string_view>

namespace mdrv {

class Tfm_Main;

enum class LogKind { Info, Ok, Warning, Error };

struct LogLine {
    LogKind kind = LogKind::Info;
    std::string text; // UTF-8, starting with the time of day, or a command's separator line
};

using LogSink = std::function<void(const LogLine& line)>;

// What a request payload asks for, in words: "чтение строк с 10", "запись GPRS параметров".
std::string DescribeRequest(std::string_view request);
// Why an exchange failed, in words, for the engine's LastError and the cancel switch.
std::string DescribeFailure(int lastError, bool cancelled);
// The payload as hex bytes, at most `maxShown` of them; bytes of the GPRS password show as
// "**": field 2 of a GPRS write request or of the answer to a GPRS read, and the `places`
// of the strings in a string write request or in the answer to a string read.
std::string ShowRequestBytes(std::string_view request, const PasswordPlaces& places = {},
                             std::size_t maxShown = 32);
std::string ShowAnswerBytes(std::string_view request, std::string_view answer,
                            const PasswordPlaces& places = {}, std::size_t maxShown = 32);
// "1 байт", "3 байта", "5 байт".
std::string ByteCount(std::size_t n);
// A step in words, with "k из n" when it counts strings or packets.
std::string StepWords(const DeviceStep& step);
// The whole line of one exchange, without the time.
std::string DescribeExchange(const KxExchangeTrace& trace, const PasswordPlaces& places = {});

class ExchangeLog {
public:
    explicit ExchangeLog(LogSink sink);
    ~ExchangeLog();
    ExchangeLog(const ExchangeLog&) = delete;
    ExchangeLog& operator=(const ExchangeLog&) = delete;

    // Logs every exchange of the module's packet engine until Detach or destruction, with
    // the password hidden where the module's last driver write put it.
    void Attach(Tfm_Main& module);
    // The same for the program's data module.
    void Attach();
    void Detach();

    // The start of a command: a line with the time of day between rules, which sets the
    // command apart from the one before, and then `what`.
    void BeginCommand(std::string_view what);
    void Step(const DeviceStep& step);
    void Add(LogKind kind, std::string_view text);
    // The end of a command: `done` when it succeeded, then its messages (errors when it
    // failed, warnings beside a success or after a cancel).
    void Outcome(const ExchangeOutcome& outcome, std::string_view done);
    // A progress callback that logs each step and then passes it on to `next`.
    DeviceProgress Steps(DeviceProgress next = {});

private:
    LogSink sink_;
    TKxComPack* pack_ = nullptr;
};

} // namespace mdrv
