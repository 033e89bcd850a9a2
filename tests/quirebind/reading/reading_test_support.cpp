#include "reading_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace quirebind::reading::testing {

TempFile::TempFile(const std::string& bytes, const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qbreadXXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = tmpl;
    path_ = dir_ + "/" + name;
    std::ofstream out(path_, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
}

std::string ReadWholeFile(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

std::string XrefEntry(long offset, int gen, char type, const std::string& end) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010ld %05d %c", offset, gen, type);
    return std::string(buf) + end;
}

BuiltPdf BuildPdf(const PdfRecipe& recipe) {
    BuiltPdf out;
    const std::string& e = recipe.eol;
    out.bytes = recipe.header + e + recipe.comment + e;
    out.offsets.assign(recipe.bodies.size() + 1, 0);
    for (size_t i = 0; i < recipe.bodies.size(); ++i) {
        out.offsets[i + 1] = static_cast<long>(out.bytes.size());
        if (recipe.rawObjects) {
            out.bytes += recipe.bodies[i];
        } else {
            out.bytes += std::to_string(i + 1) + " 0 obj" + e + recipe.bodies[i] + e + "endobj" + e;
        }
    }
    out.xrefOffset = static_cast<long>(out.bytes.size());
    const size_t n = recipe.bodies.size() + 1;
    out.bytes += "xref" + e + "0 " + std::to_string(n) + e;
    out.bytes += XrefEntry(0, 65535, 'f', recipe.entryEnd);
    for (size_t i = 1; i < n; ++i) {
        out.bytes += XrefEntry(out.offsets[i], 0, 'n', recipe.entryEnd);
    }
    out.bytes += "trailer" + e + "<<";
    if (recipe.sizeEntry) {
        out.bytes += " /Size " + std::to_string(n);
    }
    out.bytes += " " + recipe.trailerEntries + " >>" + e + "startxref" + e + std::to_string(out.xrefOffset) + e +
                 "%%EOF" + e;
    return out;
}

BuiltPdf AppendUpdate(const BuiltPdf& base, const std::vector<std::pair<int, std::string>>& objects,
                      const std::string& trailerEntries) {
    BuiltPdf out = base;
    int highest = 0;
    std::vector<std::pair<int, long>> placed;
    for (const auto& [num, body] : objects) {
        placed.emplace_back(num, static_cast<long>(out.bytes.size()));
        out.bytes += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        highest = std::max(highest, num);
    }
    // One subsection per section: the update lists 0 .. highest; numbers it does not
    // replace repeat the older entries.
    out.xrefOffset = static_cast<long>(out.bytes.size());
    out.bytes += "xref\n0 " + std::to_string(highest + 1) + "\n";
    out.bytes += XrefEntry(0, 65535, 'f');
    for (int i = 1; i <= highest; ++i) {
        long off = i < static_cast<int>(base.offsets.size()) ? base.offsets[static_cast<size_t>(i)] : 0;
        for (const auto& [num, o] : placed) {
            if (num == i) {
                off = o;
            }
        }
        out.bytes += XrefEntry(off, 0, 'n');
        if (static_cast<size_t>(i) >= out.offsets.size()) {
            out.offsets.resize(static_cast<size_t>(i) + 1, 0);
        }
        out.offsets[static_cast<size_t>(i)] = off;
    }
    out.bytes += "trailer\n<< " + trailerEntries + " /Prev " + std::to_string(base.xrefOffset) + " >>\nstartxref\n" +
                 std::to_string(out.xrefOffset) + "\n%%EOF\n";
    return out;
}

ParsedInputs::ParsedInputs(const std::string& first, const std::string& second, bool withImages) {
    const std::string names[] = {first, second};
    for (int slot = 1; slot <= 2; ++slot) {
        const std::string& name = names[slot - 1];
        status.sPdfM[static_cast<size_t>(slot)] = name;
        if (name.empty()) {
            continue;
        }
        const FileNumber fd =
            OpenForRawReading(name, withImages ? &tables.inputImages[static_cast<size_t>(slot)] : nullptr);
        tables.iFileNum[static_cast<size_t>(slot)] = fd;
        tables.boPdfOk[static_cast<size_t>(slot)] = fd >= 0 && CheckPdfFile(tables, fd, slot, &status) > 0;
    }
    ok = ParseInputs(tables, status);
}

ParsedInputs::~ParsedInputs() {
    for (int slot = 1; slot <= 2; ++slot) {
        CloseFileNumber(tables.iFileNum[static_cast<size_t>(slot)]);
    }
}

}  // namespace quirebind::reading::testing
