// The database server that Formetta reads chart rows from in SQL mode: a
// connection opened with a connection text, and parameterised queries whose
// rows come back as a record set held in memory.
//
// The interface carries no type of the library behind it; makeOdbcServerDriver()
// (odbc_server.h) is the shipped adapter (the connection text is an ODBC
// connection string), tests may hand in fakes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formetta/data/db_engine.h"

namespace formetta::data {

// Rows of a query, read completely when the query runs. Field names match
// without regard to letter case. A closed record set has no rows.
class RecordSet {
public:
    RecordSet() = default;
    RecordSet(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);

    bool isOpen() const { return open_; }
    void close();

    long recordCount() const { return static_cast<long>(rows_.size()); }
    bool eof() const { return position_ >= rows_.size(); }
    DbStatus moveFirst();
    DbStatus moveNext();
    // Error 3265 for an unknown name, 3021 without a current row.
    FieldRead field(std::string_view name) const;
    const std::vector<std::string>& columns() const { return columns_; }

private:
    std::vector<std::string> columns_;
    std::vector<std::vector<Value>> rows_;
    std::size_t position_ = 0;
    bool open_ = false;
};

// A statement text with "?" placeholders, its parameters in order, and the
// most rows to return (0 = no limit).
struct SqlQuery {
    std::string text;
    std::vector<Value> parameters;
    std::size_t maxRows = 0;
};

class SqlServerConnection {
public:
    virtual ~SqlServerConnection() = default;

    // Closes any earlier connection, then connects with the connection text
    // (no user name, password or options beyond it).
    virtual DbStatus open(const std::string& connectionText) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The name quoted the way the server's driver quotes identifiers.
    virtual std::string quoteIdentifier(std::string_view name) const = 0;

    // Runs the query and reads all its rows (at most maxRows) into `out`,
    // which is closed first and stays closed when the query fails.
    virtual DbStatus query(const SqlQuery& query, RecordSet& out) = 0;
};

class SqlServerDriver {
public:
    virtual ~SqlServerDriver() = default;
    virtual std::unique_ptr<SqlServerConnection> newConnection() = 0;
};

// Parts of a connection text that are secrets (the values of PWD= and
// Password=), so reports can blank them out.
std::vector<std::string> connectionSecrets(std::string_view connectionText);

}  // namespace formetta::data
