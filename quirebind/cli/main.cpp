// quirebind-merge: merges two PDF documents (or rewrites one) from a shell.
#include <iostream>
#include <string>
#include <vector>

#include "merge_command.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return quirebind::cli::RunMergeCommand(args, std::cout, std::cerr);
}
