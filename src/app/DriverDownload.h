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
inline constexpr qint64 DownloadMaxBytes = 16 * 1024 * 1024;
inline constexpr int DownloadTimeoutMs = 30000;
inline constexpr const char* DownloadTempPrefix = "_KvxMdmRdWr_";
inline constexpr const char* DownloadFailedMessage = "Ошибка чтения файла по адресу\n";

// The address for a stored host setting: empty gives the default host; a value with a scheme
// ("http://", "https://") is a full address of its own (a mirror); anything else is a host,
// with an optional port, on which the fixed path is fetched over HTTP.
QString DownloadAddress(const QString& hostSetting);

struct DownloadResult {
    bool ok = false;
    QByteArray body;
    std::string error; // why it failed, for logs and the command line
};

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

// Reads a downloaded body into `list` as a compressed driver file would be read. The body
// goes through a new file in the temporary folder that is gone again when this returns,
// whatever happened. False with `messages` when the reader refuses it.
bool LoadDownloadedDatabase(const QByteArray& body, MDMList& list, std::string& messages);

} // namespace mdrv
