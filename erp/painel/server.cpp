/*
 * Serves the panel's pages and its JSON over HTTP, asking PlantFigures for the data at each API
 * request. The PainelServer constructor ties each path to a handler, and start() checks the
 * options, opens the guarded socket and hands it to the HTTP server. Each handler goes through
 * guarded(), which settles access first and then turns an exception from the answer into a 503.
 * GuardedTcpServer works a level lower, on the raw sockets, closing idle or oversized connections
 * whatever path they ask for.
 */
#include "server.h"

#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace painel {

namespace {

// Reads from the Qt resources built into the program, and the names come from the fixed routes
// below, never from the request. A name that is not among the resources gives a 404.
QHttpServerResponse resource(const QString &name, const QByteArray &mime)
{
    QFile file(QStringLiteral(":/painel/web/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    QHttpServerResponse response(mime, file.readAll());
    // The page's own files only: no script, style or picture from anywhere else.
    response.addHeader("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
    // The browser may keep a copy but must ask again before using it, so a new build's page shows
    // at the next load. The figures in json() go further with no-store and are not kept at all.
    response.addHeader("Cache-Control", "no-cache");
    return response;
}

QHttpServerResponse json(const QJsonObject &object)
{
    QHttpServerResponse response("application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
    response.addHeader("Cache-Control", "no-store");
    return response;
}

// Compares without stopping at the first difference, so the time taken says nothing of the secret.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Hashing first gives both sides 32 bytes, so the loop can index hb by ha's size whatever the
    // lengths of the inputs.
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diff == 0;
}

bool isLoopback(const QHostAddress &a)
{
    return a.isLoopback();
}

} // namespace

// The limit comes in seconds and QTimer wants milliseconds: 30 becomes 30000.
GuardedTcpServer::GuardedTcpServer(int idleSeconds, qint64 maxRequestBytes, QObject *parent)
    : QTcpServer(parent), m_idleMs(idleSeconds * 1000), m_maxRequestBytes(maxRequestBytes)
{}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The timer is the socket's child, so it goes with the socket and cannot fire on a deleted
    // one.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleMs);
    QObject::connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    // Connected before the HTTP server's own slot, so it sees the bytes first.
    // What a client sent since the last answer: requests here are a line of text and a few headers.
    auto received = std::make_shared<qint64>(0);
    // With a limit of 16384, chunks of 10000 and 6384 bytes, the first read before the second
    // arrives, still pass; one byte more aborts.
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [socket, idle, received, max = m_maxRequestBytes] {
                         *received += socket->bytesAvailable();
                         if (*received > max) {
                             socket->abort();
                             // Returns before the restart below, so an aborted connection does not
                             // get its timer running again.
                             return;
                         }
                         idle->start();
                     });
    // Writing counts as activity too, and zeroing the count lets a kept-alive connection send many
    // requests, each with a fresh allowance.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [idle, received] {
        *received = 0;
        idle->start();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Started before any byte arrives, so a client that connects and stays silent is also timed
    // out.
    idle->start();
    addPendingConnection(socket);
}

// The figures are held by reference and must outlive this server.
PainelServer::PainelServer(PlantFigures &figures, ServerOptions options)
    : m_figures(figures), m_options(std::move(options))
{
    m_http.route(QStringLiteral("/"), [this](const QHttpServerRequest &r) {
        return guarded(r, [] { return resource(QStringLiteral("index.html"), "text/html; charset=utf-8"); });
    });
    m_http.route(QStringLiteral("/linha"), [this](const QHttpServerRequest &r) {
        return guarded(r, [] { return resource(QStringLiteral("linha.html"), "text/html; charset=utf-8"); });
    });
    m_http.route(QStringLiteral("/painel.css"), [this](const QHttpServerRequest &r) {
        return guarded(r, [] { return resource(QStringLiteral("painel.css"), "text/css; charset=utf-8"); });
    });
    m_http.route(QStringLiteral("/painel.js"), [this](const QHttpServerRequest &r) {
        return guarded(
            r, [] { return resource(QStringLiteral("painel.js"), "text/javascript; charset=utf-8"); });
    });
    m_http.route(QStringLiteral("/api/linhas"), [this](const QHttpServerRequest &r) {
        return guarded(r, [this] { return json(m_figures.overview()); });
    });
    m_http.route(QStringLiteral("/api/linha"), [this](const QHttpServerRequest &r) {
        // Capturing the request by reference is sound because guarded() runs the answer before it
        // returns.
        return guarded(r, [this, &r] {
            bool ok = false;
            const QString text = r.query().queryItemValue(QStringLiteral("id"));
            // "-5" parses as a number but fails the digit check below, giving 400. Twelve digits
            // at most stay well within qint64.
            const qint64 id = text.toLongLong(&ok);
            // Digits only: the line's number is all this takes from the address.
            if (!ok || text.isEmpty() || text.size() > 12 ||
                !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
                return QHttpServerResponse(QHttpServerResponse::StatusCode::BadRequest);
            const std::optional<QJsonObject> day = m_figures.lineDay(id);
            if (!day)
                return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
            return json(*day);
        });
    });
}

bool PainelServer::allowed(const QHttpServerRequest &request) const
{
    // Without a user the peer's address decides; once a user is set, loopback clients need the
    // credentials as well.
    if (m_options.user.isEmpty())
        return isLoopback(request.remoteAddress());
    const QByteArray header = request.value("authorization");
    if (!header.startsWith("Basic "))
        return false;
    const QByteArray given = QByteArray::fromBase64(header.mid(6));
    // The pair is compared whole, not split at the colon, so a password such as "x:y" works.
    const QByteArray expected = (m_options.user + QLatin1Char(':') + m_options.password).toUtf8();
    return sameSecret(given, expected);
}

QHttpServerResponse PainelServer::guarded(const QHttpServerRequest &request,
                                          const std::function<QHttpServerResponse()> &answer) const
{
    // Checked before the answer runs, so a refused request never reaches the database.
    if (!allowed(request)) {
        QHttpServerResponse refused("text/plain; charset=utf-8", QByteArray("Acesso negado.\n"),
                                    QHttpServerResponse::StatusCode::Unauthorized);
        // This header is what makes a browser ask for the user and password.
        refused.addHeader("WWW-Authenticate", "Basic realm=\"erp-painel\", charset=\"UTF-8\"");
        return refused;
    }
    try {
        return answer();
    } catch (...) {
        // The database away or a statement refused: the page says so and tries again at its next refresh.
        const QString why = platform::messageOf(std::current_exception());
        // The log gets the terminal's encoding, while the response below declares UTF-8 and is
        // encoded so.
        std::fprintf(stderr, "erp-painel: %s\n", why.toLocal8Bit().constData());
        return QHttpServerResponse("text/plain; charset=utf-8", why.toUtf8(),
                                   QHttpServerResponse::StatusCode::ServiceUnavailable);
    }
}

quint16 PainelServer::start()
{
    const bool open = m_options.user.isEmpty() || m_options.password.isEmpty();
    if (!m_options.address.isLoopback() && open)
        throw platform::Error(QStringLiteral("Listening on %1 needs a user and a password (--user and "
                                             "ERP_PAINEL_PASSWORD): the plant's figures are not for anyone "
                                             "on the network.")
                                  .arg(m_options.address.toString()));
    m_tcp = new GuardedTcpServer(m_options.idleSeconds, m_options.maxRequestBytes, &m_http);
    if (!m_tcp->listen(m_options.address, m_options.port))
        throw platform::Error(QStringLiteral("Cannot listen on %1:%2: %3")
                                  .arg(m_options.address.toString())
                                  .arg(m_options.port)
                                  .arg(m_tcp->errorString()));
    // Bound after listen() has succeeded, since the HTTP server expects a socket that is already
    // listening.
    m_http.bind(m_tcp);
    // Asked of the socket rather than taken from the options, because port 0 lets the system
    // choose.
    return m_tcp->serverPort();
}

} // namespace painel
