#pragma once

// What the two conveyor targets share: the input's bytes delivered to the
// framer in pieces the input chooses, as a socket's reads would bring them,
// the messages the framer must give for them, and the queue they go to.
//
// Input: byte 0 holds the target's options, byte 1 how the stream is cut
// into reads, the rest is the stream.

#include "devices/U_MensagensEsteira.h"
#include "fuzz_comum.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

inline bool fimDeMensagem(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar(0) || c == QChar(3);
}

// The messages a conveyor's text holds, worked out on the whole text at
// once: a message runs up to a line end, NUL or ETX, or, for a box string,
// up to and with the first 'g' after a '%'; one longer than the limit keeps
// its first characters and loses the rest, up to that same end. The text
// left without an end is the last message (the quiet time takes it).
inline QStringList mensagensEsperadas(const QString &texto, bool fimNaCaixa)
{
    const qsizetype maximo = TEnquadradorMensagens::TamanhoMaximo;
    QStringList esperadas;
    QString atual;
    qsizetype tamanho = 0; // the message's characters, the lost ones too
    bool percentual = false;
    const auto fechar = [&] {
        if (!atual.isEmpty())
            esperadas << atual;
        atual.clear();
        tamanho = 0;
        percentual = false;
    };
    for (const QChar c : texto) {
        if (fimDeMensagem(c)) {
            fechar();
            continue;
        }
        if (tamanho++ < maximo)
            atual += c;
        if (c == u'%')
            percentual = true;
        else if (fimNaCaixa && percentual && c == u'g')
            fechar();
    }
    fechar();
    return esperadas;
}

struct TLeituraEsteira
{
    QString FTexto;         // the whole stream, decoded
    QStringList FMensagens; // what the framer gave, its rest last
};

// Feeds the stream to a framer read by read, each read decoded on its own as
// the station's receiver does, and checks what comes out against the whole
// text worked out at once: the same messages, whatever the reads.
inline TLeituraEsteira lerEsteira(const std::uint8_t *data, std::size_t size, bool fimNaCaixa,
                                  platform::CodePage pagina)
{
    TLeituraEsteira r;
    if (size < 2)
        return r;
    // Reads of one byte, of up to 7, up to 61, or the whole stream in one.
    static constexpr int Maximos[] = {1, 7, 61, 1 << 30};
    const int maximo = Maximos[data[1] & 3];
    std::uint32_t estado = 0x9E3779B9u ^ (data[1] >> 2);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));

    TEnquadradorMensagens enquadrador(fimNaCaixa);
    for (qsizetype i = 0; i < bytes.size();) {
        estado ^= estado << 13;
        estado ^= estado >> 17;
        estado ^= estado << 5;
        const qsizetype n = qMin<qsizetype>(bytes.size() - i, 1 + qsizetype(estado % std::uint32_t(maximo)));
        const QString pedaco = pagina.decode(QByteArray::fromRawData(bytes.constData() + i, n));
        exigir(pedaco.size() == n); // one character per byte
        r.FTexto += pedaco;
        r.FMensagens += enquadrador.Receber(pedaco);
        i += n;
    }
    const bool pendente = enquadrador.Pendente();
    const QString resto = enquadrador.Esvaziar();
    exigir(pendente == !resto.isEmpty() && !enquadrador.Pendente());
    if (!resto.isEmpty())
        r.FMensagens << resto;
    exigir(r.FTexto == pagina.decode(bytes));

    // What any message is, on its own.
    qsizetype total = 0;
    for (const QString &m : std::as_const(r.FMensagens)) {
        exigir(!m.isEmpty() && m.size() <= TEnquadradorMensagens::TamanhoMaximo);
        for (const QChar c : m)
            exigir(!fimDeMensagem(c));
        total += m.size();
    }
    exigir(total <= r.FTexto.size());
    // Their characters are the text's, in order.
    qsizetype k = 0;
    for (const QString &m : std::as_const(r.FMensagens))
        for (const QChar c : m) {
            while (k < r.FTexto.size() && r.FTexto.at(k) != c)
                ++k;
            exigir(k < r.FTexto.size());
            ++k;
        }
    // And exactly those the whole text holds: reads join and split nothing.
    exigir(r.FMensagens == mensagensEsperadas(r.FTexto, fimNaCaixa));
    return r;
}

// The trimmed messages through the queue the reading thread takes them from:
// it keeps the newest, in order, never more than its capacity.
inline QStringList enfileirar(const QStringList &mensagens)
{
    TFilaMensagens fila;
    QStringList aparadas;
    for (const QString &m : mensagens) {
        const QString t = m.trimmed();
        if (t.isEmpty())
            continue;
        const bool cabia = fila.Adicionar(t);
        exigir(cabia == (aparadas.size() < TFilaMensagens::Capacidade));
        aparadas << t;
        exigir(fila.Tamanho() == qMin<qsizetype>(aparadas.size(), TFilaMensagens::Capacidade));
        exigir(fila.Ultima() == t);
    }
    const std::atomic<bool> terminado{false};
    for (qsizetype i = qMax<qsizetype>(0, aparadas.size() - TFilaMensagens::Capacidade); i < aparadas.size();
         ++i) {
        const std::optional<QString> tomada = fila.Tomar([] { return true; }, terminado);
        exigir(tomada && *tomada == aparadas.at(i));
    }
    exigir(fila.Tamanho() == 0 && !fila.Tomar([] { return true; }, terminado));
    return aparadas;
}
