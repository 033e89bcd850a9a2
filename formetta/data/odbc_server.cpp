// ODBC adapter of the database-server interface.
//
// The connection text is checked first (connection_text.h): only a data source
// or a driver of the system's list, by name, is ever loaded.
//
// Query values travel as bound parameters only; the row limit is the statement
// attribute SQL_ATTR_MAX_ROWS; identifiers are quoted with the character the
// driver reports (SQL_IDENTIFIER_QUOTE_CHAR). Rows are read completely as text
// when the query runs, so the record set can move first and count its rows.
// A statement is prepared once per connection and text and kept for the next
// query with that text; closing the connection frees them.
#include "formetta/data/odbc_server.h"

#include "formetta/data/connection_text.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace formetta::data {
namespace {

constexpr int kErrServer = 3146;  // the server or its driver refused

// The diagnostic records of a handle as one line (state and message of each).
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string out;
    for (SQLSMALLINT rec = 1; rec <= 5; ++rec) {
        std::array<SQLCHAR, 6> state{};
        std::array<SQLCHAR, 1024> msg{};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, rec, state.data(), &native, msg.data(),
                                           static_cast<SQLSMALLINT>(msg.size()), &len);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += reinterpret_cast<const char*>(msg.data());
    }
    for (char& c : out) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return out.empty() ? std::string("ODBC--call failed.") : out;
}

DbStatus failure(SQLSMALLINT type, SQLHANDLE handle) {
    return DbStatus{kErrServer, diagnostics(type, handle)};
}

// The driver names of the system's driver list (odbcinst.ini).
std::vector<std::string> registeredDrivers(SQLHENV env) {
    std::vector<std::string> names;
    std::array<SQLCHAR, 512> name{};
    std::array<SQLCHAR, 2048> attributes{};
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLen = 0;
        SQLSMALLINT attrLen = 0;
        const SQLRETURN rc =
            SQLDrivers(env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLen,
                       attributes.data(), static_cast<SQLSMALLINT>(attributes.size()), &attrLen);
        if (!SQL_SUCCEEDED(rc)) break;
        names.emplace_back(reinterpret_cast<const char*>(name.data()));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

// Reads one column of the current row as text (long values in pieces).
bool readText(SQLHSTMT stmt, SQLUSMALLINT col, Value& out) {
    std::string text;
    std::array<char, 4096> buf{};
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buf.data(),
                                        static_cast<SQLLEN>(buf.size()), &ind);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(rc)) {
            return false;
        }
        if (ind == SQL_NULL_DATA) {
            out = Value::null();
            return true;
        }
        // With SQL_SUCCESS_WITH_INFO the buffer is full (less its terminator)
        // and more follows.
        const std::size_t got =
            (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(buf.size())))
                ? buf.size() - 1
                : static_cast<std::size_t>(ind);
        text.append(buf.data(), got);
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    out = Value::text(std::move(text));
    return true;
}

class OdbcConnection final : public SqlServerConnection {
public:
    explicit OdbcConnection(SQLHENV env) : env_(env) {}
    ~OdbcConnection() override { close(); }

    DbStatus open(const std::string& connectionText) override {
        close();
        if (env_ == SQL_NULL_HENV) {
            return DbStatus{kErrServer, "Could not create an ODBC connection."};
        }
        const ConnectionTextCheck checked =
            checkConnectionText(connectionText, registeredDrivers(env_));
        if (!checked.accepted) {
            return DbStatus{kErrServer, "Connection text refused: " + checked.reason + "."};
        }
        if (env_ == SQL_NULL_HENV || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
            dbc_ = SQL_NULL_HDBC;
            return DbStatus{kErrServer, "Could not create an ODBC connection."};
        }
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
        std::array<SQLCHAR, 1024> completed{};
        SQLSMALLINT completedLen = 0;
        std::string text = checked.text;
        const SQLRETURN rc = SQLDriverConnect(
            dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
            static_cast<SQLSMALLINT>(text.size()), completed.data(),
            static_cast<SQLSMALLINT>(completed.size()), &completedLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            DbStatus st = failure(SQL_HANDLE_DBC, dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
            dbc_ = SQL_NULL_HDBC;
            return st;
        }
        connected_ = true;
        readQuoteChar();
        return DbStatus::success();
    }

    void close() override {
        freePrepared();
        if (dbc_ != SQL_NULL_HDBC) {
            if (connected_) {
                SQLDisconnect(dbc_);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
            dbc_ = SQL_NULL_HDBC;
        }
        connected_ = false;
    }

    bool isOpen() const override { return connected_; }

    std::string quoteIdentifier(std::string_view name) const override {
        if (quote_.empty()) {
            return std::string(name);
        }
        // The closing character of a bracket pair; otherwise the same character.
        const char open = quote_.front();
        const char closing = open == '[' ? ']' : open;
        std::string out(1, open);
        for (char c : name) {
            out += c;
            if (c == closing) {
                out += c;
            }
        }
        out += closing;
        return out;
    }

    DbStatus query(const SqlQuery& q, RecordSet& out) override {
        out.close();
        if (!connected_) {
            return DbStatus{kErrObjectInvalid,
                            "Operation is not allowed when the object is closed."};
        }
        PreparedKey key{q.text, q.maxRows};
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (DbStatus st = takePrepared(key, stmt); !st.ok()) {
            return st;
        }
        DbStatus st = run(stmt, q, out);
        givePrepared(std::move(key), stmt, st.ok());
        return st;
    }

private:
    // A statement text and its row limit: what a prepared statement is kept by.
    using PreparedKey = std::pair<std::string, std::size_t>;

    // A statement prepared for the key: kept from an earlier query of the
    // same text (a batch runs the same query for every patient), or a new one.
    DbStatus takePrepared(const PreparedKey& key, SQLHSTMT& stmt) {
        if (const auto it = prepared_.find(key); it != prepared_.end()) {
            stmt = it->second;
            prepared_.erase(it);
            return DbStatus::success();
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
            stmt = SQL_NULL_HSTMT;
            return failure(SQL_HANDLE_DBC, dbc_);
        }
        if (key.second > 0) {
            SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(key.second)), 0);
        }
        std::string text = key.first;
        if (!SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                      static_cast<SQLINTEGER>(text.size())))) {
            DbStatus st = failure(SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            stmt = SQL_NULL_HSTMT;
            return st;
        }
        return DbStatus::success();
    }

    // Closes the statement's cursor and unbinds its parameters (which point
    // into buffers of the query that ran); keeps it for the next query of the
    // same text unless it failed.
    void givePrepared(PreparedKey key, SQLHSTMT stmt, bool reusable) {
        const bool reset = SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_CLOSE)) &&
                           SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_RESET_PARAMS));
        if (!reusable || !reset || prepared_.size() >= kMaxPrepared ||
            prepared_.count(key) != 0) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return;
        }
        prepared_.emplace(std::move(key), stmt);
    }

    void freePrepared() {
        for (auto& [key, stmt] : prepared_) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        prepared_.clear();
    }

    static DbStatus run(SQLHSTMT stmt, const SqlQuery& q, RecordSet& out) {
        // Parameter buffers must stay put until the statement has run.
        std::vector<std::string> texts(q.parameters.size());
        std::vector<std::int64_t> ints(q.parameters.size());
        std::vector<double> reals(q.parameters.size());
        std::vector<SQLLEN> lens(q.parameters.size());
        for (std::size_t i = 0; i < q.parameters.size(); ++i) {
            if (DbStatus st = bind(stmt, i, q.parameters[i], texts[i], ints[i], reals[i],
                                   lens[i]);
                !st.ok()) {
                return st;
            }
        }
        const SQLRETURN rc = SQLExecute(stmt);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            return failure(SQL_HANDLE_STMT, stmt);
        }
        return readRows(stmt, q.maxRows, out);
    }

    void readQuoteChar() {
        std::array<SQLCHAR, 8> buf{};
        SQLSMALLINT len = 0;
        quote_.clear();
        if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, buf.data(),
                                     static_cast<SQLSMALLINT>(buf.size()), &len))) {
            const std::string q(reinterpret_cast<const char*>(buf.data()));
            // A blank means the driver does not quote identifiers.
            if (!q.empty() && q != " ") {
                quote_ = q.substr(0, 1);
            }
        }
    }

    static DbStatus bind(SQLHSTMT stmt, std::size_t i, const Value& v, std::string& text,
                         std::int64_t& integer, double& real, SQLLEN& len) {
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        if (v.isNull()) {
            len = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr,
                                  0, &len);
        } else if (v.isInteger()) {
            integer = *v.toInteger();
            len = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &integer, 0, &len);
        } else if (v.isReal()) {
            real = *v.toNumber();
            len = 0;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real,
                                  0, &len);
        } else {
            text = v.toText();
            len = static_cast<SQLLEN>(text.size());
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  text.empty() ? 1 : text.size(), 0, text.data(),
                                  static_cast<SQLLEN>(text.size()), &len);
        }
        return SQL_SUCCEEDED(rc) ? DbStatus::success() : failure(SQL_HANDLE_STMT, stmt);
    }

    static DbStatus readRows(SQLHSTMT stmt, std::size_t maxRows, RecordSet& out) {
        SQLSMALLINT ncols = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &ncols))) {
            return failure(SQL_HANDLE_STMT, stmt);
        }
        std::vector<std::string> columns;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(ncols); ++c) {
            std::array<SQLCHAR, 256> name{};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, c, name.data(),
                                              static_cast<SQLSMALLINT>(name.size()), &nameLen,
                                              &type, &size, &digits, &nullable))) {
                return failure(SQL_HANDLE_STMT, stmt);
            }
            columns.emplace_back(reinterpret_cast<const char*>(name.data()));
        }
        std::vector<std::vector<Value>> rows;
        for (;;) {
            // The limit is enforced here too, for drivers that ignore the attribute.
            if (maxRows > 0 && rows.size() >= maxRows) {
                break;
            }
            const SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) {
                break;
            }
            if (!SQL_SUCCEEDED(rc)) {
                return failure(SQL_HANDLE_STMT, stmt);
            }
            std::vector<Value> row(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (!readText(stmt, static_cast<SQLUSMALLINT>(c + 1), row[c])) {
                    return failure(SQL_HANDLE_STMT, stmt);
                }
            }
            rows.push_back(std::move(row));
        }
        out = RecordSet(std::move(columns), std::move(rows));
        return DbStatus::success();
    }

    SQLHENV env_;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::string quote_;
    static constexpr std::size_t kMaxPrepared = 16;
    std::map<PreparedKey, SQLHSTMT> prepared_;
};

class OdbcDriver final : public SqlServerDriver {
public:
    OdbcDriver() {
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                          0);
        } else {
            env_ = SQL_NULL_HENV;
        }
    }
    ~OdbcDriver() override {
        if (env_ != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        }
    }
    OdbcDriver(const OdbcDriver&) = delete;
    OdbcDriver& operator=(const OdbcDriver&) = delete;

    std::unique_ptr<SqlServerConnection> newConnection() override {
        return std::make_unique<OdbcConnection>(env_);
    }

private:
    SQLHENV env_ = SQL_NULL_HENV;
};

}  // namespace

std::unique_ptr<SqlServerDriver> makeOdbcServerDriver() {
    return std::make_unique<OdbcDriver>();
}

}  // namespace formetta::data
