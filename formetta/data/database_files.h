// The engine Formetta opens the clinic's database files through: each file is
// opened by the adapter for its kind, chosen by the file's first bytes:
// "Standard Jet DB" / "Standard ACE DB" (Access) → the Access adapter;
// "SQLite format 3" → SQLite; anything else → SQLCipher with the password.
// The files of one data folder may be of different kinds.
#pragma once

#include <memory>

#include "formetta/data/db_engine.h"

namespace formetta::data {

std::unique_ptr<Engine> makeDatabaseFileEngine();

}  // namespace formetta::data
