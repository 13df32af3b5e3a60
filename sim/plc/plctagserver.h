#pragma once

// The PLC of a line, as far as the station sees it: named tags on a loopback
// TCP server that the WTClient library (sim/wtclient) talks to.
//
// Wire protocol: one line per request and per reply, LF-terminated, Latin-1
// bytes, at most 4 KiB a line (a client whose line grows past that is
// dropped). A request starts with a number chosen by the client, which the
// reply repeats:
//
//   <id> COUNT                -> <id> OK <number of items>
//   <id> NAME <index>         -> <id> OK <name>           (index from 0, in the order added)
//   <id> ADD <name>           -> <id> OK                  (the server offers that item)
//   <id> READ <name>          -> <id> OK <quality> <file time> <value>
//   <id> WRITE <name> <value> -> <id> OK
//
// or `<id> ERR <reason>` (unknown item or request, index out of range). Names
// have no spaces; a value is the rest of the line, possibly empty; a line
// break inside a value goes out as a space. The quality is OPC's 192 (good),
// the file time (100 ns since 1601 UTC, decimal) when the value last changed.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

class PlcTagServer : public QObject
{
    Q_OBJECT
public:
    explicit PlcTagServer(QObject *parent = nullptr);
    ~PlcTagServer() override;
    bool listen(quint16 port = 0); // 127.0.0.1; 0 = any free port
    quint16 port() const;
    QString serverName() const; // "127.0.0.1:<port>"
    void close();               // stops listening, drops clients
    // Items the server offers (only these can be added by a client).
    void addItem(const QString &name, const QString &value = {});
    void setValue(const QString &name, const QString &value);
    QString value(const QString &name) const;
    QStringList items() const; // in the order added
    void dropClients();        // closes every client connection (reconnection tests)
    int clientCount() const;

signals:
    void itemWritten(const QString &name, const QString &value); // a client wrote the item
    void itemRead(const QString &name, const QString &value);    // a client read it (the value returned)
    void clientConnected();
    void clientDisconnected();

private:
    struct Tag
    {
        QString value;
        quint64 fileTime = 0;
    };
    void readFrom(QTcpSocket *socket);
    QByteArray answer(const QByteArray &line);

    QTcpServer m_server; // a child, so that it moves with the server to another thread
    QList<QPointer<QTcpSocket>> m_clients;
    QStringList m_order;
    QHash<QString, Tag> m_tags;
};

} // namespace sim
