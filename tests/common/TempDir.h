/*
 * Gives each test its own folder under the system's temporary directory, named from the tag and
 * two random numbers so that parallel test processes do not collide. The folder is made on
 * construction and removed with all its contents on destruction, and copying is deleted so that
 * only one object removes it.
 */
#pragma once
// A fresh folder per test, removed afterwards; unique across concurrent test processes.

#include <filesystem>
#include <random>
#include <string>

namespace mdrv::test {

class TempDir {
public:
    explicit TempDir(const std::string& tag) {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("mdrv-" + tag + "-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal here instead of throwing from a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace mdrv::test
