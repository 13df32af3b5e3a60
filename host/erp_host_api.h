#pragma once

// What the station plug-in exports, and what the host hands it.
//
// Calling order: load the library; DBSync before the first
// Ex_F_ProducaoAutomatizada; Ex_F_ProducaoAutomatizada whenever the user opens
// the station; LibExit once, just before unloading. All on the thread that
// runs the host's QApplication, which must exist before the library is loaded.
//
// DBSync's second argument is the host's open database connection: the
// NUL-terminated UTF-8 name under which the host registered it with
// QSqlDatabase (QSqlDatabase::database(name) in the host's thread). Before
// the call the host writes its connection parameters, secrets excepted, into
// ORVEX.ORVEX_SESSION on that same connection: one row per parameter, NAME =
// "*BDE*" + parameter name, C_VALUE = value, N_VALUE = position in the list.
// The library consumes (deletes) those rows.
//
// No entry lets an exception out: the library shows its own errors.

extern "C" {
using DBSyncFn = void (*)(void *reserved1, const char *hostConnectionName, void *reserved3);
using ExFProducaoAutomatizadaFn = void (*)(void *reserved, unsigned char modal);
using LibExitFn = void (*)();
}
