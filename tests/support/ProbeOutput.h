#pragma once

// What the network tests share to run their probes and read what they
// print: one line of key=value words per check, starting with "address=".

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ProbeOutput {

using Line = std::map<std::string, std::string>;

/// Exit status of a shell command (-1 when it did not exit); its output,
/// standard error included, goes to `output`.
inline int Run(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        text.append(chunk, n);
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The check lines of a probe's output, in order; a word without "=" has
/// an empty value.
inline std::vector<Line> Parse(const std::string& output) {
    std::vector<Line> lines;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("address=", 0) != 0) {
            continue;
        }
        Line line;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            line[word.substr(0, equals)] =
                equals == std::string::npos ? "" : word.substr(equals + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace ProbeOutput
