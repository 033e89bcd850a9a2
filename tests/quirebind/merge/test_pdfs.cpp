#include "test_pdfs.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quirebind::merge::test {

TempDir::TempDir(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("qb-merge-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string Fixture(const std::string& name) { return std::string(QB_MERGE_FIXTURES) + "/" + name; }

std::string Quote(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

CommandResult Run(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool QpdfCheckPasses(const std::string& path, std::string& report) {
    const auto result = Run("qpdf --check " + Quote(path) + " 2>&1");
    report = result.output;
    return result.exitCode == 0;
}

int PageCount(const std::string& path) {
    const auto result = Run("qpdf --show-npages " + Quote(path) + " 2>/dev/null");
    return result.exitCode == 0 ? std::atoi(result.output.c_str()) : -1;
}

std::string PageTexts(const std::string& path) {
    const auto result = Run("pdftotext -layout " + Quote(path) + " - 2>/dev/null");
    std::string texts;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.front() == '\f') {
            texts += '|';
            line.erase(0, 1);
        }
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            continue;
        }
        texts += line.substr(first, line.find_last_not_of(' ') - first + 1);
    }
    return texts;
}

std::string MergeOracle(const std::string& first, const std::string& second, const std::string& output) {
    std::string expected = PageTexts(first);
    if (!second.empty()) {
        expected += PageTexts(second);
    }
    const std::string actual = PageTexts(output);
    if (actual != expected) {
        return "page texts differ:\n  expected " + expected + "\n  output   " + actual;
    }
    std::string report;
    if (QpdfCheckPasses(output, report)) {
        return {};
    }
    std::string inputReport;
    const bool inputsClean =
        QpdfCheckPasses(first, inputReport) && (second.empty() || QpdfCheckPasses(second, inputReport));
    if (inputsClean) {
        return "qpdf --check finds fault with the output of clean inputs:\n" + report;
    }
    // An input with faults of its own: the output may carry them, but must still open.
    return Run("qpdf --check " + Quote(output) + " >/dev/null 2>&1").exitCode == 2
               ? "qpdf cannot read the output:\n" + report
               : std::string();
}

PdfBuilder& PdfBuilder::object(int number, const std::string& body) {
    objects_[number] = std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return *this;
}

PdfBuilder& PdfBuilder::stream(int number, const std::string& data, const std::string& length) {
    const std::string len = length.empty() ? std::to_string(data.size()) : length;
    objects_[number] = std::to_string(number) + " 0 obj\n<< /Length " + len + " >>\nstream\n" + data +
                       "\nendstream\nendobj\n";
    return *this;
}

PdfBuilder PdfBuilder::OnePage(const std::string& text, std::string version) {
    PdfBuilder pdf(std::move(version));
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Contents 4 0 R >>")
        .stream(4, "BT /F1 18 Tf 20 100 Td (" + text + ") Tj ET")
        .object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .object(6, "<< /Producer (test) >>");
    return pdf;
}

int PdfBuilder::size() const { return objects_.empty() ? 1 : objects_.rbegin()->first + 1; }

std::string PdfBuilder::build(const std::string& trailerDictionary) const {
    std::string doc = "%PDF-" + version_ + "\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> offsets;
    for (const auto& [number, text] : objects_) {
        offsets[number] = doc.size();
        doc += text;
    }
    const size_t xref = doc.size();
    doc += "xref\n0 " + std::to_string(size()) + "\n";
    char entry[32];
    for (int n = 0; n < size(); ++n) {
        const auto found = offsets.find(n);
        if (found == offsets.end()) {
            std::snprintf(entry, sizeof entry, "%010d %05d f\r\n", 0, 65535);
        } else {
            std::snprintf(entry, sizeof entry, "%010zu %05d n\r\n", found->second, 0);
        }
        doc += entry;
    }
    doc += "trailer\n" + trailerDictionary + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return doc;
}

void PdfBuilder::write(const std::string& path, const std::string& trailerDictionary) const {
    WriteFile(path, build(trailerDictionary));
}

}  // namespace quirebind::merge::test
