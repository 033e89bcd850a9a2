#include "compat_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "quirebind/compat/file_source.h"
#include "quirebind/compat/joined_writer.h"

namespace quirebind::compat {

namespace {

// Why a document could not be opened, in plain words.
std::string openFailure(const std::exception& error) {
    if (const auto* exc = dynamic_cast<const QPDFExc*>(&error)) {
        if (exc->getErrorCode() == qpdf_e_password) {
            return "needs a password";
        }
        const std::string& message = exc->getMessageDetail();
        return "not readable as a PDF document: " + (message.empty() ? std::string(exc->what()) : message);
    }
    return std::string("not readable as a PDF document: ") + error.what();
}

// A document opened with an empty password; warnings are kept, not printed. Only
// a regular file is read: a pipe or a device would block or never end, and the
// check is made on the opened file, so the name cannot be switched in between.
std::unique_ptr<QPDF> openDocument(const std::string& path, struct stat* identity = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw std::runtime_error("cannot be opened for reading: " + std::string(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("not a regular file");
    }
    if (identity != nullptr) {
        *identity = st;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::shared_ptr<FileSource> source;
    try {
        source = std::make_shared<FileSource>(fd, path, static_cast<qpdf_offset_t>(st.st_size));
    } catch (...) {
        ::close(fd);
        throw;
    }
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(source, "");
    return pdf;
}

// Documents opened by a check for the merge that follows it: the merge run checks
// its inputs and then merges them, and reading a large document twice would cost
// as much again. A kept document is used only while its file is the same file,
// unchanged (device, inode, size and times as when it was opened).
struct KeptDocument {
    std::string path;
    struct stat identity {};
    std::unique_ptr<QPDF> pdf;
};

constexpr size_t kMaxKept = 2;
std::mutex keptMutex;
std::deque<KeptDocument> kept;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void keep(const std::string& path, const struct stat& identity, std::unique_ptr<QPDF> pdf) {
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->path == path) {
            kept.erase(it);
            break;
        }
    }
    if (kept.size() >= kMaxKept) {
        kept.pop_front();
    }
    kept.push_back(KeptDocument{path, identity, std::move(pdf)});
}

// The kept document of this file, taken out of the keeping; null when there is
// none or the file has changed since.
std::unique_ptr<QPDF> takeKept(const std::string& path) {
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->path != path) {
            continue;
        }
        std::unique_ptr<QPDF> pdf = std::move(it->pdf);
        const struct stat then = it->identity;
        kept.erase(it);
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || !sameFile(then, now)) {
            return nullptr;
        }
        return pdf;
    }
    return nullptr;
}

void forgetKept() {
    std::deque<KeptDocument> dropped;
    {
        const std::lock_guard<std::mutex> lock(keptMutex);
        dropped.swap(kept);
    }
}

// The document for a merge: the kept one when it is still the file's, else read now.
std::unique_ptr<QPDF> documentForMerge(const std::string& path) {
    std::unique_ptr<QPDF> pdf = takeKept(path);
    return pdf ? std::move(pdf) : openDocument(path);
}

// The first repair the library made while reading, as a warning sentence.
void noteRepairs(QPDF& pdf, const std::string& which, std::vector<std::string>& warnings) {
    const auto repairs = pdf.getWarnings();
    if (!repairs.empty()) {
        warnings.push_back("the " + which + " document was repaired while it was read (" +
                           std::to_string(repairs.size()) + " problem" + (repairs.size() > 1 ? "s" : "") +
                           ", first: " + repairs.front().getMessageDetail() + ")");
    }
}

// The object as an indirect object of its own document, so that it can be copied
// into another document (the library copies indirect objects only).
QPDFObjectHandle copyInto(QPDF& to, QPDF& from, QPDFObjectHandle object) {
    if (!object.isIndirect()) {
        object = from.makeIndirectObject(object);
    }
    return to.copyForeignObject(object);
}

// Appends every item of `from` (an array) to the array under `key` of `dict`,
// creating it when missing.
void appendItems(QPDFObjectHandle dict, const char* key, QPDFObjectHandle from) {
    if (!from.isArray()) {
        return;
    }
    QPDFObjectHandle target = dict.getKey(key);
    if (!target.isArray()) {
        target = QPDFObjectHandle::newArray();
        dict.replaceKey(key, target);
    }
    for (int i = 0; i < from.getArrayNItems(); ++i) {
        target.appendItem(from.getArrayItem(i));
    }
}

bool baseStateIsOff(QPDFObjectHandle config) {
    QPDFObjectHandle state = config.isDictionary() ? config.getKey("/BaseState") : QPDFObjectHandle();
    return state.isName() && state.getName() == "/OFF";
}

std::set<QPDFObjGen> objectsOf(QPDFObjectHandle array) {
    std::set<QPDFObjGen> ids;
    if (array.isArray()) {
        for (int i = 0; i < array.getArrayNItems(); ++i) {
            ids.insert(array.getArrayItem(i).getObjGen());
        }
    }
    return ids;
}

// The groups of `all` that `config` does not name under `key`.
QPDFObjectHandle groupsNotListed(QPDFObjectHandle all, QPDFObjectHandle config, const char* key) {
    const auto listed = objectsOf(config.isDictionary() ? config.getKey(key) : QPDFObjectHandle());
    QPDFObjectHandle rest = QPDFObjectHandle::newArray();
    if (all.isArray()) {
        for (int i = 0; i < all.getArrayNItems(); ++i) {
            if (listed.count(all.getArrayItem(i).getObjGen()) == 0) {
                rest.appendItem(all.getArrayItem(i));
            }
        }
    }
    return rest;
}

// Merges the second document's optional-content properties (already copied) into
// the output catalog's: its groups join /OCGs, and its default configuration's
// lists join the output's default configuration, so that a layer hidden in the
// second document stays hidden and a visible one stays visible, whatever the base
// states of the two configurations.
void mergeOptionalContent(QPDFObjectHandle catalog, QPDFObjectHandle second) {
    if (!second.isDictionary()) {
        return;
    }
    QPDFObjectHandle first = catalog.getKey("/OCProperties");
    if (!first.isDictionary()) {
        catalog.replaceKey("/OCProperties", second);
        return;
    }
    QPDFObjectHandle groups2 = second.getKey("/OCGs");
    appendItems(first, "/OCGs", groups2);
    QPDFObjectHandle d1 = first.getKey("/D");
    if (!d1.isDictionary()) {
        d1 = QPDFObjectHandle::newDictionary();
        first.replaceKey("/D", d1);
    }
    QPDFObjectHandle d2 = second.getKey("/D");
    if (d2.isDictionary()) {
        for (const char* key : {"/ON", "/OFF", "/Order", "/RBGroups", "/Locked"}) {
            appendItems(d1, key, d2.getKey(key));
        }
    }
    const bool off1 = baseStateIsOff(d1);
    const bool off2 = baseStateIsOff(d2);
    if (off2 && !off1) {
        appendItems(d1, "/OFF", groupsNotListed(groups2, d2, "/ON"));
    } else if (off1 && !off2) {
        appendItems(d1, "/ON", groupsNotListed(groups2, d2, "/OFF"));
    }
}

// Appends the second document's pages to the output (the first document), with
// their form fields when the second document has any.
bool appendPages(QPDF& out, QPDF& second, const MergeRequest& request, MergeResult& result) {
    QPDFPageDocumentHelper outPages(out);
    QPDFObjectHandle acroForm = second.getRoot().getKey("/AcroForm");
    const bool hasFields = acroForm.isDictionary() && acroForm.getKey("/Fields").isArray() &&
                           acroForm.getKey("/Fields").getArrayNItems() > 0;
    std::unique_ptr<QPDFAcroFormDocumentHelper> outForm;
    std::unique_ptr<QPDFAcroFormDocumentHelper> secondForm;
    if (hasFields) {
        outForm = std::make_unique<QPDFAcroFormDocumentHelper>(out);
        secondForm = std::make_unique<QPDFAcroFormDocumentHelper>(second);
    }
    // A page may take its media box, crop box, rotation and resources from the
    // /Pages nodes above it. Copied alone into the output's tree it would lose
    // them (and take the output root's instead), so both documents get those
    // attributes written into each page first. Everything else a page draws with
    // is reached from the page itself and copied with it: its resources (with
    // forms that use the page's resources, and images shared between pages,
    // copied once), its annotations and their appearances.
    QPDFPageDocumentHelper(out).pushInheritedAttributesToPage();
    QPDFPageDocumentHelper(second).pushInheritedAttributesToPage();
    std::vector<QPDFObjectHandle> pages = second.getAllPages();
    for (QPDFObjectHandle page : pages) {
        if (request.cancelled && request.cancelled()) {
            result.failedSlot = 0;
            result.reason = "cancelled";
            return false;
        }
        QPDFObjectHandle copy = out.copyForeignObject(page);
        outPages.addPage(QPDFPageObjectHelper(copy), false);
        if (outForm) {
            outForm->fixCopiedAnnotations(copy, page, *secondForm);
        }
    }
    if (hasFields) {
        QPDFObjectHandle outAcroForm = out.getRoot().getKey("/AcroForm");
        if (outAcroForm.isDictionary() && acroForm.getKey("/NeedAppearances").isBool() &&
            acroForm.getKey("/NeedAppearances").getBoolValue()) {
            outAcroForm.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
        }
    }
    result.secondPages = static_cast<int>(pages.size());
    return true;
}

// Writes the output document to the descriptor: classic cross-reference table, no
// object streams, stream data as it was, no encryption.
bool writeOutput(QPDF& out, const std::string& minimumVersion, int fd, MergeResult& result) {
    const int copy = ::dup(fd);
    FILE* file = copy < 0 ? nullptr : ::fdopen(copy, "wb");
    if (file == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        result.failedSlot = 3;
        result.reason = "the output file could not be written";
        return false;
    }
    QPDFWriter writer(out);
    writer.setOutputFile("output", file, false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setPreserveEncryption(false);
    writer.setLinearization(false);
    if (!minimumVersion.empty()) {
        writer.setMinimumPDFVersion(minimumVersion);
    }
    writer.write();
    const bool flushed = std::fflush(file) == 0;
    const long long length = ::lseek(fileno(file), 0, SEEK_END);
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed || length < 0) {
        result.failedSlot = 3;
        result.reason = "the output file could not be written";
        return false;
    }
    result.length = length;
    return true;
}

// Documents left for the end of the process (MergeRequest::leaveToExit). Never
// freed, and reachable from here to the end, so no leak checker counts them.
void leaveToExit(std::unique_ptr<QPDF> pdf) {
    static auto* const left = new std::vector<std::unique_ptr<QPDF>>();
    const std::lock_guard<std::mutex> lock(keptMutex);
    left->push_back(std::move(pdf));
}

MergeResult merge(const MergeRequest& request, std::unique_ptr<QPDF>& first, std::unique_ptr<QPDF>& second) {
    MergeResult result;
    try {
        first = documentForMerge(request.first);
        result.firstPages = static_cast<int>(first->getAllPages().size());
    } catch (const std::exception& error) {
        result.failedSlot = 1;
        result.reason = openFailure(error);
        return result;
    }
    if (!request.second.empty()) {
        try {
            second = documentForMerge(request.second);
            second->getAllPages();
        } catch (const std::exception& error) {
            result.failedSlot = 2;
            result.reason = openFailure(error);
            return result;
        }
    }
    if (CanWriteJoined(*first, second.get())) {
        // The direct writer; should the library fail it on a document (a stream
        // whose data it cannot read, say), the output is written again from the
        // start by the library's own writer, which knows its repairs best.
        try {
            const std::string version =
                second ? HigherVersion(first->getPDFVersion(), second->getPDFVersion()) : first->getPDFVersion();
            const JoinedOutcome joined =
                WriteJoined(*first, second.get(), version, request.outputFd, request.cancelled);
            if (joined.cancelled) {
                result.failedSlot = 0;
                result.reason = "cancelled";
                return result;
            }
            if (!joined.ok) {
                result.failedSlot = 3;
                result.reason = "the output file could not be written";
                return result;
            }
            result.length = joined.length;
            if (second) {
                result.secondPages = static_cast<int>(second->getAllPages().size());
            }
            noteRepairs(*first, "first", result.warnings);
            if (second) {
                noteRepairs(*second, "second", result.warnings);
            }
            result.ok = true;
            return result;
        } catch (const std::exception&) {
            // The library's writer below starts at the descriptor's offset.
            if (::ftruncate(request.outputFd, 0) != 0 || ::lseek(request.outputFd, 0, SEEK_SET) != 0) {
                result.failedSlot = 3;
                result.reason = "the output file could not be written";
                return result;
            }
        }
    }
    try {
        // The output's version is the higher of the two (the writer raises the first
        // document's to the second's when that is higher).
        std::string version;
        if (second) {
            if (!appendPages(*first, *second, request, result)) {
                return result;
            }
            QPDFObjectHandle layers = second->getRoot().getKey("/OCProperties");
            if (layers.isDictionary()) {
                mergeOptionalContent(first->getRoot(), copyInto(*first, *second, layers));
            }
            version = second->getPDFVersion();
        }
        first->getTrailer().replaceKey("/Info",
                                       first->makeIndirectObject(QPDFObjectHandle::parse(kOutputInfoDictionary)));
        noteRepairs(*first, "first", result.warnings);
        if (second) {
            noteRepairs(*second, "second", result.warnings);
        }
        if (!writeOutput(*first, version, request.outputFd, result)) {
            return result;
        }
    } catch (const std::exception& error) {
        result.failedSlot = 3;
        result.reason = std::string("the documents could not be merged: ") + error.what();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

OpenCheck CheckDocument(const std::string& path, bool keepForMerge) {
    OpenCheck check;
    try {
        struct stat identity {};
        auto pdf = openDocument(path, &identity);
        if (pdf->getAllPages().empty()) {
            check.reason = "the document has no pages";
            return check;
        }
        check.ok = true;
        if (keepForMerge) {
            keep(path, identity, std::move(pdf));
        }
    } catch (const std::exception& error) {
        check.reason = openFailure(error);
    }
    return check;
}

MergeResult MergeDocuments(const MergeRequest& request) {
    MergeResult result;
    std::unique_ptr<QPDF> first;
    std::unique_ptr<QPDF> second;
    try {
        result = merge(request, first, second);
    } catch (...) {
        result = MergeResult();
        result.failedSlot = 3;
        result.reason = "the documents could not be merged";
    }
    if (request.leaveToExit) {
        leaveToExit(std::move(first));
        leaveToExit(std::move(second));
    }
    forgetKept();
    return result;
}

}  // namespace quirebind::compat
