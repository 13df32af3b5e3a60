#pragma once

#include "platform/opc/wtclient_abi.h"

#include <QFunctionPointer>
#include <QString>
#include <array>
#include <memory>
#include <mutex>

class QLibrary;

namespace platform::opc {

// The PLC client library, loaded once per process from the host's folder as
// the plants install it. Its entries are called one at a time, whichever
// thread calls: the library is shared by every line of the process.
class WtClient
{
public:
    static WtClient &instance(); // one per process; once loaded it stays loaded

    // Loads <folder>/WTClient.so (folder default: the host executable's
    // folder). True when loaded and all eleven entries were found; loading
    // again after success does nothing.
    bool load(const QString &folder = {});
    bool loaded() const;
    bool fileMissing() const;  // the last load failed because the file does not exist
    QString loadError() const; // why the last load failed (the OS's text, or a missing entry)
    static QString fileName(); // "WTClient.so" / "WTClient.DLL"

    // The entries (see wtclient_abi.h). Each throws platform::Error without
    // calling anything while the library is not loaded.
    int32_t ConnectOPC(const char *machine, const char *server, int32_t buffering);
    int32_t AddOPCGroup(int32_t connection, const char *group, int32_t *rate, float *deadBand);
    int32_t NumberOfOPCItems(int32_t connection);
    int32_t GetOPCItemName(int32_t connection, int32_t index, char *buffer, int32_t size);
    int32_t AddOPCItem(int32_t connection, int32_t group, const char *name);
    int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value, WTFileTime *stamp,
                        int32_t *quality);
    int32_t ConvertFileTimeToVBDate(WTFileTime *stamp, double *date);
    int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value, int32_t zero);
    int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
    int32_t RemoveOPCGroup(int32_t connection, int32_t group);
    int32_t DisconnectOPC(int32_t connection);

    // For tests only: forget a failed load so another folder can be tried
    // (a loaded library is never unloaded).
    void resetForTests();

private:
    WtClient();
    ~WtClient();
    WtClient(const WtClient &) = delete;
    WtClient &operator=(const WtClient &) = delete;

    // The call lock, once the library is known to be loaded.
    template <typename Fn> Fn entry(WTEntry which, std::unique_lock<std::mutex> &lock) const;

    mutable std::mutex m_mutex; // the state below and every call into the library
    std::unique_ptr<QLibrary> m_library;
    std::array<QFunctionPointer, WTEntryCount> m_entries{};
    bool m_loaded = false;
    bool m_fileMissing = false;
    QString m_loadError;
};

} // namespace platform::opc
