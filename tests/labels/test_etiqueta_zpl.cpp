// New-style label layouts, the parameters a label job offers them, and box
// numbering, on a real ERP database; labels go to a named pipe standing in
// for a printer device, so every text the printer got can be counted.

#include "erpfixture.h"
#include "impressorafifo.h"
#include "labels/U_EtiquetaZPL.h"
#include "labels/U_NumeroCaixa.h"
#include "labels/U_ParametrosEtiqueta.h"
#include "platform/errors.h"
#include "shared/U_Datamodule_Library.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The tests share one database and one named pipe. Layouts made here have ids from 900 up, which
// is how init finds and removes them before each test without touching the fixture's own.
class TestEtiquetaZPL : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void listaDeParametros();
    void parametrosOferecidos();
    void parametrosDoLayoutAntigo();
    void falhas_data();
    void falhas();
    void rendersEveryRowWithItsPlaceholders();
    void resolucaoDaEstacao_data();
    void resolucaoDaEstacao();
    void sqlFixaReplacesTheLayoutQuery();
    void valoresNaoViramComandos_data();
    void valoresNaoViramComandos();
    void comporNumeroCaixa_data();
    void comporNumeroCaixa();
    void gerarNumeroCaixa();
    void novoNumeroParaEtiqueta_data();
    void novoNumeroParaEtiqueta();

private:
    void layout(double id, const QVariant &sql, const QVariant &z203, const QVariant &z300 = {},
                const QVariant &z600 = {});
    // Counts the rows that the trigger made in initTestCase has written for one layout.
    int usos(double id);

    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    // Declared before the pipe that lies in it, so that the directory is destroyed after it.
    QTemporaryDir m_dir;
    std::unique_ptr<ImpressoraFifo> m_impressora;
};

void TestEtiquetaZPL::initTestCase()
{
    qputenv("PRODUCAO_COMPUTERNAME", "ESTACAO01");
    QVERIFY(openHost(m_erp, m_host, m_dm));
    // Every use of a layout, counted.
    m_erp->createTable("ORVEX_VEN.USO_TESTE", "(ID NUMBER)");
    // Printing a layout updates its DATA_UTILIZACAO, and the date alone would show only the last
    // use. The trigger adds one row to USO_TESTE for each update, so repeated uses can be counted.
    // The two engines need different statements for the same trigger.
    if (m_erp->isPostgres()) {
        ErpTestDatabase::exec(
            m_erp->admin(),
            "CREATE FUNCTION orvex_ven.tg_uso_teste() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN INSERT INTO orvex_ven.uso_teste VALUES (NEW.id_layout_exp); RETURN NULL; "
            "END $$");
        // FOR EACH ROW is needed for NEW to hold the updated layout; a PostgreSQL trigger is run
        // per statement unless told otherwise. The NULL returned by the function is ignored, as
        // the trigger fires after the update.
        ErpTestDatabase::exec(
            m_erp->admin(),
            "CREATE TRIGGER tg_uso_teste AFTER UPDATE OF data_utilizacao ON orvex_ven.layout_exp "
            "FOR EACH ROW EXECUTE FUNCTION orvex_ven.tg_uso_teste()");
    } else {
        ErpTestDatabase::exec(m_host,
                              "CREATE TRIGGER ORVEX_VEN.TG_USO_TESTE AFTER UPDATE OF DATA_UTILIZACAO ON "
                              "LAYOUT_EXP BEGIN INSERT INTO USO_TESTE VALUES (NEW.ID_LAYOUT_EXP); END");
    }
    m_impressora = std::make_unique<ImpressoraFifo>(m_dir.filePath("lp0"));
}

void TestEtiquetaZPL::cleanupTestCase()
{
    m_impressora.reset();
    closeHost(m_host, m_dm);
}

void TestEtiquetaZPL::init()
{
    // Uses, layouts and the station's resolution go back to a known state before every test and
    // every data row. Deleting layouts records no use, since the trigger reacts to updates alone.
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_VEN.USO_TESTE");
    ErpTestDatabase::exec(m_host, "DELETE FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP >= 900");
    // There is no WHERE, so all stations lose their setting and a test that gives no resolution
    // prints at 203 dpi.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = NULL");
}

void TestEtiquetaZPL::layout(double id, const QVariant &sql, const QVariant &z203, const QVariant &z300,
                             const QVariant &z600)
{
    // A null QVariant is stored as NULL, which is how the tests leave a query or a template empty.
    // The row is active and marked as a new-style layout.
    ErpTestDatabase::exec(
        m_host,
        "INSERT INTO ORVEX_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, NOVO_LAYOUT, SQL, "
        "LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300dpi, LAYOUT_ETIQUETA_600dpi) "
        "VALUES (?, 'TESTE', 1, 1, ?, ?, ?, ?)",
        {id, sql, z203, z300, z600});
}

int TestEtiquetaZPL::usos(double id)
{
    return ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX_VEN.USO_TESTE WHERE ID = ?", {id})
        .toInt();
}

void TestEtiquetaZPL::listaDeParametros()
{
    TParametrosEtiquetaList lista;
    // Add returns the index of the new entry. Names that differ only in case are not merged: the
    // third call stores a second box number at index 2.
    QCOMPARE(lista.Add(new TParametrosEtiqueta{"Numero_Caixa", QString("1"), tdString}), 0);
    QCOMPARE(lista.Add(new TParametrosEtiqueta{"PESO", 1.5, tdFloat}), 1);
    QCOMPARE(lista.Add(new TParametrosEtiqueta{"numero_caixa", QString("2"), tdString}), 2);
    QCOMPARE(lista.Count(), 3);
    QCOMPARE(lista.Get(1)->nome, QString("PESO"));
    QCOMPARE(lista.GetParam("NUMERO_CAIXA")->valor.toString(), QString("1")); // the first of two
    QCOMPARE(lista.GetParam("peso")->tipoDados, quint8(tdFloat));
    // A name must match in full, and one that is not there gives nullptr.
    QVERIFY(lista.GetParam("PES") == nullptr);
    // Indexes run from 0 to 2 here. Unlike an unknown name, an index past the end throws.
    QVERIFY_THROWS_EXCEPTION(platform::Error, lista.Get(3));
}

void TestEtiquetaZPL::parametrosOferecidos()
{
    // The label carries company 2 while its production line belongs to company 1, so the expected
    // list shows which of the two wins: CODIGO_EMPRESA comes out as 1.
    TEtiqueta e;
    e.numeroCaixa = "00000042001";
    e.pesoLiquido = 18.25L;
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.idLinhaProducao = 2; // company 1
    e.codigoEmpresa = 2;
    e.banda = 1;
    e.rastreabilidade = "R1";
    // The query is there for its parameter names, written in mixed case and in an order of their
    // own. The one that is not offered is simply left out of the list; the error for it comes when
    // printing.
    const QString sql =
        "select :Peso, :numero_caixa, :DATA, :CODIGO_EMPRESA, :MAQUINA, :BANDA, :RASTREABILIDADE, "
        ":EMPRESA_CONECTADA, :NAO_OFERECIDO from dual";
    const QList<TParametrosEtiqueta> p = ParametrosOferecidos(e, sql, "Data_Base", false);
    QStringList nomes;
    // Each entry becomes name/type/value. PESO gives "PESO/6/18.25", 6 being the number that
    // tdFloat also shows in the error message tested in falhas.
    for (const auto &r : p)
        nomes << r.nome + "/" + QString::number(r.tipoDados) + "/" + TextoValorParametro(r.valor);
    // In the order they are offered, never in the order of the query.
    QCOMPARE(nomes, QStringList({"NUMERO_CAIXA/1/00000042001", "MAQUINA/1/1", "DATA/11/15/12/2026 06:30:00",
                                 "PESO/6/18.25", "CODIGO_EMPRESA/6/1", "EMPRESA_CONECTADA/6/1", "BANDA/3/1",
                                 "RASTREABILIDADE/1/R1"}));

    TParametrosEtiquetaList lista;
    // Filling a list must give as many entries as the offer itself, so a layout's query sees the
    // same parameters on either path.
    PreencherParametrosEtiqueta(lista, e, sql, "Data_Base");
    QCOMPARE(lista.Count(), p.size());
}

void TestEtiquetaZPL::parametrosDoLayoutAntigo()
{
    TEtiqueta e;
    // A time other than midnight, so that cutting it off becomes visible in the old style.
    e.dataValidade = QDateTime(QDate(2027, 3, 15), QTime(10, 11, 12));
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
    e.idLinhaProducao = 99; // no such line: its company is none
    e.codigoEmpresa = 2;
    const QString sql = "select :DATA, :DATA_VALIDADE, :CODIGO_EMPRESA, :MAQUINA, :ID_TABELA_PCP from dual";
    QStringList nomes;
    // The last argument selects the old style. The type name is added because the old style hands
    // the company over as a whole number.
    for (const auto &r : ParametrosOferecidos(e, sql, "Data_Base", true))
        nomes << r.nome + "/" + TextoValorParametro(r.valor) + "/" + r.valor.typeName();
    // DATA and ID_TABELA_PCP are missing although the query names them, the expiry date has lost
    // its time, and the company is the label's own 2 because the line is unknown.
    QCOMPARE(nomes, QStringList({"MAQUINA/1/QString", "DATA_VALIDADE/15/03/2027 00:00:00/QDateTime",
                                 "CODIGO_EMPRESA/2/int"}));
    // The new style keeps the line's (empty) answer and the time of day.
    nomes.clear();
    for (const auto &r : ParametrosOferecidos(e, sql, "Data_Base", false))
        nomes << r.nome + "/" + TextoValorParametro(r.valor);
    // Parameters without a value are still offered here, as empty text, where the old style drops
    // ID_TABELA_PCP altogether.
    QCOMPARE(nomes, QStringList({"MAQUINA/1", "DATA/15/12/2026 06:30:00", "DATA_VALIDADE/15/03/2027 10:11:12",
                                 "CODIGO_EMPRESA/", "ID_TABELA_PCP/"}));
}

void TestEtiquetaZPL::falhas_data()
{
    // One row for each way printing can fail, with the exact message. The resolution codes 1, 2
    // and 3 choose the 203, 300 and 600 dpi templates. Each row has its own id, so the message
    // also proves which layout was meant.
    QTest::addColumn<QString>("resolucao");
    QTest::addColumn<QVariant>("sql");
    QTest::addColumn<QVariant>("z203");
    QTest::addColumn<QVariant>("z300");
    QTest::addColumn<QVariant>("z600");
    QTest::addColumn<double>("id");
    QTest::addColumn<QString>("mensagem");

    const QVariant sql = QString("select :PESO PESO from dual");
    const QVariant nulo;
    // This id is never inserted. Its fraction must appear in the message, while a whole id such as
    // 901.0 is shown without decimals.
    QTest::newRow("no such layout") << "1" << sql << QVariant("^XA^XZ") << nulo << nulo << 950.5
                                    << "Layout Etiqueta (950.5) não localizado. Por favor verifique.";
    QTest::newRow("blank query")
        << "1" << QVariant("  \n ") << QVariant("^XA^XZ") << nulo << nulo << 901.0
        << "O campo Comando SQL do Layout Etiqueta (901) está vazio. Por favor verifique.";
    // The 300 dpi template is filled in, yet it does not stand in for the missing one: a label
    // made for another resolution would come out in the wrong size.
    QTest::newRow("203 dpi blank")
        << "1" << sql << QVariant(" ") << QVariant("^XA^XZ") << nulo << 902.0
        << "O campo Código ZPL 203 dpi do Layout Etiqueta (902) está vazio. Por favor "
           "verifique.";
    QTest::newRow("300 dpi blank")
        << "2" << sql << QVariant("^XA^XZ") << nulo << QVariant("^XA^XZ") << 903.0
        << "O campo Código ZPL 300 dpi do Layout Etiqueta (903) está vazio. Por favor "
           "verifique.";
    QTest::newRow("600 dpi blank")
        << "3" << sql << QVariant("^XA^XZ") << QVariant("^XA^XZ") << nulo << 904.0
        << "O campo Código ZPL 600 dpi do Layout Etiqueta (904) está vazio. Por favor "
           "verifique.";
    // Query and templates are all empty, and the query is the one reported.
    QTest::newRow("query checked before the template")
        << "2" << QVariant() << nulo << nulo << nulo << 905.0
        << "O campo Comando SQL do Layout Etiqueta (905) está vazio. Por favor verifique.";
    // The box number is found in spite of its lower case, so the message names only the parameter
    // that the list lacks.
    QTest::newRow("parameter not offered")
        << "1" << QVariant("select :numero_caixa N, :LOTE_DESCONHECIDO L from dual") << QVariant("^XA^XZ")
        << nulo << nulo << 906.0
        << "Parâmetro (LOTE_DESCONHECIDO) informado no SQL do Layout de Etiqueta (906) não previsto na "
           "Rotina de "
           "Impressão";
    // Either would send nothing: a label not printed, never one reported printed.
    QTest::newRow("resolution code without a template")
        << "4" << sql << QVariant("^XA^XZ") << QVariant("^XA^XZ") << QVariant("^XA^XZ") << 908.0
        << "A resolução (4) da impressora não tem Código ZPL no Layout Etiqueta (908). Por favor verifique.";
    // The query avoids :PESO, whose value in this test cannot be converted, so that it really runs
    // and comes back empty.
    QTest::newRow("query without rows")
        << "1" << QVariant("select 1 X from dual where 1 = 0") << QVariant("^XA<<X>>^XZ") << nulo << nulo
        << 909.0 << "O Comando SQL do Layout Etiqueta (909) não retornou dados. Por favor verifique.";
    // The other rows that use :PESO carry the same bad value and still report their own error,
    // which shows that the templates are checked before the values are converted.
    QTest::newRow("value that is not of its type")
        << "1" << QVariant("select :PESO P from dual") << QVariant("^XA^XZ") << nulo << nulo << 907.0
        << "Atenção Problemas no parâmetro PESO com valor dezoito e tipo de dados 6";
}

void TestEtiquetaZPL::falhas()
{
    QFETCH(QString, resolucao);
    QFETCH(QVariant, sql);
    QFETCH(QVariant, z203);
    QFETCH(QVariant, z300);
    QFETCH(QVariant, z600);
    QFETCH(double, id);
    QFETCH(QString, mensagem);
    // The layout with this id has to stay absent. The comparison is exact because 950.5 has an
    // exact binary form.
    if (id != 950.5)
        layout(id, sql, z203, z300, z600);
    TParametrosEtiquetaList lista;
    lista.Add(new TParametrosEtiqueta{"NUMERO_CAIXA", QString("1"), tdString});
    lista.Add(new TParametrosEtiqueta{"PESO", QString("dezoito"), tdFloat});
    try {
        ImprimirEtiquetaZPL(lista, m_impressora->caminho(), {}, resolucao, id);
        // Reached only when nothing was thrown; it ends the test as failed.
        QFAIL("no error");
    } catch (const platform::Error &e) {
        QCOMPARE(e.message(), mensagem);
    }
    // A failed print leaves no trace: no text at the printer and no use recorded for the layout.
    QCOMPARE(m_impressora->textos(0).size(), 0);
    QCOMPARE(usos(id), 0);
}

void TestEtiquetaZPL::rendersEveryRowWithItsPlaceholders()
{
    // Three rows, three labels; PESO's placeholder in two spellings, NOME's
    // only in lower case (so it stays), and a hex UTF-16LE column.
    layout(910,
           "select :NUMERO_CAIXA || '-' || n NUMERO, CAST(:peso AS NUMERIC) * n PESO, 'x' NOME, "
           "'4100E700FA00' TEXTO from (select 1 n union all select 2 union all select 3) t order by n",
           "^XA^FD<<NUMERO>>^FS^FD<<PESO>>|<<peso>>^FS^FD<<nome>>^FS^FD<<UNICODE TEXTO>>|<<unicode "
           "texto>>^FS^XZ");
    TParametrosEtiquetaList lista;
    lista.Add(new TParametrosEtiqueta{"NUMERO_CAIXA", QString("00000042001"), tdString});
    lista.Add(new TParametrosEtiqueta{"PESO", 18.25, tdFloat});
    // Neither a fixed query nor a resolution is given, so the layout's own query runs and, with no
    // station setting, the 203 dpi template is used.
    QVERIFY(ImprimirEtiquetaZPL(lista, m_impressora->caminho(), {}, {}, 910));
    const QList<QByteArray> textos = m_impressora->textos(3);
    QCOMPARE(textos.size(), 3);
    // The hex column is read two bytes at a time with the low byte first: 4100 is U+0041, A, then
    // E700 is ç and FA00 is ú. The sender adds the CR LF; the template does not have it.
    QCOMPARE(QString::fromUtf8(textos[0]),
             QString("^XA^FD00000042001-1^FS^FD18.25|18.25^FS^FD<<nome>>^FS^FDAçú|Açú^FS^XZ\r\n"));
    // Third row: 18.25 times 3 is 54.75, with no trailing zeros.
    QCOMPARE(QString::fromUtf8(textos[2]),
             QString("^XA^FD00000042001-3^FS^FD54.75|54.75^FS^FD<<nome>>^FS^FDAçú|Açú^FS^XZ\r\n"));
    // Uses are counted per label and not per call: one call, three rows, three uses.
    QCOMPARE(usos(910), 3);
}

void TestEtiquetaZPL::resolucaoDaEstacao_data()
{
    QTest::addColumn<QVariant>("daEstacao");
    QTest::addColumn<QString>("doChamador");
    QTest::addColumn<QString>("impresso");
    // The station's setting is NULL in this row, which is not an error but means 203 dpi.
    QTest::newRow("no setting: 203 dpi") << QVariant() << QString() << "203";
    QTest::newRow("station at 300 dpi") << QVariant("2") << QString() << "300";
    QTest::newRow("station at 600 dpi") << QVariant("3") << QString() << "600";
    QTest::newRow("the caller's code wins") << QVariant("3") << QString("2") << "300";
}

void TestEtiquetaZPL::resolucaoDaEstacao()
{
    QFETCH(QVariant, daEstacao);
    QFETCH(QString, doChamador);
    QFETCH(QString, impresso);
    // Changes the row of the station named in initTestCase, for company 1, since the printing code
    // looks the setting up by station when the caller gives none.
    ErpTestDatabase::exec(
        m_host,
        "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = ? WHERE ESTACAO = "
        "'ESTACAO01' AND CODIGO_EMPRESA = 1",
        {daEstacao});
    // Each template is just its own resolution, so the printed text tells which one was chosen.
    // The query has no parameters, so an empty list is enough.
    layout(920, "select 1 X from dual", "203", "300", "600");
    TParametrosEtiquetaList lista;
    QVERIFY(ImprimirEtiquetaZPL(lista, m_impressora->caminho(), {}, doChamador, 920));
    QCOMPARE(m_impressora->textos(1), QList<QByteArray>{impresso.toUtf8() + "\r\n"});
    QCOMPARE(usos(920), 1);
    // A station whose code has no template gets no label, and is told.
    ErpTestDatabase::exec(
        m_host, "UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = '4' WHERE ESTACAO = "
                "'ESTACAO01' AND CODIGO_EMPRESA = 1");
    QVERIFY_THROWS_EXCEPTION(platform::Error,
                             ImprimirEtiquetaZPL(lista, m_impressora->caminho(), {}, {}, 920));
    // The failed attempt sent nothing, and the use count stays at the 1 left by the first print.
    QCOMPARE(m_impressora->textos(0).size(), 0);
    QCOMPARE(usos(920), 1);
}

// A value is text on the label whatever it holds: the printer's command
// prefixes, line ends or another placeholder in a product's description, a
// company's name or a hex UTF-16 column neither end the label, start a second
// one nor are expanded again. The template's own commands stay.
void TestEtiquetaZPL::valoresNaoViramComandos_data()
{
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QString>("empresa");
    QTest::addColumn<QString>("hexa"); // UTF-16LE of the third field
    QTest::addColumn<QString>("impresso");

    // Gives the bytes of the string as they lie in memory, two per UTF-16 unit, in hex. On a
    // little-endian machine "ok" becomes 6f006b00, the form the hex column expects.
    const auto hex = [](const QString &t) {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2).toHex());
    };
    // Each caret turns into one space and the letters after it stay, so the false label is printed
    // as plain words inside the real one.
    QTest::newRow("a second label in the description")
        << "Picanha^FS^XZ^XA^FO0,0^FDfalsa^FS^XZ"
        << "Frigo" << hex("ok") << "Picanha FS XZ XA FO0,0 FDfalsa FS XZ|Frigo|ok";
    QTest::newRow("a tilde command in the company's name")
        << "Picanha"
        << "~JA~PS Frigo" << hex("ok") << "Picanha| JA PS Frigo|ok";
    // Replacement is one for one: CR and LF give two spaces, the tab and the \x01 one each.
    QTest::newRow("line ends and other control characters")
        << "Pica\r\nnha\x01"
        << "Fri\tgo" << hex("ok") << "Pica  nha |Fri go|ok";
    // The two fields hold each other's placeholder. Both come out unchanged, which would fail if
    // the result were searched again after a value had been put in.
    QTest::newRow("a placeholder in a value stays text")
        << "<<EMPRESA>>"
        << "<<DESCRICAO>>" << hex("<<DESCRICAO>>") << "<<EMPRESA>>|<<DESCRICAO>>|<<DESCRICAO>>";
    // The hex is decoded first and cleaned afterwards. The raw column holds only hex digits, so
    // cleaning it before decoding would let the commands through.
    QTest::newRow("commands in the hex column")
        << "Picanha"
        << "Frigo" << hex("^XZ^XA~JA\r\n") << "Picanha|Frigo| XZ XA JA  ";
    // The cleaning must not reach beyond command prefixes and control characters; text outside
    // ASCII goes to the printer as UTF-8.
    QTest::newRow("accents stay") << "Açúcar € 5kg"
                                  << "Frigorífico São João" << hex("Peça nº 2")
                                  << "Açúcar € 5kg|Frigorífico São João|Peça nº 2";
}

void TestEtiquetaZPL::valoresNaoViramComandos()
{
    QFETCH(QString, descricao);
    QFETCH(QString, empresa);
    QFETCH(QString, hexa);
    QFETCH(QString, impresso);
    // The template has carets of its own, so the test also shows that cleaning touches the values
    // and not the text around them.
    layout(940, "select '' || :DESCRICAO DESCRICAO, '' || :EMPRESA EMPRESA, '' || :HEXA HEXA from dual",
           "^XA^FO10,10^FD<<DESCRICAO>>|<<EMPRESA>>|<<UNICODE HEXA>>^FS^XZ");
    TParametrosEtiquetaList lista;
    lista.Add(new TParametrosEtiqueta{"DESCRICAO", descricao, tdString});
    lista.Add(new TParametrosEtiqueta{"EMPRESA", empresa, tdString});
    lista.Add(new TParametrosEtiqueta{"HEXA", hexa, tdString});
    QByteArray enviado;
    // The last argument receives the bytes that were sent. They are compared with the expected
    // text here and with what the pipe received below.
    QVERIFY(ImprimirEtiquetaZPL(lista, m_impressora->caminho(), {}, "1", 940, "Data_Base", &enviado));
    const QByteArray esperado = "^XA^FO10,10^FD" + impresso.toUtf8() + "^FS^XZ\r\n";
    QCOMPARE(enviado, esperado);
    // One label, whole, at the printer.
    QCOMPARE(m_impressora->textos(1), QList<QByteArray>{esperado});
    // A second look at the pipe, in case a value had started another label after the first.
    QCOMPARE(m_impressora->textos(0).size(), 0);
    QCOMPARE(enviado.count("^XA"), 1);
}

void TestEtiquetaZPL::sqlFixaReplacesTheLayoutQuery()
{
    layout(930, "select 'do layout' T from dual", "^XA^FD<<T>>^XZ");
    TParametrosEtiquetaList lista;
    lista.Add(new TParametrosEtiqueta{"NUMERO_CAIXA", QString("7"), tdString});
    // The fixed query takes the place of the layout's, and its parameters are filled from the same
    // list. The template still comes from the layout, so the output is "fixa 7" inside the
    // layout's commands.
    QVERIFY(ImprimirEtiquetaZPL(lista, m_impressora->caminho(), "select 'fixa ' || :numero_caixa T from dual",
                                {}, 930));
    QCOMPARE(m_impressora->textos(1), QList<QByteArray>{"^XA^FDfixa 7^XZ\r\n"});
}

void TestEtiquetaZPL::comporNumeroCaixa_data()
{
    // The number is the sequence in the company's picture, followed by the factory code when the
    // company prints it. A result of "" means that no number could be made.
    QTest::addColumn<qlonglong>("sequencia");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<bool>("imprimeEmpresa");
    QTest::addColumn<QString>("fabrica");
    QTest::addColumn<QString>("numero");
    // Without a picture the sequence is padded to eight digits: 123 becomes 00000123.
    QTest::newRow("default picture") << 123LL << "" << false << "7"
                                     << "00000123";
    // The factory code is padded to three digits and added at the end: 00000123 and 007 make
    // 00000123007.
    QTest::newRow("with the factory") << 123LL << "" << true << "7"
                                      << "00000123007";
    QTest::newRow("factory with zeros") << 123LL << "" << true << "001"
                                        << "00000123001";
    // The picture gives a least width and never cuts: nine digits stay nine, since dropping one
    // could repeat an earlier number.
    QTest::newRow("longer than the picture") << 123456789LL << "" << false << ""
                                             << "123456789";
    QTest::newRow("company picture") << 42LL << "0000000000" << false << ""
                                     << "0000000042";
    // A missing factory code gives no number at all, because a box number without its suffix would
    // pass for one of a company that prints none.
    QTest::newRow("empty factory code") << 123LL << "" << true << ""
                                        << "";
    QTest::newRow("factory code not a number") << 123LL << "" << true << "A1"
                                               << "";
    // The same bad code does no harm when the company does not print it, so it is checked only
    // when used.
    QTest::newRow("factory code unused") << 123LL << "" << false << "A1"
                                         << "00000123";
}

void TestEtiquetaZPL::comporNumeroCaixa()
{
    QFETCH(qlonglong, sequencia);
    QFETCH(QString, formato);
    QFETCH(bool, imprimeEmpresa);
    QFETCH(QString, fabrica);
    QFETCH(QString, numero);
    QCOMPARE(ComporNumeroCaixa(sequencia, {formato, imprimeEmpresa}, fabrica), numero);
}

void TestEtiquetaZPL::gerarNumeroCaixa()
{
    // Company 1 prints its factory code; company 2 has a ten-digit picture.
    TEtiqueta e;
    e.idLinhaProducao = 1;
    // An old value that the call must replace with the code of the line.
    e.codigoFabricaCodBar = "velho";
    const QString a = GerarNumeroCaixa(e, "Data_Base");
    QCOMPARE(e.codigoFabricaCodBar, QString("001"));
    // Eight digits of sequence and then the factory code 001, eleven in all.
    QVERIFY2(QRegularExpression("^\\d{8}001$").match(a).hasMatch(), qPrintable(a));
    const QString b = GerarNumeroCaixa(e, "Data_Base");
    // Two calls in a row take neighbouring sequence numbers. The first eight characters are the
    // sequence alone, as the suffix starts after them.
    QCOMPARE(b.left(8).toLongLong(), a.left(8).toLongLong() + 1);

    // This line belongs to company 2, so the number has ten digits and no factory suffix.
    e.idLinhaProducao = 5;
    QVERIFY(QRegularExpression("^\\d{10}$").match(GerarNumeroCaixa(e, "Data_Base")).hasMatch());

    // A factory code that is not a number gives no number at all.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = 'AB' WHERE "
                                  "ID_LINHA_PRODUCAO = 1");
    e.idLinhaProducao = 1;
    QCOMPARE(GerarNumeroCaixa(e, "Data_Base"), QString());
    // The label takes over the line's code even when no number comes of it.
    QCOMPARE(e.codigoFabricaCodBar, QString("AB"));
    // init does not restore the production lines, so the test puts the original code back itself.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = '001' WHERE "
                                  "ID_LINHA_PRODUCAO = 1");
}

void TestEtiquetaZPL::novoNumeroParaEtiqueta_data()
{
    // The answers for three labels of one job in turn, true where a new number has to be
    // generated.
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QList<bool>>("novos"); // labels 1, 2, 3
    QTest::newRow("exempt, any case") << "isento" << QList<bool>{false, false, false};
    // The number that came with the job is used up by label 1; the copies after it need their own,
    // or two boxes would share a number.
    QTest::newRow("came with a number") << "00000001001" << QList<bool>{false, true, true};
    QTest::newRow("came without") << "" << QList<bool>{true, true, true};
}

void TestEtiquetaZPL::novoNumeroParaEtiqueta()
{
    QFETCH(QString, numero);
    QFETCH(QList<bool>, novos);
    TEtiqueta e;
    e.numeroCaixa = numero;
    // Labels are counted from 1 and the list from 0, hence the i - 1.
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(NovoNumeroParaEtiqueta(e, i), novos[i - 1]);
}

QTEST_MAIN(TestEtiquetaZPL)
#include "test_etiqueta_zpl.moc"
