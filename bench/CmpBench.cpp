// Container speed against bzip2, measured in the same run on the same driver-like text:
// MB/s of packing at level 7 (bzip2 block size 2) and unpacking, for our container on
// every core and on one, libbz2 called directly on one core, and the bzip2 and pbzip2
// commands when they are installed; then our speed as a ratio of each peer's, and
// PPMd var.G decoding speed. With --peak-gib N it first packs and unpacks an N GiB file
// and prints the peak memory of doing so.
//
//   bench_container [--mib N] [--peak-gib N]
#include "model/CmpStream.h"
#include "model/PpmdG.h"

#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double MB = 1e6;

// Database-shaped text: modem sections with commands and numbers that vary, so
// compression sees realistic redundancy rather than one repeated block.
class TextGenerator {
public:
    std::string Next(std::size_t size) {
        std::string text;
        text.reserve(size + 256);
        while (text.size() < size) {
            const std::string name = "Modem " + std::to_string(random_() % 5000);
            text += "[" + name + "]\r\nInitDelay=" + std::to_string(random_() % 100) +
                    "\r\nDataTimeout=" + std::to_string(random_() % 600) +
                    "\r\nMdmType=" + std::to_string(random_() % 3) + "\r\n\r\n[" + name +
                    ".Init]\r\n";
            for (int i = 1; i <= 6; ++i)
                text += "String" + std::to_string(i) + "=\"AT+C" + Commands[random_() % 6] + "=" +
                        std::to_string(random_() % 100000) + "\", " +
                        std::to_string(random_() % 9 + 1) + "\r\n";
            text += "\r\n";
        }
        text.resize(size);
        return text;
    }

private:
    static constexpr const char* Commands[] = {"GDCONT", "SQ", "REG", "PIN", "MGF", "NMI"};
    std::mt19937 random_{28};
};

double Seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Others share the machine: the fastest of a few runs is the least disturbed one.
double BestSeconds(const std::function<void()>& run) {
    constexpr int Runs = 3;
    double best = Seconds(run);
    for (int i = 1; i < Runs; ++i)
        best = std::min(best, Seconds(run));
    return best;
}

// How many cores a CPU-bound job really gets now: the same spin on every core at
// once, against one core alone. Ratios of multi-threaded runs mean little without it.
double FreeCores(unsigned cores) {
    auto spin = [] {
        volatile std::uint64_t sink = 0;
        for (std::uint64_t i = 0; i < 200'000'000; ++i)
            sink = sink + i;
    };
    const double alone = Seconds(spin);
    const double together = Seconds([&] {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < cores; ++i)
            threads.emplace_back(spin);
        for (std::thread& thread : threads)
            thread.join();
    });
    return cores * alone / together;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool CommandExists(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

void RunCommand(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

long PeakMemoryMiB() {
#if defined(__unix__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // KiB on Linux
#else
    return -1;
#endif
}

struct Speed {
    std::string name;
    double packMBps = 0;
    double unpackMBps = 0;
};

Speed MeasureOurs(const std::string& data, unsigned threads) {
    std::string container;
    std::string back;
    const double pack = BestSeconds(
        [&] { container = mdrv::CmpPack(data, mdrv::TCmpCompressionLevel::bzipFastest, threads); });
    const double unpack = BestSeconds([&] { back = mdrv::CmpUnpack(container, threads); });
    if (back != data)
        throw std::runtime_error("our round trip lost data");
    return {"ours, " +
                (threads == 0 ? std::string("all cores") : std::to_string(threads) + " core"),
            data.size() / pack / MB, data.size() / unpack / MB};
}

Speed MeasureLibbz2(const std::string& data) {
    std::string compressed(data.size() + data.size() / 100 + 600, '\0');
    unsigned compressedSize = 0;
    const double pack = BestSeconds([&] {
        compressedSize = static_cast<unsigned>(compressed.size());
        if (BZ2_bzBuffToBuffCompress(compressed.data(), &compressedSize,
                                     const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), 2, 0, 0) != BZ_OK)
            throw std::runtime_error("libbz2 compression failed");
    });
    std::string back(data.size(), '\0');
    unsigned backSize = 0;
    const double unpack = BestSeconds([&] {
        backSize = static_cast<unsigned>(back.size());
        if (BZ2_bzBuffToBuffDecompress(back.data(), &backSize, compressed.data(), compressedSize, 0,
                                       0) != BZ_OK)
            throw std::runtime_error("libbz2 decompression failed");
    });
    return {"libbz2 -2, 1 core", data.size() / pack / MB, data.size() / unpack / MB};
}

// File to file, as the commands work: ours through CmpPackFile / CmpUnpackFile.
Speed MeasureFiles(const std::string& name, const fs::path& plain, std::size_t size,
                   const std::function<void(const fs::path&, const fs::path&)>& pack,
                   const std::function<void(const fs::path&, const fs::path&)>& unpack) {
    const fs::path packed = plain.string() + ".packed";
    const fs::path back = plain.string() + ".back";
    const double packSeconds = BestSeconds([&] { pack(plain, packed); });
    const double unpackSeconds = BestSeconds([&] { unpack(packed, back); });
    if (fs::file_size(back) != size)
        throw std::runtime_error(name + ": round trip lost data");
    fs::remove(packed);
    fs::remove(back);
    return {name, size / packSeconds / MB, size / unpackSeconds / MB};
}

void PrintSpeeds(const std::vector<Speed>& speeds) {
    std::printf("%-28s %12s %12s\n", "", "pack MB/s", "unpack MB/s");
    for (const Speed& speed : speeds)
        std::printf("%-28s %12.1f %12.1f\n", speed.name.c_str(), speed.packMBps, speed.unpackMBps);
}

void PrintRatios(const Speed& ours, const std::vector<Speed>& peers) {
    std::printf("\nratio of %s to each peer (above 1: we are faster)\n", ours.name.c_str());
    for (const Speed& peer : peers)
        std::printf("  vs %-24s pack %5.2f   unpack %5.2f\n", peer.name.c_str(),
                    ours.packMBps / peer.packMBps, ours.unpackMBps / peer.unpackMBps);
}

void MeasurePeakMemory(const fs::path& dir, unsigned gib) {
    const fs::path plain = dir / "peak.txt";
    {
        TextGenerator generator;
        std::ofstream out(plain, std::ios::binary);
        for (unsigned chunk = 0; chunk < gib * 1024u; ++chunk)
            out << generator.Next(1u << 20);
    }
    const long before = PeakMemoryMiB();
    const double seconds = Seconds([&] {
        mdrv::CmpPackFile(plain, dir / "peak.cmdrv", mdrv::TCmpCompressionLevel::bzipFastest);
        mdrv::CmpUnpackFile(dir / "peak.cmdrv", dir / "peak.back");
    });
    if (fs::file_size(dir / "peak.back") != fs::file_size(plain))
        throw std::runtime_error("peak run lost data");
    std::printf("%u GiB packed and unpacked file to file in %.1f s: peak memory %ld MiB "
                "(%ld MiB before)\n\n",
                gib, seconds, PeakMemoryMiB(), before);
    for (const char* name : {"peak.txt", "peak.cmdrv", "peak.back"})
        fs::remove(dir / name);
}

void MeasurePpmd() {
    std::printf("\nPPMd var.G decoding (one core)\n");
    const struct {
        const char* stream;
        mdrv::PpmdGParams params;
    } streams[] = {{"text_o5_m25.bin", {5, 25}}, {"text_o13_m1.bin", {13, 1}}};
    for (const auto& s : streams) {
        const std::string stream = ReadFile(fs::path(MDRV_PPMD_FIXTURES) / s.stream);
        const std::size_t size = fs::file_size(fs::path(MDRV_PPMD_FIXTURES) / "text.in");
        std::string out(size, '\0');
        mdrv::PpmdGDecoder decoder(s.params);
        constexpr int Rounds = 20;
        const double seconds = Seconds([&] {
            for (int i = 0; i < Rounds; ++i)
                if (decoder.Decode(stream, out) != size)
                    throw std::runtime_error("PPMd stream decoded short");
        });
        std::printf("  %-20s %8.1f MB/s\n", s.stream, size * Rounds / seconds / MB);
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned mib = 64;
    unsigned peakGib = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mib")
            mib = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--peak-gib")
            peakGib = static_cast<unsigned>(std::stoul(argv[i + 1]));
    }
    const fs::path dir = fs::temp_directory_path() / "mdrv_bench_container";
    fs::create_directories(dir);
    try {
        if (peakGib > 0)
            MeasurePeakMemory(dir, peakGib); // first, before the run's big buffers exist

        const std::string data = TextGenerator().Next(std::size_t{mib} << 20);
        const fs::path plain = dir / "data.txt";
        std::ofstream(plain, std::ios::binary) << data;
        const unsigned cores = std::thread::hardware_concurrency();
        std::printf("%u MiB of driver-like text, %u cores, %.1f of them free for this run\n\n", mib,
                    cores, FreeCores(cores));

        const Speed ours = MeasureOurs(data, 0);
        const Speed oursFiles = MeasureFiles(
            "ours file to file", plain, data.size(),
            [](const fs::path& in, const fs::path& out) {
                mdrv::CmpPackFile(in, out, mdrv::TCmpCompressionLevel::bzipFastest);
            },
            [](const fs::path& in, const fs::path& out) { mdrv::CmpUnpackFile(in, out); });
        std::vector<Speed> speeds = {ours, oursFiles, MeasureOurs(data, 1)};
        std::vector<Speed> peers = {MeasureLibbz2(data)};
        if (CommandExists("bzip2"))
            peers.push_back(MeasureFiles(
                "bzip2 -2 command", plain, data.size(),
                [](const fs::path& in, const fs::path& out) {
                    RunCommand("bzip2 -2 -c " + Quoted(in) + " > " + Quoted(out));
                },
                [](const fs::path& in, const fs::path& out) {
                    RunCommand("bzip2 -d -c " + Quoted(in) + " > " + Quoted(out));
                }));
        if (CommandExists("pbzip2")) {
            const std::string threads = " -p" + std::to_string(cores) + " ";
            peers.push_back(MeasureFiles(
                "pbzip2 -2 -p" + std::to_string(cores) + " command", plain, data.size(),
                [&](const fs::path& in, const fs::path& out) {
                    RunCommand("pbzip2 -2" + threads + "-c " + Quoted(in) + " > " + Quoted(out));
                },
                [&](const fs::path& in, const fs::path& out) {
                    RunCommand("pbzip2 -d" + threads + "-c " + Quoted(in) + " > " + Quoted(out));
                }));
        }
        speeds.insert(speeds.end(), peers.begin(), peers.end());
        PrintSpeeds(speeds);
        PrintRatios(ours, peers);
        PrintRatios(oursFiles, peers);
        MeasurePpmd();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_container: %s\n", error.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
