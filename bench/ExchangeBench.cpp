// 200 exchanges of a 3-byte request and a 245-byte answer with `mdrv simulate --baud-emulate`
// over a pseudo-terminal, against the floor the line sets (both frames at 38400 baud 8E1 and
// the 10 ms pause after each answer). Also how late a 5 ms timer of the same thread fires
// meanwhile: the window's smoothness during an exchange.
#include "device/DmMain.h"
#include "device/MdmDevice.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Exchanges = 200;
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
    sinceTick.start();
    tick.start(5);

    QElapsedTimer elapsed;
    elapsed.start();
    int answered = 0;
    for (int i = 0; i < Exchanges; ++i) {
        mdrv::TKxComPackData answer;
        answered +=
            mdrv::MdmReadParams(module.FDevPack(), answer) && answer.Length == AnswerPayload;
    }
    const double measured = elapsed.nsecsElapsed() / 1e9;
    tick.stop();
    module.CloseDevPort();
    sim.terminate();
    sim.waitForFinished();

    const double lineBytes = (FrameOverhead + 3) + (FrameOverhead + AnswerPayload);
    const double floor = Exchanges * (lineBytes * 11 / 38400 + 0.010);
    std::printf("%d of %d exchanges answered in full\n", answered, Exchanges);
    std::printf("floor %.3f s, measured %.3f s, ratio %.3f (target <= 1.10)\n", floor, measured,
                measured / floor);
    std::printf("5 ms timer lateness: median %.2f ms, maximum %.2f ms (target median < 5 ms)\n",
                Median(lateness),
                lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()));
    // No exchange can beat the time its bytes take on the line: a ratio under 1 means the
    // simulated line stopped taking that time, and the figure would flatter us.
    if (measured < floor) {
        std::fprintf(stderr,
                     "ratio %.3f is below the line floor: the line did not take the "
                     "time its bytes need, so the figure is void\n",
                     measured / floor);
        return 1;
    }
    return answered == Exchanges ? 0 : 1;
}
