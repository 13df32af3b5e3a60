// WTClient: the PLC client library the station loads at run time, talking to
// the PLC tag server (sim/plc) over TCP. Plain C++ and POSIX sockets, no Qt:
// it is called from any thread and never needs an event loop.
//
// Wire protocol (one line per request and per reply, LF-terminated, Latin-1
// bytes, at most 4 KiB a line). Each request starts with a number the client
// chooses and the reply repeats it, so a reply can never be taken for that of
// another request:
//
//   <id> COUNT              -> <id> OK <number of items>
//   <id> NAME <index>       -> <id> OK <name>                    (index from 0)
//   <id> ADD <name>         -> <id> OK                           (the server offers the item)
//   <id> READ <name>        -> <id> OK <quality> <file time> <value>
//   <id> WRITE <name> <value> -> <id> OK
//
// Any request may be answered `<id> ERR <reason>` (unknown item, index out of
// range). Names have no spaces; a value is the rest of its line and may be
// empty or hold spaces, never a line break. The file time is decimal (100 ns
// since 1601 UTC), the quality OPC's (192 good).
//
// Groups and items live in the library only: an item handle keeps the item's
// name, so handles survive the link going down and coming back. A link that
// broke is made again by the next call (one attempt per call, not more often
// than every kRetryInterval), and any reply that does not fit the protocol
// drops the link.

#include "platform/opc/wtclient_abi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

#define WTCLIENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 500ms;
constexpr auto kReplyTimeout = 1000ms;
constexpr auto kRetryInterval = 250ms;
constexpr std::size_t kMaxLine = 4096;

bool isToken(std::string_view s)
{
    return !s.empty() && s.size() < kMaxLine / 2 &&
           std::none_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
}

template <typename T> bool parseNumber(std::string_view s, T &out)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct Item
{
    int32_t group;
    std::string name;
};

// Smallest positive key not in use: handles stay small however long a
// station runs.
template <typename Map> int32_t freeHandle(const Map &map)
{
    int32_t handle = 1;
    while (map.count(handle))
        ++handle;
    return handle;
}

class Connection
{
public:
    enum class Result
    {
        Ok,
        Refused,
        Failed
    };

    Connection(std::string host, std::string port) : m_host(std::move(host)), m_port(std::move(port)) {}
    ~Connection() { dropLink(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    std::mutex mutex; // every member below and every call on the link
    std::set<int32_t> groups;
    std::map<int32_t, Item> items;

    bool connectNow() { return makeLink(); }

    void dropLink()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    // Sends one request and takes its reply; on Ok, `fields` holds what
    // followed "OK". Refused: the server answered ERR. Failed: no link.
    Result exchange(const std::string &request, std::string &fields)
    {
        if (m_fd >= 0 && linkIsStale())
            dropLink();
        if (m_fd < 0) {
            if (Clock::now() - m_lastAttempt < kRetryInterval || !makeLink())
                return Result::Failed;
        }
        const uint32_t id = m_nextId++;
        const std::string line = std::to_string(id) + ' ' + request + '\n';
        std::string reply;
        if (!sendAll(line) || !receiveLine(reply)) {
            dropLink();
            return Result::Failed;
        }
        const std::string prefix = std::to_string(id) + ' ';
        std::string_view rest(reply);
        if (rest.substr(0, prefix.size()) != prefix) {
            dropLink();
            return Result::Failed;
        }
        rest.remove_prefix(prefix.size());
        if (rest == "OK" || rest.substr(0, 3) == "OK ") {
            fields = std::string(rest.substr(std::min<std::size_t>(3, rest.size())));
            return Result::Ok;
        }
        if (rest == "ERR" || rest.substr(0, 4) == "ERR ")
            return Result::Refused;
        dropLink();
        return Result::Failed;
    }

private:
    bool makeLink()
    {
        m_lastAttempt = Clock::now();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        if (getaddrinfo(m_host.c_str(), m_port.c_str(), &hints, &found) != 0)
            return false;
        for (addrinfo *a = found; a && m_fd < 0; a = a->ai_next) {
            const int fd =
                socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && connected(fd))) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                m_fd = fd;
            } else {
                close(fd);
            }
        }
        freeaddrinfo(found);
        return m_fd >= 0;
    }

    static bool connected(int fd)
    {
        pollfd p{fd, POLLOUT, 0};
        const int timeout = static_cast<int>(std::chrono::milliseconds(kConnectTimeout).count());
        if (poll(&p, 1, timeout) != 1)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    // Between requests the server has nothing to say: anything readable
    // (its end closed, or bytes nobody asked for) means the link is done.
    bool linkIsStale() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) != 0;
    }

    bool sendAll(std::string_view data)
    {
        const auto deadline = Clock::now() + kReplyTimeout;
        while (!data.empty()) {
            const ssize_t n = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, remainingMs(deadline)) != 1)
                return false;
        }
        return true;
    }

    // One whole line and nothing after it, within the reply time and size.
    bool receiveLine(std::string &line)
    {
        const auto deadline = Clock::now() + kReplyTimeout;
        char chunk[1024];
        for (;;) {
            const std::size_t end = line.find('\n');
            if (end != std::string::npos) {
                if (end + 1 != line.size())
                    return false;
                line.resize(end);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (line.size() > kMaxLine)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, remainingMs(deadline)) != 1)
                return false;
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                line.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::string m_host;
    std::string m_port;
    int m_fd = -1;
    uint32_t m_nextId = 1;
    Clock::time_point m_lastAttempt{};
};

std::mutex g_tableMutex;
std::map<int32_t, std::shared_ptr<Connection>> g_connections;

std::shared_ptr<Connection> find(int32_t handle)
{
    std::lock_guard lock(g_tableMutex);
    const auto it = g_connections.find(handle);
    return it == g_connections.end() ? nullptr : it->second;
}

// The item's name when the handle belongs to that group of the connection.
const Item *findItem(const Connection &c, int32_t group, int32_t item)
{
    const auto it = c.items.find(item);
    return it != c.items.end() && it->second.group == group ? &it->second : nullptr;
}

void copyCut(std::string_view text, char *buffer, std::size_t size)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

WTCLIENT_EXPORT int32_t WTCLIENT_CALL ConnectOPC(const char *, const char *server, int32_t)
{
    if (!server)
        return -1;
    const std::string_view name(server);
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return -1;
    std::string host(name.substr(0, colon));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    uint16_t port = 0;
    if (!parseNumber(name.substr(colon + 1), port) || port == 0)
        return -1;
    auto connection = std::make_shared<Connection>(host, std::to_string(port));
    if (!connection->connectNow())
        return -1;
    std::lock_guard lock(g_tableMutex);
    const int32_t handle = freeHandle(g_connections);
    g_connections.emplace(handle, std::move(connection));
    return handle;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL AddOPCGroup(int32_t connection, const char *group, int32_t *, float *)
{
    const auto c = find(connection);
    if (!c || !group)
        return 0;
    std::lock_guard lock(c->mutex);
    const int32_t handle = freeHandle(c->groups);
    c->groups.insert(handle);
    return handle;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL NumberOfOPCItems(int32_t connection)
{
    const auto c = find(connection);
    if (!c)
        return -1;
    std::lock_guard lock(c->mutex);
    std::string fields;
    int32_t count = -1;
    if (c->exchange("COUNT", fields) != Connection::Result::Ok)
        return -1;
    if (!parseNumber(fields, count) || count < 0) {
        c->dropLink();
        return -1;
    }
    return count;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL GetOPCItemName(int32_t connection, int32_t index, char *buffer,
                                                     int32_t size)
{
    const auto c = find(connection);
    if (!c || !buffer || size <= 0 || index < 0)
        return 1;
    buffer[0] = '\0';
    std::lock_guard lock(c->mutex);
    std::string fields;
    if (c->exchange("NAME " + std::to_string(index), fields) != Connection::Result::Ok)
        return 1;
    if (!isToken(fields)) {
        c->dropLink();
        return 1;
    }
    copyCut(fields, buffer, static_cast<std::size_t>(size));
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL AddOPCItem(int32_t connection, int32_t group, const char *name)
{
    const auto c = find(connection);
    if (!c || !name || !isToken(name))
        return 0;
    std::lock_guard lock(c->mutex);
    std::string fields;
    if (!c->groups.count(group) || c->exchange(std::string("ADD ") + name, fields) != Connection::Result::Ok)
        return 0;
    const int32_t handle = freeHandle(c->items);
    c->items.emplace(handle, Item{group, name});
    return handle;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL ReadOPCItem(int32_t connection, int32_t group, int32_t item,
                                                  WTVariant *value, WTFileTime *stamp, int32_t *quality)
{
    if (!value)
        return 1;
    *value = WTVariant{};
    const auto c = find(connection);
    if (!c)
        return 1;
    std::lock_guard lock(c->mutex);
    const Item *known = findItem(*c, group, item);
    std::string fields;
    if (!known || c->exchange("READ " + known->name, fields) != Connection::Result::Ok)
        return 1;
    // "<quality> <file time> <value>", the value possibly empty.
    const std::size_t first = fields.find(' ');
    const std::size_t second = first == std::string::npos ? first : fields.find(' ', first + 1);
    int32_t q = 0;
    uint64_t time = 0;
    const std::string_view view(fields);
    if (second == std::string::npos || !parseNumber(view.substr(0, first), q) ||
        !parseNumber(view.substr(first + 1, second - first - 1), time)) {
        c->dropLink();
        return 1;
    }
    value->tipo = WTText;
    copyCut(view.substr(second + 1), value->texto, sizeof value->texto);
    if (stamp)
        *stamp = WTFileTime{static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32)};
    if (quality)
        *quality = q;
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL ConvertFileTimeToVBDate(WTFileTime *stamp, double *date)
{
    if (!stamp || !date)
        return 1;
    // 109205 days lie between 1601-01-01 and 1899-12-30. Whole days apart
    // from the time of day, so that no precision goes on the large count.
    constexpr uint64_t kTicksPerDay = 864000000000ULL;
    const uint64_t ticks = (uint64_t(stamp->high) << 32) | stamp->low;
    *date = double(ticks / kTicksPerDay) - 109205.0 + double(ticks % kTicksPerDay) / double(kTicksPerDay);
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL WriteOPCItem(int32_t connection, int32_t group, int32_t item,
                                                   WTVariant *value, int32_t)
{
    if (!value)
        return 1;
    std::string text;
    switch (value->tipo) {
    case WTEmpty:
        break;
    case WTInteger:
        text = std::to_string(value->inteiro);
        break;
    case WTReal: {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value->real);
        text.assign(buffer, ec == std::errc() ? end : buffer);
        break;
    }
    case WTText:
        text.assign(value->texto, strnlen(value->texto, sizeof value->texto));
        break;
    default:
        return 1;
    }
    if (text.find_first_of("\r\n") != std::string::npos)
        return 1;
    const auto c = find(connection);
    if (!c)
        return 1;
    std::lock_guard lock(c->mutex);
    const Item *known = findItem(*c, group, item);
    std::string fields;
    if (!known || c->exchange("WRITE " + known->name + ' ' + text, fields) != Connection::Result::Ok)
        return 1;
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL RemoveOPCItem(int32_t connection, int32_t group, int32_t item)
{
    const auto c = find(connection);
    if (!c)
        return 1;
    std::lock_guard lock(c->mutex);
    if (!findItem(*c, group, item))
        return 1;
    c->items.erase(item);
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL RemoveOPCGroup(int32_t connection, int32_t group)
{
    const auto c = find(connection);
    if (!c)
        return 1;
    std::lock_guard lock(c->mutex);
    if (!c->groups.erase(group))
        return 1;
    std::erase_if(c->items, [group](const auto &entry) { return entry.second.group == group; });
    return 0;
}

WTCLIENT_EXPORT int32_t WTCLIENT_CALL DisconnectOPC(int32_t connection)
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(g_tableMutex);
        const auto it = g_connections.find(connection);
        if (it == g_connections.end())
            return 1;
        c = std::move(it->second);
        g_connections.erase(it);
    }
    // A call still running on it holds its own reference; the link closes
    // with the last one.
    return 0;
}

// The entries must have the very types the loader casts them to.
static_assert(std::is_same_v<decltype(&ConnectOPC), ConnectOPCFn>);
static_assert(std::is_same_v<decltype(&AddOPCGroup), AddOPCGroupFn>);
static_assert(std::is_same_v<decltype(&NumberOfOPCItems), NumberOfOPCItemsFn>);
static_assert(std::is_same_v<decltype(&GetOPCItemName), GetOPCItemNameFn>);
static_assert(std::is_same_v<decltype(&AddOPCItem), AddOPCItemFn>);
static_assert(std::is_same_v<decltype(&ReadOPCItem), ReadOPCItemFn>);
static_assert(std::is_same_v<decltype(&ConvertFileTimeToVBDate), ConvertFileTimeToVBDateFn>);
static_assert(std::is_same_v<decltype(&WriteOPCItem), WriteOPCItemFn>);
static_assert(std::is_same_v<decltype(&RemoveOPCItem), RemoveOPCItemFn>);
static_assert(std::is_same_v<decltype(&RemoveOPCGroup), RemoveOPCGroupFn>);
static_assert(std::is_same_v<decltype(&DisconnectOPC), DisconnectOPCFn>);
