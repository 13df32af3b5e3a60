/*
 * Runs a tag session over the PLC client library and turns the exceptions it throws into plain
 * failure results. The order is CarregarBiblioteca, ConectarServidorOPC, then AdicionarItemOPC for
 * each tag, after which reads and writes can run until Encerrar. FItens links them: registration
 * stores the server's item handle under the tag index, and LerItemOPC and EscreverItemOPC look it
 * up there. FMutex guards the connection, the handles and the lists, and it is not recursive, so a
 * method must not call another locking one while holding it.
 */
#include "station/ligacoes/U_SessaoOPC.h"

#include "platform/opc/wtclient.h"

#include <QLoggingCategory>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcThread)

using platform::opc::WtClient;

// `erro` is written on failure only and must not be null.
bool TSessaoOPC::CarregarBiblioteca(QString *erro)
{
    WtClient &b = WtClient::instance();
    if (b.load())
        return true;
    if (b.fileMissing())
        *erro = QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                    .arg(WtClient::fileName());
    else
        *erro = b.loadError();
    return false;
}

// Keeps the low byte of each UTF-16 unit: "ç" (U+00E7) becomes E7, as in Latin-1, but "€" (U+20AC)
// becomes AC, another character.
QByteArray TSessaoOPC::Texto8Bits(const QString &texto, int maximo)
{
    QByteArray bytes;
    const qsizetype n = qMin<qsizetype>(texto.size(), maximo);
    bytes.reserve(n + 1);
    for (qsizetype i = 0; i < n; ++i)
        bytes.append(char(texto.at(i).unicode() & 0xFF));
    return bytes; // QByteArray keeps a zero after its data
}

bool TSessaoOPC::ConectarServidorOPC(const QString &servidor)
{
    std::lock_guard lock(FMutex);
    WtClient &b = WtClient::instance();
    const QByteArray nome = Texto8Bits(servidor);
    int32_t taxa = 0;
    float banda = 0.0f;
    try {
        FConexao = b.ConnectOPC("", nome.constData(), -1);
        FGrupo = b.AddOPCGroup(FConexao, "", &taxa, &banda);
        // At most 100 server names are kept; the library counts them from zero, hence i - 1.
        const int n = qMin(b.NumberOfOPCItems(FConexao), 100);
        FItensServidor.clear();
        for (int i = 1; i <= n; ++i) {
            // One byte more than the length passed on, zeroed, so a name of 100 characters still
            // ends in a zero.
            char buffer[101] = {};
            b.GetOPCItemName(FConexao, i - 1, buffer, 100);
            FItensServidor << QString::fromLatin1(buffer);
        }
    } catch (const std::exception &e) {
        qCWarning(lcThread) << "PLC connection:" << e.what();
        // If the throw came after ConnectOPC, FConexao stays set and Encerrar still disconnects
        // it.
        return false;
    }
    return FConexao != -1;
}

bool TSessaoOPC::AdicionarItemOPC(const QString &nome, int indice)
{
    std::lock_guard lock(FMutex);
    // Counted and named before the server answers, so refused items are included in both.
    ++FItensRegistrados;
    FNomesRegistrados << nome;
    const QByteArray texto = Texto8Bits(nome);
    try {
        const int32_t item = WtClient::instance().AddOPCItem(FConexao, FGrupo, texto.constData());
        if (item <= 0)
            return false;
        // An item with another index, such as 50, still returns true but gets no entry, so reading
        // or writing it by index fails.
        if ((indice >= 0 && indice <= QtdeTagLeitura) || indice == TagDSR || indice == TagDTR)
            FItens[indice] = item;
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcThread) << "PLC item" << nome << ":" << e.what();
        return false;
    }
}

TSessaoOPC::TLeitura TSessaoOPC::LerItemOPC(int indice, QString *valor)
{
    std::lock_guard lock(FMutex);
    valor->clear();
    // Tested before the connection, which Encerrar also resets, so a stop is not reported as a
    // failed read.
    if (FEncerrada)
        return TLeitura::Encerrada;
    const auto item = FItens.find(indice);
    if (FConexao == -1 || item == FItens.end())
        return TLeitura::Falhou;
    WTVariant v{};
    WTFileTime quando{};
    int32_t qualidade = 0;
    try {
        WtClient &b = WtClient::instance();
        if (b.ReadOPCItem(FConexao, FGrupo, item->second, &v, &quando, &qualidade) != 0)
            return TLeitura::Falhou;
        double data = 0;
        b.ConvertFileTimeToVBDate(&quando, &data);
    } catch (const std::exception &) {
        return TLeitura::Falhou;
    }
    switch (v.tipo) {
    case WTInteger:
        *valor = QString::number(v.inteiro);
        break;
    // Fifteen significant digits hide binary rounding: 0.1 gives "0.1", where seventeen would give
    // "0.10000000000000001".
    case WTReal:
        *valor = QString::number(v.real, 'g', 15);
        break;
    case WTText:
        v.texto[sizeof v.texto - 1] = 0;
        *valor = QString::fromLatin1(v.texto);
        break;
    // A value of another type counts as read, with `valor` left empty.
    default:
        break;
    }
    return TLeitura::Lido;
}

bool TSessaoOPC::EscreverItemOPC(int indice, const QString &valor)
{
    std::lock_guard lock(FMutex);
    const auto item = FItens.find(indice);
    if (FEncerrada || FConexao == -1 || item == FItens.end())
        return false;
    WTVariant v{};
    v.tipo = WTText;
    // Cut one byte short of the field; the zeroed `v` supplies the terminator.
    const QByteArray texto = Texto8Bits(valor, int(sizeof v.texto) - 1);
    std::memcpy(v.texto, texto.constData(), size_t(texto.size()));
    try {
        return WtClient::instance().WriteOPCItem(FConexao, FGrupo, item->second, &v, 0) == 0;
    } catch (const std::exception &) {
        return false;
    }
}

void TSessaoOPC::Encerrar()
{
    std::unique_lock lock(FMutex);
    if (FEncerrada)
        return;
    // EscreverItemOPC takes the same mutex and would deadlock if it were still held. FEncerrada
    // must also still be false here, or the write would be refused. Its result is ignored, so a
    // PLC that does not answer cannot prevent the close.
    lock.unlock();
    // The PLC hears the station is stopped before the items go.
    EscreverItemOPC(TagDSR, QStringLiteral("0"));
    lock.lock();
    // Set before the connection test, so a session that never connected is closed too.
    FEncerrada = true;
    if (FConexao == -1)
        return;
    try {
        WtClient &b = WtClient::instance();
        for (const auto &[indice, item] : FItens)
            b.RemoveOPCItem(FConexao, FGrupo, item);
        b.RemoveOPCGroup(FConexao, FGrupo);
        b.DisconnectOPC(FConexao);
    } catch (const std::exception &e) {
        qCWarning(lcThread) << "PLC disconnection:" << e.what();
    }
    // Reached after an exception as well: the local state is reset even if the server side was
    // only partly released. The name lists stay readable.
    FItens.clear();
    FItensRegistrados = 0;
    FConexao = -1;
}

int32_t TSessaoOPC::Conexao() const
{
    std::lock_guard lock(FMutex);
    return FConexao;
}

int TSessaoOPC::ItensRegistrados() const
{
    std::lock_guard lock(FMutex);
    return FItensRegistrados;
}

QStringList TSessaoOPC::NomesRegistrados() const
{
    std::lock_guard lock(FMutex);
    return FNomesRegistrados;
}

// The copy is made before the lock is released, so the caller's list is independent of the
// session.
QStringList TSessaoOPC::ItensDoServidor() const
{
    std::lock_guard lock(FMutex);
    return FItensServidor;
}
