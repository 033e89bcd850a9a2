/* The one entry point of the compatibility reader module (quirebind-compat.so).
 *
 * The compatibility reader is a shared object of its own, loaded only when a
 * merge needs it, so that the programs start and merge without loading the PDF
 * library it is built on. The programs and the module meet through this table
 * of plain C functions: it does not depend on the two sides being built with the
 * same language standard, and a module of another build is recognised by its
 * version number instead of crashing. A change to the table or to the meaning
 * of a field raises QB_COMPAT_API_VERSION. */
#ifndef QUIREBIND_COMPAT_COMPAT_MODULE_API_H
#define QUIREBIND_COMPAT_COMPAT_MODULE_API_H

#ifdef __cplusplus
extern "C" {
#endif

#define QB_COMPAT_API_VERSION 3u
/* The name of the function that returns the table. */
#define QB_COMPAT_ENTRY_NAME "quirebind_compat_api"

/* Receives a text (a reason, a warning); `context` is the caller's. */
typedef void (*QbCompatTextSink)(void* context, const char* text);
/* Asked between pages; nonzero stops the merge. */
typedef int (*QbCompatCancelQuery)(void* context);

typedef struct QbCompatMergeRequest {
    const char* first;
    const char* second; /* empty or NULL: the first document alone is rewritten */
    int outputFd;       /* an empty file open for writing; stays open */
    QbCompatCancelQuery cancelled; /* may be NULL */
    void* context;      /* handed to every callback */
    QbCompatTextSink reason;  /* the reason of a failure, once */
    QbCompatTextSink warning; /* each warning */
    /* nonzero: the program ends right after this merge, so the documents read for
     * it are left for the end of the process to free rather than freed here. */
    int leaveToExit;
} QbCompatMergeRequest;

typedef struct QbCompatMergeResult {
    int ok;
    int failedSlot; /* 1 first, 2 second, 3 the output, 0 a cancel */
    long long length;
    int firstPages;
    int secondPages;
} QbCompatMergeResult;

typedef struct QbCompatApi {
    unsigned version; /* QB_COMPAT_API_VERSION of the module's build */
    /* 1 when the document opens and has pages; else 0, and `reason` gets why.
     * keepForMerge nonzero: the opened document is kept for the merge that follows
     * (used when the file is unchanged by then), so that it is not read twice. */
    int (*checkDocument)(const char* path, int keepForMerge, QbCompatTextSink reason, void* context);
    void (*mergeDocuments)(const QbCompatMergeRequest* request, QbCompatMergeResult* result);
} QbCompatApi;

typedef const QbCompatApi* (*QbCompatEntry)(void);

/* Defined by the module. */
const QbCompatApi* quirebind_compat_api(void);

#ifdef __cplusplus
}
#endif

#endif
