// The PLC client library: the real WTClient.so loaded through the station's
// loader, against a real PLC tag server (and a fake one that answers
// nonsense) on loopback.

#include "platform/errors.h"
#include "platform/opc/wtclient.h"
#include "plctagserver.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>
#include <thread>

using platform::opc::WtClient;

namespace {

// The order matters: the tests pick items by position, and itemCountAndNames expects the server to
// list them in this order.
const QStringList kItems = {QStringLiteral("Asuan.Caixa.Codigo"), QStringLiteral("Asuan.Caixa.Peso"),
                            QStringLiteral("Asuan.Resposta")};
constexpr int32_t kQualityGood = 192;

// One loader serves the whole run, so what a test loads or resets is seen by the tests after it.
WtClient &wt()
{
    return WtClient::instance();
}

// The library's calls block while the servers answer from this thread's
// event loop: the call runs on a worker while the loop goes on.
template <typename F> auto offThread(F f) -> decltype(f())
{
    // Empty until the worker has stored the result, so the result type needs no default
    // constructor.
    std::optional<decltype(f())> result;
    QEventLoop loop;
    // Capturing by reference is sound because the worker is joined before this function returns.
    // The call must not throw: an exception leaving a thread's function ends the process. That is
    // why the tests load the library before they come through here.
    std::thread worker([&] {
        result = f();
        // Queued, so the quit is handled by the loop's own thread. If f() finishes before exec()
        // starts, the event waits in the queue; a direct quit() at that moment would be lost and
        // the loop would never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Leaving the loop only shows that the quit was posted. The join makes sure the thread has
    // ended before its locals go away.
    worker.join();
    return *result;
}

int32_t connectTo(const QByteArray &server)
{
    // A null array goes on as a null pointer and an empty one as an empty string, since
    // constData() alone would hide the difference. The pointer stays valid because offThread()
    // blocks until the call is over.
    return offThread([&] { return wt().ConnectOPC("", server.isNull() ? nullptr : server.constData(), -1); });
}

int32_t addItem(int32_t connection, int32_t group, const QByteArray &name)
{
    return offThread([&] { return wt().AddOPCItem(connection, group, name.constData()); });
}

// Everything one read hands back, copied out of the variant so that it can leave the worker thread
// by value.
struct Reading
{
    int32_t result = -1;
    int32_t tipo = -1;
    QByteArray text;
    WTFileTime stamp{};
    int32_t quality = 0;
};

Reading readItem(int32_t connection, int32_t group, int32_t item)
{
    return offThread([=] {
        Reading r;
        WTVariant value{};
        r.result = wt().ReadOPCItem(connection, group, item, &value, &r.stamp, &r.quality);
        r.tipo = value.tipo;
        // Copies up to the first NUL, so it relies on the library ending the text even when it had
        // to cut it.
        r.text = QByteArray(value.texto);
        return r;
    });
}

WTVariant textValue(const QByteArray &text)
{
    WTVariant value{};
    value.tipo = WTText;
    // qstrncpy cuts text that is too long and always leaves a terminator within the buffer.
    qstrncpy(value.texto, text.constData(), sizeof value.texto);
    return value;
}

// The variant is taken by value: the library gets a pointer to this copy, which lives until the
// blocking call has returned.
int32_t writeItem(int32_t connection, int32_t group, int32_t item, WTVariant value)
{
    return offThread([&] { return wt().WriteOPCItem(connection, group, item, &value, 0); });
}

quint64 fileTimeOf(const QDateTime &t)
{
    // File times count steps of 100 ns from 1601, and the constant is 1970-01-01 on that scale.
    // One millisecond is 10000 steps, so one second after the Unix epoch gives 116444736010000000.
    return quint64(116444736000000000LL + t.toMSecsSinceEpoch() * 10000LL);
}

quint64 ticksOf(const WTFileTime &t)
{
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return (quint64(t.high) << 32) | t.low;
}

// A tag server with the line's items, and a connection to it with one group.
struct Plc
{
    // The server outlives the destructor's body, so the link is closed while its other end still
    // exists.
    sim::PlcTagServer server;
    int32_t connection = -1;
    int32_t group = 0;

    // Returns false at the first step that fails. The connection then keeps a value that is not
    // positive, and the destructor leaves it alone.
    bool start()
    {
        for (const QString &item : kItems)
            server.addItem(item, QStringLiteral("0"));
        if (!server.listen())
            return false;
        connection = connectTo(server.serverName().toLatin1());
        int32_t rate = 100;
        float deadBand = 0;
        // Called directly on the thread that also runs the server, so this entry must not wait for
        // an answer; one that does has to go through offThread(). A failed connection gives group
        // 0, which start() reports as failure.
        group = connection > 0 ? wt().AddOPCGroup(connection, "Asuan", &rate, &deadBand) : 0;
        return group > 0;
    }
    ~Plc()
    {
        // A handle that is not positive was never given out, so there is nothing to close.
        if (connection > 0)
            wt().DisconnectOPC(connection);
    }
};

// A PLC that adds every item and answers anything else with `reply`, where
// ID stands for the request's number and NEXT for the one after it.
class FakePlc : public QObject
{
public:
    QTcpServer server;
    // Turns null by itself when the socket is deleted, so answer() and the tests can check it at
    // any time. It follows the newest connection only.
    QPointer<QTcpSocket> client;
    QByteArray reply;
    bool closeAfter = false;

    FakePlc()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this, [this] { answer(); });
        });
    }
    void answer()
    {
        // One readyRead can bring several requests or part of one. Whole lines are answered in
        // turn, and an unfinished line stays buffered until its end arrives. The client is checked
        // again each round because a reply may have closed it.
        while (client && client->canReadLine()) {
            const QByteArray line = client->readLine().trimmed();
            const QByteArray id = line.left(line.indexOf(' '));
            // Adding has to succeed, or the tests would never get an item handle and the bad reply
            // to a read would go untested.
            if (line.contains(" ADD ")) {
                client->write(id + " OK\n");
                continue;
            }
            QByteArray text = reply;
            // With request number 7, "ID OK 192" goes out as "7 OK 192" and "NEXT OK 192 0 v" as
            // "8 OK 192 0 v". An empty reply stays empty, so nothing is sent and the request is
            // left unanswered.
            text.replace("NEXT", QByteArray::number(id.toLongLong() + 1)).replace("ID", id);
            client->write(text);
            // disconnectFromHost() sends what is still buffered before closing, so a reply cut
            // short does reach the library ahead of the end of the link.
            if (closeAfter)
                client->disconnectFromHost();
        }
    }
};

} // namespace

// Runs the library through the shared loader. Tests that need a server build their own in the test
// thread and send the calls that wait for it through offThread(). Slots run in the order they are
// declared, and the first two depend on that.
class TestWtClient : public QObject
{
    Q_OBJECT

private:
    // Each test that uses the library calls this itself, so that it can also be run alone. A
    // failed load shows up there as a failed check and not as an exception.
    static bool loadReal() { return wt().load(QStringLiteral(WTCLIENT_DIR)); }

private slots:
    // These two run first: once loaded, the library stays loaded.
    void missingLibraryThrowsOnEveryEntry()
    {
        QTemporaryDir dir;
        wt().resetForTests();
        QVERIFY(!wt().load(dir.filePath(QStringLiteral("nowhere"))));
        // A missing file is told apart from one that is there but can't be loaded, the case of the
        // next test, where fileMissing() is false.
        QVERIFY(wt().fileMissing());
        QVERIFY(!wt().loaded());

        WTVariant value{};
        WTFileTime stamp{};
        double date = 0;
        int32_t quality = 0;
        char name[16];
        // The handles are made up, which doesn't matter: without a library each entry has to throw
        // before its arguments count. The calls run on this thread because an exception couldn't
        // leave offThread()'s worker.
        const std::function<void()> calls[] = {
            [] { wt().ConnectOPC("", "127.0.0.1:1", -1); },
            [] { wt().AddOPCGroup(1, "g", nullptr, nullptr); },
            [] { wt().NumberOfOPCItems(1); },
            [&] { wt().GetOPCItemName(1, 0, name, sizeof name); },
            [] { wt().AddOPCItem(1, 1, "x"); },
            [&] { wt().ReadOPCItem(1, 1, 1, &value, &stamp, &quality); },
            [&] { wt().ConvertFileTimeToVBDate(&stamp, &date); },
            [&] { wt().WriteOPCItem(1, 1, 1, &value, 0); },
            [] { wt().RemoveOPCItem(1, 1, 1); },
            [] { wt().RemoveOPCGroup(1, 1); },
            [] { wt().DisconnectOPC(1); },
        };
        for (const auto &call : calls)
            QVERIFY_THROWS_EXCEPTION(platform::Error, call());
    }

    void fileThatIsNotTheLibrary_data()
    {
        QTest::addColumn<QString>("source");
        // A null source tells the test to write a plain text file instead of copying one.
        QTest::newRow("text file") << QString();
        // A genuine shared library, so the system can open it and the failure comes from looking
        // up the entries.
        QTest::newRow("library without the entries") << QStringLiteral(ERP_SQLITE_EXTENSION);
    }
    void fileThatIsNotTheLibrary()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        // The file has to carry the name the loader looks for, or this would only repeat the
        // missing file case.
        const QString path = dir.filePath(WtClient::fileName());
        if (source.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is flushed and closed when it leaves this block, before load() looks at it.
            file.write("not a library\n");
        } else {
            QVERIFY(QFile::copy(source, path));
        }
        wt().resetForTests();
        QVERIFY(!wt().load(dir.path()));
        QVERIFY(!wt().fileMissing());
        QVERIFY(!wt().loadError().isEmpty());
        QVERIFY(!wt().loaded());
        QVERIFY_THROWS_EXCEPTION(platform::Error, wt().DisconnectOPC(1));
        // Leaves no trace of the failed load for the tests that follow, which need the real
        // library.
        wt().resetForTests();
    }

    void connectByServerName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("connects");
        // PORT and CLOSED are filled in by the test, since the real port numbers are known only
        // once the servers have listened.
        QTest::newRow("address and port") << QByteArray("127.0.0.1:PORT") << true;
        QTest::newRow("host name") << QByteArray("localhost:PORT") << true;
        QTest::newRow("no port") << QByteArray("127.0.0.1") << false;
        QTest::newRow("empty port") << QByteArray("127.0.0.1:") << false;
        QTest::newRow("port zero") << QByteArray("127.0.0.1:0") << false;
        // The whole text must be a number; reading it as 48 and going on would be wrong.
        QTest::newRow("port not a number") << QByteArray("127.0.0.1:48a0") << false;
        // Ports end at 65535. Cut to 16 bits, 70000 would quietly become 4464.
        QTest::newRow("port too large") << QByteArray("127.0.0.1:70000") << false;
        QTest::newRow("no host") << QByteArray(":PORT") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("null") << QByteArray() << false;
        QTest::newRow("nothing listening") << QByteArray("127.0.0.1:CLOSED") << false;
    }
    void connectByServerName()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, connects);
        QVERIFY(loadReal());
        sim::PlcTagServer server;
        QVERIFY(server.listen());
        // Listening and closing again yields a port that was free a moment ago and has no listener
        // now.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        // A null name must stay null, so that connectTo() passes a null pointer.
        if (!name.isNull())
            name.replace("PORT", QByteArray::number(server.port()))
                .replace("CLOSED", QByteArray::number(closedPort));

        const int32_t connection = connectTo(name);
        if (!connects) {
            QCOMPARE(connection, -1);
            return;
        }
        QVERIFY(connection > 0);
        // The server learns of the client through this thread's event loop, which may lag behind
        // the library's return.
        QTRY_COMPARE(server.clientCount(), 1);
        QCOMPARE(wt().DisconnectOPC(connection), 0);
        // A handle is good for one disconnect; the second is refused because it no longer names a
        // connection.
        QVERIFY(wt().DisconnectOPC(connection) != 0);
        QTRY_COMPARE(server.clientCount(), 0);
    }

    void itemCountAndNames()
    {
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        const int32_t c = plc.connection;
        // The count comes from the server, so the call waits for an answer and needs the loop
        // running.
        QCOMPARE(offThread([&] { return wt().NumberOfOPCItems(c); }), int32_t(kItems.size()));
        for (int i = 0; i < kItems.size(); ++i) {
            char name[64];
            QCOMPARE(offThread([&] { return wt().GetOPCItemName(c, i, name, sizeof name); }), 0);
            QCOMPARE(QString::fromLatin1(name), kItems.at(i));
        }
        char small[5];
        // With 5 bytes there is room for 4 characters and the terminator: "Asuan.Caixa.Codigo"
        // comes back as "Asua", and the call still counts as a success.
        QCOMPARE(offThread([&] { return wt().GetOPCItemName(c, 0, small, sizeof small); }), 0);
        QCOMPARE(QByteArray(small), kItems.at(0).toLatin1().left(4));
        char name[64];
        // Positions start at 0, so the item count itself is the first one out of range.
        QVERIFY(offThread(
                    [&] { return wt().GetOPCItemName(c, int32_t(kItems.size()), name, sizeof name); }) != 0);

        // Added while the connection is open: the count must go from 3 to 4, so it can't be a
        // number remembered from connecting.
        plc.server.addItem(QStringLiteral("Asuan.Nova"));
        QCOMPARE(offThread([&] { return wt().NumberOfOPCItems(c); }), int32_t(kItems.size() + 1));
    }

    void addItemByName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("ownGroup");
        QTest::addColumn<bool>("added");
        QTest::newRow("offered") << kItems.at(1).toLatin1() << true << true;
        QTest::newRow("not offered") << QByteArray("Asuan.Nada") << true << false;
        QTest::newRow("with a space") << QByteArray("Asuan Caixa") << true << false;
        QTest::newRow("empty") << QByteArray("") << true << false;
        QTest::newRow("unknown group") << kItems.at(1).toLatin1() << false << false;
    }
    void addItemByName()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, ownGroup);
        QFETCH(bool, added);
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        // The connection has a single group, so a handle 7 further on was never given out.
        const int32_t item = addItem(plc.connection, ownGroup ? plc.group : plc.group + 7, name);
        QCOMPARE(item > 0, added);
    }

    void writeAndReadBack_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << int(WTText) << QByteArray("ABC123") << QStringLiteral("ABC123");
        // Spaces also separate the parts of a line on the wire, so leading, inner and trailing
        // ones must all survive the trip.
        QTest::newRow("spaces") << int(WTText) << QByteArray(" 12 5 ") << QStringLiteral(" 12 5 ");
        QTest::newRow("empty text") << int(WTText) << QByteArray("") << QString();
        // The literal is split because "a" is a hex digit and would otherwise be read as part of
        // the \xe7 escape.
        QTest::newRow("latin-1") << int(WTText)
                                 << QByteArray("Balan\xe7"
                                               "a")
                                 << QStringLiteral("Balan\u00e7a");
        QTest::newRow("integer") << int(WTInteger) << QByteArray("-42") << QStringLiteral("-42");
        QTest::newRow("real") << int(WTReal) << QByteArray("12.5") << QStringLiteral("12.5");
        QTest::newRow("nothing") << int(WTEmpty) << QByteArray() << QString();
    }
    void writeAndReadBack()
    {
        QFETCH(int, tipo);
        QFETCH(QByteArray, given);
        QFETCH(QString, stored);
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        const QString name = kItems.at(2);
        const int32_t item = addItem(plc.connection, plc.group, name.toLatin1());
        QVERIFY(item > 0);
        QSignalSpy written(&plc.server, &sim::PlcTagServer::itemWritten);
        QSignalSpy read(&plc.server, &sim::PlcTagServer::itemRead);

        // Text, integer and real are all filled from the same bytes, and the type alone says which
        // one counts. For the row with 12.5 the integer is 0, so taking that field would store the
        // wrong value.
        WTVariant value = textValue(given);
        value.tipo = tipo;
        value.inteiro = given.toInt();
        value.real = given.toDouble();
        const quint64 before = fileTimeOf(QDateTime::currentDateTimeUtc());
        QCOMPARE(writeItem(plc.connection, plc.group, item, value), 0);
        // Taken before the read, so the stamp checked below has to be the time of the write and
        // not that of the read.
        const quint64 after = fileTimeOf(QDateTime::currentDateTimeUtc());
        QCOMPARE(plc.server.value(name), stored);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0), (QVariantList{name, stored}));

        const Reading r = readItem(plc.connection, plc.group, item);
        QCOMPARE(r.result, 0);
        // Values come back as text whatever type was written: -42 sent as an integer is read as
        // "-42".
        QCOMPARE(r.tipo, int(WTText));
        QCOMPARE(r.text, stored.toLatin1());
        QCOMPARE(r.quality, kQualityGood);
        QVERIFY(ticksOf(r.stamp) >= before && ticksOf(r.stamp) <= after);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0), (QVariantList{name, stored}));

        // Changed on the server's side, so the next read must ask again and not repeat the value
        // last written.
        plc.server.setValue(name, QStringLiteral("from the line"));
        QCOMPARE(readItem(plc.connection, plc.group, item).text, QByteArray("from the line"));
    }

    void refusedReadsAndWrites()
    {
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        const int32_t c = plc.connection, g = plc.group;
        const int32_t item = addItem(c, g, kItems.at(0).toLatin1());
        QVERIFY(item > 0);

        // A value longer than the variant's text comes back cut, terminated.
        plc.server.setValue(kItems.at(0), QString(300, QLatin1Char('v')));
        // 300 characters go in and 255 come out, which leaves the last of 256 bytes for the
        // terminator.
        QCOMPARE(readItem(c, g, item).text, QByteArray(255, 'v'));

        // A line break cannot travel: refused before anything is sent.
        QSignalSpy written(&plc.server, &sim::PlcTagServer::itemWritten);
        // A line break would end the request early and turn the rest into a second one.
        QVERIFY(writeItem(c, g, item, textValue("a\nb")) != 0);
        QCOMPARE(written.size(), 0);

        // Group, item and connection are each put off by one in turn while the other two stay
        // right, so every handle is shown to be checked.
        QVERIFY(readItem(c, g + 1, item).result != 0);
        QVERIFY(readItem(c, g, item + 1).result != 0);
        QVERIFY(readItem(c + 1, g, item).result != 0);
        QCOMPARE(wt().RemoveOPCItem(c, g, item), 0);
        const Reading removed = readItem(c, g, item);
        QVERIFY(removed.result != 0);
        // A failed read must also clear the variant, so that a caller who overlooks the result
        // doesn't take an old value for a new one.
        QCOMPARE(removed.tipo, int(WTEmpty));
        QCOMPARE(removed.text, QByteArray());

        // The item is added again so that the group is removed with a live item in it, whose
        // handle must then stop working too.
        const int32_t again = addItem(c, g, kItems.at(0).toLatin1());
        QVERIFY(again > 0);
        QCOMPARE(wt().RemoveOPCGroup(c, g), 0);
        QVERIFY(readItem(c, g, again).result != 0);
        QVERIFY(wt().RemoveOPCGroup(c, g) != 0);
    }

    void fileTimeToVBDate_data()
    {
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<double>("date");
        const QDate dayZero(1899, 12, 30);
        const QDateTime evening(QDate(2024, 5, 6), QTime(18, 0), Qt::UTC);
        const QDateTime morning(QDate(2100, 2, 28), QTime(6, 0), Qt::UTC);
        // The target scale counts days from 1899-12-30, with the time of day as the fraction.
        // 1970-01-01 is day 25569.
        QTest::newRow("unix epoch") << quint64(116444736000000000ULL) << 25569.0;
        QTest::newRow("day zero") << fileTimeOf(dayZero.startOfDay(Qt::UTC)) << 0.0;
        // The earliest file time lies before day zero, so the result is negative: -109205.
        QTest::newRow("file time zero") << quint64(0) << -double(QDate(1601, 1, 1).daysTo(dayZero));
        // 18:00 is 18/24 of a day, hence 0.75; the 06:00 row gives 0.25 in the same way.
        QTest::newRow("evening") << fileTimeOf(evening) << dayZero.daysTo(evening.date()) + 0.75;
        QTest::newRow("morning, next century")
            << fileTimeOf(morning) << dayZero.daysTo(morning.date()) + 0.25;
    }
    void fileTimeToVBDate()
    {
        QFETCH(quint64, ticks);
        QFETCH(double, date);
        QVERIFY(loadReal());
        // The low half comes first: the narrowing cast keeps the lower 32 bits and the shift
        // brings down the upper ones.
        WTFileTime stamp{quint32(ticks), quint32(ticks >> 32)};
        // A start value no row expects, so a call that reports success without writing the date is
        // caught.
        double converted = -1e9;
        QCOMPARE(wt().ConvertFileTimeToVBDate(&stamp, &converted), 0);
        // QCOMPARE allows doubles a tiny relative difference, but none against 0.0, so the day
        // zero row must be exact.
        QCOMPARE(converted, date);
        QVERIFY(wt().ConvertFileTimeToVBDate(nullptr, &converted) != 0);
        QVERIFY(wt().ConvertFileTimeToVBDate(&stamp, nullptr) != 0);
    }

    void reconnects_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("clients dropped") << false;
        QTest::newRow("server closed and listening again") << true;
    }
    void reconnects()
    {
        QFETCH(bool, restart);
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        const int32_t c = plc.connection, g = plc.group;
        const QString name = kItems.at(1);
        const int32_t item = addItem(c, g, name.toLatin1());
        QVERIFY(item > 0);
        // Shows that the link worked before it is broken, so a later failure can only come from
        // the break.
        QCOMPARE(readItem(c, g, item).result, 0);

        if (restart) {
            // The connection remembers the server by its address and port, so the server has to
            // come back on the same port.
            const quint16 port = plc.server.port();
            plc.server.close();
            // With nobody listening, calls have to fail and return, and the connection handle must
            // survive that for the steps below.
            const Reading down = readItem(c, g, item);
            QVERIFY(down.result != 0);
            QCOMPARE(down.tipo, int(WTEmpty));
            QVERIFY(writeItem(c, g, item, textValue("x")) != 0);
            QVERIFY(plc.server.listen(port));
        } else {
            plc.server.dropClients();
        }
        plc.server.setValue(name, QStringLiteral("back"));
        // The first call may find the link broken; a later one makes it again,
        // with the same item handle.
        Reading r = readItem(c, g, item);
        // Up to 50 further tries 50 ms apart, about 2.5 seconds of waiting. qWait() runs the event
        // loop, which lets the server notice lost clients and accept the new link.
        for (int attempt = 0; attempt < 50 && r.result != 0; ++attempt) {
            QTest::qWait(50);
            r = readItem(c, g, item);
        }
        QCOMPARE(r.result, 0);
        QCOMPARE(r.text, QByteArray("back"));
        QCOMPARE(writeItem(c, g, item, textValue("written")), 0);
        QCOMPARE(plc.server.value(name), QStringLiteral("written"));
        // Exactly one client: reconnecting must not leave an older link open beside the new one.
        QCOMPARE(plc.server.clientCount(), 1);
    }

    void badReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closeAfter");
        QTest::newRow("garbage") << QByteArray("nonsense\n") << false;
        // A complete line, but 8000 characters long. The next row never sends a line end at all,
        // so the library has to give up by size or time and not go on collecting.
        QTest::newRow("overlong line") << QByteArray(8000, 'x') + '\n' << false;
        QTest::newRow("endless line") << QByteArray(64 * 1024, 'x') << false;
        // Well formed except that it answers a different request, so it must not be taken as the
        // value of this one.
        QTest::newRow("another request's number") << QByteArray("NEXT OK 192 0 v\n") << false;
        QTest::newRow("no number") << QByteArray("OK 192 0 v\n") << false;
        QTest::newRow("bad quality") << QByteArray("ID OK good 0 v\n") << false;
        QTest::newRow("no time stamp") << QByteArray("ID OK 192\n") << false;
        QTest::newRow("unknown answer") << QByteArray("ID MAYBE\n") << false;
        // The length is given because the first byte is NUL and would otherwise end the text at
        // once.
        QTest::newRow("binary") << QByteArray("\0\xff\x01\n", 4) << false;
        QTest::newRow("cut short") << QByteArray("ID OK 19") << true;
        // Nothing is sent and the link stays open, so the read can end only by a time limit of the
        // library's own.
        QTest::newRow("silence") << QByteArray() << false;
    }
    void badReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, closeAfter);
        QVERIFY(loadReal());
        FakePlc fake;
        fake.reply = reply;
        fake.closeAfter = closeAfter;
        QVERIFY(fake.server.listen(QHostAddress::LocalHost));
        const int32_t c = connectTo(QStringLiteral("127.0.0.1:%1").arg(fake.server.serverPort()).toLatin1());
        QVERIFY(c > 0);
        // Both the update rate and the dead band may be left out.
        const int32_t g = wt().AddOPCGroup(c, "g", nullptr, nullptr);
        const int32_t item = addItem(c, g, "Asuan.Caixa");
        QVERIFY(item > 0);

        const Reading r = readItem(c, g, item);
        QVERIFY(r.result != 0);
        QCOMPARE(r.tipo, int(WTEmpty));
        QCOMPARE(r.text, QByteArray());
        // The second read must not pick up leftovers of the first bad reply as its answer.
        QVERIFY(readItem(c, g, item).result != 0);
        // The link is dropped, to be made afresh.
        QTRY_VERIFY(!fake.client || fake.client->state() == QAbstractSocket::UnconnectedState);
        // The handle still belongs to the caller after the link is lost, and giving it back
        // succeeds.
        QCOMPARE(wt().DisconnectOPC(c), 0);
    }

    void twoThreadsOnOneConnection()
    {
        QVERIFY(loadReal());
        Plc plc;
        QVERIFY(plc.start());
        const int32_t c = plc.connection, g = plc.group;
        const int32_t first = addItem(c, g, kItems.at(0).toLatin1());
        const int32_t second = addItem(c, g, kItems.at(1).toLatin1());
        QVERIFY(first > 0 && second > 0);
        QSignalSpy written(&plc.server, &sim::PlcTagServer::itemWritten);
        constexpr int kRounds = 300;
        // Straight into the library, past the loader's call lock: the library
        // itself must keep each connection whole.
        QLibrary library(QDir(QStringLiteral(WTCLIENT_DIR)).filePath(WtClient::fileName()));
        // Loading the same file again yields the library already in the process, so the handles
        // obtained through the loader are valid here.
        QVERIFY(library.load());
        const auto write = reinterpret_cast<WriteOPCItemFn>(library.resolve(wtEntrySymbol(WTWriteOPCItem)));
        const auto read = reinterpret_cast<ReadOPCItemFn>(library.resolve(wtEntrySymbol(WTReadOPCItem)));
        QVERIFY(write && read);

        // Each thread writes its own item and reads it straight back: a reply
        // handed to the wrong request shows as the other thread's value.
        const auto worker = [=](int32_t item, const QByteArray &tag, int &mismatches) {
            for (int i = 0; i < kRounds; ++i) {
                // Each value carries its thread's letter and round, such as "A-17", so neither
                // another thread's reply nor an earlier round's can pass for it.
                const QByteArray text = tag + '-' + QByteArray::number(i);
                WTVariant value = textValue(text);
                WTVariant back{};
                // Time stamp and quality may be null. A failed write skips the read, so each round
                // adds at most one mismatch.
                if (write(c, g, item, &value, 0) != 0 || read(c, g, item, &back, nullptr, nullptr) != 0 ||
                    QByteArray(back.texto) != text)
                    ++mismatches;
            }
        };
        // One counter for each thread, so neither needs a lock; they are read only after both
        // threads have been joined.
        int mismatchesA = 0, mismatchesB = 0;
        // offThread()'s worker starts and joins the two threads while this thread goes on serving
        // them. It returns true only because offThread() has to have a result to store.
        const bool done = offThread([&] {
            std::thread a(worker, first, QByteArray("A"), std::ref(mismatchesA));
            std::thread b(worker, second, QByteArray("B"), std::ref(mismatchesB));
            a.join();
            b.join();
            return true;
        });
        QVERIFY(done);
        QCOMPARE(mismatchesA, 0);
        QCOMPARE(mismatchesB, 0);
        // Two threads with 300 rounds each make 600 writes; fewer would mean one was lost, more
        // that one was sent twice.
        QCOMPARE(written.size(), 2 * kRounds);
        QCOMPARE(plc.server.value(kItems.at(0)), QStringLiteral("A-%1").arg(kRounds - 1));
    }

    void serverDropsAnOverlongLine()
    {
        // Speaks to the test server over a plain socket, without the library, to check the
        // server's own limit on a line.
        sim::PlcTagServer server;
        server.addItem(kItems.at(0), QStringLiteral("7"));
        QVERIFY(server.listen());
        QSignalSpy gone(&server, &sim::PlcTagServer::clientDisconnected);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("9 READ " + kItems.at(0).toLatin1() + "\n");
        QTRY_VERIFY(socket.canReadLine());
        // The reply repeats the request's number, then gives OK and the quality; time stamp and
        // value follow.
        QVERIFY(socket.readLine().startsWith("9 OK 192 "));
        QCOMPARE(server.clientCount(), 1);

        // No line end is sent: the server must drop the client because of the length alone, not
        // wait for the rest of the line.
        socket.write(QByteArray(5000, 'x'));
        QTRY_COMPARE(gone.size(), 1);
        QCOMPARE(server.clientCount(), 0);
    }
};

// The loader's calls block on worker threads, so the tests need the application object and event
// loop that this main sets up.
QTEST_MAIN(TestWtClient)
#include "test_wtclient.moc"
