// The module's entry point: the C table over compat_merge.h. Nothing thrown
// crosses it.
#include <exception>
#include <string>

#include "quirebind/compat/compat_merge.h"
#include "quirebind/compat/compat_module_api.h"

namespace quirebind::compat {
namespace {

int checkDocument(const char* path, int keepForMerge, QbCompatTextSink reason, void* context) {
    try {
        const OpenCheck check = CheckDocument(path == nullptr ? std::string() : std::string(path), keepForMerge != 0);
        if (!check.ok && reason != nullptr) {
            reason(context, check.reason.c_str());
        }
        return check.ok ? 1 : 0;
    } catch (...) {
        if (reason != nullptr) {
            reason(context, "the document could not be read");
        }
        return 0;
    }
}

void mergeDocuments(const QbCompatMergeRequest* request, QbCompatMergeResult* out) {
    if (request == nullptr || out == nullptr) {
        return;
    }
    *out = QbCompatMergeResult{0, 3, -1, 0, 0};
    try {
        MergeRequest merge;
        merge.first = request->first == nullptr ? "" : request->first;
        merge.second = request->second == nullptr ? "" : request->second;
        merge.outputFd = request->outputFd;
        merge.leaveToExit = request->leaveToExit != 0;
        if (request->cancelled != nullptr) {
            merge.cancelled = [request] { return request->cancelled(request->context) != 0; };
        }
        const MergeResult result = MergeDocuments(merge);
        out->ok = result.ok ? 1 : 0;
        out->failedSlot = result.failedSlot;
        out->length = result.length;
        out->firstPages = result.firstPages;
        out->secondPages = result.secondPages;
        if (request->warning != nullptr) {
            for (const std::string& warning : result.warnings) {
                request->warning(request->context, warning.c_str());
            }
        }
        if (!result.ok && request->reason != nullptr) {
            request->reason(request->context, result.reason.c_str());
        }
    } catch (...) {
        *out = QbCompatMergeResult{0, 3, -1, 0, 0};
        if (request->reason != nullptr) {
            request->reason(request->context, "the documents could not be merged");
        }
    }
}

const QbCompatApi kApi = {QB_COMPAT_API_VERSION, &checkDocument, &mergeDocuments};

}  // namespace
}  // namespace quirebind::compat

extern "C" __attribute__((visibility("default"))) const QbCompatApi* quirebind_compat_api(void) {
    return &quirebind::compat::kApi;
}
