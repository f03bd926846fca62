// Runs of 100 exchanges of a 3-byte request and a 245-byte answer with `mdrv simulate
// --baud-emulate` over a pseudo-terminal, against the floor the line sets (both frames at 38400
// baud 8E1 and the 10 ms pause after each answer). Also how late a 5 ms timer of the same
// thread fires meanwhile: the window's smoothness during an exchange. Every figure is the
// median [min, max] of the runs.
#include "device/DmMain.h"
#include "device/MdmDevice.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include "Spread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 5;
constexpr int ExchangesPerRun = 100;
constexpr int AnswerPayload = 245;
constexpr int FrameOverhead = 10; // head, two length bytes, flags, pack ID, CRC

// A device whose parameter answer is exactly 245 bytes: the block, a long name, a zero.
QString WriteState(const QTemporaryDir& dir) {
    mdrv::MDMList list;
    list.Modems[0].Name = std::string(AnswerPayload - 18 - 1, 'N');
    mdrv::Mdm28_GPRSPrm gprs;
    std::string messages;
    const QString path = dir.filePath("state.dmdrv");
    mdrv::SaveDrvFile(path.toStdString(), list, &gprs, messages);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mdrv =
        argc > 1 ? argv[1] : QCoreApplication::applicationDirPath() + "/../src/cli/mdrv";
    QTemporaryDir dir;
    QProcess sim;
    sim.start(mdrv, {"simulate", "--baud-emulate", "--state", WriteState(dir)});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the simulator did not start (%s)\n", qPrintable(mdrv));
        return 1;
    }
    const std::string port = QString::fromUtf8(sim.readLine()).trimmed().toStdString();

    mdrv::Tfm_Main module;
    module.SelectDevPort(port);
    if (!module.OpenDevPort()) {
        std::fprintf(stderr, "%s\n", module.LastPortError().c_str());
        return 1;
    }
    std::vector<double> lateness;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, sinceTick.nsecsElapsed() / 1e6 - 5.0));
        sinceTick.restart();
    });

    const double lineBytes = (FrameOverhead + 3) + (FrameOverhead + AnswerPayload);
    const double floor = ExchangesPerRun * (lineBytes * 11 / 38400 + 0.010);
    int answered = 0;
    std::vector<double> ratios;
    std::vector<double> medianLateness;
    double maxLateness = 0;
    for (int run = 0; run < Runs; ++run) {
        lateness.clear();
        sinceTick.start();
        tick.start(5);
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < ExchangesPerRun; ++i) {
            mdrv::TKxComPackData answer;
            answered +=
                mdrv::MdmReadParams(module.FDevPack(), answer) && answer.Length == AnswerPayload;
        }
        ratios.push_back(elapsed.nsecsElapsed() / 1e9 / floor);
        tick.stop();
        medianLateness.push_back(mdrv::bench::SpreadOf(lateness).median);
        for (const double late : lateness) {
            maxLateness = std::max(maxLateness, late);
        }
    }
    module.CloseDevPort();
    sim.terminate();
    sim.waitForFinished();

    std::printf("%d runs of %d exchanges: %d of %d answered in full\n", Runs, ExchangesPerRun,
                answered, Runs * ExchangesPerRun);
    std::printf("floor %.3f s a run; time / floor, median [min, max] of %d runs: %s "
                "(target <= 1.10)\n",
                floor, Runs, mdrv::bench::SpreadText(ratios, 3).c_str());
    std::printf("5 ms timer lateness, each run's median, median [min, max] of %d runs: %s ms; "
                "the latest tick %.2f ms late (target median < 5 ms)\n",
                Runs, mdrv::bench::SpreadText(medianLateness, 2).c_str(), maxLateness);
    // No exchange can beat the time its bytes take on the line: a ratio under 1 means the
    // simulated line stopped taking that time, and the figure would flatter us.
    const double lowest = mdrv::bench::SpreadOf(ratios).min;
    if (lowest < 1.0) {
        std::fprintf(stderr,
                     "ratio %.3f is below the line floor: the line did not take the "
                     "time its bytes need, so the figure is void\n",
                     lowest);
        return 1;
    }
    return answered == Runs * ExchangesPerRun ? 0 : 1;
}
