// Container speed against bzip2, measured in the same run on the same driver-like text:
// MB/s of packing at level 7 (bzip2 block size 2) and unpacking. The headline is per core:
// our container on one thread against libbz2 called directly on one core. Beside it, our
// container on every core against libbz2, the bzip2 command and the pbzip2 command on every
// core; those ratios show parallelism rather than efficiency. Then PPMd var.G decoding speed.
// Every figure is the median and the range of several runs; a ratio is taken within each run,
// where both sides met the same load, and reported as the median and range of those ratios.
// A missing peer command fails the benchmark rather than dropping its row. With --peak-gib N
// it first packs and unpacks an N GiB file and prints the peak memory of doing so.
//
//   bench_container [--mib N] [--peak-gib N]
#include "model/CmpStream.h"
#include "model/PpmdG.h"

#include "Spread.h"

#include <bzlib.h>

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
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mdrv::bench::SpreadText;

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

constexpr int Runs = 5;

double Seconds(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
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

// A peer that is not installed must not quietly drop its rows from the comparison.
void RequireCommand(const std::string& name) {
    if (std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("the " + name +
                                 " command, a peer of this benchmark, is missing: install it "
                                 "(scripts/deps.sh installs it)");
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

// One way of packing and unpacking the data. Each run times a pack and then an unpack, and
// checks outside the timing that the round trip gave the data back.
class Contestant {
public:
    explicit Contestant(std::string name) : name_(std::move(name)) {}
    virtual ~Contestant() = default;
    Contestant(const Contestant&) = delete;
    Contestant& operator=(const Contestant&) = delete;

    void Run(std::size_t size) {
        const double pack = Seconds([&] { Pack(); });
        const double unpack = Seconds([&] { Unpack(); });
        if (!RoundTripKept())
            throw std::runtime_error(name_ + ": the round trip lost data");
        packMBps_.push_back(size / pack / MB);
        unpackMBps_.push_back(size / unpack / MB);
    }

    const std::string& Name() const { return name_; }
    const std::vector<double>& PackMBps() const { return packMBps_; }
    const std::vector<double>& UnpackMBps() const { return unpackMBps_; }

protected:
    virtual void Pack() = 0;
    virtual void Unpack() = 0;
    virtual bool RoundTripKept() = 0;

private:
    std::string name_;
    std::vector<double> packMBps_;
    std::vector<double> unpackMBps_;
};

// Our container in memory, on `threads` threads (0: every core).
class OursInMemory final : public Contestant {
public:
    OursInMemory(std::string name, const std::string& data, unsigned threads)
        : Contestant(std::move(name)), data_(data), threads_(threads) {}

private:
    void Pack() override {
        container_ = mdrv::CmpPack(data_, mdrv::TCmpCompressionLevel::bzipFastest, threads_);
    }
    void Unpack() override { back_ = mdrv::CmpUnpack(container_, threads_); }
    bool RoundTripKept() override { return back_ == data_; }

    const std::string& data_;
    unsigned threads_;
    std::string container_;
    std::string back_;
};

// libbz2 called directly, one buffer to another, with the block size parameter we write with.
class Libbz2 final : public Contestant {
public:
    explicit Libbz2(const std::string& data)
        : Contestant("libbz2 -2, 1 core"), data_(data),
          compressed_(data.size() + data.size() / 100 + 600, '\0'), back_(data.size(), '\0') {}

private:
    void Pack() override {
        compressedSize_ = static_cast<unsigned>(compressed_.size());
        if (BZ2_bzBuffToBuffCompress(compressed_.data(), &compressedSize_,
                                     const_cast<char*>(data_.data()),
                                     static_cast<unsigned>(data_.size()), 2, 0, 0) != BZ_OK)
            throw std::runtime_error("libbz2 compression failed");
    }
    void Unpack() override {
        unsigned backSize = static_cast<unsigned>(back_.size());
        if (BZ2_bzBuffToBuffDecompress(back_.data(), &backSize, compressed_.data(), compressedSize_,
                                       0, 0) != BZ_OK ||
            backSize != back_.size())
            throw std::runtime_error("libbz2 decompression failed");
    }
    bool RoundTripKept() override { return back_ == data_; }

    const std::string& data_;
    std::string compressed_;
    unsigned compressedSize_ = 0;
    std::string back_;
};

// File to file, as the commands work.
class FileToFile final : public Contestant {
public:
    using Step = std::function<void(const fs::path& in, const fs::path& out)>;

    FileToFile(std::string name, const fs::path& plain, Step pack, Step unpack)
        : Contestant(std::move(name)), plain_(plain), packed_(plain.string() + ".packed"),
          back_(plain.string() + ".back"), pack_(std::move(pack)), unpack_(std::move(unpack)) {}

private:
    void Pack() override { pack_(plain_, packed_); }
    void Unpack() override { unpack_(packed_, back_); }
    bool RoundTripKept() override {
        const bool kept = ReadFile(back_) == ReadFile(plain_);
        fs::remove(packed_);
        fs::remove(back_);
        return kept;
    }

    fs::path plain_;
    fs::path packed_;
    fs::path back_;
    Step pack_;
    Step unpack_;
};

// A peer command that reads a file and writes its result to standard output.
FileToFile::Step Command(const std::string& command) {
    return [command](const fs::path& in, const fs::path& out) {
        RunCommand(command + " -c " + Quoted(in) + " > " + Quoted(out));
    };
}

// Our speed over the peer's, taken within each run, where both met the same load.
std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (std::size_t run = 0; run < ours.size() && run < peer.size(); ++run)
        ratios.push_back(ours[run] / peer[run]);
    return ratios;
}

void PrintSpeeds(const std::vector<const Contestant*>& contestants) {
    std::printf("%-36s %-24s %s\n", "MB/s, median [min, max]", "pack", "unpack");
    for (const Contestant* contestant : contestants)
        std::printf("%-36s %-24s %s\n", contestant->Name().c_str(),
                    SpreadText(contestant->PackMBps(), 1).c_str(),
                    SpreadText(contestant->UnpackMBps(), 1).c_str());
}

void PrintRatios(const char* kind, const Contestant& ours,
                 const std::vector<const Contestant*>& peers) {
    std::printf("\n%s: %s against %s\n", kind, ours.Name().c_str(),
                peers.size() == 1 ? peers.front()->Name().c_str() : "each peer");
    for (const Contestant* peer : peers)
        std::printf("  vs %-36s pack %-22s unpack %s\n", peer->Name().c_str(),
                    SpreadText(Ratios(ours.PackMBps(), peer->PackMBps()), 2).c_str(),
                    SpreadText(Ratios(ours.UnpackMBps(), peer->UnpackMBps()), 2).c_str());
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
    std::printf("\nPPMd var.G decoding (one core), MB/s, median [min, max] of %d runs\n", Runs);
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
        std::vector<double> speeds;
        for (int run = 0; run < Runs; ++run) {
            const double seconds = Seconds([&] {
                for (int i = 0; i < Rounds; ++i)
                    if (decoder.Decode(stream, out) != size)
                        throw std::runtime_error("PPMd stream decoded short");
            });
            speeds.push_back(size * Rounds / seconds / MB);
        }
        std::printf("  %-20s %s\n", s.stream, SpreadText(speeds, 1).c_str());
    }
}

void MeasureContainer(const fs::path& dir, unsigned mib) {
    const std::string data = TextGenerator().Next(std::size_t{mib} << 20);
    const fs::path plain = dir / "data.txt";
    std::ofstream(plain, std::ios::binary) << data;
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string allCores = "all " + std::to_string(cores) + " cores";
    const std::string threads = " -p" + std::to_string(cores);

    OursInMemory oursOneCore("ours, 1 core", data, 1);
    Libbz2 libbz2(data);
    OursInMemory oursAllCores("ours, " + allCores, data, 0);
    FileToFile oursFiles(
        "ours file to file, " + allCores, plain,
        [](const fs::path& in, const fs::path& out) {
            mdrv::CmpPackFile(in, out, mdrv::TCmpCompressionLevel::bzipFastest);
        },
        [](const fs::path& in, const fs::path& out) { mdrv::CmpUnpackFile(in, out); });
    FileToFile bzip2("bzip2 -2 command, 1 core", plain, Command("bzip2 -2"), Command("bzip2 -d"));
    FileToFile pbzip2("pbzip2 -2" + threads + " command, " + allCores, plain,
                      Command("pbzip2 -2" + threads), Command("pbzip2 -d" + threads));
    // The pair of the headline runs back to back, so both meet the same load.
    const std::vector<Contestant*> contestants = {&oursOneCore, &libbz2, &oursAllCores,
                                                  &oursFiles,   &bzip2,  &pbzip2};

    std::vector<double> freeCores;
    for (int run = 0; run < Runs; ++run) {
        freeCores.push_back(FreeCores(cores));
        for (Contestant* contestant : contestants)
            contestant->Run(data.size());
    }

    std::printf("%u MiB of driver-like text, %u cores; every figure is the median [min, max] of "
                "%d runs\n",
                mib, cores, Runs);
    std::printf("%s of the cores free before each run (a spin on every core against one alone)\n\n",
                SpreadText(freeCores, 1).c_str());
    PrintSpeeds({contestants.begin(), contestants.end()});
    std::printf("\nratios: our speed over the peer's, taken within each run (above 1: we are "
                "faster)\n");
    PrintRatios("per core, the headline", oursOneCore, {&libbz2});
    PrintRatios("all cores, parallelism rather than efficiency", oursAllCores,
                {&libbz2, &bzip2, &pbzip2});
    PrintRatios("all cores, parallelism rather than efficiency", oursFiles,
                {&libbz2, &bzip2, &pbzip2});
}

// A folder of this run's own: another run at the same time must not lose its files to ours.
fs::path NewScratchFolder() {
    std::random_device random;
    for (;;) {
        const fs::path dir =
            fs::temp_directory_path() / ("mdrv_bench_container_" + std::to_string(random()));
        if (fs::create_directory(dir))
            return dir;
    }
}

void RemoveScratchFolder(const fs::path& dir) {
    if (!dir.empty())
        fs::remove_all(dir);
}

int Usage() {
    std::fprintf(stderr, "usage: bench_container [--mib N] [--peak-gib N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    unsigned mib = 64;
    unsigned peakGib = 0;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (option == "--mib")
            mib = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--peak-gib")
            peakGib = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else
            return Usage();
    }
    fs::path dir;
    try {
        RequireCommand("bzip2");
        RequireCommand("pbzip2");
        dir = NewScratchFolder();
        if (peakGib > 0)
            MeasurePeakMemory(dir, peakGib); // first, before the run's big buffers exist
        MeasureContainer(dir, mib);
        MeasurePpmd();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_container: %s\n", error.what());
        RemoveScratchFolder(dir);
        return 1;
    }
    RemoveScratchFolder(dir);
    return 0;
}
