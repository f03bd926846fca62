#pragma once
// The maker's current driver database, fetched over HTTP: one GET, status 200 only, no
// redirections followed, a capped body, read through the same reader as a local compressed
// driver file by way of a temporary file that is created exclusively and always deleted.

#include "model/MdmData.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

namespace mdrv {

inline constexpr const char* DefaultDownloadHost = "www.korvex.ru";
inline constexpr const char* DownloadPath = "/fileadmin/Download/ModemDrivers/ModemData_28.cmdrv";
inline constexpr qint64 DownloadMaxBytes = qint64{16} * 1024 * 1024;
inline constexpr int DownloadTimeoutMs = 30000;
inline constexpr const char* DownloadTempPrefix = "_KvxMdmRdWr_";
inline constexpr const char* DownloadFailedMessage = "Ошибка чтения файла по адресу\n";

// The address for a stored host setting: empty gives the default host; a value with a scheme
// ("http://", "https://") is a full address of its own (a mirror); anything else is a host,
// with an optional port, on which the fixed path is fetched over HTTP.
QString DownloadAddress(const QString& hostSetting);
// The address as messages, the status bar and logs show it: without the user name and
// password ("user:password@") it may carry for the server.
QString ShownDownloadAddress(const QString& address);
// Whether a download would try `address`: an HTTP or HTTPS address with a host.
bool IsDownloadAddress(const QString& address);
// Whether a host setting gives such an address, and a host given without a scheme is only a
// host and a port (no other scheme, no path of its own).
bool IsDownloadHostSetting(const QString& hostSetting);

// Why a download gave no database.
enum class DownloadFault {
    None,
    Address,     // not an HTTP address
    Cancelled,   // the user stopped it
    TooLarge,    // more than the cap
    Undecodable, // a compressed answer that does not unpack: damaged, or far beyond the cap
    Status,      // an HTTP status other than 200
    TimedOut,    // the server went silent
    ClosedEarly, // the connection ended before the whole body came
    Network,     // no connection, or another failure of the transfer
    EmptyBody,   // 200 with nothing in it
    HtmlPage,    // a web page (a captive portal, a directory listing)
    NotContainer,
    Unreadable, // a container that the reader refuses
    NoModems,   // a container that names no modem
};

struct DownloadResult {
    bool ok = false;
    QByteArray body;
    DownloadFault fault = DownloadFault::None;
    int status = 0;       // the HTTP status, when one came
    int networkError = 0; // QNetworkReply::NetworkError of a Network fault
    std::string error;    // why it failed, in English, for logs and the command line
};

// Why it failed in the editor's words (UTF-8), with what to check where that helps; empty
// when it did not fail.
std::string DescribeDownloadFault(const DownloadResult& result);

// What the caller of a download watches and how it stops one.
struct DownloadHooks {
    // Bytes received so far and the total the server announced (-1 when it did not).
    std::function<void(qint64 received, qint64 total)> progress;
    // Looked at while waiting; once it is true the transfer is aborted.
    const bool* cancel = nullptr;
};

inline constexpr const char* DownloadCancelledText = "cancelled";

// Waits for the answer in a nested event loop, so the caller's window keeps painting and
// its cancel button can be pressed.
DownloadResult FetchDriverFile(const QString& address, int timeoutMs = DownloadTimeoutMs,
                               qint64 maxBytes = DownloadMaxBytes, const DownloadHooks& hooks = {});

// Takes a downloaded body into `list` only when it is a driver container that names at
// least one modem; otherwise `list` is left as it was and `download` says what came. The
// container is read as a local compressed driver file, through a new file in the temporary
// folder that is gone again when this returns, whatever happened.
bool TakeDownloadedDatabase(DownloadResult& download, MDMList& list);

} // namespace mdrv
