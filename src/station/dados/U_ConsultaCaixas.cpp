#include "station/dados/U_ConsultaCaixas.h"

#include "platform/settings.h"
#include "station/dados/U_ProducaoAutomatizadaSql.h"

#include <QSet>
#include <algorithm>

using platform::db::Field;
using platform::db::Query;

namespace {

const QString UltimoId = QStringLiteral("select max(pa.ID_PRODUCAO_AUTOMATICA) ULTIMO_ID\n"
                                        "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa");

// Walks the key over the look-back only: the ids up to the mark, counted and
// added up, tell whether one came in late; the newest whether one came past it.
const QString Conferencia = QStringLiteral(
    "select count(CASE WHEN pa.ID_PRODUCAO_AUTOMATICA <= :ultimo_id THEN 1 END) QTD,\n"
    "       sum(CASE WHEN pa.ID_PRODUCAO_AUTOMATICA <= :ultimo_id THEN pa.ID_PRODUCAO_AUTOMATICA END) SOMA,\n"
    "       max(pa.ID_PRODUCAO_AUTOMATICA) ULTIMO_ID\n"
    "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa\n"
    " where pa.ID_PRODUCAO_AUTOMATICA > :base_id");

const QString RecentesDesde = QStringLiteral("select pa.ID_PRODUCAO_AUTOMATICA, pa.DATA_CRIACAO\n"
                                             "  from ORVEX_PCP.PRODUCAO_AUTOMATICA pa\n"
                                             " where pa.ID_PRODUCAO_AUTOMATICA > :desde_id");

enum Coluna
{
    Id,
    Registro,
    Serial,
    Produto,
    Descricao,
    PesoBruto,
    Tara,
    PesoLiquido,
    Qtd,
    OP,
    Numero,
    Mensagem,
    PesoPadraoReal,
    PrecoKg
};
const char *const Campos[] = {"ID_PRODUCAO_AUTOMATICA",
                              "DATA_CRIACAO",
                              "ID_PRE_ETIQUETA",
                              "CODIGO_PRODUTO",
                              "DESCPRODUTO",
                              "PESO",
                              "TARA",
                              "PESO_LIQUIDO",
                              "QTD_PECAS",
                              "OP",
                              "NUMERO_CAIXA",
                              "MENSAGEM",
                              "PESO_PADRAO_REAL",
                              "PRECO_KG"};
constexpr int NumeroCampos = int(std::size(Campos));

int Digitos(const QString &t, int de, int n)
{
    int v = 0;
    for (int i = de; i < de + n; ++i) {
        const int d = t.at(i).unicode() - u'0';
        if (d < 0 || d > 9)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

// SQLite hands dates back as "yyyy-MM-dd HH:mm:ss": read directly, since a
// full day goes through here; anything else the general way.
QDateTime Quando(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        if (t.size() == 19 && t.at(4) == u'-' && t.at(7) == u'-' && t.at(10) == u' ' && t.at(13) == u':' &&
            t.at(16) == u':') {
            const QDate dia(Digitos(t, 0, 4), Digitos(t, 5, 2), Digitos(t, 8, 2));
            const QTime hora(Digitos(t, 11, 2), Digitos(t, 14, 2), Digitos(t, 17, 2));
            if (dia.isValid() && hora.isValid())
                return QDateTime(dia, hora);
        }
    }
    return Field(QString(), v).asDateTime();
}

std::optional<double> Opcional(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

QString Texto(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

TConsultaCaixas::TConsultaCaixas(const QString &banco)
    : FDia(banco), FUltimo(banco), FConferencia(banco), FRecentes(banco)
{
    FDia.setSql(SqlProducao::MainTable());
    FUltimo.setSql(UltimoId);
    FConferencia.setSql(Conferencia);
    FRecentes.setSql(RecentesDesde);
    bool ok = false;
    const int janela =
        platform::Settings::value(QStringLiteral("station/listLookBack"), JanelaPadrao).toInt(&ok);
    FJanela = ok ? qBound(0, janela, JanelaMaxima) : JanelaPadrao;
}

void TConsultaCaixas::Esquecer()
{
    FLido = false;
    FData = QDate();
    FLinha = 0;
    FUltimoLido = 0;
    FConhecidos.clear();
    FInicioConferencia = 0;
    FQtdConferida = 0;
    FSomaConferida = 0;
}

QList<TCaixaLista> TConsultaCaixas::Caixas(const QDate &data, double idLinha)
{
    Esquecer();
    FData = data;
    FLinha = idLinha;
    // Marked before the day is read: a box recorded meanwhile is read now or by the next Novas().
    FUltimo.open();
    const double ultimo = FUltimo.fieldByName(QStringLiteral("ULTIMO_ID")).asFloat();
    FUltimo.close();
    for (const TRecente &r : Recentes(ultimo - FJanela))
        FConhecidos.push_back(r.Id);
    QList<TCaixaLista> caixas = Ler(data.startOfDay(), 0);
    FUltimoLido = std::max(
        {ultimo, caixas.isEmpty() ? 0.0 : caixas.first().Id, FConhecidos.empty() ? 0.0 : FConhecidos.back()});
    // The day's boxes committed while it was read are known too: they are in the list.
    const double base = FUltimoLido - FJanela;
    for (const TCaixaLista &c : caixas) {
        if (c.Id <= base)
            break;
        const auto onde = std::lower_bound(FConhecidos.begin(), FConhecidos.end(), c.Id);
        if (onde == FConhecidos.end() || *onde != c.Id)
            FConhecidos.insert(onde, c.Id);
    }
    AjustarConhecidos();
    FLido = true;
    return caixas;
}

QList<TCaixaLista> TConsultaCaixas::Novas()
{
    if (!FLido || !FData.isValid())
        return {};
    FConferencia.paramByName(QStringLiteral("base_id")).setFloat(FInicioConferencia);
    FConferencia.paramByName(QStringLiteral("ultimo_id")).setFloat(FUltimoLido);
    FConferencia.open();
    const double quantos = FConferencia.fieldByName(QStringLiteral("QTD")).asFloat();
    const double soma = FConferencia.fieldByName(QStringLiteral("SOMA")).asFloat();
    const Field maior = FConferencia.fieldByName(QStringLiteral("ULTIMO_ID"));
    FConferencia.close();
    // The same ids up to the mark: nothing came in late (ids are whole numbers, so their sum is exact).
    const bool semAtrasadas = quantos == FQtdConferida && soma == FSomaConferida;
    if (semAtrasadas && (maior.isNull() || maior.asFloat() <= FUltimoLido))
        return {};
    // Only past the mark when nothing came in late, else from the first missing id again.
    const double desde = semAtrasadas ? FUltimoLido : FInicioConferencia;
    const QList<TRecente> recentes = Recentes(desde);
    std::vector<double> conhecidos(FConhecidos.begin(),
                                   std::upper_bound(FConhecidos.begin(), FConhecidos.end(), desde));
    conhecidos.reserve(conhecidos.size() + size_t(recentes.size()));
    // What was not known, and when it was recorded, if within the list's day.
    QSet<double> novos;
    double menorNovo = 0;
    QDateTime inicio;
    const QDateTime diaInicio = FData.startOfDay(), diaFim = FData.addDays(1).startOfDay();
    for (const TRecente &r : recentes) {
        conhecidos.push_back(r.Id);
        if (std::binary_search(FConhecidos.begin(), FConhecidos.end(), r.Id))
            continue;
        // A box with no creation date is in no day.
        const QDateTime quando = Quando(r.Criacao);
        if (!quando.isValid() || quando < diaInicio || quando >= diaFim)
            continue;
        if (novos.isEmpty() || r.Id < menorNovo)
            menorNovo = r.Id;
        if (!inicio.isValid() || quando < inicio)
            inicio = quando;
        novos.insert(r.Id);
    }
    // Sorted: `recentes` is, and lies past the ids kept.
    FConhecidos = std::move(conhecidos);
    if (!FConhecidos.empty())
        FUltimoLido = std::max(FUltimoLido, FConhecidos.back());
    QList<TCaixaLista> novas;
    if (!novos.isEmpty()) {
        // From the known id just below the first new one: the day's statement reads no more than it must.
        const auto onde = std::lower_bound(FConhecidos.begin(), FConhecidos.end(), menorNovo);
        const double anterior = onde == FConhecidos.begin() ? desde : std::max(desde, *(onde - 1));
        const QList<TCaixaLista> lidas = Ler(inicio, anterior);
        // Boxes committed after `recentes` was read are not known yet: the next Novas() takes them.
        for (const TCaixaLista &c : lidas)
            if (novos.contains(c.Id))
                novas << c;
    }
    AjustarConhecidos();
    return novas;
}

void TConsultaCaixas::AjustarConhecidos()
{
    const double base = FUltimoLido - FJanela;
    auto i = std::upper_bound(FConhecidos.begin(), FConhecidos.end(), base);
    i = FConhecidos.erase(FConhecidos.begin(), i);
    // No late box can take an id of an unbroken run from the look-back's start: the check starts past it.
    FInicioConferencia = base;
    for (; i != FConhecidos.end() && *i == FInicioConferencia + 1; ++i)
        FInicioConferencia = *i;
    FQtdConferida = double(FConhecidos.end() - i);
    FSomaConferida = 0;
    for (; i != FConhecidos.end(); ++i)
        FSomaConferida += *i;
}

QList<TConsultaCaixas::TRecente> TConsultaCaixas::Recentes(double desdeId)
{
    FRecentes.paramByName(QStringLiteral("desde_id")).setFloat(desdeId);
    FRecentes.open();
    const int id = 0, criacao = 1;
    QList<TRecente> recentes;
    for (; !FRecentes.eof(); FRecentes.next())
        recentes << TRecente{FRecentes.field(id).asFloat(), FRecentes.field(criacao).value()};
    FRecentes.close();
    std::sort(recentes.begin(), recentes.end(),
              [](const TRecente &a, const TRecente &b) { return a.Id < b.Id; });
    return recentes;
}

QList<TCaixaLista> TConsultaCaixas::Ler(const QDateTime &inicio, double ultimoId)
{
    FDia.paramByName(QStringLiteral("data_inicio")).setDateTime(inicio);
    FDia.paramByName(QStringLiteral("data_fim")).setDateTime(FData.addDays(1).startOfDay());
    FDia.paramByName(QStringLiteral("id_linha_producao")).setFloat(FLinha);
    FDia.paramByName(QStringLiteral("ultimo_id")).setFloat(ultimoId);
    FDia.open();
    // Columns by position, found once: a day has tens of thousands of rows.
    int indice[NumeroCampos];
    for (int c = 0; c < NumeroCampos; ++c) {
        indice[c] = -1;
        for (int i = 0; i < FDia.fieldCount() && indice[c] < 0; ++i)
            if (FDia.field(i).name().compare(QLatin1String(Campos[c]), Qt::CaseInsensitive) == 0)
                indice[c] = i;
    }
    const auto valor = [&](int c) { return indice[c] < 0 ? QVariant() : FDia.field(indice[c]).value(); };
    QList<TCaixaLista> caixas;
    for (; !FDia.eof(); FDia.next()) {
        TCaixaLista c;
        c.Id = valor(Id).toDouble();
        c.Registro = Quando(valor(Registro));
        c.Serial = Texto(valor(Serial));
        c.Produto = Opcional(valor(Produto));
        c.Descricao = Texto(valor(Descricao));
        c.PesoBruto = Opcional(valor(PesoBruto));
        c.Tara = Opcional(valor(Tara));
        c.PesoLiquido = Opcional(valor(PesoLiquido));
        c.Qtd = Opcional(valor(Qtd));
        c.OP = Opcional(valor(OP));
        c.Numero = Texto(valor(Numero));
        c.Mensagem = Texto(valor(Mensagem));
        c.PesoPadraoReal = Opcional(valor(PesoPadraoReal));
        c.PrecoKg = Opcional(valor(PrecoKg));
        caixas << c;
    }
    FDia.close();
    return caixas;
}
