// Oracle's TO_CHAR and RPAD for the SQLite stand-in: label layouts format their numbers, dates and
// fixed-width fields in the database with them.
#pragma once

struct sqlite3;

// Registers to_char(value[, format[, nls]]) and rpad(text, width[, pad]) on a connection.
// SQLITE_OK, or an SQLite error code with the message in *errorMessage (sqlite3_malloc'ed).
int registerOracleTextFunctions(sqlite3 *db, char **errorMessage);
