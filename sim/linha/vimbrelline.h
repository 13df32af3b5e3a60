#pragma once

#include "answerstream.h"
#include "conveyorlink.h"

#include <QTcpSocket>
#include <QTimer>

namespace sim {

// The Vimbrel conveyor: a TCP client of the station's server. It sends each
// box string bare, as the plant's conveyor does (or with CR LF when asked),
// and reads the station's answers: "200: Transação OK" or "400: " and the
// record's message, in Windows-1252, with no terminator. It connects again
// whenever the station is not (yet, or no longer) there.
class VimbrelLine : public ConveyorLink
{
    Q_OBJECT
public:
    VimbrelLine(quint16 port, bool crlf, QObject *parent = nullptr);
    ~VimbrelLine() override;

    bool start(QString *error) override;
    quint16 port() const override { return m_port; }
    void open() override;
    bool ready() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void encode(SentBox &box) const override;
    void send(const SentBox &box) override;
    QString where() const override;

    bool answers() const override { return true; }
    QStringList takeCompleteAnswers() override { return m_answers.takeComplete(); }
    bool hasOpenAnswer() const override { return m_answers.hasOpen(); }
    QString takeOpenAnswer() override { return m_answers.takeOpen(); }
    qint64 strayAnswerBytes() const override { return m_answers.strayBytes(); }

private:
    void connectAgainSoon();
    void readAnswers();

    quint16 m_port;
    bool m_crlf;
    QTcpSocket m_socket;
    QTimer m_retry;
    AnswerStream m_answers;
    bool m_wasConnected = false;
};

} // namespace sim
