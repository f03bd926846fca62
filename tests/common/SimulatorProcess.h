#pragma once
// `mdrv simulate` on a new pseudo-terminal for the length of a test.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace mdrv::test {

class SimulatorProcess {
public:
    explicit SimulatorProcess(const QStringList& options, const QString& program = MDRV_EXE) {
        process_.start(program, QStringList{"simulate"} + options);
        process_.waitForReadyRead(5000);
        path_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~SimulatorProcess() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The line to open.
    const QString& Path() const { return path_; }

private:
    QProcess process_;
    QString path_;
};

} // namespace mdrv::test
