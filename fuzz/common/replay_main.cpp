// Runs a fuzz target over saved inputs without libFuzzer: every file named on the command
// line, and every file inside every folder named, in name order. A crash found by a fuzzer
// can so be re-run under a debugger, with g++'s sanitizers, or as a Windows program under
// Wine. A broken invariant aborts the program, exactly as inside the fuzzer; the exit
// status is 0 when every input ran through, 2 when an argument names nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

bool ReplayFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.string().c_str(), bytes.size());
    // An empty vector may hand out a null pointer; the fuzzer never does.
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    return true;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    int replayed = 0;
    bool good = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto& file : FilesIn(path)) replayed += ReplayFile(file) ? 1 : 0;
        } else if (fs::is_regular_file(path, error)) {
            replayed += ReplayFile(path) ? 1 : 0;
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            good = false;
        }
    }
    std::printf("replay: %d input(s) ran without a broken invariant\n", replayed);
    return good ? 0 : 2;
}
