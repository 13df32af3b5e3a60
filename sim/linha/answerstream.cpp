#include "answerstream.h"

namespace sim {

namespace {

// 0x80-0x9F in Windows-1252; 0 marks the code page's holes.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Where an answer ("200: " or "400: ") starts in `bytes` at or after `from`, or -1.
qsizetype answerStart(const QByteArray &bytes, qsizetype from)
{
    for (qsizetype at = bytes.indexOf(": ", from + 3); at >= 0; at = bytes.indexOf(": ", at + 1)) {
        const char *code = bytes.constData() + at - 3;
        if ((code[0] == '2' || code[0] == '4') && code[1] == '0' && code[2] == '0')
            return at - 3;
    }
    return -1;
}

} // namespace

QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F)
            text += kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(QChar::ReplacementCharacter);
        else
            text += QChar(char16_t(b));
    }
    return text;
}

bool AnswerStream::feed(const QByteArray &bytes)
{
    // A start may be split over two reads: the last bytes seen are searched again with the new ones.
    // They were placed already (in the open answer or as stray bytes); a start among them takes
    // them back. A start needs five bytes and only four are kept, so none is found twice.
    const QByteArray seen = m_tail + bytes;
    const qsizetype carried = m_tail.size();
    qsizetype placed = carried;
    bool began = false;
    for (qsizetype start = answerStart(seen, 0); start >= 0; start = answerStart(seen, placed)) {
        if (start > placed)
            place(seen.mid(placed, start - placed));
        if (start < carried)
            takeBack(carried - start);
        close();
        m_open = true;
        began = true;
        m_current = seen.mid(start, 5);
        placed = start + 5;
    }
    place(seen.mid(placed));
    m_tail = seen.right(4);
    return began;
}

void AnswerStream::place(const QByteArray &part)
{
    if (!m_open) {
        m_stray += part.size();
        return;
    }
    const qsizetype room = kMaxAnswer - m_current.size();
    if (part.size() > room)
        m_cut = true;
    m_current += part.left(qMax<qsizetype>(0, room));
}

void AnswerStream::takeBack(qsizetype bytes)
{
    if (!m_open)
        m_stray -= bytes;
    else if (!m_cut) // an answer cut short no longer holds its last bytes
        m_current.chop(qMin(bytes, m_current.size() - 5));
}

void AnswerStream::close()
{
    if (m_open)
        m_complete.append(m_current);
    m_current.clear();
    m_open = false;
    m_cut = false;
}

QStringList AnswerStream::takeComplete()
{
    QStringList answers;
    for (const QByteArray &a : std::as_const(m_complete))
        answers << fromWindows1252(a);
    m_complete.clear();
    return answers;
}

QString AnswerStream::takeOpen()
{
    const QString answer = m_open ? fromWindows1252(m_current) : QString();
    m_current.clear();
    m_open = false;
    m_cut = false;
    // What follows belongs to no answer until the next start.
    return answer;
}

} // namespace sim
