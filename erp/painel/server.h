#pragma once

// erp-painel's web server: the page and its two JSON documents, over Qt HttpServer.
//
// It listens where it is told (loopback unless the installation says otherwise); away from
// loopback it answers only a user and password (HTTP basic authentication). Every connection has
// a liveness limit and a request size limit, so a client that sends nothing, or too much, is let go.

#include "painel.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QString>
#include <QTcpServer>

namespace painel {

struct ServerOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8090; // 0: any free port
    QString user;        // both set: every request must carry them
    QString password;
    int idleSeconds = 30;           // a connection silent this long is closed
    qint64 maxRequestBytes = 16384; // a request larger than this is refused by closing
};

// A listening socket whose connections close when idle or flooded.
class GuardedTcpServer : public QTcpServer
{
public:
    GuardedTcpServer(int idleSeconds, qint64 maxRequestBytes, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_idleMs;
    qint64 m_maxRequestBytes;
};

class PainelServer
{
public:
    PainelServer(PlantFigures &figures, ServerOptions options);

    // Listens; throws platform::Error with the reason when it cannot. Returns the port.
    quint16 start();

    // Whether a request may see the page: always on loopback without a user, else its credentials.
    bool allowed(const QHttpServerRequest &request) const;

private:
    QHttpServerResponse guarded(const QHttpServerRequest &request,
                                const std::function<QHttpServerResponse()> &answer) const;

    PlantFigures &m_figures;
    ServerOptions m_options;
    QHttpServer m_http;
    GuardedTcpServer *m_tcp = nullptr;
};

} // namespace painel
