// The serial port and the packet splitter on real pseudo-terminals.

#include "platform/serial/packetsplitter.h"
#include "platform/serial/serialport.h"
#include "ptypair.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>

using platform::serial::PacketSplitter;
using platform::serial::SerialPort;

namespace {

// Drives a serial port and a packet splitter over pseudo-terminals and checks which packets come
// out. Bytes written to the pty reach the port through the Qt event loop, the port emits them as
// text, and the splitter cuts that text into packets recorded by a spy or a list. Other tests feed
// the splitter directly, where everything happens inside the call. A sender thread supplies
// traffic that does not wait for the event loop, and a message handler collects the port's
// warnings. The pty is declared before whatever uses it, so it is destroyed after them.
const QByteArray kFrame("\x02S  001250\r");
// What the barcode reader sends for a box: 25 characters and a carriage return.
const QByteArray kText("7891234567890123456789012");
// Used as the splitter's maximum character gap. Rows that expect old text to be dropped wait
// kPauseMs, 600 against 250, which leaves a wide margin for a slow machine.
const int kGapMs = 250;
const int kPauseMs = 600; // longer than the gap

// The far side of the cable sending frames from a thread of its own, as a
// scale does, whatever the station is doing meanwhile.
class FrameSender
{
public:
    // The interval is the rest between two writes, not a fixed period, so the time a write takes
    // is added to it. The pty is captured by reference and must outlive the sender.
    FrameSender(sim::PtyPair &pty, std::chrono::microseconds interval)
        : m_thread([this, &pty, interval] {
              std::unique_lock lock(m_mutex);
              while (!m_stop) {
                  // The mutex is released during the write, so a slow write does not hold up
                  // stop() or waitForNextFrame(), which both need it.
                  lock.unlock();
                  pty.write(kFrame);
                  lock.lock();
                  ++m_sent;
                  m_frameSent.notify_all();
                  // Sleeping on the condition variable instead of a plain sleep lets stop() end
                  // the pause at once. The predicate keeps other wake-ups from cutting the
                  // interval short.
                  m_frameSent.wait_for(lock, interval, [this] { return m_stop; });
              }
          })
    {}
    ~FrameSender() { stop(); }
    void stop()
    {
        {
            // The flag is set under the mutex, so the change cannot fall between the thread's test
            // of m_stop and its going to sleep, where the notification would be missed.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_frameSent.notify_all();
        // An explicit stop() is followed by another from the destructor; after the first join the
        // thread is no longer joinable and the second call does nothing here.
        if (m_thread.joinable())
            m_thread.join();
    }
    // Blocks the calling thread until one more frame has gone out.
    void waitForNextFrame()
    {
        std::unique_lock lock(m_mutex);
        // Counting from the value at entry means frames sent earlier do not satisfy the wait. With
        // m_sent at 7 the call returns once it reaches 8, or when the sender is stopped, so it
        // cannot hang on a finished thread.
        const int before = m_sent;
        m_frameSent.wait(lock, [&] { return m_stop || m_sent > before; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_frameSent;
    bool m_stop = false;
    int m_sent = 0;
    std::thread m_thread; // last: starts once the members above exist
};

// Warnings of the serial layer, kept while the object lives.
class SerialWarnings
{
public:
    // One object at a time: the constructor overwrites the shared s_current and the destructor
    // clears it, so a nested instance would leave the outer one without a target.
    SerialWarnings()
    {
        // Set before the handler is installed, because handle() dereferences s_current for the
        // first matching message that arrives.
        s_current = this;
        m_previous = qInstallMessageHandler(&SerialWarnings::handle);
    }
    ~SerialWarnings()
    {
        // The earlier handler goes back first; clearing s_current before that would leave handle()
        // installed with a null pointer.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The category is compared as well as the level, so warnings from Qt or other parts of the
        // program do not disturb the tests' exact message counts.
        if (type == QtWarningMsg && qstrcmp(context.category, "producao.platform.serial") == 0)
            s_current->messages.append(text);
        // Every message is passed on, collected or not, so the test log still shows it.
        s_current->m_previous(type, context, text);
    }
    // Qt takes a plain function pointer as handler, with no room for an object, so the static
    // handler finds its instance here.
    static inline SerialWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TestSerial : public QObject
{
    Q_OBJECT
private slots:
    void flushesRacingReadsKeepThePortReading();
    void lostLine_data();
    void lostLine();
    void splitting_data();
    void splitting();
    void framingAcrossTexts_data();
    void framingAcrossTexts();
    void listenerResetDropsWhatIsPending();
    void waitingTextDeliveredOnRequest();
};

void TestSerial::flushesRacingReadsKeepThePortReading()
{
    sim::PtyPair pty;
    QVERIFY(pty.isValid());
    SerialPort port;
    port.setPort(pty.slavePath());
    port.open();
    PacketSplitter splitter;
    // No start string is set, so the leading \x02 stays in the packet and appears in the expected
    // text below.
    splitter.setStopString(QStringLiteral("\r"));
    splitter.setPort(&port);
    QSignalSpy packets(&splitter, &PacketSplitter::packet);

    {
        // As the station does after every box, the port is cleared from a queued call while the
        // scale keeps sending. Reading what the station sent finds nothing and leaves EAGAIN in
        // this thread's errno, as any non-blocking read that finds nothing does.
        FrameSender sender(pty, std::chrono::microseconds(1500));
        // Incremented in this thread alone, since flushLater runs from its event loop; it needs no
        // lock.
        int flushes = 0;
        QEventLoop loop;
        const auto flushLater = [&] {
            pty.readAvailable();
            // Queued, so the buffers are cleared from the event loop and not from within the
            // received signal that may have called this lambda.
            QMetaObject::invokeMethod(
                &port, [&port] { port.clearBuffers(); }, Qt::QueuedConnection);
            // Tested for equality, so quit() is called once. Calls that still arrive before the
            // loop returns push the count past 400, which is why the check afterwards uses >=.
            if (++flushes == 400)
                loop.quit();
            // Busy with the box while the scale's next frame comes in.
            sender.waitForNextFrame();
        };
        // The loop is the context object, so this connection ends with it at the close of the
        // block and no later text calls a lambda whose captures are gone.
        connect(&port, &SerialPort::received, &loop, flushLater);
        QTimer flusher;
        flusher.setTimerType(Qt::PreciseTimer);
        connect(&flusher, &QTimer::timeout, &loop, flushLater);
        // The timer asks for flushes even when no text is arriving. With the received signal
        // alone, a port that stopped reading would also stop the flushing.
        flusher.start(1);
        // An upper bound of one minute: if the flushes stall, the loop ends anyway and the count
        // check fails instead of the test hanging.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(flushes >= 400);
    }
    // A clear still in the queue would otherwise run after the frame below is written and could
    // throw it away.
    QCoreApplication::sendPostedEvents(); // the flushes still queued

    // The sender has been joined by now, so clearing port, splitter and spy in turn leaves nothing
    // of the earlier traffic to be counted as the one expected packet.
    port.clearBuffers();
    splitter.reset();
    packets.clear();
    QVERIFY(pty.write(kFrame));
    QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 1, 5000);
    QCOMPARE(packets.first().first().toString(), QStringLiteral("\x02S  001250"));
    // Shows that the port kept reading by itself: a port that had recovered by reopening would
    // also deliver the frame, but with a count above 0.
    QCOMPARE(port.reopenCount(), 0);
}

void TestSerial::lostLine_data()
{
    QTest::addColumn<bool>("pluggedInAgain");
    // A fragment that the single warning must contain, not its full text.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("reopens");
    QTest::newRow("unplugged") << false << "is gone" << 0;
    QTest::newRow("plugged in again") << true << "reopening it" << 1;
}

void TestSerial::lostLine()
{
    QFETCH(bool, pluggedInAgain);
    QFETCH(QString, warning);
    QFETCH(int, reopens);
    // The station knows the device by a name that stays when an adapter is plugged in again.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("scale"));
    // Held by pointer so that the test can destroy the pair halfway through, while the port still
    // has its line open.
    auto first = std::make_unique<sim::PtyPair>();
    QVERIFY(QFile::link(first->slavePath(), name));
    SerialPort port;
    port.setPort(name);
    port.open();
    PacketSplitter splitter;
    splitter.setStopString(QStringLiteral("\r"));
    splitter.setPort(&port);
    QSignalSpy packets(&splitter, &PacketSplitter::packet);
    QVERIFY(first->write(kFrame));
    QTRY_COMPARE(packets.size(), 1);

    // Created after the first frame has arrived, so what is counted belongs to the loss of the
    // line and not to opening it.
    SerialWarnings warnings;
    // No events are processed from here to the wait for the warning. The event loop therefore
    // resumes with the link already in its final state, either missing or pointing at the second
    // pair.
    first.reset();
    QVERIFY(QFile::remove(name));
    std::optional<sim::PtyPair> second;
    if (pluggedInAgain) {
        second.emplace();
        QVERIFY(QFile::link(second->slavePath(), name));
    }
    QTRY_COMPARE(warnings.messages.size(), 1);
    QVERIFY2(warnings.messages.first().contains(warning), qPrintable(warnings.messages.first()));
    QTRY_COMPARE(port.reopenCount(), reopens);
    // The counts could be right for a moment and then grow. A hundred rounds of event processing
    // give a repeated warning or another reopening the chance to show before both are compared
    // again.
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(warnings.messages.size(), 1);
    QCOMPARE(port.reopenCount(), reopens);
    if (pluggedInAgain) {
        QVERIFY(second->write(kFrame));
        // Two in total: the frame before the loss and this one. The splitter was not attached
        // again, so its link to the port has to survive the reopening.
        QTRY_COMPARE(packets.size(), 2);
        QCOMPARE(packets.last().first().toString(), QStringLiteral("\x02S  001250"));
    }
}

void TestSerial::splitting_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("pausesMs"); // the line's silence before each chunk
    QTest::addColumn<QStringList>("expected");
    const QString text = QString::fromLatin1(kText);
    const QByteArray line = kText + '\r';
    QByteArray noise(200 * 1024, '\0');
    // Runs through codes 32 to 126 and starts over: i = 94 gives '~' and i = 95 a space again.
    // Neither a carriage return nor a NUL occurs.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(' ' + i % 95); // printable, no line end
    QTest::newRow("stray byte long before a text") << QString() << kGapMs << 0 << QByteArrayList{"7", line}
                                                   << QList<int>{0, kPauseMs} << QStringList{text};
    QTest::newRow("stray byte right before a text") << QString() << kGapMs << 0 << QByteArrayList{"7", line}
                                                    << QList<int>{0, 0} << QStringList{"7" + text};
    // The NUL is built with an explicit length, since a byte array made from the literal "\0"
    // would be empty.
    QTest::newRow("NUL right before a text")
        << QString() << kGapMs << 0 << QByteArrayList{QByteArray(1, '\0'), line} << QList<int>{0, 0}
        << QStringList{QChar(u'\0') + text};
    // A gap of 0 switches the check off: after the same 600 ms of silence the stray 7 still counts
    // as the beginning of the text.
    QTest::newRow("stray byte long before a text, no gap set")
        << QString() << 0 << 0 << QByteArrayList{"7", line} << QList<int>{0, kPauseMs}
        << QStringList{"7" + text};
    QTest::newRow("200 KB without a line end, then a text")
        << QString() << kGapMs << 0 << QByteArrayList{noise, line} << QList<int>{0, kPauseMs}
        << QStringList{text};
    // Nothing tells the end of the noise from the text: both go rather than a text with noise in it.
    QTest::newRow("200 KB without a line end, the text straight after")
        << QString() << kGapMs << 0 << QByteArrayList{noise, line} << QList<int>{0, 0} << QStringList{};
    QTest::newRow("text in two pieces within the gap")
        << QString() << kGapMs << 0 << QByteArrayList{kText.left(12), kText.mid(12) + '\r'}
        << QList<int>{0, 0} << QStringList{text};
    // The first 12 characters are dropped after the pause, and the 13 that follow, 0123456789012,
    // come out as a packet of their own.
    QTest::newRow("text in two pieces, a pause between")
        << QString() << kGapMs << 0 << QByteArrayList{kText.left(12), kText.mid(12) + '\r'}
        << QList<int>{0, kPauseMs} << QStringList{text.mid(12)};
    // 40 characters exceed the limit of 30, so everything up to the next carriage return goes,
    // "tail" included. The 25 characters after it are within the limit.
    QTest::newRow("overlong text, its end, then a text")
        << QString() << 0 << 30 << QByteArrayList{QByteArray(40, 'x'), "tail\r", line} << QList<int>{0, 0, 0}
        << QStringList{text};
    // No carriage return closes the overlong packet here; the next start text is enough to end the
    // discarding.
    QTest::newRow("overlong packet, then a start text")
        << QStringLiteral("\x02") << 0 << 30 << QByteArrayList{"\x02" + QByteArray(40, 'x'), "\x02" + line}
        << QList<int>{0, 0} << QStringList{text};
}

void TestSerial::splitting()
{
    QFETCH(QString, start);
    QFETCH(int, gapMs);
    QFETCH(int, maxLength);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, pausesMs);
    QFETCH(QStringList, expected);
    sim::PtyPair pty;
    QVERIFY(pty.isValid());
    SerialPort port;
    port.setPort(pty.slavePath());
    port.open();
    PacketSplitter splitter;
    splitter.setStartString(start);
    splitter.setStopString(QStringLiteral("\r"));
    splitter.setMaxCharacterGap(gapMs);
    splitter.setMaxPartialLength(maxLength);
    splitter.setPort(&port);
    QSignalSpy packets(&splitter, &PacketSplitter::packet);
    qsizetype received = 0;
    // Sizes are added as characters and compared with bytes sent, which relies on the port turning
    // each byte into one character, NUL included.
    connect(&port, &SerialPort::received, &splitter, [&received](const QString &t) { received += t.size(); });

    qsizetype sent = 0;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (pausesMs[i] > 0)
            QTest::qWait(pausesMs[i]); // the reader is silent
        // Each piece taken in before the next: a pseudo-terminal holds only a few KB.
        for (qsizetype at = 0; at < chunks[i].size(); at += 4096) {
            // The noise goes out as 50 pieces of 4096 bytes; the text lines fit in one.
            const QByteArray piece = chunks[i].mid(at, 4096);
            QVERIFY(pty.write(piece));
            sent += piece.size();
            // One write can arrive as several texts, so the wait repeats until all bytes are in.
            // Five seconds without any text fail the test.
            while (received < sent)
                QVERIFY(QSignalSpy(&port, &SerialPort::received).wait(5000));
        }
    }
    QStringList got;
    for (const QList<QVariant> &p : std::as_const(packets))
        got << p.first().toString();
    QCOMPARE(got, expected);
}

void TestSerial::framingAcrossTexts_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("length");        // of a packet without a stop text
    QTest::addColumn<QStringList>("texts"); // as the port hands them over, one by one
    QTest::addColumn<QStringList>("expected");
    const QString stx = QStringLiteral("\x02");
    QTest::newRow("one frame per text")
        << stx << "\r" << 0 << 0 << QStringList{stx + "S  001250\r", stx + "S  001260\r"}
        << QStringList{"S  001250", "S  001260"};
    QTest::newRow("two frames in one text")
        << stx << "\r" << 0 << 0 << QStringList{stx + "A\r" + stx + "B\r"} << QStringList{"A", "B"};
    QTest::newRow("a frame and the beginning of the next")
        << stx << "\r" << 0 << 0 << QStringList{stx + "A\r" + stx + "B", "C\r"} << QStringList{"A", "BC"};
    QTest::newRow("a frame in three texts")
        << stx << "\r" << 0 << 0 << QStringList{"x" + stx + "S ", " 00", "1250\r"}
        << QStringList{"S  001250"};
    QTest::newRow("noise before the start text")
        << stx << "\r" << 0 << 0 << QStringList{"noise", "more" + stx + "A\r"} << QStringList{"A"};
    // Joined, the texts read x<<A>>y<<B>><<C>>. Both markers are cut in half at text borders, so
    // the splitter has to keep a lone < or > until the next text decides it.
    QTest::newRow("start and stop texts of two characters, split")
        << "<<"
        << ">>" << 0 << 0 << QStringList{"x<", "<A>", ">y<<B>><", "<C>>"} << QStringList{"A", "B", "C"};
    QTest::newRow("stop text of two characters split after a frame")
        << QString() << "\r\n"
        << 0 << 0 << QStringList{"A\r", "\nB\r\nC", "\r\n"} << QStringList{"A", "B", "C"};
    QTest::newRow("no stop text: every text is a packet")
        << QString() << QString() << 0 << 0 << QStringList{"ab", "cd"} << QStringList{"ab", "cd"};
    // "cd" carries no start text and is dropped, although without a start string it would have
    // been a packet.
    QTest::newRow("no stop text: a start text opens each packet")
        << stx << QString() << 0 << 0 << QStringList{"x" + stx + "ab", "cd", stx + "ef"}
        << QStringList{"ab", "ef"};
    QTest::newRow("overlong packet and a packet in one text")
        << QString() << "\r" << 3 << 0 << QStringList{"abcdef\rxy\r"} << QStringList{"xy"};
    // The discarding outlasts the text it began in: "gh" would fit the limit of 3, but it is the
    // rest of "abcdef" and goes with it.
    QTest::newRow("overlong partial packet, its end and a packet in the next text")
        << QString() << "\r" << 3 << 0 << QStringList{"abcdef", "gh\rxy\r"} << QStringList{"xy"};
    QTest::newRow("overlong partial packet ended by a start text")
        << stx << "\r" << 3 << 0 << QStringList{stx + "abcdef", "gh" + stx + "xy\r"} << QStringList{"xy"};
    QTest::newRow("a start text inside a packet drops its unfinished part")
        << stx << "\r" << 0 << 0 << QStringList{"x" + stx + "S  02", stx + "S  021000\r"}
        << QStringList{"S  021000"};
    QTest::newRow("a start text before the stop text in one text")
        << stx << "\r" << 0 << 0 << QStringList{stx + "AB" + stx + "C\r" + stx + "D"} << QStringList{"C"};
    QTest::newRow("unfinished packets keep being dropped at each start text")
        << stx << "\r" << 0 << 0 << QStringList{stx + "A", stx + "B", stx + "C", "D\r"} << QStringList{"CD"};
    // The length excludes the start text: "S  02" and "1000" make 5 + 4 = 9 characters. The y
    // after them lies outside a packet and is skipped, then 4 + 5 characters make the second.
    QTest::newRow("packet length after the start text")
        << stx << QString() << 0 << 9 << QStringList{"x" + stx + "S  02", "1000y" + stx + "S  0", "22000"}
        << QStringList{"S  021000", "S  022000"};
    QTest::newRow("packet length: a start text within it begins again")
        << stx << QString() << 0 << 9 << QStringList{stx + "S  0" + stx + "S  021000"}
        << QStringList{"S  021000"};
    // "abcd" yields "abc" and keeps d, which "ef" completes to "def". The g stays pending, as one
    // character is short of 3.
    QTest::newRow("packet length without a start text")
        << QString() << QString() << 0 << 3 << QStringList{"abcd", "ef", "g"} << QStringList{"abc", "def"};
}

// The splitter fed directly, as the port feeds it: where the texts are cut
// must not matter, whether a packet lies within one text or across several.
void TestSerial::framingAcrossTexts()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(int, maxLength);
    QFETCH(int, length);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);
    PacketSplitter splitter;
    splitter.setStartString(start);
    splitter.setStopString(stop);
    splitter.setMaxPartialLength(maxLength);
    splitter.setPacketLength(length);
    QStringList got;
    connect(&splitter, &PacketSplitter::packet, &splitter, [&got](const QString &p) { got << p; });
    for (const QString &text : std::as_const(texts))
        splitter.feed(text);
    QCOMPARE(got, expected);
}

void TestSerial::listenerResetDropsWhatIsPending()
{
    PacketSplitter splitter;
    splitter.setStartString(QStringLiteral("\x02"));
    splitter.setStopString(QStringLiteral("\r"));
    QStringList got;
    // Calls reset() from inside the splitter's own signal, while feed() is still working through
    // the text that held A.
    connect(&splitter, &PacketSplitter::packet, &splitter, [&](const QString &p) {
        got << p;
        if (p == QLatin1String("A"))
            splitter.reset();
    });
    // B was pending when A went out, C was half received.
    splitter.feed(QStringLiteral("\x02"
                                 "A\r\x02"
                                 "B\r\x02"
                                 "C"));
    // D has no start text before it and is skipped; had C survived the reset, "CD" would come out.
    // The literals are split because a hex escape takes in following hex digits, so \x02E would be
    // one character.
    splitter.feed(QStringLiteral("D\r\x02"
                                 "E\r"));
    QCOMPARE(got, (QStringList{"A", "E"}));
}

void TestSerial::waitingTextDeliveredOnRequest()
{
    sim::PtyPair pty;
    QVERIFY(pty.isValid());
    SerialPort port;
    port.setPort(pty.slavePath());
    port.open();
    PacketSplitter splitter;
    splitter.setStartString(QStringLiteral("\x02"));
    splitter.setStopString(QStringLiteral("\r"));
    splitter.setPort(&port);
    QSignalSpy packets(&splitter, &PacketSplitter::packet);
    // Nothing waiting: nothing comes out.
    port.deliverWaiting();
    QCOMPARE(packets.count(), 0);
    // A frame that reached the line while the event loop was elsewhere comes
    // out of the call itself.
    QVERIFY(pty.write(kFrame));
    // Waits for the bytes at the kernel level without running the event loop, which would let the
    // port read them first and leave deliverWaiting() nothing to prove.
    pollfd line{pty.slaveFd(), POLLIN, 0};
    QCOMPARE(::poll(&line, 1, 5000), 1);
    port.deliverWaiting();
    QCOMPARE(packets.count(), 1);
    // With a start string set the packet comes without its \x02, unlike in the tests that set just
    // a stop string.
    QCOMPARE(packets.at(0).at(0).toString(), QStringLiteral("S  001250"));
    // Delivered once; the port goes on reading through the event loop.
    port.deliverWaiting();
    QCOMPARE(packets.count(), 1);
    QVERIFY(pty.write(kFrame));
    QTRY_COMPARE(packets.count(), 2);
}

// Provides an application object without a GUI, which the timers, queued calls and socket events
// of these tests need.
QTEST_GUILESS_MAIN(TestSerial)
#include "test_serial.moc"
