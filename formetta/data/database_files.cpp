#include "formetta/data/database_files.h"

#include <unordered_map>

#include "formetta/data/file_lookup.h"
#include "formetta/data/jet_engine.h"
#include "formetta/data/jet_header.h"
#include "formetta/data/sqlite_engine.h"

namespace formetta::data {
namespace {

// One workspace of each adapter behind one workspace; closing it closes both.
class FileKindWorkspace final : public Workspace {
public:
    FileKindWorkspace(std::shared_ptr<Workspace> sqlite, std::shared_ptr<Workspace> jet)
        : sqlite_(std::move(sqlite)), jet_(std::move(jet)) {}

    DbStatus openDatabase(const std::string& path, const OpenOptions& options,
                          std::shared_ptr<Database>& out) override {
        const auto found = resolvePathNoCase(path);
        const bool access = found && databaseFileKindOf(*found) == DatabaseFileKind::Jet;
        return (access ? jet_ : sqlite_)->openDatabase(path, options, out);
    }

    void close() override {
        sqlite_->close();
        jet_->close();
    }

    bool isOpen() const override { return sqlite_->isOpen() && jet_->isOpen(); }

private:
    std::shared_ptr<Workspace> sqlite_;
    std::shared_ptr<Workspace> jet_;
};

class FileKindEngine final : public Engine {
public:
    std::shared_ptr<Workspace> workspace(int index) override {
        auto& ws = workspaces_[index];
        if (!ws || !ws->isOpen()) {
            ws = std::make_shared<FileKindWorkspace>(sqlite_->workspace(index),
                                                     jet_->workspace(index));
        }
        return ws;
    }

private:
    std::unique_ptr<Engine> sqlite_ = makeSqliteEngine();
    std::unique_ptr<Engine> jet_ = makeJetEngine();
    std::unordered_map<int, std::shared_ptr<FileKindWorkspace>> workspaces_;
};

}  // namespace

std::unique_ptr<Engine> makeDatabaseFileEngine() { return std::make_unique<FileKindEngine>(); }

}  // namespace formetta::data
