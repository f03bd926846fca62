// The download of the maker's driver database, against a small HTTP server of the test's own
// on 127.0.0.1 that gives canned answers: what the user sees, what the database holds
// afterwards, and that the temporary file never outlives the command.
#include "FakePrompts.h"

#include "app/DriverDownload.h"
#include "app/ExchangeLogDock.h"
#include "device/Common.h"
#include "model/FileIO.h"
#include "support/Codec1251.h"
#include "support/ViewLogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>

using namespace mdrv;
using namespace mdrv::test;

namespace {

QByteArray Answer(const QByteArray& statusLine, const QByteArray& body,
                  const QByteArray& headers = {}) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// Answers each path with its canned bytes; a path without bytes is never answered.
class CannedServer {
public:
    CannedServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Serve(socket); });
            }
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString HostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }

    std::map<QByteArray, QByteArray> answers;
    QByteArrayList requested;

private:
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
        pending.clear();
        const auto answer = answers.find(path);
        if (answer == answers.end()) {
            return; // a server that never answers
        }
        socket->write(answer->second);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

MDMList LocalList() {
    MDMList list;
    list.Modems[0].Name = "Local";
    list.Modems[3].Name = "Other";
    return list;
}

class DownloadTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(TempPath("tmp")));
        qputenv("TMPDIR", TempPath("tmp").toUtf8());

        std::string messages;
        MDMList fixture;
        ASSERT_TRUE(LoadDrvFile(MDRV_FIXTURES "/ModemData_28.mdrv", fixture, nullptr, messages));
        const std::filesystem::path packed(TempPath("good.cmdrv").toStdString());
        ASSERT_TRUE(SaveDrvFile(packed, fixture, nullptr, messages)) << messages;
        container_ = QByteArray::fromStdString(ReadFileBytes(packed));
    }
    void TearDown() override {
        EditorFixture::TearDown();
        if (savedTmp_.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", savedTmp_);
        }
    }
    void Prepare() {
        OpenDatabase(LocalList());
        window->findChild<QLineEdit*>("edt_APN")->setText("kept.apn");
        window->SetDownloadTimeout(300);
    }
    void Download(const QString& setting) {
        window->Store().Set("DownloadHost", setting);
        Find<QToolButton>("btn_GetFromHTTP")->click();
    }
    QStringList Leftovers() const {
        return QDir(TempPath("tmp")).entryList({QStringLiteral("_KvxMdmRdWr_*")}, QDir::Files);
    }
    int NamedSlots() {
        int named = 0;
        for (const MDMData& modem : window->Database().Modems) {
            named += modem.Name.empty() ? 0 : 1;
        }
        return named;
    }

    CannedServer server;
    QByteArray container_;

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

TEST_F(DownloadTest, EveryBadAnswerEndsInTheMessageWithTheDatabaseKept) {
    struct Case {
        const char* name;
        QByteArray answer; // empty: the server never answers
    };
    QByteArray damaged = container_;
    for (qsizetype i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    }
    QByteArray tooLarge = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    tooLarge += QByteArray(static_cast<qsizetype>(DownloadMaxBytes) + 1024, 'x');
    const Case cases[] = {
        {"not found", Answer("404 Not Found", "<html>missing</html>")},
        {"redirect", Answer("302 Found", {}, "Location: /good\r\n")},
        {"server error", Answer("500 Internal Server Error", container_)},
        {"damaged container", Answer("200 OK", damaged)},
        {"declared too large",
         "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(DownloadMaxBytes + 1) +
             "\r\nConnection: close\r\n\r\n" + container_},
        {"too large without a length", tooLarge},
        {"silent", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Prepare();
        const QByteArray path = QByteArray("/" + QByteArray(c.name).replace(' ', '_'));
        if (!c.answer.isEmpty()) {
            server.answers[path] = c.answer;
        }
        server.answers["/good"] = Answer("200 OK", container_);
        server.requested.clear();
        const QString address = server.Base() + QString::fromLatin1(path);
        QElapsedTimer timer;
        timer.start();
        Download(address);
        EXPECT_LT(timer.elapsed(), 5000);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], QStringLiteral("Ошибка чтения файла по адресу\n") + address);
        EXPECT_EQ(server.requested, QByteArrayList{path}) << "redirections are not followed";
        if (std::string(c.name) != "damaged container") { // a failed read may leave a part
            EXPECT_EQ(Slot(0).Name, "Local");
            EXPECT_EQ(Slot(3).Name, "Other");
        }
        EXPECT_EQ(window->SelectedModem(), 0);
        EXPECT_EQ(window->findChild<QLineEdit*>("edt_APN")->text(), "kept.apn");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        EXPECT_EQ(CurrentCursor(), crDefault);
        window.reset();
    }
}

TEST_F(DownloadTest, CancelAbortsASilentServerAndKeepsTheDatabase) {
    Prepare();
    window->SetDownloadTimeout(60000);
    auto* cancel = Find<QToolButton>("btn_CancelActivity");
    bool offered = false;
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
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(Slot(0).Name, "Local");
    EXPECT_EQ(Slot(3).Name, "Other");
    EXPECT_TRUE(Find<QToolButton>("btn_GetFromHTTP")->isEnabled());
    EXPECT_TRUE(Find<QAction>("act_GetMdmData")->isEnabled());
    EXPECT_TRUE(window->LogDock()->View()->toPlainText().contains(": cancelled"));
    EXPECT_EQ(CurrentCursor(), crDefault);
}

TEST_F(DownloadTest, AnHtmlPageIsReadAsTextWithoutDrivers) {
    Prepare();
    server.answers["/page"] = Answer("200 OK", "<html><body>Hello</body></html>");
    Download(server.Base() + "/page");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    EXPECT_EQ(NamedSlots(), 0);
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(DownloadTest, ALinkPlantedUnderAFixedNameIsNotFollowed) {
    const QString victim = TempPath("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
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
int RunDownloadTool(const QStringList& args) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(MDRV_EXE, QStringList{"download"} + args);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
}

TEST_F(DownloadTest, TheToolWritesOnlyWhatTheReaderTook) {
    server.answers["/good"] = Answer("200 OK", container_);
    server.answers["/missing"] = Answer("404 Not Found", "no");
    server.answers["/moved"] = Answer("301 Moved Permanently", {}, "Location: /good\r\n");
    QByteArray damaged = container_;
    for (qsizetype i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    }
    server.answers["/damaged"] = Answer("200 OK", damaged);

    const QString out = TempPath("out.mdrv");
    ASSERT_EQ(RunDownloadTool({"--url", server.Base() + "/good", out}), 0);
    MDMList list;
    std::string messages;
    ASSERT_TRUE(LoadDrvFile(out.toStdString(), list, nullptr, messages)) << messages;
    EXPECT_EQ(list.Modems[0].Name, "Siemens MC35i");

    for (const char* path : {"/missing", "/moved", "/damaged"}) {
        SCOPED_TRACE(path);
        const QString kept = TempPath("kept.mdrv");
        QFile::remove(kept);
        ASSERT_TRUE(QFile::copy(out, kept));
        EXPECT_EQ(RunDownloadTool({"--url", server.Base() + path, kept}), 1);
        EXPECT_EQ(ReadFileBytes(kept.toStdString()), ReadFileBytes(out.toStdString()));
    }
    EXPECT_EQ(server.requested.count("/good"), 1) << "redirections are not followed";
}

} // namespace
