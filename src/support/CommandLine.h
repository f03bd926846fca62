#pragma once
// The command line of the programs: its words, and file paths taken from them.

#include <filesystem>
#include <string>
#include <vector>

namespace mdrv {

// The words after the program name. On Windows they come through the application object
// (which must exist), as UTF-8 of the Unicode command line whatever the console's code page;
// elsewhere they are the bytes as given, so that a file name in another encoding than UTF-8
// still names its file.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// The path a word names: UTF-8 on Windows, the bytes unchanged elsewhere.
std::filesystem::path PathFromWord(const std::string& word);

} // namespace mdrv
