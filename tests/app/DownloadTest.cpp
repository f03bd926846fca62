// The download of the maker's driver database, against a small HTTP server of the test's own
// on 127.0.0.1 that gives canned answers: what the user sees, what the database holds
// afterwards, and that the temporary file never outlives the command.
#include "FakePrompts.h"

#include "app/ExchangeLogDock.h"
#include "common/LineEnds.h"
#include "device/Common.h"
#include "download/DriverDownload.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"
#include "support/ViewLogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProcess>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// Builds a complete HTTP/1.1 response whose Content-Length always matches the body. Any extra
// headers must each end in CRLF because they go just before the blank line. For example,
// Answer("200 OK", "abc") gives "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection:
// close\r\n\r\nabc".
QByteArray Answer(const QByteArray& statusLine, const QByteArray& body,
                  const QByteArray& headers = {}) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// Answers each path with its canned bytes; a path without bytes is never answered.
class CannedServer {
public:
    // Port 0 lets the system pick a free port, so parallel runs do not collide. Base and
    // HostSetting read the chosen port back.
    CannedServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several queued connections, so the loop
            // drains them all. Each socket then calls Serve whenever more request bytes arrive.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Serve(socket); });
            }
        });
    }
    // The full address with scheme, used where a test names its own path.
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString HostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }

    // Canned responses keyed by request path, and the paths in the order they were asked for.
    // Tests read requested to prove that no redirect was followed.
    std::map<QByteArray, QByteArray> answers;
    QByteArrayList requested;

private:
    // Request bytes can come in pieces, so they pile up per socket until the blank line that ends
    // the headers. Only the request line is parsed: "GET /good HTTP/1.1" splits on spaces into
    // three words, and the second, "/good", is the path. A request line of one word gives an empty
    // path.
    void Serve(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QByteArrayList words = pending.left(pending.indexOf("\r\n")).split(' ');
        const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
        requested << path;
        // Cleared before the lookup, so a later readyRead on an unanswered socket starts a fresh
        // request instead of parsing this one again.
        pending.clear();
        const auto answer = answers.find(path);
        if (answer == answers.end()) {
            // The socket stays open and nothing is written. The client sees a connection that
            // never responds, which is what the time-out cases need.
            return; // a server that never answers
        }
        socket->write(answer->second);
        // disconnectFromHost in Qt closes only after pending writes are flushed, so the whole
        // canned response goes out first. The close is also how the truncated and length-less
        // responses end.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

// Two named slots, 0 and 3, where the fixture database has three. A count of 2 named slots, or the
// names Local and Other, shows that a download left the database alone.
MDMList LocalList() {
    MDMList list;
    list.Modems[0].Name = "Local";
    list.Modems[3].Name = "Other";
    return list;
}

class DownloadTest : public EditorFixture {
protected:
    // TMPDIR points at a folder of the test's own, so Leftovers sees every temporary file the
    // download creates. The fixture is then saved through a .cmdrv path to get genuine container
    // bytes. The same path is overwritten with an empty list to get a container with no modems.
    void SetUp() override {
        EditorFixture::SetUp();
        // qgetenv returns a null array when the variable is unset, which TearDown tells apart from
        // a variable set to an empty value.
        savedTmp_ = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(TempPath("tmp")));
        qputenv("TMPDIR", TempPath("tmp").toUtf8());

        std::string messages;
        MDMList fixture;
        ASSERT_TRUE(LoadDrvFile(MDRV_FIXTURES "/ModemData_28.mdrv", fixture, nullptr, messages));
        const std::filesystem::path packed(TempPath("good.cmdrv").toStdString());
        ASSERT_TRUE(SaveDrvFile(packed, fixture, nullptr, messages)) << messages;
        container_ = QByteArray::fromStdString(ReadFileBytes(packed));
        MDMList empty;
        ASSERT_TRUE(SaveDrvFile(packed, empty, nullptr, messages)) << messages;
        noModems_ = QByteArray::fromStdString(ReadFileBytes(packed));
    }
    void TearDown() override {
        EditorFixture::TearDown();
        if (savedTmp_.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", savedTmp_);
        }
    }
    // The typed APN shows later whether a download reset the form. The short time-out lets the
    // silent case end within the 5000 ms the bad-answer test allows.
    void Prepare() {
        OpenDatabase(LocalList());
        window->findChild<QLineEdit*>("edt_APN")->setText("kept.apn");
        window->SetDownloadTimeout(300);
    }
    // The tests read the results right after click() returns, so the whole download, with its
    // message box, runs inside the click.
    void Download(const QString& setting) {
        window->Store().Set("DownloadHost", setting);
        Find<QToolButton>("btn_GetFromHTTP")->click();
    }
    // Matches only files with the download's temporary-name prefix, inside the redirected
    // temporary folder.
    QStringList Leftovers() const {
        return QDir(TempPath("tmp")).entryList({QStringLiteral("_KvxMdmRdWr_*")}, QDir::Files);
    }
    // The status bar's words, wherever its labels put them.
    QString StatusText() {
        // The transient message comes first, then the text of each label in the status bar, joined
        // with '|'.
        QString text = window->statusBar()->currentMessage();
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            text += QLatin1Char('|') + label->text();
        }
        return text;
    }
    // A slot counts as named when its Name is not empty: 2 for LocalList, 3 for the fixture.
    int NamedSlots() {
        int named = 0;
        for (const MDMData& modem : window->Database().Modems) {
            named += modem.Name.empty() ? 0 : 1;
        }
        return named;
    }

    CannedServer server;
    QByteArray container_;
    QByteArray noModems_;

private:
    QByteArray savedTmp_;
};

TEST(DownloadAddress, HostOrFullAddress) {
    const std::pair<QString, QString> cases[] = {
        {"", QStringLiteral("http://www.korvex.ru") + DownloadPath},
        {"mirror.example:8080", QStringLiteral("http://mirror.example:8080") + DownloadPath},
        {" https://m.example/d/x.cmdrv ", "https://m.example/d/x.cmdrv"},
        {"HTTP://m.example/x", "HTTP://m.example/x"},
    };
    for (const auto& [setting, address] : cases) {
        EXPECT_EQ(DownloadAddress(setting), address) << setting.toStdString();
    }
}

TEST(DownloadAddress, IsShownWithoutItsUserPart) {
    const std::pair<QString, QString> cases[] = {
        {"http://engineer:pw@m.example:8080/d/x.cmdrv", "http://m.example:8080/d/x.cmdrv"},
        {"https://engineer@m.example/x", "https://m.example/x"},
        {"http://a@b:p@w@m.example?q", "http://m.example?q"},
        {"http://m.example/x@y.cmdrv", "http://m.example/x@y.cmdrv"},
        {"http://m.example#@y", "http://m.example#@y"},
        {"engineer:pw@m.example", "m.example"},
        {"", ""},
    };
    for (const auto& [address, shown] : cases) {
        EXPECT_EQ(ShownDownloadAddress(address), shown) << address.toStdString();
    }
}

// A sound container replaces all slots with the fixture's three. The selection goes back to slot
// 0, the APN typed before the download stays, one request is made, and no temporary file is left.
TEST_F(DownloadTest, AGoodContainerReplacesTheDatabaseAndLeavesNoFile) {
    Prepare();
    server.answers[DownloadPath] = Answer("200 OK", container_);
    Download(server.HostSetting());
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(server.requested, QByteArrayList{DownloadPath});
    EXPECT_EQ(NamedSlots(), 3);
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(window->SelectedModem(), 0);
    EXPECT_EQ(window->findChild<QLineEdit*>("edt_APN")->text(), "kept.apn");
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    EXPECT_EQ(CurrentCursor(), crDefault);
}

// What a server may send instead of the database, each with the reason the user is given.
struct BadAnswer {
    // Also names the request path: "/" plus the name with spaces as underscores.
    const char* name;
    QByteArray answer;    // empty: the server never answers
    const char* reason;   // the editor's words
    // The tool's standard error must start with this text, right after the failure message and the
    // address.
    const char* toolText; // what mdrv says
};

std::vector<BadAnswer> BadAnswers(const QByteArray& container, const QByteArray& noModems) {
    // XOR with 0x5A over the middle third only, so the start and end of the container stay intact.
    // For 300 bytes, bytes 100 to 199 are flipped.
    QByteArray damaged = container;
    for (qsizetype i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    }
    // No Content-Length, so the client cannot refuse on the header. It has to count bytes and stop
    // past DownloadMaxBytes, 1024 bytes before the connection closes.
    QByteArray tooLarge = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    tooLarge += QByteArray(static_cast<qsizetype>(DownloadMaxBytes) + 1024, 'x');
    // Sent compressed (Content-Encoding: deflate, a zlib stream: qCompress less its length):
    // 20 MiB of zeros in some 20 KiB, and a stream that is no zlib at all.
    const QByteArray bomb = qCompress(QByteArray(20 * 1024 * 1024, '\0'), 9).mid(4);
    const QByteArray compressedBomb = "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n"
                                      "Content-Length: " +
                                      QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb;
    const QByteArray garbage(64, 'g');
    const QByteArray compressedGarbage = "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n"
                                         "Content-Length: 64\r\n\r\n" +
                                         garbage;
    // Declares the whole container but sends half of it, then the server closes. This tells a cut
    // transfer apart from a short body.
    const QByteArray truncated =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(container.size()) +
        "\r\nConnection: close\r\n\r\n" + container.left(container.size() / 2);
    // "declared too large" sends only the container after its oversized Content-Length, so the
    // refusal must come from the header. "server error" carries a valid container to show that the
    // status alone decides. "redirect" points at /good, which is answered with a valid container.
    return {
        {"not found", Answer("404 Not Found", "<html>missing</html>"), "сервер ответил кодом 404",
         "(HTTP status 404)"},
        {"redirect", Answer("302 Found", {}, "Location: /good\r\n"), "сервер ответил кодом 302",
         "(HTTP status 302)"},
        {"server error", Answer("500 Internal Server Error", container), "сервер ответил кодом 500",
         "(HTTP status 500)"},
        {"damaged container", Answer("200 OK", damaged), "файл базы драйверов не читается",
         "(the container cannot be read: "},
        {"declared too large",
         "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(DownloadMaxBytes + 1) +
             "\r\nConnection: close\r\n\r\n" + container,
         "ответ сервера больше 16 МБ", "(the answer is larger than 16777216 bytes)"},
        {"too large without a length", tooLarge, "ответ сервера больше 16 МБ",
         "(the answer is larger than 16777216 bytes)"},
        {"compressed far beyond the cap", compressedBomb,
         "сжатый ответ сервера не распаковывается: он повреждён или больше 16 МБ в распакованном "
         "виде",
         "(the compressed answer cannot be unpacked: "},
        {"compressed and damaged", compressedGarbage,
         "сжатый ответ сервера не распаковывается: он повреждён или больше 16 МБ в распакованном "
         "виде",
         "(the compressed answer cannot be unpacked: "},
        {"html page", Answer("200 OK", "\n<!DOCTYPE html>\n<html><body>Wi-Fi login</body></html>"),
         "вместо базы драйверов пришла веб-страница",
         "(an HTML page came instead of a driver database)"},
        {"directory listing", Answer("200 OK", "<HTML><HEAD><TITLE>Index of /</TITLE>"),
         "вместо базы драйверов пришла веб-страница",
         "(an HTML page came instead of a driver database)"},
        {"empty body", Answer("200 OK", {}), "сервер прислал пустой ответ",
         "(the answer is empty)"},
        {"plain database text", Answer("200 OK", "[ModemList]\r\nItem1=M\r\n\r\n[M]\r\n"),
         "пришёл не сжатый файл базы драйверов", "(not a driver container)"},
        {"container without modems", Answer("200 OK", noModems),
         "в загруженной базе нет ни одного модема", "(the container holds no named modem)"},
        {"closed early", truncated, "соединение закрыто до конца передачи",
         "(the connection was closed "},
        {"silent",
         {},
         "время ожидания истекло: сервер перестал отвечать",
         "(time-out: the server stopped sending)"},
    };
}

// Each case reopens the local database and asks the server at the case's own path. The expected
// result is exactly one message box, the local slots unchanged, no temporary file, and the normal
// cursor.
TEST_F(DownloadTest, EveryBadAnswerEndsInTheMessageWithTheDatabaseKept) {
    for (const BadAnswer& c : BadAnswers(container_, noModems_)) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Prepare();
        const QByteArray path = QByteArray("/" + QByteArray(c.name).replace(' ', '_'));
        // Only "silent" has an empty response. Its path is never added, so the server leaves that
        // request unanswered.
        if (!c.answer.isEmpty()) {
            server.answers[path] = c.answer;
        }
        // Answered every round, so a followed redirect would load a database and show up in
        // requested.
        server.answers["/good"] = Answer("200 OK", container_);
        server.requested.clear();
        const QString address = server.Base() + QString::fromLatin1(path);
        QElapsedTimer timer;
        timer.start();
        Download(address);
        EXPECT_LT(timer.elapsed(), 5000);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], QStringLiteral("Ошибка чтения файла по адресу\n") + address +
                                           '\n' + QString::fromUtf8(c.reason));
        EXPECT_EQ(server.requested, QByteArrayList{path}) << "redirections are not followed";
        EXPECT_EQ(Slot(0).Name, "Local");
        EXPECT_EQ(Slot(3).Name, "Other");
        EXPECT_EQ(NamedSlots(), 2);
        EXPECT_EQ(window->SelectedModem(), 0);
        EXPECT_EQ(window->findChild<QLineEdit*>("edt_APN")->text(), "kept.apn");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        EXPECT_EQ(CurrentCursor(), crDefault);
        // Drops this case's window, so the next round does not start from it.
        window.reset();
    }
}

TEST_F(DownloadTest, ARefusedConnectionIsToldInWordsWithTheSystemsTextInTheLog) {
    Prepare();
    // A port nobody listens on any more.
    quint16 closedPort = 0;
    {
        // The probe's port is free while it exists. When the probe goes out of scope at the brace,
        // the port closes again, so the connection is expected to be refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/x.cmdrv").arg(closedPort);
    Download(address);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              QStringLiteral("Ошибка чтения файла по адресу\n") + address +
                  QStringLiteral("\nнет связи с сервером: сервер отклонил соединение. Проверьте "
                                 "подключение к интернету и адрес сервера"));
    const QString log = window->LogDock()->View()->toPlainText();
    // The words in the message box are fixed, while the system's own error text goes only to the
    // exchange log.
    EXPECT_TRUE(log.contains(QStringLiteral("Причина (текст системы): Connection refused")))
        << log.toStdString();
    EXPECT_EQ(NamedSlots(), 2);
}

// An address may carry a user name and password for the server: the status bar, the message
// and the exchange log show the address without them.
TEST_F(DownloadTest, TheEditorNeverShowsTheUserPartOfTheAddress) {
    Prepare();
    const QString shown = server.Base() + "/silent";
    // Adds a user name and password after the scheme. The checks below expect the address without
    // them.
    window->Store().Set("DownloadHost", QString(shown).replace("://", "://engineer:S3cr3tPw@"));
    auto* button = Find<QToolButton>("btn_GetFromHTTP");
    QString statusWhileRunning;
    // The click does not return until the download ends. This timer fires inside that wait and
    // records the status bar while the request is still open.
    QTimer::singleShot(100, window.get(), [&] { statusWhileRunning = StatusText(); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(statusWhileRunning.contains(QStringLiteral("Загрузка базы драйверов: ") + shown))
        << statusWhileRunning.toStdString();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Ошибка чтения файла по адресу\n") +
                                               shown + '\n'))
        << prompts.messages[0].toStdString();
    const QString log = window->LogDock()->View()->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Загрузка базы драйверов: ") + shown))
        << log.toStdString();
    // The four texts are the running status, the final status, the message box and the log. None
    // may contain either half of the user part.
    for (const QString& text : {statusWhileRunning, StatusText(), prompts.messages[0], log}) {
        EXPECT_FALSE(text.contains("S3cr3tPw")) << text.toStdString();
        EXPECT_FALSE(text.contains("engineer")) << text.toStdString();
    }
}

// Known network errors get fixed wording. An error not in the table keeps result.error as it
// stands. Both forms get the same prefix and the same closing advice.
TEST(DownloadFaultWords, TransferErrorsAreToldInWordsAndUnknownOnesKeepTheSystemsText) {
    const std::pair<QNetworkReply::NetworkError, const char*> cases[] = {
        {QNetworkReply::ConnectionRefusedError, "сервер отклонил соединение"},
        {QNetworkReply::HostNotFoundError, "сервер не найден"},
        {QNetworkReply::SslHandshakeFailedError,
         "не удалось установить защищённое соединение (TLS)"},
        {QNetworkReply::TemporaryNetworkFailureError, "сеть недоступна"},
        {QNetworkReply::ProxyNotFoundError, "прокси-сервер не найден"},
        {QNetworkReply::ContentNotFoundError, "файл на сервере не найден"},
        {QNetworkReply::UnknownContentError, "Some English text"}, // not in the table
    };
    for (const auto& [error, reason] : cases) {
        DownloadResult result;
        result.fault = DownloadFault::Network;
        result.networkError = error;
        result.error = "Some English text";
        EXPECT_EQ(DescribeDownloadFault(result),
                  std::string("нет связи с сервером: ") + reason +
                      ". Проверьте подключение к интернету и адрес сервера")
            << int(error);
    }
}

TEST_F(DownloadTest, AFailedDownloadKeepsAnEditBeingTyped) {
    Prepare();
    auto* edit = Find<QLineEdit>("ed_InitDelay");
    edit->setFocus();
    // Ctrl+A selects the old value, so typing leaves exactly "77" in the edit, not yet committed.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "77");
    // The edit is unsaved: the download asks first, and the user lets it go on.
    prompts.saveAnswers.push_back(SaveAnswer::Discard);
    Download(server.Base() + "/missing");
    EXPECT_EQ(prompts.saveQuestions.size(), 1u);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(edit->text(), "77");
    EXPECT_EQ(Slot(0).InitDelay, 77);
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(DownloadTest, CancelAbortsASilentServerAndKeepsTheDatabase) {
    Prepare();
    // With a 60000 ms time-out, only the cancel can end the download within the 5000 ms checked
    // below.
    window->SetDownloadTimeout(60000);
    auto* cancel = Find<QToolButton>("btn_CancelActivity");
    bool offered = false;
    // At 200 ms the request is still waiting. The test checks that cancel is offered while both
    // ways to start a download are disabled, then presses cancel.
    QTimer::singleShot(200, window.get(), [&] {
        offered = cancel->isVisibleTo(window.get()) &&
                  !Find<QToolButton>("btn_GetFromHTTP")->isEnabled() &&
                  !Find<QAction>("act_GetMdmData")->isEnabled();
        cancel->click();
    });
    QElapsedTimer timer;
    timer.start();
    Download(server.Base() + "/silent");
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(offered);
    // The user stopped it: no box, the status bar says so.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(Find<QLabel>("lbl_Activity")->text().contains("загрузка прервана"));
    EXPECT_EQ(Slot(0).Name, "Local");
    EXPECT_EQ(Slot(3).Name, "Other");
    EXPECT_TRUE(Find<QToolButton>("btn_GetFromHTTP")->isEnabled());
    EXPECT_TRUE(Find<QAction>("act_GetMdmData")->isEnabled());
    EXPECT_TRUE(window->LogDock()->View()->toPlainText().contains(": загрузка прервана"));
    EXPECT_EQ(CurrentCursor(), crDefault);
}

TEST_F(DownloadTest, ALinkPlantedUnderAFixedNameIsNotFollowed) {
    const QString victim = TempPath("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    // A link is planted under the fixed temporary name, pointing outside the folder. The download
    // must still succeed and leave the target's bytes as they were.
    ASSERT_TRUE(QFile::link(victim, TempPath("tmp/_KvxMdmRdWr_.cmdrv")));
    Prepare();
    server.answers[DownloadPath] = Answer("200 OK", container_);
    Download(server.HostSetting());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Slot(0).Name, "Siemens MC35i");
    EXPECT_EQ(ReadFileBytes(std::filesystem::path(victim.toStdString())), "precious");
    // Only the planted link is left; the command's own file is gone.
    EXPECT_EQ(Leftovers(), QStringList{"_KvxMdmRdWr_.cmdrv"});
}

// `mdrv download` with the server answering in this process: the tool runs while this
// thread's event loop serves it.
struct ToolRun {
    // Stays -1, with err empty, when the tool had to be killed.
    int status = -1;
    std::string err;
};

// A blocking wait here would stop this thread from running CannedServer, and the tool would never
// get a response. A local event loop serves the sockets until the process finishes, fails to
// start, or waitMs passes.
ToolRun RunDownloadTool(const QStringList& args, int waitMs = 20000) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(MDRV_EXE, QStringList{"download"} + args);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // A run that outlives waitMs is killed and returns the default ToolRun.
        process.waitForFinished();
        return {};
    }
    // Line ends in standard error are made Unix-style, so the expected texts with "\n" hold on
    // every platform.
    return {process.exitCode(), WithUnixLineEnds(process.readAllStandardError())};
}

TEST_F(DownloadTest, TheToolWritesOnlyAContainerWithModems) {
    server.answers["/good"] = Answer("200 OK", container_);
    const QString out = TempPath("out.mdrv");
    ASSERT_EQ(RunDownloadTool({"--url", server.Base() + "/good", out}).status, 0);
    MDMList list;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(out.toStdString(), list, nullptr, messages)) << messages;
    EXPECT_EQ(list.Modems[0].Name, "Siemens MC35i");
    // Any kind the tool writes, the JSON form too.
    server.answers["/good-json"] = Answer("200 OK", container_);
    const QString json = TempPath("out.json");
    ASSERT_EQ(RunDownloadTool({"--url", server.Base() + "/good-json", json}).status, 0);
    const std::string jsonText = ReadFileBytes(json.toStdString());
    // rfind with position 0 only checks that the file starts with "{\n".
    EXPECT_EQ(jsonText.rfind("{\n", 0), 0u) << jsonText.substr(0, 80);
    EXPECT_NE(jsonText.find("\"Name\": \"Siemens MC35i\""), std::string::npos);

    for (const BadAnswer& c : BadAnswers(container_, noModems_)) {
        // Skipping "silent" means every remaining response is non-empty, so each path is answered.
        if (std::string(c.name) == "silent") {
            continue; // the tool's own time-out is the next test
        }
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/" + QByteArray(c.name).replace(' ', '_'));
        server.answers[path] = c.answer;
        const QString kept = TempPath("kept.mdrv");
        // QFile::copy does not overwrite an existing file, so the copy from the previous round is
        // removed first.
        QFile::remove(kept);
        ASSERT_TRUE(QFile::copy(out, kept));
        const QString address = server.Base() + QString::fromLatin1(path);
        const ToolRun run = RunDownloadTool({"--url", address, kept});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.err.rfind(DownloadFailedMessage + address.toStdString() + " " + c.toolText, 0), 0u)
            << run.err;
        // A failed download must leave the existing output file byte for byte as it was.
        EXPECT_EQ(ReadFileBytes(kept.toStdString()), ReadFileBytes(out.toStdString()));
    }
    // /good is fetched only by the first tool run. A followed redirect would raise the count to 2.
    EXPECT_EQ(server.requested.count("/good"), 1) << "redirections are not followed";
}

TEST_F(DownloadTest, TheToolNeverShowsTheUserPartOfTheAddress) {
    server.answers["/missing"] = Answer("404 Not Found", "<html>missing</html>");
    server.answers["/good"] = Answer("200 OK", container_);
    const auto withUser = [](QString address) {
        return address.replace("://", "://engineer:S3cr3tPw@");
    };
    const ToolRun failed =
        RunDownloadTool({"--url", withUser(server.Base() + "/missing"), TempPath("x.mdrv")});
    EXPECT_EQ(failed.status, 1);
    // The whole standard error is compared, so the address appears only in its form without the
    // user part.
    EXPECT_EQ(failed.err, DownloadFailedMessage + (server.Base() + "/missing").toStdString() +
                              " (HTTP status 404)\n");

    // A separate process is needed here to read standard output, which RunDownloadTool does not
    // return.
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(MDRV_EXE,
                  {"download", "--url", withUser(server.Base() + "/good"), TempPath("good.mdrv")});
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_NE(out.find("from " + (server.Base() + "/good").toStdString()), std::string::npos)
        << out;
    EXPECT_EQ(out.find("S3cr3tPw"), std::string::npos) << out;
}

// The tool waits its full time-out for a server that accepts the connection and says nothing.
TEST_F(DownloadTest, TheToolTellsATimeOutAndKeepsItsOutput) {
    const QString kept = TempPath("kept.mdrv");
    // The output file exists before the run, so the test can show that a time-out leaves it
    // untouched.
    WriteFileAtomically(kept.toStdString(), "[ModemList]\r\nItem1=Mine\r\n");
    const QString address = server.Base() + "/silent";
    // Waiting twice the tool's time-out lets the tool give up on its own. Otherwise the harness
    // would kill it and return status -1.
    const ToolRun run = RunDownloadTool({"--url", address, kept}, DownloadTimeoutMs * 2);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, DownloadFailedMessage + address.toStdString() +
                           " (time-out: the server stopped sending)\n");
    EXPECT_EQ(ReadFileBytes(kept.toStdString()), "[ModemList]\r\nItem1=Mine\r\n");
}

} // namespace
