// Replays every file of the given folders (or the given files) through the fuzz target.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target this file is linked with; main only collects files and feeds each
// one's bytes to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The whole file is read in binary mode, so line ends reach the target unchanged and a file
    // that cannot be read is passed as zero bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            // Only the folder's own entries are taken, not those of its subfolders.
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                files.push_back(entry.path());
            }
        } else {
            files.push_back(path);
        }
    }
    for (const auto& file : files) {
        Replay(file);
    }
    std::cout << "replayed " << files.size() << " inputs\n";
    // An exit status of 1 when no input was found keeps an empty run from looking like a passing
    // one.
    return files.empty() ? 1 : 0;
}
