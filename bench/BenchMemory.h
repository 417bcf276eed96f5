// Resident memory of the benchmark's own process, from /proc/self/status.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A /proc/self/status field in bytes (VmRSS, VmHWM).
inline long long StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stoll(line.substr(n + 1)) * 1024;
    return -1;
}

// Starts a new peak: VmHWM falls back to the current resident set.
inline void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double Mb(long long bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The value of --name=N on the command line, or fallback.
inline long Arg(int argc, char** argv, const char* name, long fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return std::atol(argv[i] + prefix.size());
    return fallback;
}

}  // namespace bench
