// Reading and writing driver text must grow linearly with its size. Prints the time per key
// of our INI document at 1 000 to 1 000 000 keys against QSettings' INI reader on the same
// file in the same run. Both sides read the file, parse it and look up every key, with key
// strings built beforehand from the same text, outside the timing; ours also writes the
// document back to text, which QSettings is not asked to do. Every figure is the median
// [min, max] of several runs.
#include "model/FileIO.h"
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include "Spread.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using mdrv::bench::Spread;
using mdrv::bench::SpreadOf;
using mdrv::bench::SpreadText;

constexpr int Runs = 5;
// Each timed sample looks up this many keys, in as many rounds as its document needs.
constexpr int LookupsPerSample = 1'000'000;
constexpr int KeysPerSection = 100;

std::string SectionName(int key) {
    return "Modem" + std::to_string(key / KeysPerSection) + ".Init";
}

std::string KeyName(int key) {
    return "String" + std::to_string(key % KeysPerSection + 1);
}

// A database-shaped text: sections of 100 string keys each.
std::string MakeText(int keys) {
    std::string text;
    for (int k = 0; k < keys; ++k) {
        if (k % KeysPerSection == 0) {
            text += "[" + SectionName(k) + "]\r\n";
        }
        text += KeyName(k) + "=\"AT+CMD" + std::to_string(k) + "\", 3\r\n";
    }
    return text;
}

// Every key of the text as each side names it, built once from the same strings.
struct Keys {
    std::vector<std::pair<std::string, std::string>> ours; // section, key
    std::vector<QString> peer;                             // "section/key"
};

Keys MakeKeys(int keys) {
    Keys names;
    names.ours.reserve(keys);
    names.peer.reserve(keys);
    for (int k = 0; k < keys; ++k) {
        names.ours.emplace_back(SectionName(k), KeyName(k));
        names.peer.push_back(QString::fromStdString(SectionName(k) + "/" + KeyName(k)));
    }
    return names;
}

double NsPerLookup(Clock::duration elapsed, std::size_t lookups) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / double(lookups);
}

double OurNsPerKey(const std::string& path, const Keys& keys, int rounds) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const mdrv::IniDocument doc = mdrv::IniDocument::ParseOwned(mdrv::ReadFileBytes(path));
        for (const auto& [section, key] : keys.ours) {
            sink += doc.ReadValue(section, key)->size();
        }
        sink += doc.Serialize().size();
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) {
        std::puts("nothing read");
    }
    return NsPerLookup(elapsed, keys.ours.size() * std::size_t(rounds));
}

double PeerNsPerKey(const QString& path, const Keys& keys, int rounds) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : keys.peer) {
            sink += settings.value(key).isValid();
        }
    }
    const auto elapsed = Clock::now() - start;
    if (sink == 0) {
        std::puts("nothing read");
    }
    return NsPerLookup(elapsed, keys.peer.size() * std::size_t(rounds));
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
    std::printf("ns per key, median [min, max] of %d runs; ours reads, parses, looks up every key "
                "and writes back,\nQSettings reads, parses and looks up every key\n",
                Runs);
    std::printf("%9s  %-24s %-24s %s\n", "keys", "ours", "QSettings", "QSettings / ours, per run");
    QTemporaryDir dir;
    const QString path = dir.filePath("db.ini");
    Spread first;
    Spread last;
    for (const int keys : {1'000, 10'000, 100'000, 1'000'000}) {
        std::ofstream(path.toStdString(), std::ios::binary) << MakeText(keys);
        const Keys names = MakeKeys(keys);
        const int rounds = std::max(1, LookupsPerSample / keys);
        std::vector<double> ours;
        std::vector<double> peer;
        std::vector<double> ratios;
        for (int run = 0; run < Runs; ++run) {
            ours.push_back(OurNsPerKey(path.toStdString(), names, rounds));
            peer.push_back(PeerNsPerKey(path, names, rounds));
            ratios.push_back(peer.back() / ours.back());
        }
        std::printf("%9d  %-24s %-24s %s\n", keys, SpreadText(ours, 1).c_str(),
                    SpreadText(peer, 1).c_str(), SpreadText(ratios, 2).c_str());
        (keys == 1'000 ? first : last) = SpreadOf(ours);
    }
    // The two sizes were not measured at the same moment, so there are no pairs to take
    // ratios of: the growth is the ratio of the medians, bounded by the extremes.
    std::printf("growth of our time per key from 1 000 to 1 000 000 keys: %.2fx [%.2f, %.2f], "
                "the ratio of the medians [the least, the most the ranges allow]; 1.00 is linear\n",
                last.median / first.median, last.min / first.max, last.max / first.min);
    std::vector<double> roundTrips;
    for (int run = 0; run < Runs; ++run) {
        roundTrips.push_back(DatabaseRoundTripMs());
    }
    std::printf("full database (15 modems x 6 sections x 100 strings) write + read: %s ms\n",
                SpreadText(roundTrips, 1).c_str());
    return 0;
}
