/*
 * Turns a label job into text and back, and keeps it as a row that moves from pending to printed.
 * One macro list of fields drives both directions, so writer and reader stay in step as long as
 * they share that list. Gravar inserts the row with the serialized job; MarcarImpressa and
 * RegistrarFalha then update it only while it is still pending. Ler brings a station's pending
 * rows for one printer back as jobs, in stock entry order, and passes each unreadable one to
 * RegistrarFalha.
 */
#include "U_EtiquetasPendentes.h"

#include "platform/db/query.h"
#include "platform/errors.h"

#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcPendentes, "producao.labels.pending", QtInfoMsg)

using platform::db::Query;

namespace EtiquetasPendentes {

namespace {

// Bumped when the fields below change: an older station's rows are then
// refused by name rather than read wrongly.
constexpr quint32 VersaoFormato = 1;

// Every field of the job that is a value, in one list for both directions.
// clang-format off
#define ETIQUETA_CAMPOS(X)                                                                           \
    X(iteracaoEtiquetas) X(geraLoteEntrada) X(geraProducaoAutomatica) X(validaTesteira)              \
    X(seta2ViaImpressa) X(idMotivoSegundaVia) X(validaPcPrdRastreabilidade) X(atualizaPrateleira)    \
    X(usaSpoolImpressora) X(imprimeTesteira) X(utilizaRendimento) X(OrdemProducaoGenerica)           \
    X(retornoValidacaoTesteira) X(qtdEtiquetas) X(validaQtdMinima) X(qtdPcMinima) X(validaQtdMaxima) \
    X(qtdPcMaxima) X(validaPesoMinimoMaximo) X(pesoMinimo) X(pesoMaximo) X(ImprimePallet)            \
    X(PreEtiquetaID) X(PreEtiquetaQtdePecas) X(PreEtiquetasLeitura) X(idLoteEntradaGerado)           \
    X(origemProcessoLinha) X(operacaoProcessoTela) X(sequencialProduto) X(codigoProduto)             \
    X(unidadeMedidaProduto) X(tipoPrateleira) X(portaImpressora) X(qtdPC) X(validaTara) X(tara)      \
    X(taraEmbalagem) X(taraCaixa) X(validaPeso) X(pesoLiquido) X(pesoBruto) X(dataProducao)          \
    X(dataImpressa) X(validarDataValidade) X(dataValidade) X(dataAbate) X(dataCongelamento) X(sexo)  \
    X(producao) X(reimpressao) X(reprocessamento) X(reclassificacao) X(tipoMovimento)                \
    X(especieMovimento) X(numeroCaixa) X(codigoSif) X(numeroLote) X(idParametroLote)                 \
    X(idLocalProducao) X(tipoEmbalagem) X(idOrdemVenda) X(idTabelaPcp) X(idItemTabelaPcp)            \
    X(idLoteAnteriorRep) X(cracha) X(idCarcacaPesagem) X(idLoteEntrada) X(banda) X(idLinhaProducao)  \
    X(codigoEmpresa) X(validaIdiomaProduto) X(idIdioma) X(idLayoutImpressao)                         \
    X(idLayoutImpressaoSecundaria) X(imprimeCodigoFabricaCodBar) X(codigoFabricaCodBar)              \
    X(sqlFixaImpressao) X(codigoCliente) X(codigoProdutoSimilar) X(sequencialProdutoSimilar)         \
    X(idPallet) X(idGancheira) X(atualizaLoteAbate) X(nomeTerminal) X(pesoPadraoReal)                \
    X(utilizaProcessoProducao) X(idProcesso) X(agruparProcesso) X(qtdeVara)                          \
    X(idRecipienteIndustrial) X(taraTotalVara) X(pesoRecipiente) X(rastreabilidade)                  \
    X(etiquetaInterna) X(atualizarQuantidadeEtiquetasInternasImpressas) X(dataBaseName)              \
    X(setaImpressaoClassificacaoFinalRastreabilidade) X(codigoBarrasEtiquetaInterna)                 \
    X(idRecepcaoOrigem) X(idRastreioOrigem)
// clang-format on

template <typename T> void EscreverCampo(QDataStream &s, const T &v)
{
    // Takes the fields of other types than long double, for which QDataStream has no operator; for
    // those, overload resolution prefers the plain function below to this template.
    s << v;
}

// A weight summed in extended precision reads back to the same bits: 21
// significant digits round-trip the x87 format.
void EscreverCampo(QDataStream &s, const long double &v)
{
    // 64 bytes are ample: sign, 21 digits, point, an exponent such as e-4951 and the final zero
    // come to about 30.
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.21Lg", v);
    s << QByteArray(texto);
}

// The type read comes from the member itself: changing a field's type in TEtiqueta changes the
// stored format just as changing the list does.
template <typename T> void LerCampo(QDataStream &s, T &v)
{
    s >> v;
}

// Reads the decimal text its writing counterpart made, such as "12.5". Bad text does not throw
// here: it marks the stream, and Desserializar looks at the status once after the last field.
void LerCampo(QDataStream &s, long double &v)
{
    QByteArray texto;
    s >> texto;
    char *fim = nullptr;
    v = std::strtold(texto.constData(), &fim);
    // The whole text must be a number: "12.5x" stops at the x and is refused. Empty text needs its
    // own test, since strtold then stops at the start, which is also the end.
    if (texto.isEmpty() || fim != texto.constData() + texto.size())
        s.setStatus(QDataStream::ReadCorruptData);
}

// Counted in UTF-16 units, each at most 3 bytes in UTF-8: 160 units take up to 480 bytes.
constexpr qsizetype TamanhoMotivo = 160; // within the column's 500 however a server counts

} // namespace

QString Serializar(const TEtiqueta &e)
{
    QByteArray dados;
    QDataStream s(&dados, QIODevice::WriteOnly);
    // Pinned, here and in Desserializar, so that stations built with different Qt 6 releases write
    // and read the same bytes.
    s.setVersion(QDataStream::Qt_6_0);
    s << VersaoFormato;
#define ETIQUETA_ESCREVER(campo) EscreverCampo(s, e.campo);
    // The stream holds bare values without names or types, so the list's order is the format:
    // adding, removing or moving a field calls for a new VersaoFormato.
    ETIQUETA_CAMPOS(ETIQUETA_ESCREVER)
#undef ETIQUETA_ESCREVER
    return QString::fromLatin1(dados.toBase64());
}

TEtiqueta Desserializar(const QString &texto)
{
    // Strict decoding: by default fromBase64 skips invalid characters, and a damaged text would
    // then yield shifted bytes instead of an error.
    const auto base64 =
        QByteArray::fromBase64Encoding(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!base64)
        throw platform::Error(QStringLiteral("the label job is not readable text"));
    QDataStream s(*base64);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 versao = 0;
    s >> versao;
    // Checked before any field is read. An empty text decodes to no bytes, leaves versao at 0 and
    // is refused here as format 0.
    if (versao != VersaoFormato)
        throw platform::Error(
            QStringLiteral("the label job is of format %1, not %2").arg(versao).arg(VersaoFormato));
    TEtiqueta e;
#define ETIQUETA_LER(campo) LerCampo(s, e.campo);
    ETIQUETA_CAMPOS(ETIQUETA_LER)
#undef ETIQUETA_LER
    if (s.status() != QDataStream::Ok || !s.atEnd())
        throw platform::Error(QStringLiteral("the label job is damaged"));
    return e;
}

void Gravar(const TEtiqueta &e, double idLoteEntrada, const QString &base)
{
    Query q(base);
    q.setSql(QStringLiteral(
                 "insert into ORVEX_PCP.ETIQUETA_PENDENTE\n"
                 "  (id_lote_entrada, numero_caixa, nome_terminal, id_layout_exp, porta_impressora,\n"
                 "   situacao, tentativas, data_criacao, dados)\n"
                 "values\n"
                 "  (:id_lote_entrada, :numero_caixa, :nome_terminal, :id_layout_exp, :porta_impressora,\n"
                 "   :situacao, 0, ") +
             q.dialect().serverDateTime(QStringLiteral("sysdate")) + QStringLiteral(", :dados)"));
    q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
    q.paramByName(QStringLiteral("numero_caixa")).setText(e.numeroCaixa);
    q.paramByName(QStringLiteral("nome_terminal")).setText(e.nomeTerminal);
    q.paramByName(QStringLiteral("id_layout_exp")).setFloat(e.idLayoutImpressao);
    // Trimmed as in Ler, which compares for equality: a port kept as "LPT1 " would otherwise not
    // be found when asked for as "LPT1".
    q.paramByName(QStringLiteral("porta_impressora")).setText(e.portaImpressora.trimmed());
    q.paramByName(QStringLiteral("situacao")).setText(QLatin1String(Pendente));
    q.paramByName(QStringLiteral("dados")).setText(Serializar(e));
    q.execSql();
}

void MarcarImpressa(double idLoteEntrada, const QString &base)
{
    // The job's text is of no use once printed: the row stays as the box's record.
    Query q(base);
    // The test on situacao makes a second call harmless: it matches no row, and the first
    // data_impressao stands.
    q.setSql(QStringLiteral("update ORVEX_PCP.ETIQUETA_PENDENTE\n"
                            "   set situacao = :impressa, dados = null, data_impressao = ") +
             q.dialect().serverDateTime(QStringLiteral("sysdate")) +
             QStringLiteral("\n where id_lote_entrada = :id_lote_entrada and situacao = :pendente"));
    q.paramByName(QStringLiteral("impressa")).setText(QLatin1String(Impressa));
    q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
    q.paramByName(QStringLiteral("pendente")).setText(QLatin1String(Pendente));
    q.execSql();
}

void RegistrarFalha(double idLoteEntrada, const QString &motivo, const QString &base)
{
    Query q(base);
    // The row stays pending, so a later Ler returns it again. The count is raised by the database
    // itself, without reading it first, and a label already printed is left alone.
    q.setSql(QStringLiteral("update ORVEX_PCP.ETIQUETA_PENDENTE\n"
                            "   set tentativas = tentativas + 1, ultimo_erro = :ultimo_erro\n"
                            " where id_lote_entrada = :id_lote_entrada and situacao = :pendente"));
    // Line breaks and runs of spaces are folded before the cut, so that they do not use up the
    // room for the reason.
    q.paramByName(QStringLiteral("ultimo_erro")).setText(motivo.simplified().left(TamanhoMotivo));
    q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
    q.paramByName(QStringLiteral("pendente")).setText(QLatin1String(Pendente));
    q.execSql();
}

QList<TPendente> Ler(const QString &terminal, const QString &porta, const QString &base)
{
    // Rows are gathered first and decoded after the query has closed, because a bad one makes
    // RegistrarFalha update the same table.
    QList<std::pair<double, QString>> linhas;
    {
        Query q(base);
        q.setSql(QStringLiteral("select id_lote_entrada, dados\n"
                                "  from ORVEX_PCP.ETIQUETA_PENDENTE\n"
                                " where situacao = :pendente and nome_terminal = :nome_terminal\n"
                                "   and porta_impressora = :porta_impressora\n"
                                " order by id_lote_entrada"));
        q.paramByName(QStringLiteral("pendente")).setText(QLatin1String(Pendente));
        q.paramByName(QStringLiteral("nome_terminal")).setText(terminal);
        q.paramByName(QStringLiteral("porta_impressora")).setText(porta.trimmed());
        q.open();
        for (; !q.eof(); q.next())
            linhas.append({q.fieldByName(QStringLiteral("ID_LOTE_ENTRADA")).asFloat(),
                           q.fieldByName(QStringLiteral("DADOS")).asString()});
        q.close();
    }
    QList<TPendente> pendentes;
    for (const auto &[id, dados] : std::as_const(linhas)) {
        // Caught row by row, so that one unreadable job does not hold back the others of the
        // station.
        try {
            pendentes.append({id, Desserializar(dados)});
        } catch (const platform::Error &e) {
            qCWarning(lcPendentes).noquote()
                << "the pending label job of stock entry" << qlonglong(id) << "cannot be read:" << e.what();
            RegistrarFalha(id, QString::fromUtf8(e.what()), base);
        }
    }
    return pendentes;
}

} // namespace EtiquetasPendentes
