#include "zplprinter.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr qsizetype kReadSlice = 64 * 1024;
constexpr qsizetype kAnswerBacklog = 16 * 1024;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// What the stream holds at `i`: a status request, the end of a format, or
// neither. ZPL takes command letters in either case.
enum class Token
{
    None,
    HostStatus,
    EndFormat
};

Token tokenAt(const QByteArray &b, qsizetype i)
{
    if (i + 3 > b.size())
        return Token::None;
    const char a = lower(b[i + 1]), c = lower(b[i + 2]);
    if (b[i] == '~' && a == 'h' && c == 's')
        return Token::HostStatus;
    if (b[i] == '^' && a == 'x' && c == 'z')
        return Token::EndFormat;
    return Token::None;
}

// The label from its ^XA (what came before it is not part of it).
QByteArray fromStart(const QByteArray &format)
{
    for (qsizetype i = 0; i + 3 <= format.size(); ++i)
        if (format[i] == '^' && lower(format[i + 1]) == 'x' && lower(format[i + 2]) == 'a')
            return format.mid(i);
    return format.trimmed();
}

QByteArray flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

ZplPrinter::ZplPrinter(QObject *parent) : ZplPrinter(Limits{}, parent) {}

ZplPrinter::ZplPrinter(const Limits &limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    m_server.setParent(this);
    m_server.setMaxPendingConnections(m_limits.clients);
    connect(&m_server, &QTcpServer::newConnection, this, &ZplPrinter::accept);
}

ZplPrinter::~ZplPrinter()
{
    close();
}

bool ZplPrinter::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 ZplPrinter::port() const
{
    return m_server.serverPort();
}

QString ZplPrinter::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port());
}

void ZplPrinter::close()
{
    m_server.close();
    const QList<Client> clients = std::exchange(m_clients, {});
    for (const Client &c : clients) {
        if (c.socket) {
            c.socket->disconnect(this);
            c.socket->abort();
            c.socket->deleteLater();
        }
    }
}

bool ZplPrinter::setFolder(const QString &folder)
{
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        return false;
    m_folder = folder;
    return true;
}

void ZplPrinter::setFault(Fault fault, bool on)
{
    const bool was = faulted();
    m_faults = on ? m_faults | int(fault) : m_faults & ~int(fault);
    if (was && !faulted()) {
        // Ready again: what waited prints, in the order it came.
        while (!m_held.empty() && !faulted()) {
            const QByteArray label = std::move(m_held.front());
            m_held.pop_front();
            print(label);
        }
    }
}

void ZplPrinter::clearFaults()
{
    for (const Fault f : {Fault::PaperOut, Fault::RibbonOut, Fault::HeadOpen, Fault::Paused})
        setFault(f, false);
}

QList<QByteArray> ZplPrinter::takePrinted()
{
    QList<QByteArray> taken(m_printed.begin(), m_printed.end());
    m_printed.clear();
    return taken;
}

qsizetype ZplPrinter::bufferedBytes() const
{
    qsizetype total = 0;
    for (const Client &c : m_clients)
        total += c.pending.size();
    return total;
}

int ZplPrinter::clientCount() const
{
    return int(m_clients.size());
}

QByteArray ZplPrinter::hostStatus() const
{
    const int held = int(m_held.size());
    bool partial = false;
    for (const Client &c : m_clients)
        partial = partial || !c.pending.trimmed().isEmpty();
    QByteArray one = "030,";                      // communication settings
    one += flag(hasFault(Fault::PaperOut)) + ','; // paper out
    one += flag(hasFault(Fault::Paused)) + ',';   // paused
    one += "1218,";                               // label length in dots (150 mm at 203 dpi)
    one += QByteArray::number(qMin(held, 999)).rightJustified(3, '0') + ',';
    one += flag(held >= m_limits.held) + ',';      // buffer full
    one += "0,";                                   // diagnostic mode
    one += flag(partial) + ',';                    // partial format
    one += "000,0,0,0";                            // unused, corrupt RAM, under and over temperature
    QByteArray two = "001,0,";                     // function settings, unused
    two += flag(hasFault(Fault::HeadOpen)) + ',';  // head up
    two += flag(hasFault(Fault::RibbonOut)) + ','; // ribbon out
    two += "1,2,6,";                               // thermal transfer, tear-off, width mode
    two += flag(held > 0) + ',';                   // label waiting
    two += QByteArray::number(qMin(held, 99999999)).rightJustified(8, '0') + ',';
    two += "0,000";                    // format while printing, graphics stored
    const QByteArray three = "0000,0"; // password, static RAM
    QByteArray answer;
    for (const QByteArray &s : {one, two, three})
        answer += '\x02' + s + "\x03\r\n";
    return answer;
}

void ZplPrinter::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_clients.size() >= m_limits.clients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadSlice);
        m_clients.append(Client{socket, {}, 0});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            for (qsizetype i = 0; i < m_clients.size(); ++i) {
                if (m_clients[i].socket == socket) {
                    // A format cut short by its connection is not printed.
                    m_droppedBytes += m_clients[i].pending.size();
                    m_clients.removeAt(i);
                    break;
                }
            }
            socket->deleteLater();
        });
    }
}

ZplPrinter::Client *ZplPrinter::clientOf(QTcpSocket *socket)
{
    for (Client &c : m_clients)
        if (c.socket == socket)
            return &c;
    return nullptr;
}

void ZplPrinter::readFrom(QTcpSocket *socket)
{
    while (socket->bytesAvailable() > 0) {
        Client *c = clientOf(socket);
        if (!c)
            return;
        c->pending += socket->read(kReadSlice);
        take(*c);
        c = clientOf(socket);
        if (!c)
            return;
        if (c->pending.size() > m_limits.partialBytes) {
            // No ^XZ in sight: the format is dropped, all but a tail that may
            // hold the start of a command.
            m_droppedBytes += c->pending.size() - 2;
            c->pending = c->pending.right(2);
            c->scanned = 0;
        }
    }
}

void ZplPrinter::take(Client &client)
{
    // One pass over what was not looked at yet, compacting in place (status
    // requests leave the format): linear however many commands a read holds.
    // The events are acted on once the buffer is settled (a slot may close
    // the printer meanwhile).
    QPointer<QTcpSocket> socket = client.socket;
    QList<QByteArray> labels;
    QList<bool> isLabel; // in order: a label, or a status request
    QByteArray &b = client.pending;
    qsizetype w = client.scanned, r = client.scanned, format = 0;
    while (r < b.size()) {
        const Token t = tokenAt(b, r);
        if (t == Token::HostStatus) {
            r += 3;
            isLabel << false;
            continue;
        }
        const qsizetype n = t == Token::EndFormat ? 3 : 1;
        for (qsizetype k = 0; k < n; ++k, ++w, ++r)
            if (w != r)
                b[w] = b[r];
        if (t == Token::EndFormat) {
            labels << fromStart(b.mid(format, w - format));
            format = w;
            isLabel << true;
        }
    }
    b.truncate(w);
    b.remove(0, format);
    // A command may be cut between two reads: its start is looked at again.
    client.scanned = qMax<qsizetype>(0, b.size() - 2);
    qsizetype next = 0;
    for (const bool label : isLabel) {
        if (label) {
            received(labels[next++]);
            continue;
        }
        ++m_statusRequests;
        // A client that asks without reading gets no more answers than a
        // few dozen waiting.
        if (socket && socket->bytesToWrite() < kAnswerBacklog)
            socket->write(hostStatus());
        emit statusAnswered();
    }
}

void ZplPrinter::received(QByteArray label)
{
    ++m_receivedCount;
    if (!faulted()) {
        print(label);
        return;
    }
    if (int(m_held.size()) >= m_limits.held) {
        ++m_droppedLabels;
        return;
    }
    m_held.push_back(label);
    emit labelHeld(label);
}

void ZplPrinter::print(const QByteArray &label)
{
    ++m_printedCount;
    m_printed.push_back(label);
    while (int(m_printed.size()) > m_limits.printedKept)
        m_printed.pop_front();
    if (!m_folder.isEmpty()) {
        QFile f(
            QDir(m_folder).filePath(QStringLiteral("label-%1.zpl").arg(m_printedCount, 6, 10, QChar('0'))));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(label);
    }
    emit labelPrinted(label, m_printedCount);
}

QString applyControlLine(ZplPrinter &printer, const QString &line)
{
    static const QList<std::pair<QString, ZplPrinter::Fault>> faults = {
        {QStringLiteral("paper-out"), ZplPrinter::Fault::PaperOut},
        {QStringLiteral("ribbon-out"), ZplPrinter::Fault::RibbonOut},
        {QStringLiteral("head-open"), ZplPrinter::Fault::HeadOpen},
        {QStringLiteral("pause"), ZplPrinter::Fault::Paused}};
    const QStringList words = line.simplified().toLower().split(u' ', Qt::SkipEmptyParts);
    if (words == QStringList{QStringLiteral("ready")})
        printer.clearFaults();
    else if (words.size() == 2 && (words[1] == QLatin1String("on") || words[1] == QLatin1String("off"))) {
        const auto f =
            std::find_if(faults.begin(), faults.end(), [&](const auto &p) { return p.first == words[0]; });
        if (f == faults.end())
            return QStringLiteral("unknown fault; try paper-out, ribbon-out, head-open or pause");
        printer.setFault(f->second, words[1] == QLatin1String("on"));
    } else if (words != QStringList{QStringLiteral("status")})
        return QStringLiteral("commands: paper-out|ribbon-out|head-open|pause on|off, ready, status");
    QStringList on;
    for (const auto &[name, fault] : faults)
        if (printer.hasFault(fault))
            on << name;
    return QStringLiteral("%1; printed %2, held %3, dropped %4")
        .arg(on.isEmpty() ? QStringLiteral("ready") : on.join(u','))
        .arg(printer.printedCount())
        .arg(printer.heldCount())
        .arg(printer.droppedLabels());
}

} // namespace sim
