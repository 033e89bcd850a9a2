// Helpers of the merge tests: private temporary folders, whole-file reads and
// writes, outside commands (qpdf, pdftotext), and a small writer of classic
// cross-reference PDF documents for cases the committed fixtures do not cover.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quirebind::merge::test {

class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDir& operator=(TempDir&& other) noexcept;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// A committed fixture of tests/fixtures/merge.
std::string Fixture(const std::string& name);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout
};
// Runs a shell command line (arguments must already be quoted).
CommandResult Run(const std::string& commandLine);
std::string Quote(const std::string& path);

// The names of a list file of make-corpus.sh (CORPUS, PASSWORD): the first
// tab-separated column of every line that is not empty.
std::vector<std::string> ListedNames(const std::string& path);

// qpdf --check passes without errors or warnings.
bool QpdfCheckPasses(const std::string& path, std::string& report);
int PageCount(const std::string& path);
// The text of every page, pages separated by "|", blank lines dropped.
std::string PageTexts(const std::string& path);

// The rendering oracle of a merge: every output page, rendered by pdftoppm at 30
// dpi, is the image of the corresponding input page (the first document's pages,
// then the second's), and pdfinfo gives it the same size and rotation. Empty when
// the output passes; otherwise one line per page that does not.
std::string RenderOracle(const std::string& first, const std::string& second, const std::string& output);

// The outside oracle of a merge: the rendering oracle above, then pdftotext of each output page equals the text of
// the corresponding input page (the first document's pages, then the second's), and
// qpdf --check finds nothing wrong with the output unless it finds the same in an
// input. Empty when the output passes; otherwise what is wrong.
std::string MergeOracle(const std::string& first, const std::string& second, const std::string& output);

// Classic PDF documents: objects by number, one cross-reference subsection from 0.
class PdfBuilder {
public:
    explicit PdfBuilder(std::string version = "1.4") : version_(std::move(version)) {}
    PdfBuilder& object(int number, const std::string& body);
    PdfBuilder& stream(int number, const std::string& data, const std::string& length = "");
    // A one-page document: catalog 1, pages 2, page 3, contents 4, font 5, info 6.
    static PdfBuilder OnePage(const std::string& text, std::string version = "1.4");
    std::string build(const std::string& trailerDictionary) const;
    void write(const std::string& path, const std::string& trailerDictionary) const;
    int size() const;

private:
    std::string version_;
    std::map<int, std::string> objects_;  // full text "n 0 obj ... endobj\n"
};

}  // namespace quirebind::merge::test
