// The kinds of line and the choice of a line's link.

#include "station/ligacoes/U_LigacaoLinha.h"

#include "station/ciclo/U_InstantaneoEstacao.h"
#include "station/ligacoes/U_LigacaoAsuan.h"
#include "station/ligacoes/U_LigacaoBalancaLeitor.h"
#include "station/ligacoes/U_LigacaoEsteiraTcp.h"

namespace {

using TFabrica = std::unique_ptr<TLigacaoLinha> (*)(std::shared_ptr<TEstadoEstacao>);

template <class TLigacao> std::unique_ptr<TLigacaoLinha> Fazer(std::shared_ptr<TEstadoEstacao> estado)
{
    return std::make_unique<TLigacao>(std::move(estado));
}

struct TTipoLinha
{
    QLatin1String Fornecedor; // the line's conveyor supplier, as the ERP names it
    TFabrica Criar;
    const char *Titulo; // the station window's title (UTF-8)
};

constexpr const char *TituloPadrao = "Produção Automática - Conexão Balança/Leitor Serial";

// Every kind of line the station knows. A supplier that is not here (none,
// or one without conveyor automation) weighs with a scale and reads a reader.
constexpr TTipoLinha TiposLinha[] = {
    {QLatin1String("Aplipack"), &Fazer<TLigacaoAplipack>, TituloPadrao},
    {QLatin1String("Vimbrel"), &Fazer<TLigacaoVimbrel>, TituloPadrao},
    {QLatin1String("Asuan"), &Fazer<TLigacaoAsuan>, "Produção Automática - Asuan"},
};
constexpr TFabrica LinhaPadrao = &Fazer<TLigacaoBalancaLeitor>;

} // namespace

QString TLigacaoLinha::Fornecedor(const TInstantaneoEstacao &instantaneo)
{
    const double idLinha =
        instantaneo.valor(instantaneo.Empresa, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble();
    if (idLinha == 0 && !instantaneo.LinhaAplipack.isEmpty())
        return QStringLiteral("Aplipack");
    return instantaneo.valor(instantaneo.Empresa, QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
}

std::unique_ptr<TLigacaoLinha> TLigacaoLinha::Criar(const QString &fornecedor,
                                                    std::shared_ptr<TEstadoEstacao> estado)
{
    for (const TTipoLinha &tipo : TiposLinha)
        if (fornecedor == tipo.Fornecedor)
            return tipo.Criar(std::move(estado));
    return LinhaPadrao(std::move(estado));
}

QString TLigacaoLinha::TituloJanela(const QString &fornecedor)
{
    for (const TTipoLinha &tipo : TiposLinha)
        if (fornecedor == tipo.Fornecedor)
            return QString::fromUtf8(tipo.Titulo);
    return QString::fromUtf8(TituloPadrao);
}

QStringList TLigacaoLinha::Fornecedores()
{
    QStringList nomes{QString()};
    for (const TTipoLinha &tipo : TiposLinha)
        nomes << QString(tipo.Fornecedor);
    return nomes;
}

void TLigacaoLinha::Acordar()
{
    FPausa.Notificar();
    AcordarDispositivos();
}

void TLigacaoLinha::Pausar(int milissegundos, const std::atomic<bool> &terminado)
{
    const auto limite = TTextoRecebido::Relogio::now() + std::chrono::milliseconds(milissegundos);
    FPausa.Aguardar([&terminado](const QString &) { return terminado.load(); }, limite);
}
