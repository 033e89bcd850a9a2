// Access (Jet) adapter of the database engine, over mdbtools' library: the
// open file (jet_file), its catalog and table definitions (jet_catalog), the
// walk over a table's pages (jet_page_walk), the values of a row
// (jet_row_decoder), seeks (jet_seek_keys) and the table view (jet_table_view).
#include "formetta/data/jet_engine.h"

#include "formetta/data/engine_workspaces.h"
#include "formetta/data/jet_catalog.h"
#include "formetta/data/jet_file.h"
#include "formetta/data/jet_table_view.h"

namespace formetta::data {
namespace {

class JetDatabase final : public Database {
public:
    explicit JetDatabase(std::shared_ptr<JetFile> file) : file_(std::move(file)) {}

    DbStatus openTable(std::string_view tableName, TableViewMode,
                       std::shared_ptr<TableView>& out) override {
        if (!isOpen()) return objectInvalidStatus();
        MdbCatalogEntry* entry = file_->findTable(tableName);
        if (entry == nullptr) {
            return DbStatus{kErrTableNotFound,
                            "The Microsoft Jet database engine cannot find the input table or "
                            "query '" + std::string(tableName) + "'."};
        }
        MdbTableDef* table = nullptr;
        std::vector<JetIndexDef> indexes;
        if (DbStatus st = readJetTable(*file_, *entry, tableName, table, &indexes); !st.ok()) {
            return st;
        }
        auto view = std::make_shared<JetTableView>(file_, table, std::move(indexes));
        // File order until an index is set.
        if (DbStatus st = view->moveFirst(); !st.ok()) return st;
        out = std::move(view);
        return DbStatus::success();
    }

    void close() override { file_->close(); }
    bool isOpen() const override { return file_->isOpen(); }

private:
    std::shared_ptr<JetFile> file_;
};

class JetWorkspace final : public HandleWorkspace<JetFile> {
protected:
    DbStatus openFound(const std::string& path, const std::string& found,
                       const OpenOptions& options, std::shared_ptr<JetFile>& handle,
                       std::shared_ptr<Database>& out) override {
        if (DbStatus st = openJetFile(path, found, options, handle); !st.ok()) return st;
        out = std::make_shared<JetDatabase>(handle);
        return DbStatus::success();
    }
};

}  // namespace

std::unique_ptr<Engine> makeJetEngine() { return std::make_unique<WorkspaceEngine<JetWorkspace>>(); }

}  // namespace formetta::data
