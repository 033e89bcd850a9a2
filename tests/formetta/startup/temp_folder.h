// A private temporary folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace formetta::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "formetta-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending with "/".
    std::string path() const { return path_ + "/"; }

    std::string write(const std::string& name, const std::string& content) const {
        const std::string full = path() + name;
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path() + name, std::ios::binary);
        std::ostringstream bytes;
        if (in) bytes << in.rdbuf();
        return std::move(bytes).str();
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(path() + name);
    }

private:
    std::string path_;
};

}  // namespace formetta::testing
