// The common database routines and the data module, on a real ERP database.

#include "devices/Rotinas.h"
#include "erpfixture.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "shared/U_Datamodule_Library.h"
#include "shared/U_RotinasBanco.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Calls the shared database routines as the program does and compares their results with rows read
// or written directly through m_host. One database, module and host connection serve all the
// tests, opened in initTestCase and closed in cleanupTestCase. With no reset between tests, one
// that changes the session company, a logo, the server clock or the connection puts it back for
// those that follow.
class TestRotinas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionRowsAreReadInOrderAndConsumed();
    void nomeEmpresa_data();
    void nomeEmpresa();
    void proximoSequencial();
    void unknownSequenceNamesTheTrimmedName();
    void insereClausulaIn_data();
    void insereClausulaIn();
    void buscaValor();
    void buscaConfiguracaoEUsuario();
    void dataHoraServidorFollowsServerClock();
    void registraUsoLayout();
    void nomeEstacao_data();
    void nomeEstacao();
    void hexParaTexto_data();
    void hexParaTexto();
    void ownConnectionSetsDefaultCompany_data();
    void ownConnectionSetsDefaultCompany();
    void otherThreadsRepeatTheSessionCompany();
    void pastaTemporariaParticular_data();
    void pastaTemporariaParticular();

private:
    // Declared first so that it is destroyed last, after the module and the connection that use
    // the database.
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
};

void TestRotinas::initTestCase()
{
    // If the host cannot be opened, this check fails and Qt Test runs none of the test functions.
    QVERIFY(openHost(m_erp, m_host, m_dm));
}

void TestRotinas::cleanupTestCase()
{
    closeHost(m_host, m_dm);
}

// LeParametrosSessao joins the rows whose name starts with *BDE* into NAME=value lines, without
// that prefix and ordered by N_VALUE. The rows go in as 2, 1, 3 and must come out as LANGUAGE,
// SERVER NAME, USER NAME, so insertion order cannot pass by luck.
void TestRotinas::sessionRowsAreReadInOrderAndConsumed()
{
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)",
                          {"*BDE*SERVER NAME", "/srv/erp", 2});
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)",
                          {"*BDE*LANGUAGE", "3", 1});
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)",
                          {"*BDE*USER NAME", "OPERADOR", 3});
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX.ORVEX_SESSION (NAME, C_VALUE, N_VALUE) VALUES (?, ?, ?)",
                          {"OUTRA", "fica", 4});
    QCOMPARE(LeParametrosSessao(), QString("LANGUAGE=3\nSERVER NAME=/srv/erp\nUSER NAME=OPERADOR"));
    QCOMPARE(
        ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX.ORVEX_SESSION WHERE NAME LIKE '*BDE*%'")
            .toInt(),
        0);
    // Only the OUTRA row is left: reading deletes the rows it used and must not touch what others
    // keep in the table.
    QCOMPARE(ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX.ORVEX_SESSION").toInt(), 1);
    // A second read finds nothing, since the parameters can be taken only once.
    QCOMPARE(LeParametrosSessao(), QString());
}

// Zero and negative codes stand for all companies and give a fixed text. A positive code with no
// company gives an empty name, not an error.
void TestRotinas::nomeEmpresa_data()
{
    QTest::addColumn<double>("codigo");
    QTest::addColumn<QString>("nome");
    QTest::newRow("zero") << 0.0 << "<Todas>";
    QTest::newRow("negative") << -1.0 << "<Todas>";
    QTest::newRow("company 1") << 1.0 << "FRIGORÍFICO MODELO LTDA";
    QTest::newRow("no such company") << 99.0 << "";
}

void TestRotinas::nomeEmpresa()
{
    QFETCH(double, codigo);
    QFETCH(QString, nome);
    QCOMPARE(NomeEmpresa(codigo), nome);
}

void TestRotinas::proximoSequencial()
{
    const double a = ProximoSequencial("ORVEX_PCP.SQ_LOTE_ENTRADA");
    // The padded name must reach the same sequence as the plain one. The next number being exactly
    // a + 1 also relies on nobody else drawing from this sequence in between.
    const double b = ProximoSequencial("  ORVEX_PCP.SQ_LOTE_ENTRADA ");
    QCOMPARE(b, a + 1);
}

void TestRotinas::unknownSequenceNamesTheTrimmedName()
{
    try {
        ProximoSequencial("  ORVEX_PCP.SQ_NAO_EXISTE  ");
        // Reached only when nothing was thrown, so a call that quietly returns a number fails the
        // test.
        QFAIL("an unknown sequence gave a value");
    } catch (const platform::Error &e) {
        QCOMPARE(e.message(), QString("Sequence ORVEX_PCP.SQ_NAO_EXISTE não existe!"));
    }
}

// The type of the value picks the column it is stored in: numbers, a byte included, go to NUMERO,
// dates to DATA, and both kinds of string to CARACTER. A date comes back with midnight as its
// time. Booleans and nulls have no column and are refused.
void TestRotinas::insereClausulaIn_data()
{
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("coluna"); // empty: refused
    QTest::addColumn<QVariant>("lido");
    QTest::newRow("integer") << QVariant(42) << "NUMERO" << QVariant(42);
    QTest::newRow("double") << QVariant(12.5) << "NUMERO" << QVariant(12.5);
    QTest::newRow("byte") << QVariant::fromValue<uchar>(7) << "NUMERO" << QVariant(7);
    QTest::newRow("date") << QVariant(QDate(2026, 12, 15)) << "DATA" << QVariant("2026-12-15 00:00:00");
    QTest::newRow("string") << QVariant(QString("CX-01")) << "CARACTER" << QVariant("CX-01");
    QTest::newRow("8-bit string") << QVariant(QByteArray("AB")) << "CARACTER" << QVariant("AB");
    QTest::newRow("boolean") << QVariant(true) << "" << QVariant();
    QTest::newRow("null") << QVariant() << "" << QVariant();
}

void TestRotinas::insereClausulaIn()
{
    QFETCH(QVariant, valor);
    QFETCH(QString, coluna);
    QFETCH(QVariant, lido);
    // The whole test works under key 9. Clearing it first removes what an earlier data row may
    // have left when it failed halfway.
    ExcluiClausulaIn(9);
    if (coluna.isEmpty()) {
        try {
            InsereClausulaIn(9, valor);
            QFAIL("the value was accepted");
        } catch (const platform::Error &e) {
            QCOMPARE(e.message(), QString("Tipo de dado inválido!"));
        }
        // A refused value must leave no row behind, so the type has to be rejected before anything
        // stays in the table.
        QCOMPARE(
            ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9").toInt(),
            0);
        return;
    }
    InsereClausulaIn(9, valor);
    // The column name is put into the text because it cannot be bound. A value stored in the wrong
    // column would read back as null and fail the comparison.
    const QVariant gravado = ErpTestDatabase::scalar(
        m_host, QString("SELECT %1 FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9").arg(coluna));
    // SQLite keeps a date as text; PostgreSQL gives a date and time, shown here as SQLite writes it.
    QCOMPARE(gravado.typeId() == QMetaType::QDateTime
                 ? gravado.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                 : gravado.toString(),
             lido.toString());
    ExcluiClausulaIn(9);
    QCOMPARE(
        ErpTestDatabase::scalar(m_host, "SELECT COUNT(*) FROM ORVEX.CLAUSULA_IN WHERE CHAVE = 9").toInt(), 0);
}

void TestRotinas::buscaValor()
{
    QCOMPARE(BuscaValor("ORVEX_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO", 5).toInt(), 2);
    const QVariant none = BuscaValor("ORVEX_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO", 777);
    QVERIFY(none.isNull());
    QVERIFY(BuscaValor("ORVEX_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO", 5, "ATIVA = 0")
                .isNull());
}

void TestRotinas::buscaConfiguracaoEUsuario()
{
    QCOMPARE(BuscaConfiguracao("UTILIZA_RENDIMENTO").toInt(), 0);
    QCOMPARE(UsuarioAtual(), QString("OPERADOR"));
    QCOMPARE(EmpresaAtual(), QVariant(1));
    // The demo's first company has a logo; a company without one gets a null image.
    const QByteArray logotipo =
        ErpTestDatabase::scalar(m_host, "SELECT LOGOTIPO FROM ORVEX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1")
            .toByteArray();
    // Checked on its own because two null images compare equal; without it, the next line would
    // pass even if no logo could be decoded.
    QVERIFY(!LogotipoEmpresa().isNull());
    QCOMPARE(LogotipoEmpresa(), QImage::fromData(logotipo));
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_FIS.EMPRESA SET LOGOTIPO = NULL WHERE CODIGO_EMPRESA = 1");
    QVERIFY(LogotipoEmpresa().isNull());
    // Puts back the bytes saved above, so later tests find the company as it was.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_FIS.EMPRESA SET LOGOTIPO = ? WHERE CODIGO_EMPRESA = 1",
                          {logotipo});
}

// The time must come from the database server, not from this machine. With the server four hours
// behind, secsTo gives about 4 * 3600 = 14400 seconds; the 60 seconds of slack cover the time the
// calls take.
void TestRotinas::dataHoraServidorFollowsServerClock()
{
    QVERIFY(qAbs(DataHoraServidor().secsTo(QDateTime::currentDateTime())) < 60);
    m_erp->shiftClock(-4 * 3600);
    const qint64 behind = DataHoraServidor().secsTo(QDateTime::currentDateTime());
    // The clock is set right before the result is checked, so a failure does not leave it shifted
    // for the tests that follow.
    m_erp->shiftClock(0);
    QVERIFY2(qAbs(behind - 4 * 3600) < 60, qPrintable(QString::number(behind)));
}

void TestRotinas::registraUsoLayout()
{
    ErpTestDatabase::exec(m_host,
                          "INSERT INTO ORVEX_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO) VALUES (501, 'X')");
    RegistraUsoLayout("data_base", 501);
    const QString stamp =
        ErpTestDatabase::scalar(m_host,
                                "SELECT DATA_UTILIZACAO FROM ORVEX_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 501")
            .toString();
    // The first ten characters are the yyyy-MM-dd part; the time is left out because it cannot be
    // predicted.
    QCOMPARE(stamp.left(10), QDate::currentDate().toString(Qt::ISODate));
}

// Lists the client names that are refused in favour of the computer's name: unset, blank, Console,
// a font name, two or three letters, or one with a question mark or a y diaeresis. An accepted
// name is turned to upper case but keeps its outer spaces. PACKHOST01 here only marks a fallback;
// nomeEstacao puts the real expected value in its place.
void TestRotinas::nomeEstacao_data()
{
    QTest::addColumn<QString>("cliente"); // "<unset>": no variable
    QTest::addColumn<QString>("esperado");
    QTest::newRow("unset") << "<unset>"
                           << "PACKHOST01";
    QTest::newRow("blank") << "   "
                           << "PACKHOST01";
    QTest::newRow("console") << "Console"
                             << "PACKHOST01";
    QTest::newRow("font name") << "MS Sans Serif"
                               << "PACKHOST01";
    QTest::newRow("two letters") << "ab"
                                 << "PACKHOST01";
    QTest::newRow("three letters") << "abc"
                                   << "PACKHOST01";
    QTest::newRow("question mark") << "cli?nte"
                                   << "PACKHOST01";
    QTest::newRow("y diaeresis") << QString("cli") + QChar(0xFF) + "nte"
                                 << "PACKHOST01";
    QTest::newRow("client name") << "rdp7x2"
                                 << "RDP7X2";
    QTest::newRow("client name kept untrimmed") << " term5 "
                                                << " TERM5 ";
}

void TestRotinas::nomeEstacao()
{
    QFETCH(QString, cliente);
    QFETCH(QString, esperado);
    // Made longer than 15 characters on purpose: the first 15 of this name, in upper case, are
    // PACKHOST01-WITH.
    qputenv("PRODUCAO_COMPUTERNAME", "packhost01-with-a-long-name");
    if (cliente == "<unset>")
        qunsetenv("ClientName");
    else
        qputenv("ClientName", cliente.toUtf8());
    // The computer name is read into 15 characters.
    QCOMPARE(NomeEstacao(), esperado == "PACKHOST01" ? QString("PACKHOST01-WITH") : esperado);
    // The variable belongs to the whole process, so it is removed again for the code that runs
    // later.
    qunsetenv("ClientName");
}

// Four hex digits make one character, low byte first: 4100 is 0x0041, the letter A, and E700 is
// U+00E7. Incomplete ends are dropped: 410042000 has a ninth digit that makes no byte, and 410042
// a third byte that makes no character. Reading stops at the first bad digits, so the valid 4200
// after ZZ is not used.
void TestRotinas::hexParaTexto_data()
{
    QTest::addColumn<QByteArray>("hexa");
    QTest::addColumn<QString>("texto");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("41004200") << "AB";
    QTest::newRow("accent") << QByteArray("E700E300") << "çã";
    QTest::newRow("odd trailing digit") << QByteArray("410042000") << "AB";
    QTest::newRow("odd byte count") << QByteArray("410042") << "A";
    QTest::newRow("lower case") << QByteArray("6100") << "a";
    QTest::newRow("stops at bad digits") << QByteArray("4100ZZ004200") << "A";
}

void TestRotinas::hexParaTexto()
{
    QFETCH(QByteArray, hexa);
    QFETCH(QString, texto);
    QCOMPARE(HexParaTexto(hexa), texto);
}

// A DEFAULT COMPANY that is not a number counts the same as none, and both give company 1. An
// empty linha means the parameter is not sent at all.
void TestRotinas::ownConnectionSetsDefaultCompany_data()
{
    QTest::addColumn<QString>("linha");
    QTest::addColumn<int>("empresa");
    QTest::newRow("seven") << "DEFAULT COMPANY=7" << 7;
    QTest::newRow("not a number") << "DEFAULT COMPANY=x" << 1;
    QTest::newRow("absent") << "" << 1;
}

// Covers the module connecting by itself with its own parameters, where the other tests borrow the
// host's connection. The company has to be set during that connection, as nothing here calls
// SetEmpresa.
void TestRotinas::ownConnectionSetsDefaultCompany()
{
    QFETCH(QString, linha);
    QFETCH(int, empresa);
    qputenv("PRODUCAO_DATABASE_ROLEPASSWORD", "ROLETEST01");
    TDataModule_Library own;
    // Both modules use the same database name, which is why only one of them can be connected at a
    // time.
    QVERIFY(own.Database1.databaseName() == m_dm->Database1.databaseName());
    // The test's module stands aside while this one connects by itself.
    m_dm->Database1.close();
    QStringList params{"SERVER NAME=" + m_erp->serverName(), "DRIVER NAME=" + m_erp->driverName(),
                       "USER NAME=supervisor"};
    if (!linha.isEmpty())
        params << linha;
    own.Database1.setParams(params);
    // The free functions now answer from the new connection. The user name was given in lower case
    // and must come back in upper case.
    QCOMPARE(EmpresaAtual(), QVariant(empresa));
    QCOMPARE(UsuarioAtual(), QString("SUPERVISOR"));
    QCOMPARE(own.EmpresaSessao().toInt(), empresa);
    // Closed before m_dm is attached again, so the shared name is free for it.
    own.Database1.close();
    qunsetenv("PRODUCAO_DATABASE_ROLEPASSWORD");
    m_dm->Database1.attach("host");
}

void TestRotinas::otherThreadsRepeatTheSessionCompany()
{
    // Company 2 is used because 1 is the default: a thread that connected without repeating the
    // session's company would see 1 and be caught.
    m_dm->SetEmpresa(2);
    QVariant seen;
    QString error;
    QThread *worker = QThread::create([&] {
        // An exception leaving a thread's function ends the whole program, so its text is carried
        // back and checked on the main thread.
        try {
            seen = EmpresaAtual();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    worker->start();
    // After the wait the worker is done, so seen and error can be read without a lock. Unlike
    // QTRY_VERIFY, it processes no events, so the worker must finish without help from this
    // thread.
    QVERIFY(worker->wait(30000));
    delete worker;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(seen, QVariant(2));
    // Back to the company that other tests expect to find.
    m_dm->SetEmpresa(1);
}

// The temporary folder holds label files, the serial settings and the
// monitoring log: only one no other local user can enter, list or have made.
// A shared folder gets the user's own inside it; one someone else made, or a
// link, or one left open, is refused with the reason, and nothing is written.
void TestRotinas::pastaTemporariaParticular_data()
{
    // Modes are octal: 0700 admits only the owner, 0770 the group as well, and 01777 everyone,
    // with the sticky bit, as is usual for /tmp.
    QTest::addColumn<int>("modoBase");      // the mode of the folder TMPDIR names
    QTest::addColumn<QString>("existente"); // what was there first as producao-UID
    QTest::addColumn<QString>("esperada");  // "base", "propria" or "" (refused)

    QTest::newRow("a private folder is used as it is") << 0700 << ""
                                                       << "base";
    QTest::newRow("a shared folder: the user's own inside") << 01777 << ""
                                                            << "propria";
    QTest::newRow("a folder open to the group: the user's own inside") << 0770 << ""
                                                                       << "propria";
    QTest::newRow("the user's own, made before") << 01777 << "pasta 0700"
                                                 << "propria";
    QTest::newRow("the user's own made by another user") << 01777 << "de outro"
                                                         << "";
    QTest::newRow("the user's own left open") << 01777 << "pasta 0755"
                                              << "";
    QTest::newRow("the user's own a link to another folder") << 01777 << "link"
                                                             << "";
    QTest::newRow("the user's own a file") << 01777 << "arquivo"
                                           << "";
}

void TestRotinas::pastaTemporariaParticular()
{
    QFETCH(int, modoBase);
    QFETCH(QString, existente);
    QFETCH(QString, esperada);
    // Only root may give a folder away with chown; for other users this row is skipped, not
    // failed.
    if (existente == QLatin1String("de outro") && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");

    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    const QString base = raiz.filePath("tmp");
    QVERIFY(QDir().mkpath(base));
    // Set explicitly, because the mode a new folder gets depends on the process's umask.
    QCOMPARE(::chmod(QFile::encodeName(base).constData(), mode_t(modoBase)), 0);
    const QString propria = base + QStringLiteral("/producao-%1").arg(::geteuid());
    const QByteArray nativa = QFile::encodeName(propria);
    // The target of the link row. It must still be empty at the end, which shows that nothing was
    // written through the link.
    const QString alheia = raiz.filePath("alheia");
    QVERIFY(QDir().mkpath(alheia));
    if (existente.startsWith(QLatin1String("pasta"))) {
        QCOMPARE(::mkdir(nativa.constData(), 0700), 0);
        // chmod follows mkdir because the umask can take bits away from the mode mkdir is given,
        // and 0755 has to be exact for the row to mean anything.
        QCOMPARE(::chmod(nativa.constData(), existente.endsWith("0755") ? 0755 : 0700), 0);
    } else if (existente == QLatin1String("de outro")) {
        QCOMPARE(::mkdir(nativa.constData(), 0700), 0);
        // This row runs only as root, whose id is 0, so 4242 is certain to be another user.
        QCOMPARE(::chown(nativa.constData(), 4242, 4242), 0);
    } else if (existente == QLatin1String("link")) {
        QVERIFY(QFile::link(alheia, propria));
    } else if (existente == QLatin1String("arquivo")) {
        QFile f(propria);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QByteArray antes = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base));
    // Runs on every way out, including the early return of a failed check, and puts the saved
    // value back in TMPDIR.
    const auto restaurar = qScopeGuard([&] { qputenv("TMPDIR", antes); });

    QString motivo;
    const QString pasta = PastaTemporariaSistema(&motivo);
    if (esperada.isEmpty()) {
        QCOMPARE(pasta, QString());
        // The reason must name the refused folder, so the user can find what stands in the way.
        QVERIFY2(motivo.contains(propria), qPrintable(motivo));
        // The callers write nothing and say why.
        QCOMPARE(DiretorioTemporario(), QString());
        try {
            PastaEtiquetas();
            QFAIL("a label folder in a refused folder");
        } catch (const platform::Error &e) {
            // PastaEtiquetas has no empty result to return, so it throws, and with the very reason
            // PastaTemporariaSistema gave.
            QCOMPARE(e.message(), motivo);
        }
        QVERIFY(QDir(alheia).isEmpty());
        return;
    }
    // On success the reason stays empty, so a caller can tell the two outcomes apart by either
    // value.
    QCOMPARE(motivo, QString());
    // The path is returned with a closing slash, which lets callers append a name directly, as the
    // last two checks do.
    QCOMPARE(pasta, (esperada == QLatin1String("base") ? base : propria) + u'/');
    struct stat st
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(pasta).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // The mask 0077 keeps the bits of group and others: 0700 leaves 0, while 0755 would leave 055
    // and fail.
    QCOMPARE(st.st_mode & 0077, 0u);
    // Both working folders must lie inside the folder just checked, which gives them its
    // protection from other users.
    QCOMPARE(DiretorioTemporario(), pasta + QStringLiteral("CORVALEN/"));
    QCOMPARE(PastaEtiquetas(), pasta + QStringLiteral("ORVEX/"));
}

QTEST_MAIN(TestRotinas)
#include "test_rotinas.moc"
