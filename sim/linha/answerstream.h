#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

// Windows-1252 bytes as text: the code page's own characters at 0x80-0x9F
// (U+FFFD for its five holes), Latin-1 everywhere else.
QString fromWindows1252(const QByteArray &bytes);

// The answers of a Vimbrel station, cut out of the bytes of its connection.
// An answer has no terminator: it is "200: " or "400: " and a text, and it
// ends where the next one starts, or when its box is known to be done and
// nothing more came (the caller says so with takeOpen). Bytes before the
// first start are no answer; they are counted and dropped. Nothing grows
// without bound: an answer is kept to its first kMaxAnswer bytes.
class AnswerStream
{
public:
    static constexpr int kMaxAnswer = 4096;

    // Adds what arrived; returns whether it began a new answer.
    bool feed(const QByteArray &bytes);
    // Answers ended by the start of the next, oldest first.
    QStringList takeComplete();
    // The answer still open, taken as complete.
    QString takeOpen();
    bool hasOpen() const { return m_open; }
    // Bytes that came outside any answer so far.
    qint64 strayBytes() const { return m_stray; }

private:
    void place(const QByteArray &part);
    void takeBack(qsizetype bytes);
    void close();

    QByteArray m_current; // the open answer's bytes
    QByteArray m_tail;    // the last bytes seen, for a start split across reads
    QList<QByteArray> m_complete;
    bool m_open = false;
    bool m_cut = false; // the open answer ran past kMaxAnswer
    qint64 m_stray = 0;
};

} // namespace sim
