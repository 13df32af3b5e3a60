/*
 * Loads the PLC client library at run time and passes calls on to its entries. load() resolves the
 * entries into a table indexed by WTEntry, and each wrapper fetches its pointer from there through
 * entry(). One mutex covers both the loading state and the calls, so a call into the library holds
 * up every other caller until it returns, including those that only ask for the state.
 */
#include "platform/opc/wtclient.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace platform::opc {

// Destroying a QLibrary leaves its library loaded: the PLC links may stay
// open in it until the process ends.
WtClient::WtClient() = default;
// Defined here because the unique_ptr member needs the complete QLibrary type, which the header
// only declares.
WtClient::~WtClient() = default;

WtClient &WtClient::instance()
{
    static WtClient client;
    return client;
}

QString WtClient::fileName()
{
    return QString::fromLatin1(kWTClientFileName);
}

bool WtClient::load(const QString &folder)
{
    std::lock_guard lock(m_mutex);
    // Once loaded, a different folder is ignored and the call still succeeds.
    if (m_loaded)
        return true;
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    const QString path = QDir(dir).filePath(fileName());
    // Checked apart from loading, so that a missing file can be told from one that exists but
    // cannot be loaded.
    m_fileMissing = !QFileInfo::exists(path);
    if (m_fileMissing) {
        m_loadError = QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Held locally until every entry is found, so a failure part way leaves the members without a
    // half-filled table.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        m_loadError = library->errorString();
        return false;
    }
    std::array<QFunctionPointer, WTEntryCount> entries{};
    for (int i = 0; i < WTEntryCount; ++i) {
        const char *symbol = wtEntrySymbol(WTEntry(i));
        // The same index picks the symbol and the slot, so kWTEntryNames must stay in the order of
        // WTEntry: WTReadOPCItem is 5 and finds ReadOPCItem in the sixth row.
        entries[i] = library->resolve(symbol);
        if (!entries[i]) {
            m_loadError = QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(symbol));
            // Has to be explicit, since destroying the QLibrary would leave the file loaded.
            library->unload();
            return false;
        }
    }
    m_library = std::move(library);
    m_entries = entries;
    m_loaded = true;
    m_loadError.clear();
    return true;
}

bool WtClient::loaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

bool WtClient::fileMissing() const
{
    std::lock_guard lock(m_mutex);
    return m_fileMissing;
}

QString WtClient::loadError() const
{
    // The text is copied for the caller while the lock is held, so a later load() cannot change
    // it.
    std::lock_guard lock(m_mutex);
    return m_loadError;
}

void WtClient::resetForTests()
{
    std::lock_guard lock(m_mutex);
    // A loaded library is left as it is, because its pointers may be in use and its connections
    // open.
    if (m_loaded)
        return;
    m_fileMissing = false;
    m_loadError.clear();
}

template <typename Fn> Fn WtClient::entry(WTEntry which, std::unique_lock<std::mutex> &lock) const
{
    // The lock is handed to the caller's variable so that it outlasts this function and covers the
    // library call itself. The mutex is not recursive: a thread already inside a library call must
    // not come back through this class. When the throw below is taken, the caller's unwinding
    // releases it.
    lock = std::unique_lock(m_mutex);
    if (!m_loaded)
        throw Error(QStringLiteral("The PLC client library %1 is not loaded (%2)")
                        .arg(fileName(), QLatin1String(kWTEntryNames[which].plain)));
    // Nothing checks this cast: Fn must be the type declared for the same entry in wtclient_abi.h.
    return reinterpret_cast<Fn>(m_entries[which]);
}

int32_t WtClient::ConnectOPC(const char *machine, const char *server, int32_t buffering)
{
    std::unique_lock<std::mutex> lock;
    // The pointer is fetched, and the lock taken, before the call; the local lock is released only
    // after the result is ready. The other wrappers follow the same pattern.
    return entry<ConnectOPCFn>(WTConnectOPC, lock)(machine, server, buffering);
}

int32_t WtClient::AddOPCGroup(int32_t connection, const char *group, int32_t *rate, float *deadBand)
{
    std::unique_lock<std::mutex> lock;
    return entry<AddOPCGroupFn>(WTAddOPCGroup, lock)(connection, group, rate, deadBand);
}

int32_t WtClient::NumberOfOPCItems(int32_t connection)
{
    std::unique_lock<std::mutex> lock;
    return entry<NumberOfOPCItemsFn>(WTNumberOfOPCItems, lock)(connection);
}

int32_t WtClient::GetOPCItemName(int32_t connection, int32_t index, char *buffer, int32_t size)
{
    std::unique_lock<std::mutex> lock;
    return entry<GetOPCItemNameFn>(WTGetOPCItemName, lock)(connection, index, buffer, size);
}

int32_t WtClient::AddOPCItem(int32_t connection, int32_t group, const char *name)
{
    std::unique_lock<std::mutex> lock;
    return entry<AddOPCItemFn>(WTAddOPCItem, lock)(connection, group, name);
}

int32_t WtClient::ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value,
                              WTFileTime *stamp, int32_t *quality)
{
    std::unique_lock<std::mutex> lock;
    // The library writes to value, stamp and quality during the call, so the lock does not protect
    // them afterwards; they belong to the caller.
    return entry<ReadOPCItemFn>(WTReadOPCItem, lock)(connection, group, item, value, stamp, quality);
}

int32_t WtClient::ConvertFileTimeToVBDate(WTFileTime *stamp, double *date)
{
    std::unique_lock<std::mutex> lock;
    // Takes no connection handle, yet still needs the library loaded and waits its turn like the
    // others.
    return entry<ConvertFileTimeToVBDateFn>(WTConvertFileTimeToVBDate, lock)(stamp, date);
}

int32_t WtClient::WriteOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value,
                               int32_t zero)
{
    std::unique_lock<std::mutex> lock;
    return entry<WriteOPCItemFn>(WTWriteOPCItem, lock)(connection, group, item, value, zero);
}

int32_t WtClient::RemoveOPCItem(int32_t connection, int32_t group, int32_t item)
{
    std::unique_lock<std::mutex> lock;
    return entry<RemoveOPCItemFn>(WTRemoveOPCItem, lock)(connection, group, item);
}

int32_t WtClient::RemoveOPCGroup(int32_t connection, int32_t group)
{
    std::unique_lock<std::mutex> lock;
    return entry<RemoveOPCGroupFn>(WTRemoveOPCGroup, lock)(connection, group);
}

int32_t WtClient::DisconnectOPC(int32_t connection)
{
    std::unique_lock<std::mutex> lock;
    return entry<DisconnectOPCFn>(WTDisconnectOPC, lock)(connection);
}

} // namespace platform::opc
