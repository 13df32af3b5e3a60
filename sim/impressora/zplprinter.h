#pragma once

// A ZPL label printer on its raw port (a Zebra's 9100), as far as a station
// sees it: a loopback TCP server that takes label formats and answers the
// host status request.
//
// What comes in is cut at each ^XZ: one label, from its ^XA (bytes before it,
// line breaks between labels, are dropped). ~HS anywhere in the stream (even
// inside a format, as the printer takes tilde commands at once) is answered
// at once with the three host status strings, each STX ... ETX CR LF:
//
//   aaa,b,c,dddd,eee,f,g,h,iii,j,k,l   b paper out, c paused, eee formats
//                                      held, f buffer full
//   mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www   o head open, p ribbon out, q thermal
//                                      transfer, t label waiting, u labels
//                                      remaining (held)
//   xxxx,y                             password (always 0000 here), static RAM
//
// Faults (paper out, ribbon out, head open, paused) are set and cleared by
// setFault(). While any is set the printer keeps receiving and answering, but
// a label received counts as printed only once every fault is cleared: it is
// held (up to Limits::held; more are dropped and counted) and printed then, in
// order. Commands other than ~HS are not interpreted.
//
// Bounded against any bytes: a format that grows past Limits::partialBytes
// without its ^XZ is dropped (its bytes counted), the printed labels kept in
// memory are the latest Limits::printedKept, at most Limits::clients
// connections are served at once (more are closed as they come), reading goes
// in slices of at most 64 KiB, and a client that asks ~HS without reading the
// answers gets none while 16 KiB of them wait.

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>

namespace sim {

class ZplPrinter : public QObject
{
    Q_OBJECT
public:
    enum class Fault
    {
        PaperOut = 1,
        RibbonOut = 2,
        HeadOpen = 4,
        Paused = 8
    };

    struct Limits
    {
        qsizetype partialBytes = 1024 * 1024;
        int printedKept = 1000;
        int held = 500;
        int clients = 8;
    };

    explicit ZplPrinter(QObject *parent = nullptr);
    explicit ZplPrinter(const Limits &limits, QObject *parent = nullptr);
    ~ZplPrinter() override;

    bool listen(quint16 port = 0); // 127.0.0.1; 0 = any free port
    quint16 port() const;
    QString address() const; // "tcp://127.0.0.1:<port>", a port alias's value
    void close();            // stops listening, drops clients

    // Every printed label is also written to the folder (label-000001.zpl, ...).
    bool setFolder(const QString &folder);

    void setFault(Fault fault, bool on);
    bool hasFault(Fault fault) const { return (m_faults & int(fault)) != 0; }
    bool faulted() const { return m_faults != 0; }
    // Clears every fault: the held labels print.
    void clearFaults();

    // The latest printed labels, oldest first (taking empties the list).
    QList<QByteArray> printed() const { return {m_printed.begin(), m_printed.end()}; }
    QList<QByteArray> takePrinted();
    qint64 printedCount() const { return m_printedCount; }   // ever printed
    qint64 receivedCount() const { return m_receivedCount; } // ever received, printed or not
    int heldCount() const { return int(m_held.size()); }
    qint64 droppedLabels() const { return m_droppedLabels; } // held queue full
    qint64 droppedBytes() const { return m_droppedBytes; }   // formats cut off for their size
    qint64 statusRequests() const { return m_statusRequests; }
    qsizetype bufferedBytes() const; // partial formats of all clients
    int clientCount() const;
    const Limits &limits() const { return m_limits; }

    // The answer to ~HS now.
    QByteArray hostStatus() const;

signals:
    void labelPrinted(const QByteArray &label, qint64 number);
    void labelHeld(const QByteArray &label);
    void statusAnswered();

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        QByteArray pending; // the format under way
        qsizetype scanned = 0;
    };
    void accept();
    void readFrom(QTcpSocket *socket);
    void take(Client &client);
    void received(QByteArray label);
    void print(const QByteArray &label);
    Client *clientOf(QTcpSocket *socket);

    Limits m_limits;
    QTcpServer m_server;
    QList<Client> m_clients;
    int m_faults = 0;
    std::deque<QByteArray> m_printed;
    std::deque<QByteArray> m_held;
    qint64 m_printedCount = 0;
    qint64 m_receivedCount = 0;
    qint64 m_droppedLabels = 0;
    qint64 m_droppedBytes = 0;
    qint64 m_statusRequests = 0;
    QString m_folder;
};

// A control line of the printer's operator (the program reads them on its
// standard input): "paper-out on|off", "ribbon-out on|off", "head-open on|off",
// "pause on|off", "ready" (every fault off) or "status". Returns what the
// printer says to it; an unknown line gets a line of help.
QString applyControlLine(ZplPrinter &printer, const QString &line);

} // namespace sim
