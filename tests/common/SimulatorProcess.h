#pragma once
// `mdrv simulate` on a new pseudo-terminal for the length of a test.
//
// On Linux it is a child process. The Windows tests run under Wine, where the simulator is the
// Linux mdrv behind one of Wine's COM ports; a Wine process can neither read a Linux child's
// output nor end it, so there the simulator is asked of the broker of tests/wine/sim-broker.py,
// whose address ./test --windows puts in MDRV_SIM_BROKER ("127.0.0.1:PORT"). Closing the
// connection ends that simulator and frees its port.

#include <QString>
#include <QStringList>

#ifdef _WIN32
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtGlobal>
#else
#include <QProcess>
#endif

namespace mdrv::test {

#ifdef _WIN32

class SimulatorProcess {
public:
    explicit SimulatorProcess(const QStringList& options) {
        const QString broker = qEnvironmentVariable("MDRV_SIM_BROKER");
        const int colon = broker.lastIndexOf(':');
        if (colon < 0) {
            standardError_ = "MDRV_SIM_BROKER is not set: run the Windows tests through "
                             "./test --windows, which starts the simulator broker";
            return;
        }
        broker_.connectToHost(broker.left(colon), quint16(broker.mid(colon + 1).toUInt()));
        if (!broker_.waitForConnected(5000)) {
            standardError_ = "the simulator broker does not answer: " + broker_.errorString();
            return;
        }
        const QJsonObject answer =
            Ask(QJsonDocument(QJsonArray::fromStringList(options)).toJson(QJsonDocument::Compact),
                StartTimeoutMs);
        path_ = answer.value("port").toString();
        standardError_ = answer.value("error").toString();
    }
    ~SimulatorProcess() {
        if (Running()) {
            Terminate();
            WaitForFinished(5000);
        }
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The line to open: the COM port, empty when the simulator did not start.
    const QString& Path() const { return path_; }

    bool Running() { return Command("status", AnswerTimeoutMs); }
    void Terminate() { Command("terminate", AnswerTimeoutMs); }
    void Kill() { Command("kill", AnswerTimeoutMs); }
    bool WaitForFinished(int ms) {
        return !Command("wait " + QByteArray::number(ms), ms + AnswerTimeoutMs);
    }
    int ExitCode() const { return exitCode_; }
    bool Crashed() const { return crashed_; }
    QString StandardError() const { return standardError_; }

private:
    static constexpr int StartTimeoutMs = 15000;
    static constexpr int AnswerTimeoutMs = 5000;

    // Sends one line and waits for the broker's one-line answer.
    QJsonObject Ask(const QByteArray& line, int timeoutMs) {
        if (broker_.state() != QAbstractSocket::ConnectedState) {
            return {};
        }
        broker_.write(line + '\n');
        broker_.flush();
        while (!broker_.canReadLine()) {
            if (!broker_.waitForReadyRead(timeoutMs)) {
                return {};
            }
        }
        return QJsonDocument::fromJson(broker_.readLine()).object();
    }

    // A command for the simulator; true while it still runs.
    bool Command(const QByteArray& command, int timeoutMs) {
        if (path_.isEmpty()) {
            return false;
        }
        const QJsonObject status = Ask(command, timeoutMs);
        if (status.isEmpty()) {
            return false;
        }
        exitCode_ = status.value("exit").toInt();
        crashed_ = status.value("crashed").toBool();
        standardError_ = status.value("stderr").toString();
        return status.value("running").toBool();
    }

    QTcpSocket broker_;
    QString path_;
    int exitCode_ = 0;
    bool crashed_ = false;
    QString standardError_;
};

#else

class SimulatorProcess {
public:
    explicit SimulatorProcess(const QStringList& options) {
        process_.start(MDRV_EXE, QStringList{"simulate"} + options);
        process_.waitForReadyRead(5000);
        path_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~SimulatorProcess() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The line to open: the pseudo-terminal, empty when the simulator did not start.
    const QString& Path() const { return path_; }

    bool Running() const { return process_.state() != QProcess::NotRunning; }
    void Terminate() { process_.terminate(); }
    void Kill() { process_.kill(); }
    bool WaitForFinished(int ms) { return !Running() || process_.waitForFinished(ms); }
    int ExitCode() const { return process_.exitCode(); }
    bool Crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    QString StandardError() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString path_;
};

#endif

} // namespace mdrv::test
