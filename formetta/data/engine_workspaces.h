// What the database engines share: a workspace that finds the file before its
// engine opens it and keeps weak handles to what it opened (closing the
// workspace closes them), and an engine that keeps one workspace per number,
// a fresh one after a close.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formetta/data/db_engine.h"
#include "formetta/data/file_lookup.h"

namespace formetta::data {

inline DbStatus objectInvalidStatus() {
    return DbStatus{kErrObjectInvalid, "Object invalid or no longer set."};
}

// `Handle` is what an open database holds of its file; it has close().
template <class Handle>
class HandleWorkspace : public Workspace {
public:
    DbStatus openDatabase(const std::string& path, const OpenOptions& options,
                          std::shared_ptr<Database>& out) final {
        if (!open_) return objectInvalidStatus();
        const std::optional<std::string> found = resolvePathNoCase(path);
        if (!found) return DbStatus{kErrFileNotFound, "Could not find file '" + path + "'."};
        std::shared_ptr<Handle> handle;
        DbStatus st = openFound(path, *found, options, handle, out);
        if (st.ok()) handles_.push_back(handle);
        return st;
    }

    void close() final {
        for (auto& weak : handles_) {
            if (auto handle = weak.lock()) handle->close();
        }
        handles_.clear();
        open_ = false;
    }

    bool isOpen() const final { return open_; }

protected:
    // Opens the file found at `found` (`path` as asked, for messages): the
    // handle that the workspace closes and the database over it.
    virtual DbStatus openFound(const std::string& path, const std::string& found,
                               const OpenOptions& options, std::shared_ptr<Handle>& handle,
                               std::shared_ptr<Database>& out) = 0;

private:
    std::vector<std::weak_ptr<Handle>> handles_;
    bool open_ = true;
};

template <class ConcreteWorkspace>
class WorkspaceEngine final : public Engine {
public:
    std::shared_ptr<Workspace> workspace(int index) override {
        auto& ws = workspaces_[index];
        if (!ws || !ws->isOpen()) ws = std::make_shared<ConcreteWorkspace>();
        return ws;
    }

private:
    std::unordered_map<int, std::shared_ptr<ConcreteWorkspace>> workspaces_;
};

}  // namespace formetta::data
