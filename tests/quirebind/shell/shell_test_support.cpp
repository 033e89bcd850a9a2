#include "shell_test_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shelltest {

TempDir::TempDir() {
    char tmpl[] = "/tmp/qb-shell-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made != nullptr ? fs::path(made) : fs::path("/tmp/qb-shell-failed");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

void writeTextPdf(const fs::path& file, const std::string& label, int pages) {
    // Objects: 1 catalog, 2 page tree, 3 font, then per page a page and its contents.
    std::vector<std::string> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        kids += std::to_string(4 + 2 * p) + " 0 R ";
    }
    bodies.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < pages; ++p) {
        const std::string content = "BT /F1 18 Tf 20 100 Td (" + label + " page " + std::to_string(p + 1) + ") Tj ET";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                         "/Contents " +
                         std::to_string(5 + 2 * p) + " 0 R >>");
        bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    bodies.push_back("<< /Title (" + label + ") /Producer (shell tests) >>");
    const size_t info = bodies.size();
    std::string doc = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(doc.size());
        doc += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = doc.size();
    doc += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    for (const size_t off : offsets) {
        std::array<char, 32> line{};
        std::snprintf(line.data(), line.size(), "%010zu 00000 n\r\n", off);
        doc += line.data();
    }
    doc += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    writeText(file, doc);
}

std::vector<std::string> pageTexts(const fs::path& file) {
    const std::string cmd = "pdftotext -q '" + file.string() + "' - 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string all;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        all.append(buf.data(), n);
    }
    pclose(pipe);
    std::vector<std::string> pages;
    std::stringstream in(all);
    std::string page;
    while (std::getline(in, page, '\f')) {
        const auto first = page.find_first_not_of(" \n");
        if (first == std::string::npos) {
            continue;
        }
        pages.push_back(page.substr(first, page.find_last_not_of(" \n") - first + 1));
    }
    return pages;
}

std::vector<std::string> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::string FakeView::openFileDialog(const quirebind::shell::FileDialogRequest& request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) {
        return {};
    }
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::string FakeView::saveFileDialog(const quirebind::shell::FileDialogRequest& request) {
    return openFileDialog(request);
}

}  // namespace shelltest
