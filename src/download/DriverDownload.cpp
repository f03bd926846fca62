#include "download/DriverDownload.h"

#include "model/CmpStream.h"
#include "model/DrvFile.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace mdrv {

QString DownloadAddress(const QString& hostSetting) {
    QString setting = hostSetting.trimmed();
    if (setting.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        setting.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return setting;
    }
    const QString host = setting.isEmpty() ? QString::fromLatin1(DefaultDownloadHost) : setting;
    return QStringLiteral("http://") + host + QString::fromLatin1(DownloadPath);
}

QString ShownDownloadAddress(const QString& address) {
    // The user part ends at the last "@" before the path, the query or the fragment.
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype to = from;
    while (to < address.size() && !QStringLiteral("/?#").contains(address[to])) {
        ++to;
    }
    const qsizetype at = to > from ? address.lastIndexOf(QLatin1Char('@'), to - 1) : -1;
    return at < from ? address : address.left(from) + address.mid(at + 1);
}

bool IsDownloadAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

bool IsDownloadHostSetting(const QString& hostSetting) {
    const QString address = DownloadAddress(hostSetting);
    if (!IsDownloadAddress(address)) {
        return false;
    }
    return address == hostSetting.trimmed() ||
           QUrl(address).path() == QString::fromLatin1(DownloadPath);
}

namespace {

void Fail(DownloadResult& result, DownloadFault fault, std::string error) {
    result.ok = false;
    result.body.clear();
    result.fault = fault;
    result.error = std::move(error);
}

std::string TooLargeText(qint64 maxBytes) {
    return "the answer is larger than " + std::to_string(maxBytes) + " bytes";
}

// Why a transfer that the manager ended with an error failed. A transfer time-out is
// reported as a cancel by some Qt versions; the user's cancel and the size cap are told
// apart before this.
void ClassifyTransferError(DownloadResult& result, const QNetworkReply& reply) {
    switch (reply.error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        Fail(result, DownloadFault::TimedOut, "time-out: the server stopped sending");
        return;
    case QNetworkReply::RemoteHostClosedError:
        Fail(result, DownloadFault::ClosedEarly,
             "the connection was closed before the whole answer came");
        return;
    default:
        break;
    }
    if (result.status != 0 && result.status != 200) {
        Fail(result, DownloadFault::Status, "HTTP status " + std::to_string(result.status));
    } else if (reply.error() == QNetworkReply::UnknownContentError) {
        // The server said 200 and sent its answer compressed (Content-Encoding), and Qt could
        // not unpack it: damaged, or so much larger unpacked that Qt's own check stopped it.
        Fail(result, DownloadFault::Undecodable,
             "the compressed answer cannot be unpacked: " + reply.errorString().toStdString());
    } else {
        Fail(result, DownloadFault::Network, reply.errorString().toStdString());
        result.networkError = reply.error();
    }
}

// A transfer's failure in the user's words; empty for one the table does not name.
std::string NetworkErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return "сервер отклонил соединение";
    case QNetworkReply::HostNotFoundError:
        return "сервер не найден";
    case QNetworkReply::SslHandshakeFailedError:
        return "не удалось установить защищённое соединение (TLS)";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return "сеть недоступна";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return "сервер перенаправил запрос";
    case QNetworkReply::ProxyConnectionRefusedError:
        return "прокси-сервер отклонил соединение";
    case QNetworkReply::ProxyConnectionClosedError:
        return "прокси-сервер закрыл соединение";
    case QNetworkReply::ProxyNotFoundError:
        return "прокси-сервер не найден";
    case QNetworkReply::ProxyTimeoutError:
        return "прокси-сервер не отвечает";
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return "прокси-сервер требует входа с паролем";
    case QNetworkReply::ContentAccessDenied:
        return "доступ к файлу на сервере запрещён";
    case QNetworkReply::ContentNotFoundError:
        return "файл на сервере не найден";
    case QNetworkReply::AuthenticationRequiredError:
        return "сервер требует входа с паролем";
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return "протокол не поддерживается";
    case QNetworkReply::UnknownNetworkError:
        return "ошибка сети";
    default:
        return {};
    }
}

// A complete 200 answer: no shorter than the length the server announced.
void CheckCompleteBody(DownloadResult& result, const QNetworkReply& reply, qint64 maxBytes) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (result.body.size() > maxBytes) {
        Fail(result, DownloadFault::TooLarge, TooLargeText(maxBytes));
    } else if (length.isValid() && result.body.size() < length.toLongLong()) {
        Fail(result, DownloadFault::ClosedEarly,
             "the connection was closed after " + std::to_string(result.body.size()) + " of " +
                 std::to_string(length.toLongLong()) + " bytes");
    } else {
        result.ok = true;
    }
}

} // namespace

DownloadResult FetchDriverFile(const QString& address, int timeoutMs, qint64 maxBytes,
                               const DownloadHooks& hooks) {
    DownloadResult result;
    if (!IsDownloadAddress(address)) {
        Fail(result, DownloadFault::Address, "not an HTTP address");
        return result;
    }
    const QUrl url(address, QUrl::StrictMode);

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    // The cancel and the time-out may both want to end the transfer; a reply ended twice
    // reports its error twice (Qt warns on the terminal).
    const auto stop = [reply] {
        if (!reply->isFinished()) {
            reply->abort();
        }
    };
    bool tooLarge = false;
    const auto overCap = [&] {
        if (tooLarge) {
            return true;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > maxBytes) ||
            result.body.size() + reply->bytesAvailable() > maxBytes) {
            // Not aborted: an abort races with the error of a server that closes the
            // connection meanwhile, and Qt warns on the terminal about the second error. The
            // reply is dropped with the manager, which ends the transfer quietly.
            tooLarge = true;
            loop.quit();
            return true;
        }
        return false;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { overCap(); });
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
        QObject::connect(&cancelWatch, &QTimer::timeout, &loop, [&] {
            if (*hooks.cancel && !cancelled) {
                cancelled = true;
                stop();
            }
        });
        cancelWatch.start(50);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out covers a silent server; this one a server that keeps trickling.
    QTimer::singleShot(timeoutMs * 4, &loop, stop);
    if (!reply->isFinished()) {
        loop.exec();
    }

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (cancelled) {
        Fail(result, DownloadFault::Cancelled, DownloadCancelledText);
    } else if (tooLarge) {
        Fail(result, DownloadFault::TooLarge, TooLargeText(maxBytes));
    } else if (reply->error() != QNetworkReply::NoError) {
        ClassifyTransferError(result, *reply);
    } else if (result.status != 200) {
        Fail(result, DownloadFault::Status, "HTTP status " + std::to_string(result.status));
    } else {
        result.body += reply->readAll();
        CheckCompleteBody(result, *reply, maxBytes);
    }
    return result; // the manager takes the reply with it
}

std::string DescribeDownloadFault(const DownloadResult& result) {
    switch (result.fault) {
    case DownloadFault::None:
        return {};
    case DownloadFault::Address:
        return "это не адрес HTTP";
    case DownloadFault::Cancelled:
        return "загрузка прервана";
    case DownloadFault::TooLarge:
        return "ответ сервера больше " + std::to_string(DownloadMaxBytes / (qint64{1024} * 1024)) +
               " МБ";
    case DownloadFault::Undecodable:
        return "сжатый ответ сервера не распаковывается: он повреждён или больше " +
               std::to_string(DownloadMaxBytes / (qint64{1024} * 1024)) +
               " МБ в распакованном виде";
    case DownloadFault::Status:
        return "сервер ответил кодом " + std::to_string(result.status);
    case DownloadFault::TimedOut:
        return "время ожидания истекло: сервер перестал отвечать";
    case DownloadFault::ClosedEarly:
        return "соединение закрыто до конца передачи";
    case DownloadFault::Network: {
        const std::string reason =
            NetworkErrorText(static_cast<QNetworkReply::NetworkError>(result.networkError));
        return "нет связи с сервером: " + (reason.empty() ? result.error : reason) +
               ". Проверьте подключение к интернету и адрес сервера";
    }
    case DownloadFault::EmptyBody:
        return "сервер прислал пустой ответ";
    case DownloadFault::HtmlPage:
        return "вместо базы драйверов пришла веб-страница";
    case DownloadFault::NotContainer:
        return "пришёл не сжатый файл базы драйверов";
    case DownloadFault::Unreadable:
        return "файл базы драйверов не читается";
    case DownloadFault::NoModems:
        return "в загруженной базе нет ни одного модема";
    }
    return {};
}

namespace {

// A page a web server or a captive portal sends: markup from its first character on.
bool LooksLikeHtml(const QByteArray& body) {
    const QByteArray head = body.left(1024).trimmed().toLower();
    return head.startsWith('<') && (head.contains("<html") || head.contains("<!doctype html") ||
                                    head.contains("<head") || head.contains("<body"));
}

bool IsContainer(const QByteArray& body) {
    try {
        return !CmpInspect(std::string_view(body.constData(), std::size_t(body.size()))).plain;
    } catch (const CmpStreamError&) {
        return true; // a damaged one: the reader says what is wrong with it
    }
}

// What came when it is no driver container; None when it is one.
DownloadFault ClassifyBody(const QByteArray& body) {
    if (body.isEmpty()) {
        return DownloadFault::EmptyBody;
    }
    if (IsContainer(body)) {
        return DownloadFault::None;
    }
    return LooksLikeHtml(body) ? DownloadFault::HtmlPage : DownloadFault::NotContainer;
}

std::string BodyFaultText(DownloadFault fault) {
    switch (fault) {
    case DownloadFault::EmptyBody:
        return "the answer is empty";
    case DownloadFault::HtmlPage:
        return "an HTML page came instead of a driver database";
    default:
        return "not a driver container";
    }
}

bool NamesAModem(const MDMList& list) {
    return std::any_of(list.Modems.begin(), list.Modems.end(),
                       [](const MDMData& modem) { return !modem.Name.empty(); });
}

// Reads the body as a local compressed driver file would be read.
bool ReadContainerBody(const QByteArray& body, MDMList& list, std::string& messages) {
    // A new name each time, created exclusively: a name fixed in a shared folder could be
    // planted beforehand as a link to another file.
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') +
                        QString::fromLatin1(DownloadTempPrefix) + QStringLiteral("XXXXXX.cmdrv"));
    file.setAutoRemove(true);
    if (!file.open()) {
        messages += "cannot create a temporary file: " + file.errorString().toStdString();
        return false;
    }
    if (file.write(body) != body.size() || !file.flush()) {
        messages += "cannot write a temporary file: " + file.errorString().toStdString();
        return false;
    }
    file.close();
    const QByteArray name = file.fileName().toUtf8();
    const std::filesystem::path path(std::u8string(
        reinterpret_cast<const char8_t*>(name.constData()), static_cast<std::size_t>(name.size())));
    const bool ok = LoadDrvFile(path, list, nullptr, messages);
    file.remove();
    return ok;
}

} // namespace

bool TakeDownloadedDatabase(DownloadResult& download, MDMList& list) {
    const DownloadFault fault = ClassifyBody(download.body);
    if (fault != DownloadFault::None) {
        Fail(download, fault, BodyFaultText(fault));
        return false;
    }
    MDMList read;
    std::string messages;
    if (!ReadContainerBody(download.body, read, messages)) {
        Fail(download, DownloadFault::Unreadable, "the container cannot be read: " + messages);
        return false;
    }
    if (!NamesAModem(read)) {
        Fail(download, DownloadFault::NoModems, "the container holds no named modem");
        return false;
    }
    list.Modems = std::move(read.Modems);
    list.ErrorText.clear();
    return true;
}

} // namespace mdrv
