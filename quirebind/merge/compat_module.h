// The compatibility reader as the merge run sees it: the functions of
// quirebind/compat/compat_merge.h, served by the module quirebind-compat.so,
// which is loaded the first time one of them is called. A program that never
// needs the compatibility reader never loads it, nor the PDF library behind it.
//
// The module is looked for at one absolute path fixed at build time: in the build
// tree when the running program is itself in the build tree, else in the
// package's private library folder. Never from the current directory or from the
// environment. Before it is loaded, the file must be a regular file owned by root
// or by the user running the program and writable by nobody else, and so must
// every folder on its path (or have the sticky bit), so that no other local user
// can put code of theirs in its place. The folders are those of the module's real
// path, each examined without following links, and the file loaded is the file
// that was opened and checked (through its descriptor), not whatever its name
// stands for by the time it is loaded.
//
// When the module is missing, fails a check or is of another version, the
// functions do not fail hard: the document is refused, and the reason says why
// the compatibility reader could not be used.
#pragma once

#include <functional>
#include <string>

#include "quirebind/compat/compat_merge.h"
#include "quirebind/compat/compat_module_api.h"

namespace quirebind::merge {

// keepForMerge: the merge run is about to merge this file with the compatibility
// reader (see compat::CheckDocument).
compat::OpenCheck CompatCheckDocument(const std::string& path, bool keepForMerge = false);
compat::MergeResult CompatMergeDocuments(const compat::MergeRequest& request);

// A module loaded from one path, or why it could not be.
struct CompatModule {
    const QbCompatApi* api = nullptr;
    std::string problem;  // when api is null: "the compatibility reader is not installed (...)" or similar
};

// Checks and loads the module at exactly this path (no caching).
CompatModule LoadCompatModule(const std::string& path);

// The path the module is looked for at by this program.
std::string CompatModulePath();

// The fuzz target links the compatibility reader in: it hands its table here
// and nothing is loaded. nullptr goes back to loading the module.
void UseLinkedCompatReader(const QbCompatApi* api);

// For tests: called with the module's path once its file and folders passed the
// checks, just before the checked file is loaded (empty: nothing is called).
void SetCompatModuleLoadHook(std::function<void(const std::string&)> hook);

// For tests: the module is looked for at `path` from now on (empty: the usual
// path again); whatever was loaded before is no longer used.
void SetCompatModulePath(const std::string& path);

}  // namespace quirebind::merge
