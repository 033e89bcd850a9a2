// The shipped database-server driver: ODBC through the system's driver manager.
// The connection text is an ODBC connection string ("Driver={...};Server=...;"),
// so the server's driver (PostgreSQL, or FreeTDS for a Microsoft SQL Server) is
// chosen by the connection text itself.
#pragma once

#include <memory>

#include "formetta/data/sql_server.h"

namespace formetta::data {

std::unique_ptr<SqlServerDriver> makeOdbcServerDriver();

}  // namespace formetta::data
