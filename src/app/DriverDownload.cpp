/*
 * Fetches the driver database over HTTP and hands the body to the ordinary driver-file reader.
 * DownloadAddress turns a stored setting into an address. FetchDriverFile runs one GET in a nested
 * event loop, checking a byte cap on the headers and on each chunk, polling a cancel flag and
 * enforcing an overall deadline. LoadDownloadedDatabase passes the body through a temporary file
 * to LoadDrvFile. Failures come back as an error text in the result rather than as exceptions.
 */
#include "app/DriverDownload.h"

#include "model/DrvFile.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <stdexcept>

namespace mdrv {

QString DownloadAddress(const QString& hostSetting) {
    // The setting is trimmed first, so one made only of spaces counts as empty and gets the
    // default host. The scheme test ignores letter case, so an address typed with an upper-case
    // scheme is returned exactly as typed.
    const QString setting = hostSetting.trimmed();
    if (setting.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        setting.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return setting;
    }
    const QString host = setting.isEmpty() ? QString::fromLatin1(DefaultDownloadHost) : setting;
    return QStringLiteral("http://") + host + QString::fromLatin1(DownloadPath);
}

DownloadResult FetchDriverFile(const QString& address, int timeoutMs, qint64 maxBytes,
                               const DownloadHooks& hooks) {
    DownloadResult result;
    // StrictMode rejects a malformed address instead of repairing it. Together with the host and
    // scheme checks, anything but an absolute http or https address fails here, before any request
    // is made.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        result.error = "not an HTTP address";
        return result;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A 3xx answer is not followed. It ends with its own status, and only 200 counts as success
    // below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // This aborts the transfer once no data has flowed for timeoutMs.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    bool tooLarge = false;
    // The cap is checked against the announced Content-Length and against the bytes held plus
    // those waiting. Example: with a 16 MiB cap, a header announcing 20 MiB aborts at
    // metaDataChanged before any body is read. The abort makes finished fire, which ends the loop.
    const auto overCap = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > maxBytes) ||
            result.body.size() + reply->bytesAvailable() > maxBytes) {
            tooLarge = true;
            reply->abort();
            return true;
        }
        return false;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { overCap(); });
    // The cap is checked before readAll, so a chunk that would push the body past the cap is never
    // appended.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!overCap()) {
            result.body += reply->readAll();
        }
    });
    if (hooks.progress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, hooks.progress);
    }
    bool cancelled = false;
    QTimer cancelWatch;
    if (hooks.cancel != nullptr) {
        // A plain bool cannot signal, so it is polled every 50 ms. The cancelled flag stops
        // repeated aborts and later decides which error is reported.
        QObject::connect(&cancelWatch, &QTimer::timeout, &loop, [&] {
            if (*hooks.cancel && !cancelled) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelWatch.start(50);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out covers a silent server; this one a server that keeps trickling.
    QTimer::singleShot(timeoutMs * 4, &loop, [reply] { reply->abort(); });
    // If the reply has already finished, its finished signal has already fired, and exec would
    // wait for the deadline instead.
    if (!reply->isFinished()) {
        loop.exec();
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order of these checks matters. An abort also sets a network error, so cancel and the cap
    // are tested first. A network error then reports the HTTP status when the server answered at
    // all.
    if (cancelled) {
        result.error = DownloadCancelledText;
    } else if (tooLarge) {
        result.error = "the answer is larger than " + std::to_string(maxBytes) + " bytes";
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = status != 0 ? "HTTP status " + std::to_string(status)
                                   : reply->errorString().toStdString();
    } else if (status != 200) {
        result.error = "HTTP status " + std::to_string(status);
    } else {
        // Bytes that arrived after the last readyRead are taken here, and the cap is checked again
        // on the whole body.
        result.body += reply->readAll();
        if (result.body.size() > maxBytes) {
            result.error = "the answer is larger than " + std::to_string(maxBytes) + " bytes";
        } else {
            result.ok = true;
        }
    }
    // A failed result never carries a partial body.
    if (!result.ok) {
        result.body.clear();
    }
    return result; // the manager takes the reply with it
}

bool LoadDownloadedDatabase(const QByteArray& body, MDMList& list, std::string& messages) {
    // A new name each time, created exclusively: a name fixed in a shared folder could be
    // planted beforehand as a link to another file.
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') +
                        QString::fromLatin1(DownloadTempPrefix) + QStringLiteral("XXXXXX.cmdrv"));
    // Auto-removal covers the early returns below. The explicit remove deletes the file before
    // this function returns.
    file.setAutoRemove(true);
    if (!file.open()) {
        messages += "cannot create a temporary file: " + file.errorString().toStdString();
        return false;
    }
    // A short write or a failed flush would leave the reader a truncated file, so both count as
    // failure.
    if (file.write(body) != body.size() || !file.flush()) {
        messages += "cannot write a temporary file: " + file.errorString().toStdString();
        return false;
    }
    // The file is closed so the reader opens the complete file by name. fileName still holds the
    // generated name after close.
    file.close();
    // The name goes through UTF-8 into a u8string, so a temporary folder with non-ASCII characters
    // reaches std::filesystem intact.
    const QByteArray name = file.fileName().toUtf8();
    const std::filesystem::path path(std::u8string(
        reinterpret_cast<const char8_t*>(name.constData()), static_cast<std::size_t>(name.size())));
    const bool ok = LoadDrvFile(path, list, nullptr, messages);
    file.remove();
    return ok;
}

} // namespace mdrv
