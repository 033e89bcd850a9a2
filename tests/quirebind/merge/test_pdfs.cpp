#include "test_pdfs.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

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

std::vector<std::string> ListedNames(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            names.push_back(line.substr(0, line.find('\t')));
        }
    }
    return names;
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

namespace {

// What the outside tools make of each page of a document: its picture, and its
// size and rotation as pdfinfo reports them ("850 x 1100 pts", "90").
struct PageLook {
    std::string image;
    std::string size;
    std::string rotation;
};

// A document's identity on disk, so that its pages are rendered once while it
// stays as it is (inputs are judged against many outputs).
std::string identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return path + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

std::vector<PageLook> lookAt(const std::string& path) {
    std::vector<PageLook> pages;
    {
        const TempDir dir("render");
        Run("pdftoppm -r 30 " + Quote(path) + " " + Quote(dir.path() + "/p") + " 2>/dev/null");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            files.push_back(entry.path().string());
        }
        // pdftoppm pads the page numbers of one document to the same width.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            pages.push_back(PageLook{ReadFile(file), "", ""});
        }
    }
    std::istringstream info(Run("pdfinfo -f 1 -l 1000000 " + Quote(path) + " 2>/dev/null").output);
    std::string line;
    while (std::getline(info, line)) {
        int number = 0;
        char field[8] = {};
        int consumed = 0;
        if (std::sscanf(line.c_str(), "Page %d %7[a-z]:%n", &number, field, &consumed) < 2 || number < 1) {
            continue;
        }
        std::string value = line.substr(static_cast<size_t>(consumed));
        value.erase(0, value.find_first_not_of(' '));
        if (static_cast<size_t>(number) > pages.size()) {
            pages.resize(static_cast<size_t>(number));
        }
        PageLook& page = pages[static_cast<size_t>(number) - 1];
        (std::string(field) == "size" ? page.size : page.rotation) = value;
    }
    return pages;
}

std::vector<PageLook> pagesOf(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<PageLook>> seen;
    const std::string identity = identityOf(path);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = seen.find(identity);
        if (!identity.empty() && found != seen.end()) {
            return found->second;
        }
    }
    std::vector<PageLook> pages = lookAt(path);
    const std::lock_guard<std::mutex> lock(mutex);
    if (!identity.empty()) {
        seen[identity] = pages;
    }
    return pages;
}

}  // namespace

std::string RenderOracle(const std::string& first, const std::string& second, const std::string& output) {
    std::vector<PageLook> expected = pagesOf(first);
    if (!second.empty()) {
        const std::vector<PageLook> more = pagesOf(second);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    // The output changes from merge to merge: never taken from the cache.
    const std::vector<PageLook> actual = lookAt(output);
    if (actual.size() != expected.size()) {
        return "the output has " + std::to_string(actual.size()) + " pages, the inputs " +
               std::to_string(expected.size());
    }
    std::string faults;
    for (size_t i = 0; i < actual.size(); ++i) {
        const std::string page = "page " + std::to_string(i + 1) + ": ";
        if (actual[i].size != expected[i].size || actual[i].rotation != expected[i].rotation) {
            faults += page + "size " + actual[i].size + ", rotation " + actual[i].rotation + " instead of " +
                      expected[i].size + ", rotation " + expected[i].rotation + "\n";
        } else if (actual[i].image.empty() || actual[i].image != expected[i].image) {
            faults += page + "renders differently from its input page\n";
        }
    }
    return faults;
}

std::string MergeOracle(const std::string& first, const std::string& second, const std::string& output) {
    if (std::string rendered = RenderOracle(first, second, output); !rendered.empty()) {
        return "the output pages are not the input pages:\n" + rendered;
    }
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
