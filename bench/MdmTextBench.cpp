// Reading and writing driver text must grow linearly with its size. Prints the time per key
// of our INI document (parse, look up every key, write back) at 1 000, 10 000 and 100 000
// keys, and the same file read by QSettings' INI reader as the peer measured in this run.
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A database-shaped text: sections of 100 string keys each.
std::string MakeText(int keys) {
    std::string text;
    for (int k = 0; k < keys; ++k) {
        if (k % 100 == 0) {
            text += "[Modem" + std::to_string(k / 100) + ".Init]\r\n";
        }
        text +=
            "String" + std::to_string(k % 100 + 1) + "=\"AT+CMD" + std::to_string(k) + "\", 3\r\n";
    }
    return text;
}

double NsPerKey(Clock::duration elapsed, int keys, int rounds) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / keys / rounds;
}

double OurNsPerKey(const std::string& text, int keys, int rounds) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const mdrv::IniDocument doc = mdrv::IniDocument::Parse(text);
        for (int k = 0; k < keys; ++k) {
            sink += doc.ReadValue("Modem" + std::to_string(k / 100) + ".Init",
                                  "String" + std::to_string(k % 100 + 1))
                        ->size();
        }
        sink += doc.Serialize().size();
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) {
        std::puts("nothing read");
    }
    return NsPerKey(elapsed, keys, rounds);
}

double PeerNsPerKey(const std::string& text, int keys, int rounds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("db.ini");
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        QSettings settings(path, QSettings::IniFormat);
        for (int k = 0; k < keys; ++k) {
            sink += settings.value(QString("Modem%1.Init/String%2").arg(k / 100).arg(k % 100 + 1))
                        .isValid();
        }
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) {
        std::puts("nothing read");
    }
    return NsPerKey(elapsed, keys, rounds);
}

double DatabaseRoundTripMs() {
    mdrv::MDMList list;
    for (int slot = 0; slot < mdrv::ModemSlotCount; ++slot) {
        list.Modems[slot].Name = "Modem " + std::to_string(slot + 1);
        for (const auto& kind : mdrv::SectKinds) {
            mdrv::MDMSect sect{0, 0, {}, kind.Value};
            sect.Strings.assign(100, mdrv::MDMStr{3, "AT+CGDCONT=1,\"IP\",\"internet\""});
            list.Modems[slot].Sects.push_back(sect);
        }
    }
    const auto start = Clock::now();
    mdrv::IniDocument doc;
    mdrv::WriteModemList(list, doc);
    mdrv::MDMList back;
    mdrv::ReadModemList(back, mdrv::IniDocument::Parse(doc.Serialize()));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    std::printf("%8s %14s %14s %8s\n", "keys", "ours ns/key", "QSettings", "ratio");
    double first = 0;
    double last = 0;
    for (const int keys : {1000, 10000, 100000}) {
        const std::string text = MakeText(keys);
        const int rounds = 1000000 / keys;
        const double ours = OurNsPerKey(text, keys, rounds);
        const double peer = PeerNsPerKey(text, keys, rounds);
        std::printf("%8d %14.1f %14.1f %8.2f\n", keys, ours, peer, peer / ours);
        (first == 0 ? first : last) = ours;
    }
    std::printf("growth of time per key from 1 000 to 100 000 keys: %.2fx (1.00 is linear)\n",
                last / first);
    std::printf("full database (15 modems x 6 sections x 100 strings) write + read: %.1f ms\n",
                DatabaseRoundTripMs());
    return 0;
}
