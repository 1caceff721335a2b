#pragma once
// Runs the built norvex-cli (no shell) and collects what it printed.
#include <string>
#include <vector>

namespace norvex::test {

struct CliRun {
    int status = -1;
    std::string out; // stdout, UTF-8 as printed
    std::string err; // stderr
};

// `args` follow the program name; stdout and stderr go to files read afterwards.
CliRun RunCli(std::vector<std::string> args);

} // namespace norvex::test
