#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

// The station's session with the PLC tag server of an "Asuan" line, through
// the PLC client library: one connection, one group, the items the station
// registered by tag index (98 the station's flag DSR, 99 the PLC's flag DTR,
// 0 to 31 the box string's characters). Every operation holds the session's
// lock for its whole length, so the window's flag writes and the reading
// thread's reads never overlap; after Encerrar every operation is a no-op.
class TSessaoOPC
{
public:
    static constexpr int TagDSR = 98;
    static constexpr int TagDTR = 99;
    static constexpr int QtdeTagLeitura = 31;

    // Loads the library from the host's folder (once for the process); false
    // with the reason when it is missing or does not load.
    static bool CarregarBiblioteca(QString *erro);

    // Connects and makes the group; false on any failure (Conexao() is -1
    // when the connection itself failed). The server's item names are kept.
    bool ConectarServidorOPC(const QString &servidor);
    // Registers the item under the tag index; false when the server refused it.
    bool AdicionarItemOPC(const QString &nome, int indice);

    enum class TLeitura
    {
        Lido,
        Falhou,
        Encerrada // the session was closed: the station is stopping
    };
    TLeitura LerItemOPC(int indice, QString *valor);
    bool EscreverItemOPC(int indice, const QString &valor);
    // The stop: DSR "0" first, then the items, the group and the connection go.
    void Encerrar();

    int32_t Conexao() const;
    int ItensRegistrados() const;
    QStringList ItensDoServidor() const;
    // The names the station asked the server for, in order.
    QStringList NomesRegistrados() const;

    // The last DTR value the station saw: "1" until it sees a "0", so that a
    // flag already up when the station starts is not taken for a new box.
    // While it is "1" the station does not say it is free (DSR "1"): the PLC
    // could drop and raise the flag unseen.
    QString DTRAnterior = QStringLiteral("1");
    // When the last DSR "0" (busy) reached the PLC, in steady-clock
    // milliseconds; -1 while it waits for the window's thread to write it.
    std::atomic<qint64> OcupadoDesdeMs{0};

    // A text as the library takes it: each character's low byte, at most
    // `maximo` characters, zero-terminated.
    static QByteArray Texto8Bits(const QString &texto, int maximo = 100);

private:
    mutable std::mutex FMutex;
    int32_t FConexao = -1;
    int32_t FGrupo = 0;
    int FItensRegistrados = 0;
    std::map<int, int32_t> FItens;
    QStringList FItensServidor;
    QStringList FNomesRegistrados;
    bool FEncerrada = false;
};
