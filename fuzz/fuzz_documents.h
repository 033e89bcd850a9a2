// The files a fuzz input becomes, shared by the fuzzer and the replay test: the input
// itself as one document, and a small well-formed document to merge it with.
#pragma once

#include <cstdio>
#include <string>

namespace quirebind::fuzzing {

// A two-page document with a classic cross-reference table and exact offsets.
inline std::string PartnerDocument() {
    const char* const bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Producer (partner) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        "<< /Length 6 0 R >>\nstream\nBT /F1 12 Tf (x) Tj ET\nendstream",
        "22",
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::string xref = "xref\n0 7\n0000000000 65535 f \n";
    int n = 1;
    for (const char* body : bodies) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
        xref += entry;
        out += std::to_string(n++) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::string start = std::to_string(out.size());
    out += xref + "trailer\n<< /Size 7 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
    return out;
}

}  // namespace quirebind::fuzzing
