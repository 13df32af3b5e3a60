// The Vimbrel station's answers as linha-sim cuts them out of its connection:
// no terminator, so an answer ends where the next starts; TCP may join or
// split them anywhere, a start included.

#include "answerstream.h"

#include <QtTest>

using sim::AnswerStream;

class TestAnswerStream : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void windows1252();
    void anOverlongAnswerIsCutAndTheNextStillFound();
};

namespace {

// Feeds the pieces, then takes what is still open as complete.
QStringList cut(const QByteArrayList &pieces, qint64 *stray)
{
    AnswerStream s;
    QStringList answers;
    for (const QByteArray &p : pieces) {
        s.feed(p);
        answers += s.takeComplete();
    }
    if (s.hasOpen())
        answers << s.takeOpen();
    *stray = s.strayBytes();
    return answers;
}

} // namespace

void TestAnswerStream::answers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("stray");
    const QByteArray ok = "200: Transa\xE7\xE3o OK";
    const QString okText = QStringLiteral("200: Transação OK");
    const QByteArray low = "400: ERROR_0008: Peso abaixo do permitido";
    QTest::newRow("one") << ok << QStringList{okText} << 0;
    QTest::newRow("two joined") << low + ok << QStringList{QString::fromLatin1(low), okText} << 0;
    QTest::newRow("a code inside a message is no start")
        << QByteArray("400: ERROR_0004: 1200 caixas") << QStringList{"400: ERROR_0004: 1200 caixas"} << 0;
    QTest::newRow("a message holding a start's look-alike")
        << QByteArray("400: x 200:y") + ok << QStringList{"400: x 200:y", okText} << 0;
    QTest::newRow("bytes before the first") << QByteArray("\r\n20") + ok << QStringList{okText} << 4;
    QTest::newRow("three, the last bare")
        << ok + low + QByteArray("400: ") << QStringList{okText, QString::fromLatin1(low), "400: "} << 0;
    QTest::newRow("nothing but noise") << QByteArray("20: 40 00: ") << QStringList{} << 11;
}

void TestAnswerStream::answers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(int, stray);
    qint64 strayGot = -1;
    // In one read, split in two at every place, and a byte at a time.
    QCOMPARE(cut({bytes}, &strayGot), expected);
    QCOMPARE(strayGot, stray);
    for (int at = 1; at < bytes.size(); ++at) {
        QCOMPARE(cut({bytes.left(at), bytes.mid(at)}, &strayGot), expected);
        QVERIFY2(strayGot == stray, qPrintable(QString("split at %1").arg(at)));
    }
    QByteArrayList single;
    for (const char c : bytes)
        single << QByteArray(1, c);
    QCOMPARE(cut(single, &strayGot), expected);
    QCOMPARE(strayGot, stray);
}

void TestAnswerStream::windows1252()
{
    // The code page's own characters at 0x80-0x9F, its holes as U+FFFD, Latin-1 elsewhere.
    QCOMPARE(sim::fromWindows1252("\x80\x8A\x96\x9F"), QStringLiteral("€Š–Ÿ"));
    QCOMPARE(sim::fromWindows1252("\x81\x8D\x8F\x90\x9D"), QString(5, QChar::ReplacementCharacter));
    QCOMPARE(sim::fromWindows1252("Pe\xE7\x61s \xC0 \xFF"), QStringLiteral("Peças À ÿ"));
}

void TestAnswerStream::anOverlongAnswerIsCutAndTheNextStillFound()
{
    // A station that never stops talking keeps the simulator's memory bounded.
    AnswerStream s;
    const QByteArray start = "400: ";
    s.feed(start);
    for (int i = 0; i < 100; ++i)
        s.feed(QByteArray(1000, 'x'));
    s.feed("200: Transa\xE7\xE3o OK");
    const QStringList complete = s.takeComplete();
    QCOMPARE(complete.size(), 1);
    QCOMPARE(complete.first().size(), AnswerStream::kMaxAnswer);
    QVERIFY(complete.first().startsWith(start));
    QCOMPARE(s.takeOpen(), QStringLiteral("200: Transação OK"));
}

QTEST_GUILESS_MAIN(TestAnswerStream)
#include "test_answerstream.moc"
