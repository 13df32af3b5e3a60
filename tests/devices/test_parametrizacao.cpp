// Loading the station's peripheral parameters from a real ERP database, and
// the statements as the ERP's Oracle database receives them.

#include "devices/Rotinas.h"
#include "erpfixture.h"
#include "shared/U_Datamodule_Library.h"

#include <QtTest>

using platform::db::SqlDialect;

namespace {

// Checks how a station's scale and reader settings are queried, merged and converted into one
// record. The Oracle statements are compared as text with the constants below, while the loading
// cases run against a fixture database that is filled once with three stations and their scale
// rows. Most scale settings come from the scale row and fall back to the station where the row has
// a null. A loaded record is turned into a map by field name, so each case lists just the fields
// it cares about. The text conversions for parity and flow control are also tested alone, without
// the database.
const char kSelectOracle[] =
    "SELECT /*ROTINASBALANCA*/ "
    "NVL(PBI.ARMAZENA_BUFFER,P.ARMAZENA_BUFFER) ARMAZENA_BUFFER,\n       "
    "NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,\n       "
    "NVL(B.ROTINA, 'G') ROTINA,\n       "
    "NVL(PBI.PORTA,P.PORTA) PORTA,\n       "
    "NVL(PBI.SLEEP,P.SLEEP) SLEEP,\n       "
    "NVL(PBI.CARACTER_ESTAB,P.CARACTER_ESTAB) CARACTER_ESTAB,\n       "
    "NVL(PBI.CARACTER_ZERADA,P.CARACTER_ZERADA) CARACTER_ZERADA,\n       "
    "NVL(PBI.MASCARA_STRING_PESO,P.MASCARA_STRING_PESO) MASCARA_STRING_PESO,\n       "
    "NVL(PBI.UTILIZA_ESTABILIZACAO_BALANCA,P.UTILIZA_ESTABILIZACAO_BALANCA) UTILIZA_ESTABILIZACAO_BALANCA,\n "
    "      "
    "P.UTILIZA_ESTABILIZACAO_BALANCAO,\n       "
    "NVL(PBI.TAMANHO_BUFFER,0) TAMANHO_BUFFER,\n       "
    "NVL(PBI.TAMANHO_STRING,P.TAMANHO_STRING) TAMANHO_STRING,\n       "
    "NVL(PBI.NUMERO_DECIMAIS,P.NUMERO_DECIMAIS) NUMERO_DECIMAIS,\n       "
    "NVL(PBI.INICIO_STRING,P.INICIO_STRING) INICIO_STRING,\n       "
    "NVL(PBI.FIM_STRING,P.FIM_STRING) FIM_STRING,\n       "
    "NVL(PBI.POSICOES_PESO,P.POSICOES_PESO) POSICOES_PESO,\n       "
    "NVL(PBI.POSICOES_ESTAB,P.POSICOES_ESTAB) POSICOES_ESTAB,\n       "
    "NVL(PBI.QUANTIDADE_VERIFICACAO_PESO,P.QUANTIDADE_VERIFICACAO_PESO) QUANTIDADE_VERIFICACAO_PESO,\n       "
    "NVL(PBI.VARIACAO_VERIFICACAO_PESO,P.VARIACAO_VERIFICACAO_PESO) VARIACAO_VERIFICACAO_PESO,\n       "
    "NVL(PBI.BITS_SEGUNDOS,P.BITS_SEGUNDOS) BITS_SEGUNDOS,\n       "
    "NVL(PBI.BITS_DADOS,P.BITS_DADOS) BITS_DADOS,\n       "
    "NVL(PBI.BITS_PARADA,P.BITS_PARADA) BITS_PARADA,\n       "
    "NVL(PBI.PARIDADE,P.PARIDADE) PARIDADE,\n       "
    "NVL(PBI.CONTROLE_FLUXO,P.CONTROLE_FLUXO) CONTROLE_FLUXO,\n       "
    "NVL(PBI.INTERVALO_PESO,P.INTERVALO_PESO) INTERVALO_PESO,\n       "
    "P.PORTA_LEITOR,\n       "
    "P.TIPO_LEITOR,\n       "
    "P.STRING_INICIO_LEITOR,\n       "
    "P.STRING_FIM_LEITOR,\n       "
    "P.BITS_SEGUNDOS_LEITOR,\n       "
    "P.BITS_DADOS_LEITOR,\n       "
    "P.BITS_PARADA_LEITOR,\n       "
    "P.PARIDADE_LEITOR,\n       "
    "P.CONTROLE_FLUXO_LEITOR,\n       "
    "P.ENVIAR_FEEDBACK_LEITOR_SERIAL,\n       "
    "NVL(PBI.FORMA_ENVIO_PESO,B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,\n       "
    "NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM,B.POSICAO_INICIO_SEQ_PESAGEM) POSICAO_INICIO_SEQ_PESAGEM,\n       "
    "NVL(PBI.TAMANHO_SEQ_PESAGEM,B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM,\n       "
    "P.ATIVA_LEITOR_2,\n       "
    "P.PORTA_LEITOR_2,\n       "
    "P.TIPO_LEITOR_2,\n       "
    "P.STRING_INICIO_LEITOR_2,\n       "
    "P.STRING_FIM_LEITOR_2,\n       "
    "P.BITS_SEGUNDOS_LEITOR_2,\n       "
    "P.BITS_DADOS_LEITOR_2,\n       "
    "P.BITS_PARADA_LEITOR_2,\n       "
    "P.PARIDADE_LEITOR_2,\n       "
    "P.CONTROLE_FLUXO_LEITOR_2,\n       "
    "P.ENV_FEEDBACK_LEITOR_SERIAL_2,\n       "
    "P.PORTA_LEITOR_PH,\n       "
    "P.TIPO_LEITOR_PH,\n       "
    "P.BITS_SEGUNDOS_LEITOR_PH,\n       "
    "P.BITS_DADOS_LEITOR_PH,\n       "
    "P.BITS_PARADA_LEITOR_PH,\n       "
    "P.PARIDADE_LEITOR_PH,\n       "
    "P.CONTROLE_FLUXO_LEITOR_PH,\n       "
    "P.UTILIZA_LEITOR_PH,\n       "
    "P.STRING_INICIO_LEITOR_PH,\n       "
    "P.STRING_FIM_LEITOR_PH,\n       "
    "P.TAMANHO_MEDICAO_PH,\n       "
    "P.POSICAO_INICIO_MEDICAO_PH,\n       "
    "P.NUMERO_DECIMAIS_MEDICAO_PH,\n       "
    "P.USA_SPOOL_IMPRESSAO_ETIQUETA,\n       "
    "P.TERMINAL_SEM_PORTA_SERIAL,\n       "
    "P.UTILIZA_RFID,\n       "
    "P.EQUIP_CLAS_CONFIRMACAO_AUTO,\n       "
    "P.EQUIP_CLAS_CARC_INI_STR,\n       "
    "P.EQUIP_CLAS_CARC_FIM_STR,\n       "
    "P.EQUIP_CLAS_PORTA,\n       "
    "P.EQUIP_CLAS_BITS_SEGUNDOS,\n       "
    "P.EQUIP_CLAS_BITS_DADOS,\n       "
    "P.EQUIP_CLAS_BITS_PARADA,\n       "
    "P.EQUIP_CLAS_PARIDADE,\n       "
    "P.EQUIP_CLAS_CONTROLE_FLUXO,\n       "
    "P.EQUIP_CLAS_INICIO_TOUCINHO,\n       "
    "P.EQUIP_CLAS_TAMANHO_TOUCINHO,\n       "
    "P.EQUIP_CLAS_INICIO_LOMBO,\n       "
    "P.EQUIP_CLAS_TAMANHO_LOMBO,\n       "
    "P.EQUIP_CLAS_INICIO_PCM,\n       "
    "P.EQUIP_CLAS_TAMANHO_PCM,\n       "
    "PBI.COMANDO_LEITURA_BALANCA,\n       "
    "PBI.PROTOCOLO_CAPTURA_PESO,\n       "
    "P.TROCAR_PROD_BALANCA_ZERADA,\n       "
    "P.PORTA_IMPRESSORA_1,\n       "
    "P.PORTA_IMPRESSORA_2,\n       "
    "PBI.COMUNICACAO,\n       "
    "PBI.IP,\n       "
    "PBI.IP_PORTA,\n       "
    "P.TERMINAL_DIF,\n       "
    "PBI.detectar_porta_serial,\n       "
    "PBI.id_parametro_balanca_item,\n       "
    "P.ID_PARAMETRO_BALANCA,\n       "
    "P.CASAS_DECIMAIS_ARREDONDA_PESO,\n       "
    "P.EQUIP_CLAS_UTILIZA,\n       "
    "P.TAMANHO_STRING_LEITOR_PH,\n       "
    "P.TAMANHO_STRING_LEITOR_2,\n       "
    "PBI.ID_PARAMETRO_BALANCA_ITEM";

// The (+) marks are Oracle's outer joins: a station without scale rows still yields one row, with
// the PBI and B columns null, and a scale row without a model keeps its place. Each expected text
// adds its own last condition to this one.
const char kFromOracle[] = "\n  FROM ORVEX_PCP.PARAMETRO_BALANCA P, ORVEX_PCP.PARAMETRO_BALANCA_ITEM PBI, "
                           "ORVEX_PCP.BALANCA B"
                           "\n WHERE PBI.ID_BALANCA = B.ID_BALANCA(+)"
                           "\n   AND P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA(+)"
                           "\n   AND P.ESTACAO = :NOME_ESTACAO"
                           "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA";

// The fields a case looks at, by name.
QVariantMap campos(const TParametrizacaoPeriferico &r)
{
    // Each key repeats the member's name, and carregar looks fields up by it. Enumerations and
    // small integers are cast to int, and the ids to double, so that every value has a plain text
    // form to compare. A new field must be added here before a case can expect it.
    return {{"Parametrizado", r.Parametrizado},
            {"Balanca", r.Balanca},
            {"TipoRotinaBalanca", r.TipoRotinaBalanca},
            {"PortaComunicacao", r.PortaComunicacao},
            {"CaracterEstab", r.CaracterEstab},
            {"UtilizaEstabilizacaoBalanca", r.UtilizaEstabilizacaoBalanca},
            {"UtilizaEstabilizacaoBalancao", r.UtilizaEstabilizacaoBalancao},
            {"TamanhoBuffer", r.TamanhoBuffer},
            {"BitsSegundos", r.BitsSegundos},
            {"BitsDados", r.BitsDados},
            {"BitsParada", r.BitsParada},
            {"Paridade", int(r.Paridade)},
            {"ControleFluxo", int(r.ControleFluxo)},
            {"VariacaoVerificacaoPeso", r.VariacaoVerificacaoPeso},
            {"PortaComunicacaoLeitor", r.PortaComunicacaoLeitor},
            {"StringFimLeitor", r.StringFimLeitor},
            {"ParidadeLeitor", int(r.ParidadeLeitor)},
            {"FormaEnvioPeso", r.FormaEnvioPeso},
            {"UsaSpoolImpressaoEtiqueta", r.UsaSpoolImpressaoEtiqueta},
            {"protocoloBalancaPrix", int(r.protocoloBalancaPrix)},
            {"protocoloCapturaPeso", int(r.protocoloCapturaPeso)},
            {"balancaComunicacao", r.balancaComunicacao},
            {"balancaIP", r.balancaIP},
            {"balancaIpPorta", int(r.balancaIpPorta)},
            {"detectar_porta_serial", int(r.detectar_porta_serial)},
            {"id_parametro_balanca_item", r.id_parametro_balanca_item.toDouble()},
            {"id_parametro_balanca", r.id_parametro_balanca.toDouble()}};
}

} // namespace

// One database serves the whole class: initTestCase fills it, and the test functions add no rows
// of their own, so the ids and station names used by the loading rows must match those inserted
// there.
class TestParametrizacao : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oracleTexts_data();
    void oracleTexts();
    void paridade_data();
    void paridade();
    void controleFluxo_data();
    void controleFluxo();
    void carregar_data();
    void carregar();
    void newRecordDefaults();

private:
    void estacao(int id, const QString &nome, int empresa, const QString &colunas,
                 const QVariantList &valores);
    // Here estacao is the numeric id of the owning station, not its name as in the loading cases.
    void item(int id, int estacao, const QString &colunas, const QVariantList &valores);

    // Declared first and therefore destroyed last, after the connection and the data module that
    // were opened together with it.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
};

// Inserts a station from its three fixed keys plus whatever columns the caller names. colunas is
// glued on behind CODIGO_EMPRESA, so it must begin with a comma, and valores must hold one entry
// for each named column in the same order. The 13 columns in serial, for instance, give 16
// placeholders.
void TestParametrizacao::estacao(int id, const QString &nome, int empresa, const QString &colunas,
                                 const QVariantList &valores)
{
    QString marcas = QStringLiteral("?, ?, ?");
    for (int i = 0; i < valores.size(); ++i)
        marcas += QStringLiteral(", ?");
    // Column names cannot be bound, so they go into the text as they are; the values are bound,
    // which lets a carriage return, an accented letter or a null through without any quoting.
    ErpTestDatabase::exec(
        m_host,
        "INSERT INTO ORVEX_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, ESTACAO, CODIGO_EMPRESA" + colunas +
            ") VALUES (" + marcas + ")",
        QVariantList{id, nome, empresa} + valores);
}

// Works like estacao, with two fixed keys in place of three: the 12 columns in itens lead to 14
// placeholders. A default-constructed QVariant is stored as null, which is how a row leaves a
// setting to the station.
void TestParametrizacao::item(int id, int estacao, const QString &colunas, const QVariantList &valores)
{
    QString marcas = QStringLiteral("?, ?");
    for (int i = 0; i < valores.size(); ++i)
        marcas += QStringLiteral(", ?");
    ErpTestDatabase::exec(m_host,
                          "INSERT INTO ORVEX_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
                          "ID_PARAMETRO_BALANCA" +
                              colunas + ") VALUES (" + marcas + ")",
                          QVariantList{id, estacao} + valores);
}

void TestParametrizacao::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, so they can count on an open
    // database.
    QVERIFY(openHost(m_erp, m_host, m_dm));

    // The leading comma continues the fixed column list in estacao. The value lists below follow
    // this order, so a column added here needs a value in all three stations.
    const QString serial =
        ", BALANCA, BITS_SEGUNDOS, BITS_DADOS, BITS_PARADA, PARIDADE, CONTROLE_FLUXO, PORTA, "
        "PORTA_LEITOR, STRING_FIM_LEITOR, PARIDADE_LEITOR, VARIACAO_VERIFICACAO_PESO, "
        "USA_SPOOL_IMPRESSAO_ETIQUETA, CARACTER_ESTAB";
    // A station without scale rows.
    estacao(
        901, "SEM_ITENS", 2, serial,
        {"Balança da estação", 4800, 7, 1.5, "par", "hardware", "com4", "com2", "\r", "Ímpar", 2.6, 1, "SX"});
    // A station whose default scale leaves parity and port to the station.
    estacao(902, "COM_ITENS", 1, serial,
            {"Estação", 9600, 8, 2, "par", "software", "COM1", "COM2", "", "x", 0, 2, "S"});
    // The null ROTINA makes the query fall back to 'G', and the 3 is used by a scale row that
    // names this model and has no FORMA_ENVIO_PESO of its own. The name is in lower case to show
    // that loading raises it to capitals.
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX_PCP.BALANCA (ID_BALANCA, NOME_MODELO_BALANCA, ROTINA, "
                                  "FORMA_ENVIO_PESO) VALUES (901, 'modelo x', NULL, 3)");
    // Shared by the three scale rows, whose nulls mark what each one leaves to the station, to the
    // model or to a fixed default.
    const QString itens =
        ", ID_BALANCA, PADRAO, PARIDADE, BITS_DADOS, TAMANHO_BUFFER, PROTOCOLO_CAPTURA_PESO, "
        "COMUNICACAO, IP, IP_PORTA, DETECTAR_PORTA_SERIAL, CARACTER_ESTAB, FORMA_ENVIO_PESO";
    // The default scale of COM_ITENS, with PADRAO 1. Its null parity lets the station's "par"
    // through, while its 7 data bits win over the station's 8.
    item(9021, 902, itens, {901, 1, QVariant(), 7, 10, 1, "I", "10.0.0.9", 9100, 1, "MZ", QVariant()});
    // PADRAO is 0, so this row is reached only when its id is given. It names no model, so the
    // scale's name has to come from the station.
    item(9022, 902, itens,
         {QVariant(), 0, "Marca", 6, QVariant(), 0, "S", QVariant(), QVariant(), 0, QVariant(), 5});
    // A station whose scales are none of them the default.
    estacao(903, "SEM_PADRAO", 1, serial,
            {"X", 9600, 8, 1, "nenhum", "nenhum", "COM1", "COM2", "", "", 0, 0, ""});
    // The 0 in PADRAO must be written out: the query reads a null there as 1, and this row would
    // then become the default that the station is meant to lack.
    item(9031, 903, itens,
         {QVariant(), 0, QVariant(), QVariant(), QVariant(), 0, "S", QVariant(), QVariant(), 0, QVariant(),
          QVariant()});
}

void TestParametrizacao::cleanupTestCase()
{
    closeHost(m_host, m_dm);
}

void TestParametrizacao::oracleTexts_data()
{
    const SqlDialect o(SqlDialect::Kind::Oracle);
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // NVL(PBI.PADRAO,1) lets through both a scale marked as default and the null row of a station
    // without scales. The last condition chooses nothing; it keeps :ITEM_BALANCA in this text too,
    // so both forms take the same parameters. A null bound there would make the comparison unknown
    // and drop every row.
    QTest::newRow("default scale")
        << SqlPeriferico::CarregarParametrizacaoPeriferico(o, false)
        << QString::fromUtf8(kSelectOracle) + kFromOracle +
               "\n   AND NVL(PBI.PADRAO,1) = 1\n   AND :ITEM_BALANCA = :ITEM_BALANCA";
    // The given id takes the place of the default test, so PADRAO no longer matters. Station and
    // company are still checked by the common part, and a scale of another station is not found.
    QTest::newRow("given scale") << SqlPeriferico::CarregarParametrizacaoPeriferico(o, true)
                                 << QString::fromUtf8(kSelectOracle) + kFromOracle +
                                        "\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA";
    // The statements come as a list; joining them with a bar makes any further statement show up
    // as a difference, since the expected text has no bar.
    QTest::newRow("store detected port")
        << SqlPeriferico::SetarPortaSerialBalanca(o).join("|")
        << " begin "
           "orvex_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(:p_id_parametro_balanca_item, "
           ":p_porta);  end; ";
}

void TestParametrizacao::oracleTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    // An exact comparison: line breaks and runs of spaces count, so a change in the layout of a
    // statement has to be made in the constants as well.
    QCOMPARE(actual, expected);
}

// Upper and lower case are treated alike, also for the accented letter, but the accent itself
// matters: "ímpar" is odd parity, while "IMPAR" is not recognised. Every text that is not
// recognised, the empty one included, ends as ppEspaco and not as the ppNenhum of a new record.
void TestParametrizacao::paridade_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("paridade");
    QTest::newRow("NENHUM") << "NENHUM" << int(ppNenhum);
    QTest::newRow("nenhum") << "nenhum" << int(ppNenhum);
    QTest::newRow("Par") << "Par" << int(ppPar);
    QTest::newRow("ímpar") << "ímpar" << int(ppImpar);
    QTest::newRow("IMPAR without accent") << "IMPAR" << int(ppEspaco);
    QTest::newRow("marca") << "marca" << int(ppMarca);
    QTest::newRow("ESPACO") << "ESPACO" << int(ppEspaco);
    QTest::newRow("other") << "odd" << int(ppEspaco);
    QTest::newRow("empty") << "" << int(ppEspaco);
}

void TestParametrizacao::paridade()
{
    QFETCH(QString, texto);
    QFETCH(int, paridade);
    QCOMPARE(int(ParidadeDoTexto(texto)), paridade);
}

// Unlike parity, an unrecognised text does not lead to a fixed value here: the value passed in as
// atual comes back. The recognised rows start from a different value than they expect, so a
// conversion that merely returned atual would fail them.
void TestParametrizacao::controleFluxo_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("atual");
    QTest::addColumn<int>("controle");
    QTest::newRow("Nenhum") << "Nenhum" << int(cfSoftware) << int(cfNenhum);
    QTest::newRow("hardware") << "hardware" << int(cfNenhum) << int(cfHardware);
    QTest::newRow("SOFTWARE") << "SOFTWARE" << int(cfNenhum) << int(cfSoftware);
    QTest::newRow("other keeps") << "xon/xoff" << int(cfHardware) << int(cfHardware);
    QTest::newRow("empty keeps") << "" << int(cfNenhum) << int(cfNenhum);
}

void TestParametrizacao::controleFluxo()
{
    QFETCH(QString, texto);
    QFETCH(int, atual);
    QFETCH(int, controle);
    // The data column holds an int, so it is cast back to the enumeration for the call and the
    // result to int for the comparison.
    QCOMPARE(int(ControleFluxoDoTexto(texto, TControleFluxo(atual))), controle);
}

// Item 0 asks for the station's default scale, any other number for that one scale row. The maps
// name only part of the record; a field left out of a map is not checked in that row.
void TestParametrizacao::carregar_data()
{
    QTest::addColumn<int>("empresa");
    QTest::addColumn<QString>("estacao");
    QTest::addColumn<int>("item");
    QTest::addColumn<QVariantMap>("esperado");
    // With no scale row all of this comes from the station, converted on the way: "com4" becomes
    // COM4, 2.6 is rounded to 3, "SX" is cut to its first character, and the 1 for the label spool
    // becomes true. The buffer size has no station value behind it, so it is 0, and the scale's id
    // is 0 as well.
    QTest::newRow("station without scale rows") << 2 << "SEM_ITENS" << 0
                                                << QVariantMap{{"Parametrizado", true},
                                                               {"Balanca", "BALANÇA DA ESTAÇÃO"},
                                                               {"TipoRotinaBalanca", "G"},
                                                               {"PortaComunicacao", "COM4"},
                                                               {"TamanhoBuffer", 0},
                                                               {"BitsSegundos", 4800},
                                                               {"BitsDados", 7},
                                                               {"BitsParada", 1.5},
                                                               {"Paridade", int(ppPar)},
                                                               {"ControleFluxo", int(cfHardware)},
                                                               {"balancaComunicacao", ""},
                                                               {"id_parametro_balanca_item", 0.0},
                                                               {"id_parametro_balanca", 901.0},
                                                               {"PortaComunicacaoLeitor", "COM2"},
                                                               {"StringFimLeitor", "\r"},
                                                               {"ParidadeLeitor", int(ppImpar)},
                                                               {"VariacaoVerificacaoPeso", 3.0},
                                                               {"UsaSpoolImpressaoEtiqueta", true},
                                                               {"CaracterEstab", "S"}};
    // Scale row 9021 laid over station 902: "MZ" gives M in place of the station's S, the send
    // form 3 comes from the model, and the port COM1 from the station. The reader parity "x" is
    // unknown and so ppEspaco, and the 2 for the label spool counts as false, where the 1 of the
    // previous station was true.
    QTest::newRow("default scale over the station") << 1 << "COM_ITENS" << 0
                                                    << QVariantMap{{"Parametrizado", true},
                                                                   {"Balanca", "MODELO X"},
                                                                   {"TipoRotinaBalanca", "G"},
                                                                   {"PortaComunicacao", "COM1"},
                                                                   {"Paridade", int(ppPar)},
                                                                   {"BitsDados", 7},
                                                                   {"ControleFluxo", int(cfSoftware)},
                                                                   {"TamanhoBuffer", 10},
                                                                   {"CaracterEstab", "M"},
                                                                   {"FormaEnvioPeso", 3},
                                                                   {"protocoloBalancaPrix", 1},
                                                                   {"protocoloCapturaPeso", 1},
                                                                   {"balancaComunicacao", "I"},
                                                                   {"balancaIP", "10.0.0.9"},
                                                                   {"balancaIpPorta", 9100},
                                                                   {"detectar_porta_serial", 1},
                                                                   {"id_parametro_balanca_item", 9021.0},
                                                                   {"id_parametro_balanca", 902.0},
                                                                   {"ParidadeLeitor", int(ppEspaco)},
                                                                   {"UsaSpoolImpressaoEtiqueta", false}};
    // Row 9022 loads although it is not the default. Its null buffer size becomes 0 and its own
    // send form 5 is used, while the name is the station's "Estação" in capitals.
    QTest::newRow("given scale row")
        << 1 << "COM_ITENS" << 9022
        << QVariantMap{{"Parametrizado", true},     {"Balanca", "ESTAÇÃO"},
                       {"Paridade", int(ppMarca)},  {"BitsDados", 6},
                       {"TamanhoBuffer", 0},        {"FormaEnvioPeso", 5},
                       {"balancaComunicacao", "S"}, {"id_parametro_balanca_item", 9022.0}};
    // This station does have a scale row, so the join produces no null row to stand in for it, and
    // that row's PADRAO of 0 fails the default test. Nothing is found and the record keeps its
    // initial values, unlike SEM_ITENS, which loads from the station alone.
    QTest::newRow("no default scale") << 1 << "SEM_PADRAO" << 0
                                      << QVariantMap{{"Parametrizado", false},
                                                     {"PortaComunicacao", ""},
                                                     {"UtilizaEstabilizacaoBalanca", 1},
                                                     {"UtilizaEstabilizacaoBalancao", 1},
                                                     {"id_parametro_balanca", 0.0}};
    // Row 9021 exists but belongs to station 902, so asking for it under SEM_PADRAO finds nothing.
    QTest::newRow("scale row of another station")
        << 1 << "SEM_PADRAO" << 9021 << QVariantMap{{"Parametrizado", false}, {"balancaComunicacao", ""}};
    // SEM_ITENS was inserted for company 2 only; the name alone must not be enough to find it.
    QTest::newRow("other company") << 1 << "SEM_ITENS" << 0 << QVariantMap{{"Parametrizado", false}};
    // ESTACAO01 is not inserted by initTestCase, so this row and the next depend on data that the
    // fixture database brings along.
    QTest::newRow("demo workstation")
        << 1 << "ESTACAO01" << 0
        << QVariantMap{
               {"Parametrizado", true},      {"Balanca", "TOLEDO 9091"},         {"TipoRotinaBalanca", "G"},
               {"PortaComunicacao", "COM1"}, {"PortaComunicacaoLeitor", "COM2"}, {"balancaComunicacao", "S"},
               {"detectar_porta_serial", 1}};
    // The same station name as in the row before, under company 2: the company decides which of
    // the two stations is loaded, here one whose scale is reached over TCP.
    QTest::newRow("demo workstation, TCP scale") << 2 << "ESTACAO01" << 0
                                                 << QVariantMap{{"Parametrizado", true},
                                                                {"balancaComunicacao", "I"},
                                                                {"balancaIP", "127.0.0.1"},
                                                                {"balancaIpPorta", 9104}};
}

void TestParametrizacao::carregar()
{
    QFETCH(int, empresa);
    // This local and item below hide the insert helpers of the same names, which cannot be called
    // by their plain names in this function.
    QFETCH(QString, estacao);
    QFETCH(int, item);
    QFETCH(QVariantMap, esperado);
    const QVariantMap obtido = campos(CarregarParametrizacaoPeriferico(empresa, estacao, item));
    for (auto it = esperado.cbegin(); it != esperado.cend(); ++it) {
        // Needed because a missing key yields an invalid QVariant, whose text is empty: a misspelt
        // field name expected as "" would otherwise pass unnoticed.
        QVERIFY2(obtido.contains(it.key()), qPrintable(it.key()));
        // Comparing as text evens out the number types, since 901.0 and 901 both read "901". A
        // bool reads "true" or "false", so it must be expected as a bool and not as 1 or 0.
        QCOMPARE(obtido.value(it.key()).toString(), it.value().toString());
    }
}

// These are the values a caller sees when loading finds no station, as in the "no default scale"
// row. Both stabilisation settings start at 1, not 0, so a record that was never filled still has
// them on.
void TestParametrizacao::newRecordDefaults()
{
    const TParametrizacaoPeriferico r;
    QVERIFY(!r.Parametrizado);
    QCOMPARE(r.UtilizaEstabilizacaoBalanca, 1);
    QCOMPARE(r.UtilizaEstabilizacaoBalancao, 1);
    QCOMPARE(r.TamanhoBuffer, 0);
    QCOMPARE(int(r.Paridade), int(ppNenhum));
    QCOMPARE(int(r.ControleFluxo), int(cfNenhum));
    QCOMPARE(r.id_parametro_balanca_item.toDouble(), 0.0);
    // The record is a value: a copy owns its own texts.
    TParametrizacaoPeriferico copia = r;
    // Writing to the copy must leave the port of r empty; QString shares its data between copies
    // until one of them is changed.
    copia.PortaComunicacao = QStringLiteral("COM9");
    QVERIFY(r.PortaComunicacao.isEmpty());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestParametrizacao)
#include "test_parametrizacao.moc"
