// Loading the station's peripheral parameters from the ERP's three tables.

#include "Rotinas.h"

#include "platform/db/query.h"

using platform::db::Query;

namespace {

// Where a selected column comes from: the scale row over the station row, the
// scale row over the model, one row alone, or a text of its own.
enum class Origem
{
    // NVL or COALESCE of PBI (scale row) over P (station row): a scale setting left null takes the
    // station's. The result is aliased to the bare column name, since the readers below look
    // columns up by that name.
    ItemEstacao,
    // The same fallback with B, the scale model, in second place; the station row is not
    // consulted.
    ItemModelo,
    // Read from P alone, so the value is the same whichever scale is asked for.
    Estacao,
    // Read from PBI alone, with no fallback: a station without a scale row gets null here, which
    // the readers turn into empty text or 0.
    Item,
    // Columns whose fallback fits none of the patterns above. `expressao` tells them apart by
    // name, so a new one needs its own branch there: a name it does not test for comes out as the
    // TAMANHO_BUFFER expression.
    Texto
};

// One selected column. Adding a setting takes an entry in kColunas, a field in the record and a
// line in one of the Copiar functions, all with the same column name.
struct Coluna
{
    Origem origem;
    // Goes into the statement as it stands, unquoted and without a table alias; `expressao` puts
    // the P., PBI. or B. in front.
    const char *nome;
};

// In the order of the record's fields; the last five are selected and not kept.
constexpr Coluna kColunas[] = {
    {Origem::ItemEstacao, "ARMAZENA_BUFFER"},
    {Origem::Texto, "NOME_MODELO_BALANCA"},
    {Origem::Texto, "ROTINA"},
    {Origem::ItemEstacao, "PORTA"},
    {Origem::ItemEstacao, "SLEEP"},
    {Origem::ItemEstacao, "CARACTER_ESTAB"},
    {Origem::ItemEstacao, "CARACTER_ZERADA"},
    {Origem::ItemEstacao, "MASCARA_STRING_PESO"},
    {Origem::ItemEstacao, "UTILIZA_ESTABILIZACAO_BALANCA"},
    {Origem::Estacao, "UTILIZA_ESTABILIZACAO_BALANCAO"},
    {Origem::Texto, "TAMANHO_BUFFER"},
    {Origem::ItemEstacao, "TAMANHO_STRING"},
    {Origem::ItemEstacao, "NUMERO_DECIMAIS"},
    {Origem::ItemEstacao, "INICIO_STRING"},
    {Origem::ItemEstacao, "FIM_STRING"},
    {Origem::ItemEstacao, "POSICOES_PESO"},
    {Origem::ItemEstacao, "POSICOES_ESTAB"},
    {Origem::ItemEstacao, "QUANTIDADE_VERIFICACAO_PESO"},
    {Origem::ItemEstacao, "VARIACAO_VERIFICACAO_PESO"},
    {Origem::ItemEstacao, "BITS_SEGUNDOS"},
    {Origem::ItemEstacao, "BITS_DADOS"},
    {Origem::ItemEstacao, "BITS_PARADA"},
    {Origem::ItemEstacao, "PARIDADE"},
    {Origem::ItemEstacao, "CONTROLE_FLUXO"},
    {Origem::ItemEstacao, "INTERVALO_PESO"},
    {Origem::Estacao, "PORTA_LEITOR"},
    {Origem::Estacao, "TIPO_LEITOR"},
    {Origem::Estacao, "STRING_INICIO_LEITOR"},
    {Origem::Estacao, "STRING_FIM_LEITOR"},
    {Origem::Estacao, "BITS_SEGUNDOS_LEITOR"},
    {Origem::Estacao, "BITS_DADOS_LEITOR"},
    {Origem::Estacao, "BITS_PARADA_LEITOR"},
    {Origem::Estacao, "PARIDADE_LEITOR"},
    {Origem::Estacao, "CONTROLE_FLUXO_LEITOR"},
    {Origem::Estacao, "ENVIAR_FEEDBACK_LEITOR_SERIAL"},
    {Origem::ItemModelo, "FORMA_ENVIO_PESO"},
    {Origem::ItemModelo, "POSICAO_INICIO_SEQ_PESAGEM"},
    {Origem::ItemModelo, "TAMANHO_SEQ_PESAGEM"},
    {Origem::Estacao, "ATIVA_LEITOR_2"},
    {Origem::Estacao, "PORTA_LEITOR_2"},
    {Origem::Estacao, "TIPO_LEITOR_2"},
    {Origem::Estacao, "STRING_INICIO_LEITOR_2"},
    {Origem::Estacao, "STRING_FIM_LEITOR_2"},
    {Origem::Estacao, "BITS_SEGUNDOS_LEITOR_2"},
    {Origem::Estacao, "BITS_DADOS_LEITOR_2"},
    {Origem::Estacao, "BITS_PARADA_LEITOR_2"},
    {Origem::Estacao, "PARIDADE_LEITOR_2"},
    {Origem::Estacao, "CONTROLE_FLUXO_LEITOR_2"},
    {Origem::Estacao, "ENV_FEEDBACK_LEITOR_SERIAL_2"},
    {Origem::Estacao, "PORTA_LEITOR_PH"},
    {Origem::Estacao, "TIPO_LEITOR_PH"},
    {Origem::Estacao, "BITS_SEGUNDOS_LEITOR_PH"},
    {Origem::Estacao, "BITS_DADOS_LEITOR_PH"},
    {Origem::Estacao, "BITS_PARADA_LEITOR_PH"},
    {Origem::Estacao, "PARIDADE_LEITOR_PH"},
    {Origem::Estacao, "CONTROLE_FLUXO_LEITOR_PH"},
    {Origem::Estacao, "UTILIZA_LEITOR_PH"},
    {Origem::Estacao, "STRING_INICIO_LEITOR_PH"},
    {Origem::Estacao, "STRING_FIM_LEITOR_PH"},
    {Origem::Estacao, "TAMANHO_MEDICAO_PH"},
    {Origem::Estacao, "POSICAO_INICIO_MEDICAO_PH"},
    {Origem::Estacao, "NUMERO_DECIMAIS_MEDICAO_PH"},
    {Origem::Estacao, "USA_SPOOL_IMPRESSAO_ETIQUETA"},
    {Origem::Estacao, "TERMINAL_SEM_PORTA_SERIAL"},
    {Origem::Estacao, "UTILIZA_RFID"},
    {Origem::Estacao, "EQUIP_CLAS_CONFIRMACAO_AUTO"},
    {Origem::Estacao, "EQUIP_CLAS_CARC_INI_STR"},
    {Origem::Estacao, "EQUIP_CLAS_CARC_FIM_STR"},
    {Origem::Estacao, "EQUIP_CLAS_PORTA"},
    {Origem::Estacao, "EQUIP_CLAS_BITS_SEGUNDOS"},
    {Origem::Estacao, "EQUIP_CLAS_BITS_DADOS"},
    {Origem::Estacao, "EQUIP_CLAS_BITS_PARADA"},
    {Origem::Estacao, "EQUIP_CLAS_PARIDADE"},
    {Origem::Estacao, "EQUIP_CLAS_CONTROLE_FLUXO"},
    {Origem::Estacao, "EQUIP_CLAS_INICIO_TOUCINHO"},
    {Origem::Estacao, "EQUIP_CLAS_TAMANHO_TOUCINHO"},
    {Origem::Estacao, "EQUIP_CLAS_INICIO_LOMBO"},
    {Origem::Estacao, "EQUIP_CLAS_TAMANHO_LOMBO"},
    {Origem::Estacao, "EQUIP_CLAS_INICIO_PCM"},
    {Origem::Estacao, "EQUIP_CLAS_TAMANHO_PCM"},
    {Origem::Item, "COMANDO_LEITURA_BALANCA"},
    {Origem::Item, "PROTOCOLO_CAPTURA_PESO"},
    {Origem::Estacao, "TROCAR_PROD_BALANCA_ZERADA"},
    {Origem::Estacao, "PORTA_IMPRESSORA_1"},
    {Origem::Estacao, "PORTA_IMPRESSORA_2"},
    {Origem::Item, "COMUNICACAO"},
    {Origem::Item, "IP"},
    {Origem::Item, "IP_PORTA"},
    {Origem::Estacao, "TERMINAL_DIF"},
    {Origem::Item, "detectar_porta_serial"},
    {Origem::Item, "id_parametro_balanca_item"},
    {Origem::Estacao, "ID_PARAMETRO_BALANCA"},
    {Origem::Estacao, "CASAS_DECIMAIS_ARREDONDA_PESO"},
    {Origem::Estacao, "EQUIP_CLAS_UTILIZA"},
    {Origem::Estacao, "TAMANHO_STRING_LEITOR_PH"},
    {Origem::Estacao, "TAMANHO_STRING_LEITOR_2"},
    {Origem::Item, "ID_PARAMETRO_BALANCA_ITEM"},
};

// Builds the two-argument null fallback, e.g. NVL(PBI.PORTA,P.PORTA) for Oracle and
// COALESCE(PBI.PORTA,P.PORTA) otherwise. Only null falls back. Oracle stores an empty text as
// null, so there an empty scale text also gives way to the station's; under standard SQL an empty
// text counts as a value and wins. `separador` changes the spacing of the text, not its meaning.
QString nvl(const platform::db::SqlDialect &d, const QString &a, const QString &b, const char *separador)
{
    return (d.isOracle() ? QStringLiteral("NVL(") : QStringLiteral("COALESCE(")) + a +
           QLatin1String(separador) + b + QLatin1Char(')');
}

// Turns one table entry into its piece of the select list. Whatever the origin, the result column
// must end up named `c.nome`: plain columns have that name already, computed ones get it as an
// alias. For SLEEP with ItemEstacao the Oracle text is "NVL(PBI.SLEEP,P.SLEEP) SLEEP".
QString expressao(const platform::db::SqlDialect &d, const Coluna &c)
{
    const QString n = QLatin1String(c.nome);
    switch (c.origem) {
    case Origem::ItemEstacao:
        return nvl(d, QStringLiteral("PBI.") + n, QStringLiteral("P.") + n, ",") + QLatin1Char(' ') + n;
    case Origem::ItemModelo:
        return nvl(d, QStringLiteral("PBI.") + n, QStringLiteral("B.") + n, ",") + QLatin1Char(' ') + n;
    case Origem::Estacao:
        return QStringLiteral("P.") + n;
    case Origem::Item:
        return QStringLiteral("PBI.") + n;
    // Leaves the switch for the name tests below, which only this origin reaches.
    case Origem::Texto:
        break;
    }
    // The station's fallback column has another name, BALANCA, so the ItemEstacao pattern cannot
    // build this one.
    if (n == QLatin1String("NOME_MODELO_BALANCA"))
        return nvl(d, QStringLiteral("B.NOME_MODELO_BALANCA"), QStringLiteral("P.BALANCA"), ", ") +
               QStringLiteral(" NOME_MODELO_BALANCA");
    // A scale without a model, or a model without a routine, gets the literal 'G'; the record's
    // TipoRotinaBalanca is therefore not empty for want of a row in B.
    if (n == QLatin1String("ROTINA"))
        return nvl(d, QStringLiteral("B.ROTINA"), QStringLiteral("'G'"), ", ") + QStringLiteral(" ROTINA");
    // What is left is TAMANHO_BUFFER: the scale row's value or 0, never the station's.
    return nvl(d, QStringLiteral("PBI.TAMANHO_BUFFER"), QStringLiteral("0"), ",") +
           QStringLiteral(" TAMANHO_BUFFER");
}

} // namespace

namespace SqlPeriferico {

// Joins station to scale to model, both outer, so a station with no scale, or a scale with no
// model, still yields a row. The (+) form and the LEFT JOIN form express the same joins and must
// be changed together. Both end inside the WHERE clause, so the conditions after them can simply
// be appended with AND.
QString CarregarParametrizacaoPeriferico(const SqlDialect &d, bool itemInformado)
{
    QStringList colunas;
    // The order of the list does not matter to the readers, which go by column name.
    for (const Coluna &c : kColunas)
        colunas << expressao(d, c);
    // The marker inside the statement is an ordinary SQL comment: without a plus sign Oracle does
    // not take it for a hint.
    QString sql = QStringLiteral("SELECT /*ROTINASBALANCA*/ ") + colunas.join(QStringLiteral(",\n       "));
    if (d.isOracle())
        sql += QStringLiteral("\n  FROM ORVEX_PCP.PARAMETRO_BALANCA P, ORVEX_PCP.PARAMETRO_BALANCA_ITEM PBI, "
                              "ORVEX_PCP.BALANCA B"
                              "\n WHERE PBI.ID_BALANCA = B.ID_BALANCA(+)"
                              "\n   AND P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA(+)"
                              "\n   AND P.ESTACAO = :NOME_ESTACAO");
    else
        sql += QStringLiteral("\n  FROM ORVEX_PCP.PARAMETRO_BALANCA P"
                              "\n  LEFT JOIN ORVEX_PCP.PARAMETRO_BALANCA_ITEM PBI"
                              " ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA"
                              "\n  LEFT JOIN ORVEX_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA"
                              "\n WHERE P.ESTACAO = :NOME_ESTACAO");
    sql += QStringLiteral("\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    // Testing a PBI column for equality drops rows the outer join filled with nulls. An item that
    // is not one of this station's scales thus gives no row at all, rather than the station row
    // alone.
    if (itemInformado)
        return sql + QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
    // The default scale, or the station row alone; the parameter exists in
    // both forms of the statement.
    return sql + QStringLiteral("\n   AND ") +
           nvl(d, QStringLiteral("PBI.PADRAO"), QStringLiteral("1"), ",") +
           QStringLiteral(" = 1\n   AND :ITEM_BALANCA = :ITEM_BALANCA");
}

} // namespace SqlPeriferico

// Compares the whole text, without trimming: "PAR " with a trailing blank is not PAR.
TParidadePeriferico ParidadeDoTexto(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t == QLatin1String("NENHUM"))
        return ppNenhum;
    if (t == QLatin1String("PAR"))
        return ppPar;
    // A UTF-16 literal, because the first letter is outside ASCII: QLatin1String would take its
    // UTF-8 bytes for two characters and not match. Upper-casing turns "ímpar" into this text, but
    // "IMPAR" without the accent does not match and ends as ppEspaco.
    if (t == QStringLiteral("ÍMPAR"))
        return ppImpar;
    if (t == QLatin1String("MARCA"))
        return ppMarca;
    // Empty text ends here too, so a null parity column reads as ppEspaco and not as the record's
    // initial ppNenhum.
    return ppEspaco;
}

// `atual` lets a caller keep the setting it already has when the text is unknown; the row reader
// below does not pass it and so gets cfNenhum.
TControleFluxo ControleFluxoDoTexto(const QString &texto, TControleFluxo atual)
{
    const QString t = texto.toUpper();
    if (t == QLatin1String("NENHUM"))
        return cfNenhum;
    if (t == QLatin1String("HARDWARE"))
        return cfHardware;
    if (t == QLatin1String("SOFTWARE"))
        return cfSoftware;
    return atual;
}

namespace {

// Column readers of the current row; null columns read as empty text or 0.
struct Linha
{
    // Borrowed, not owned: the query must outlive this object and stay on its row while the fields
    // are copied.
    const Query &q;
    QString texto(const char *c) const { return q.fieldByName(QLatin1String(c)).asString(); }
    QString maiusculo(const char *c) const { return texto(c).toUpper(); }
    // At most one character, taken untrimmed: a leading blank is the character, and empty text
    // gives an empty string.
    QString primeiro(const char *c) const { return texto(c).left(1); }
    std::int32_t inteiro(const char *c) const
    {
        return static_cast<std::int32_t>(q.fieldByName(QLatin1String(c)).asInteger());
    }
    // Holds -32768 to 32767. A larger number keeps its low 16 bits only: 40000 reads as -25536.
    std::int16_t curto(const char *c) const { return static_cast<std::int16_t>(inteiro(c)); }
    double real(const char *c) const { return q.fieldByName(QLatin1String(c)).asFloat(); }
    // True for exactly 1; null, 0 and other numbers are all false.
    bool umSim(const char *c) const { return inteiro(c) == 1; }
    TParidadePeriferico paridade(const char *c) const { return ParidadeDoTexto(texto(c)); }
    // Null or unknown text gives cfNenhum, the default of the parameter left out here.
    TControleFluxo fluxo(const char *c) const { return ControleFluxoDoTexto(texto(c)); }
};

// Fills the scale's part of the record. Most columns already hold the scale, station or model
// value the statement picked, so no fallback is decided here.
void CopiarBalanca(const Linha &l, TParametrizacaoPeriferico &r)
{
    r.ArmazenaBuffer = l.umSim("ARMAZENA_BUFFER");
    // Names, routine and port are kept in upper case, whatever case they were typed in; masks and
    // addresses stay as stored.
    r.Balanca = l.maiusculo("NOME_MODELO_BALANCA");
    r.TipoRotinaBalanca = l.maiusculo("ROTINA");
    r.PortaComunicacao = l.maiusculo("PORTA");
    r.TempoEspera = l.inteiro("SLEEP");
    r.CaracterEstab = l.primeiro("CARACTER_ESTAB");
    r.CaracterOsc = l.primeiro("CARACTER_ZERADA");
    r.MascaraStringPeso = l.texto("MASCARA_STRING_PESO");
    // The record's initial 1 survives only when no row was found: once there is a row, a null
    // column overwrites it with 0. The same holds for the next field.
    r.UtilizaEstabilizacaoBalanca = l.inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    r.UtilizaEstabilizacaoBalancao = l.inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    r.TamanhoBuffer = l.inteiro("TAMANHO_BUFFER");
    r.TamanhoString = l.inteiro("TAMANHO_STRING");
    r.NumeroDecimais = l.inteiro("NUMERO_DECIMAIS");
    // The scale's start and end marks are numbers, unlike those of the readers, which are texts.
    r.CaracterInicio = l.inteiro("INICIO_STRING");
    r.CaracterFim = l.inteiro("FIM_STRING");
    r.PosicoesInicioPeso = l.inteiro("POSICOES_PESO");
    r.PosicoesInicioEstab = l.inteiro("POSICOES_ESTAB");
    r.QuantidadeVerificacaoPeso = l.inteiro("QUANTIDADE_VERIFICACAO_PESO");
    r.VariacaoVerificacaoPeso = l.inteiro("VARIACAO_VERIFICACAO_PESO");
    r.BitsSegundos = l.inteiro("BITS_SEGUNDOS");
    r.BitsDados = l.inteiro("BITS_DADOS");
    r.BitsParada = l.real("BITS_PARADA");
    r.Paridade = l.paridade("PARIDADE");
    r.ControleFluxo = l.fluxo("CONTROLE_FLUXO");
    r.IntervaloPeso = l.inteiro("INTERVALO_PESO");
    // This and the next two fall back to the scale model, not to the station.
    r.FormaEnvioPeso = l.inteiro("FORMA_ENVIO_PESO");
    r.PosicaoInicioIndicadorPesagem = l.inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    r.TamanhoIndicadorPesagem = l.inteiro("TAMANHO_SEQ_PESAGEM");
    r.ComandoLeituraPrix = l.curto("COMANDO_LEITURA_BALANCA");
    // One column feeds this field and the next, so the two are always equal after loading.
    r.protocoloBalancaPrix = l.curto("PROTOCOLO_CAPTURA_PESO");
    r.protocoloCapturaPeso = l.curto("PROTOCOLO_CAPTURA_PESO");
    // This and the two address fields come from the scale row alone: empty, empty and 0 when the
    // station has none.
    r.balancaComunicacao = l.texto("COMUNICACAO");
    r.balancaIP = l.texto("IP");
    r.balancaIpPorta = l.curto("IP_PORTA");
    r.detectar_porta_serial = l.curto("detectar_porta_serial");
    // Stored as a double, like the record's initial 0.0, so the variant keeps one type whether or
    // not a row was found. A station without a scale row gives 0 here.
    r.id_parametro_balanca_item = l.real("id_parametro_balanca_item");
    // Comes from the station row, so it is filled even when there is no scale row.
    r.id_parametro_balanca = l.real("ID_PARAMETRO_BALANCA");
}

// Fills the settings of the reader, the second reader and the pH reader. All of them come from the
// station row, so asking for another scale does not change them.
void CopiarLeitores(const Linha &l, TParametrizacaoPeriferico &r)
{
    r.PortaComunicacaoLeitor = l.maiusculo("PORTA_LEITOR");
    r.TipoLeitor = l.texto("TIPO_LEITOR");
    r.StringInicioLeitor = l.texto("STRING_INICIO_LEITOR");
    r.StringFimLeitor = l.texto("STRING_FIM_LEITOR");
    r.BitsSegundosLeitor = l.inteiro("BITS_SEGUNDOS_LEITOR");
    r.BitsDadosLeitor = l.inteiro("BITS_DADOS_LEITOR");
    r.BitsParadaLeitor = l.real("BITS_PARADA_LEITOR");
    r.ParidadeLeitor = l.paridade("PARIDADE_LEITOR");
    r.ControleFluxoLeitor = l.fluxo("CONTROLE_FLUXO_LEITOR");
    r.EnviarFeedBackLeitorSerial = l.inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    // The second reader's settings are copied whatever this says; it is up to the users of the
    // record to look at it.
    r.AtivaLeitor2 = l.inteiro("ATIVA_LEITOR_2");
    r.PortaComunicacaoLeitor2 = l.maiusculo("PORTA_LEITOR_2");
    r.TipoLeitor2 = l.texto("TIPO_LEITOR_2");
    r.StringInicioLeitor2 = l.texto("STRING_INICIO_LEITOR_2");
    r.StringFimLeitor2 = l.texto("STRING_FIM_LEITOR_2");
    r.BitsSegundosLeitor2 = l.inteiro("BITS_SEGUNDOS_LEITOR_2");
    r.BitsDadosLeitor2 = l.inteiro("BITS_DADOS_LEITOR_2");
    r.BitsParadaLeitor2 = l.real("BITS_PARADA_LEITOR_2");
    r.ParidadeLeitor2 = l.paridade("PARIDADE_LEITOR_2");
    r.ControleFluxoLeitor2 = l.fluxo("CONTROLE_FLUXO_LEITOR_2");
    // The column name is shortened to ENV_, unlike that of the first reader; it must match
    // kColunas letter for letter.
    r.EnviarFeedBackLeitorSerial2 = l.inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    r.PortaComunicacaoLeitorPH = l.maiusculo("PORTA_LEITOR_PH");
    r.TipoLeitorPH = l.texto("TIPO_LEITOR_PH");
    r.BitsSegundosLeitorPH = l.inteiro("BITS_SEGUNDOS_LEITOR_PH");
    r.BitsDadosLeitorPH = l.inteiro("BITS_DADOS_LEITOR_PH");
    r.BitsParadaLeitorPH = l.real("BITS_PARADA_LEITOR_PH");
    r.ParidadeLeitorPH = l.paridade("PARIDADE_LEITOR_PH");
    r.ControleFluxoLeitorPH = l.fluxo("CONTROLE_FLUXO_LEITOR_PH");
    r.TerminalPossuiLeitorPH = l.inteiro("UTILIZA_LEITOR_PH");
    r.StringInicioLeitorPH = l.texto("STRING_INICIO_LEITOR_PH");
    r.StringFimLeitorPH = l.texto("STRING_FIM_LEITOR_PH");
    r.TamanhoMedicaoPH = l.inteiro("TAMANHO_MEDICAO_PH");
    r.PosicaoInicioMedicaoPH = l.inteiro("POSICAO_INICIO_MEDICAO_PH");
    r.NumeroDecimaisMedicaoPH = l.inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
}

// Fills what is left of the station row: printing, RFID and the EQUIP_CLAS settings. The three
// copy functions write different fields, so their order is free.
void CopiarEstacao(const Linha &l, TParametrizacaoPeriferico &r)
{
    r.UsaSpoolImpressaoEtiqueta = l.umSim("USA_SPOOL_IMPRESSAO_ETIQUETA");
    r.TerminalSemPortaSerial = l.inteiro("TERMINAL_SEM_PORTA_SERIAL");
    r.utilizaRFID = l.inteiro("UTILIZA_RFID");
    r.EquipClasConfirmacaoAuto = l.umSim("EQUIP_CLAS_CONFIRMACAO_AUTO");
    r.EquipClasCarcIniStr = l.texto("EQUIP_CLAS_CARC_INI_STR");
    r.EquipClasCarcFimStr = l.texto("EQUIP_CLAS_CARC_FIM_STR");
    r.EquipClasPortaComunicacao = l.maiusculo("EQUIP_CLAS_PORTA");
    r.EquipClasBitsSegundos = l.inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    r.EquipClasBitsDados = l.inteiro("EQUIP_CLAS_BITS_DADOS");
    r.EquipClasBitsParada = l.inteiro("EQUIP_CLAS_BITS_PARADA");
    r.EquipClasParidade = l.paridade("EQUIP_CLAS_PARIDADE");
    r.EquipClasControleFluxo = l.fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    r.PosicaoInicialToucinho = l.curto("EQUIP_CLAS_INICIO_TOUCINHO");
    r.TamanhoToucinho = l.curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    r.PosicaoInicialLombo = l.curto("EQUIP_CLAS_INICIO_LOMBO");
    r.TamanhoLombo = l.curto("EQUIP_CLAS_TAMANHO_LOMBO");
    r.PosicaoCarneMagra = l.curto("EQUIP_CLAS_INICIO_PCM");
    r.TamanhoCarneMagra = l.curto("EQUIP_CLAS_TAMANHO_PCM");
    r.trocarProdBalancaZerada = l.curto("TROCAR_PROD_BALANCA_ZERADA");
    // Printer ports keep their case, unlike the serial ports above, which are upper-cased.
    r.portaImpressora1 = l.texto("PORTA_IMPRESSORA_1");
    r.portaImpressora2 = l.texto("PORTA_IMPRESSORA_2");
    r.terminalDIF = l.curto("TERMINAL_DIF");
}

} // namespace

TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(std::int32_t codigo_empresa,
                                                           const QString &nome_estacao,
                                                           std::int32_t item_balanca)
{
    // Returned unchanged when no row matches, so callers must look at Parametrizado before
    // trusting the zeros.
    TParametrizacaoPeriferico r; // texts empty, numbers 0, both stability modes 1
    Query q(QStringLiteral("Data_Base"));
    // The statement goes in first, since it is what names the three parameters set below. A
    // nonzero item picks that one scale; 0 picks the default.
    q.setSql(SqlPeriferico::CarregarParametrizacaoPeriferico(q.dialect(), item_balanca != 0));
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setText(nome_estacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setInteger(codigo_empresa);
    // Set in both forms. For the default scale it is 0 and the statement only compares it with
    // itself, which holds because it is not null.
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setInteger(item_balanca);
    q.open();
    // With item 0, a station without scales still gets past this point: its null PADRAO counts as
    // 1. A station whose scales all have PADRAO 0 does not.
    if (q.eof())
        return r;
    // Only the first row is read; the query is not moved on.
    const Linha l{q};
    r.Parametrizado = true;
    CopiarBalanca(l, r);
    CopiarLeitores(l, r);
    CopiarEstacao(l, r);
    return r;
}
