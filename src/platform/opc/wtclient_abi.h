#pragma once

// The binary interface of the PLC client library WTClient: what the library
// (sim/wtclient) exports and what the station's loader (wtclient.h) calls.
// Plain C++ with fixed-size types only, so that both sides agree without
// sharing anything else; nothing is allocated across the boundary.

#include <cstdint>

// The entries' calling convention: the plants' library is a 32-bit Windows
// DLL with stdcall entries; elsewhere the platform's own convention.
#if defined(_WIN32) && !defined(_WIN64)
#define WTCLIENT_CALL __stdcall
#else
#define WTCLIENT_CALL
#endif

// A tag's value. `tipo` says which member holds it: 0 empty, 1 `inteiro`,
// 2 `real`, 3 `texto` (zero-terminated 8-bit text, cut to fit). Values read
// from the PLC always come back as text.
struct WTVariant
{
    int32_t tipo;
    int32_t inteiro;
    double real;
    char texto[256];
};
static_assert(sizeof(WTVariant) == 272, "WTVariant is shared by two binaries: its layout is fixed");

enum WTVariantType : int32_t
{
    WTEmpty = 0,
    WTInteger = 1,
    WTReal = 2,
    WTText = 3
};

// A Windows file time: 100 ns intervals since 1601-01-01 UTC, in two halves.
struct WTFileTime
{
    uint32_t low;
    uint32_t high;
};

// The eleven entries. Handles are positive; results as documented per entry.
// A connection handle; -1 when the server name is not "host:port" or nothing answers there.
using ConnectOPCFn = int32_t(WTCLIENT_CALL *)(const char *machine, const char *server, int32_t buffering);
// A group handle; 0 on failure.
using AddOPCGroupFn = int32_t(WTCLIENT_CALL *)(int32_t connection, const char *group, int32_t *rate,
                                               float *deadBand);
// The number of items the server offers; -1 on failure.
using NumberOfOPCItemsFn = int32_t(WTCLIENT_CALL *)(int32_t connection);
// 0 with the name (cut to fit, zero-terminated) in buffer; non-zero on failure.
using GetOPCItemNameFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t index, char *buffer,
                                                  int32_t size);
// An item handle (> 0); 0 when the item is unknown or the server unreachable.
using AddOPCItemFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t group, const char *name);
// 0 with value (text), time stamp and quality filled; non-zero with value empty.
using ReadOPCItemFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t group, int32_t item,
                                               WTVariant *value, WTFileTime *stamp, int32_t *quality);
// Windows file time to an OLE date (days since 1899-12-30, the fraction the
// time of day); 0 ok.
using ConvertFileTimeToVBDateFn = int32_t(WTCLIENT_CALL *)(WTFileTime *stamp, double *date);
// 0 when the server took the value; `zero` is always 0.
using WriteOPCItemFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t group, int32_t item,
                                                WTVariant *value, int32_t zero);
// 0 when the handle was known.
using RemoveOPCItemFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t group, int32_t item);
using RemoveOPCGroupFn = int32_t(WTCLIENT_CALL *)(int32_t connection, int32_t group);
using DisconnectOPCFn = int32_t(WTCLIENT_CALL *)(int32_t connection);

// The exported names: plain, and as a 32-bit Windows stdcall build decorates
// them ("_" + name + "@" + bytes of arguments).
struct WTEntryName
{
    const char *plain;
    const char *decorated;
    int argumentBytes;
};

enum WTEntry : int
{
    WTConnectOPC,
    WTAddOPCGroup,
    WTNumberOfOPCItems,
    WTGetOPCItemName,
    WTAddOPCItem,
    WTReadOPCItem,
    WTConvertFileTimeToVBDate,
    WTWriteOPCItem,
    WTRemoveOPCItem,
    WTRemoveOPCGroup,
    WTDisconnectOPC,
    WTEntryCount
};

inline constexpr WTEntryName kWTEntryNames[WTEntryCount] = {
    {"ConnectOPC", "_ConnectOPC@12", 12},
    {"AddOPCGroup", "_AddOPCGroup@16", 16},
    {"NumberOfOPCItems", "_NumberOfOPCItems@4", 4},
    {"GetOPCItemName", "_GetOPCItemName@16", 16},
    {"AddOPCItem", "_AddOPCItem@12", 12},
    {"ReadOPCItem", "_ReadOPCItem@24", 24},
    {"ConvertFileTimeToVBDate", "_ConvertFileTimeToVBDate@8", 8},
    {"WriteOPCItem", "_WriteOPCItem@20", 20},
    {"RemoveOPCItem", "_RemoveOPCItem@12", 12},
    {"RemoveOPCGroup", "_RemoveOPCGroup@8", 8},
    {"DisconnectOPC", "_DisconnectOPC@4", 4},
};

// The name this platform's build of the library exports for an entry.
constexpr const char *wtEntrySymbol(WTEntry entry)
{
#if defined(_WIN32) && !defined(_WIN64)
    return kWTEntryNames[entry].decorated;
#else
    return kWTEntryNames[entry].plain;
#endif
}

// The library's file name, looked for in the host executable's folder.
#if defined(_WIN32)
inline constexpr const char kWTClientFileName[] = "WTClient.DLL";
#else
inline constexpr const char kWTClientFileName[] = "WTClient.so";
#endif
