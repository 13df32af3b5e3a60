// The serial port routines on real pseudo-terminals mapped through the
// installation's alias table, with a simulated scale on the other end.

#include "devices/Rotinas.h"
#include "erpfixture.h"
#include "platform/settings.h"
#include "platform/ui/messages.h"
#include "ptypair.h"
#include "shared/U_Datamodule_Library.h"
#include "simulatedscale.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform::serial;
using platform::ui::MessageIcon;
using platform::ui::MessageRecorder;
using platform::ui::MessageService;

// The data tables carry these enums inside QVariant, which needs them declared as metatypes. The
// macro specialises a Qt template and so has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(StopBits)
Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(FlowControl)

namespace {

const QString kCaption = QStringLiteral(".:: Advertência ::.");

// Maps a port name to a device path through the environment variable that the settings class
// derives from the key "serial/<port>". A second call for the same port replaces the first, which
// initTestCase relies on.
void mapear(const QString &porta, const QString &caminho)
{
    const QByteArray nome = platform::Settings::environmentName(QStringLiteral("serial/") + porta).toLatin1();
    qputenv(nome.constData(), caminho.toLocal8Bit());
}

TParametrizacaoPeriferico balanca(const QString &porta)
{
    TParametrizacaoPeriferico r;
    r.Parametrizado = true;
    r.PortaComunicacao = porta;
    // Differs from the 9600 of a new TComPort, so scalePortDeliversFrames can tell that the record
    // was really applied.
    r.BitsSegundos = 19200;
    r.BitsDados = 8;
    r.BitsParada = 1;
    r.balancaComunicacao = QStringLiteral("S");
    return r;
}

} // namespace

// Tests share one set of pseudo-terminals, one database row and the files in one temporary
// directory. State that a test depends on is therefore reset by that test: the settings file is
// removed or rewritten, the stored port name is put back and the scale's old bytes are flushed.
// Ports opened by a test must be released before it ends, because an open port counts as
// unavailable to the next one.
class TestPortas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void aliasTable_data();
    void aliasTable();
    void translation_data();
    void translation();
    void scalePortDeliversFrames();
    void readerPortDeliversPackets();
    void readerWithoutPortWarnsWithEmptyQuotes();
    void portaSerialExiste_data();
    void portaSerialExiste();
    void portIniRoundTrip();
    void portIniValuesReadWithoutRegardToCase();
    void scaleWithoutConfigurationStaysClosed();
    void detection_data();
    void detection();

private:
    QString portaNoBanco() const;

    // Holds the settings files written by the tests and the paths of the devices that must not
    // exist.
    QTemporaryDir m_tmp;
    MessageRecorder m_mensagens;
    std::unique_ptr<ErpTestDatabase> m_erp;
    std::unique_ptr<TDataModule_Library> m_dm;
    QSqlDatabase m_host;
    // Nothing in these tests writes to these three, so detection can open them but gets no answer.
    sim::PtyPair m_silenciosas[3];                  // COM1 to COM3
    sim::PtyPair m_leitor;                          // COM6
    sim::PtyPair m_livre;                           // COM7
    std::unique_ptr<sim::SimulatedScale> m_balanca; // COM5
};

void TestPortas::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Set before the device routines run, so that their temporary files land in the test's own
    // directory.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    MessageService::installRecorder(&m_mensagens);
    m_balanca = std::make_unique<sim::SimulatedScale>(10);
    QVERIFY(m_balanca->isValid() && m_leitor.isValid() && m_livre.isValid());
    // Every name from COM1 to COM20 first points to a path that does not exist, so that detection
    // cannot reach real serial hardware on the machine. The mappings below then replace six of
    // them, which leaves COM4 and COM8 to COM20 without a device; portaSerialExiste uses COM9 as
    // its missing one.
    for (int i = 1; i <= 20; ++i)
        mapear(QStringLiteral("COM%1").arg(i), m_tmp.filePath(QStringLiteral("sem-dispositivo-%1").arg(i)));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_silenciosas[i].isValid());
        mapear(QStringLiteral("COM%1").arg(i + 1), m_silenciosas[i].slavePath());
    }
    mapear(QStringLiteral("COM5"), m_balanca->portPath());
    mapear(QStringLiteral("COM6"), m_leitor.slavePath());
    mapear(QStringLiteral("COM7"), m_livre.slavePath());

    QVERIFY(openHost(m_erp, m_host, m_dm));
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, ESTACAO, "
                                  "CODIGO_EMPRESA) VALUES (700, 'PROBE', 1)");
    // 'ORIGINAL' is no port name, so finding it again after a detection proves that nothing was
    // written. The key 7001 is the one that detection() puts in its record.
    ErpTestDatabase::exec(m_host, "INSERT INTO ORVEX_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
                                  "ID_PARAMETRO_BALANCA, PADRAO, PORTA) VALUES (7001, 700, 1, 'ORIGINAL')");
}

void TestPortas::cleanupTestCase()
{
    // The simulated scale goes first, then the recorder is detached while m_mensagens still
    // exists, and the database connection is closed last.
    m_balanca.reset();
    MessageService::installRecorder(nullptr);
    closeHost(m_host, m_dm);
}

void TestPortas::init()
{
    m_mensagens.clear();
}

// Reads the stored port name with plain SQL, so the check does not depend on the routine that
// writes it.
QString TestPortas::portaNoBanco() const
{
    return ErpTestDatabase::scalar(m_host, "SELECT PORTA FROM ORVEX_PCP.PARAMETRO_BALANCA_ITEM "
                                           "WHERE ID_PARAMETRO_BALANCA_ITEM = 7001")
        .toString();
}

void TestPortas::aliasTable_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("caminho");
    // The slave path can be used here because QTest runs initTestCase before it asks for the data
    // rows.
    QTest::newRow("environment") << ""
                                 << "COM6" << m_leitor.slavePath();
    QTest::newRow("environment, lower case name") << ""
                                                  << "com6" << m_leitor.slavePath();
    // COM33 and COM34 lie outside the twenty names mapped in the environment, so the path has to
    // come from the file, whatever the case of its key.
    QTest::newRow("settings file, lower case key") << "[serial]\ncom33=/dev/pts/77\n"
                                                   << "COM33"
                                                   << "/dev/pts/77";
    QTest::newRow("settings file, mixed case key") << "[serial]\nCom34=/dev/ttyUSB3\n"
                                                   << "COM34"
                                                   << "/dev/ttyUSB3";
    // Without an alias the number drops by one, since the ttyS devices count from zero: COM40
    // gives ttyS39.
    QTest::newRow("unmapped COM") << ""
                                  << "COM40"
                                  << "/dev/ttyS39";
    QTest::newRow("device name") << ""
                                 << "ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("device path") << ""
                                 << "/dev/ttyACM1"
                                 << "/dev/ttyACM1";
    // A name made of blanks gives an empty path, not the bare device directory.
    QTest::newRow("no name") << ""
                             << "  "
                             << "";
}

void TestPortas::aliasTable()
{
    QFETCH(QString, ini);
    QFETCH(QString, porta);
    QFETCH(QString, caminho);
    const QString arquivo = m_tmp.filePath(QStringLiteral("producao.ini"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini.toUtf8());
    // Closing flushes the text to disk before systemLocation reads it.
    f.close();
    const QByteArray antes = qgetenv("PRODUCAO_SETTINGS");
    qputenv("PRODUCAO_SETTINGS", QFile::encodeName(arquivo));
    const QString obtido = systemLocation(porta);
    // Restored before the comparison, because a failing QCOMPARE leaves the function at once and
    // the later tests would keep this row's file.
    qputenv("PRODUCAO_SETTINGS", antes);
    QCOMPARE(obtido, caminho);
}

void TestPortas::translation_data()
{
    QTest::addColumn<bool>("leitor");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("dados");
    QTest::addColumn<double>("parada");
    // Parity and flow control of the record travel as int, which needs no metatype declaration,
    // and are cast back in translation().
    QTest::addColumn<int>("paridade");
    QTest::addColumn<int>("fluxo");
    QTest::addColumn<int>("bitsPorta");
    QTest::addColumn<int>("dadosPorta");
    QTest::addColumn<StopBits>("paradaPorta");
    QTest::addColumn<Parity>("paridadePorta");
    QTest::addColumn<FlowControl>("fluxoPorta");
    // A rate that is not accepted leaves the port's own value alone. The port is new in each row,
    // so 1000 ends as the default 9600.
    QTest::newRow("scale 1000 keeps 9600") << false << 1000 << 8 << 1.0 << int(ppNenhum) << int(cfNenhum)
                                           << 9600 << 8 << StopBits::One << Parity::None << FlowControl::None;
    QTest::newRow("scale 115200") << false << 115200 << 7 << 1.5 << int(ppPar) << int(cfHardware) << 115200
                                  << 7 << StopBits::OneAndHalf << Parity::Even << FlowControl::Hardware;
    // Stop bits of 1 and 1.5 have their own values; the other numbers tried here, 0, 2 and 3, end
    // as two stop bits.
    QTest::newRow("scale 14400, stop 0")
        << false << 14400 << 5 << 0.0 << int(ppImpar) << int(cfSoftware) << 14400 << 5 << StopBits::Two
        << Parity::Odd << FlowControl::Software;
    // Data bits outside the range are ignored like an unknown rate: 9 here and 4 in the first
    // reader row both leave the default 8.
    QTest::newRow("scale 256000, stop 3")
        << false << 256000 << 9 << 3.0 << int(ppMarca) << int(cfNenhum) << 256000 << 8 << StopBits::Two
        << Parity::Mark << FlowControl::None;
    // The reader takes fewer rates than the scale. 115200 is applied to a scale, but here it
    // leaves 9600, as 57600 does below; 38400 passes.
    QTest::newRow("reader 115200 keeps 9600")
        << true << 115200 << 4 << 2.0 << int(ppEspaco) << int(cfNenhum) << 9600 << 8 << StopBits::Two
        << Parity::Space << FlowControl::None;
    QTest::newRow("reader 57600 keeps 9600")
        << true << 57600 << 6 << 1.0 << int(ppNenhum) << int(cfNenhum) << 9600 << 6 << StopBits::One
        << Parity::None << FlowControl::None;
    QTest::newRow("reader 38400") << true << 38400 << 8 << 1.5 << int(ppNenhum) << int(cfHardware) << 38400
                                  << 8 << StopBits::OneAndHalf << Parity::None << FlowControl::Hardware;
    QTest::newRow("reader 2400") << true << 2400 << 7 << 1.0 << int(ppPar) << int(cfNenhum) << 2400 << 7
                                 << StopBits::One << Parity::Even << FlowControl::None;
}

void TestPortas::translation()
{
    QFETCH(bool, leitor);
    QFETCH(int, bits);
    QFETCH(int, dados);
    QFETCH(double, parada);
    QFETCH(int, paridade);
    QFETCH(int, fluxo);
    TComPort porta; // new: COM1, 9600, 8 data bits, one stop bit
    // The last argument chooses the reader's rules instead of the scale's. The port is never
    // opened, so combinations that a pseudo-terminal would refuse can be checked too.
    AplicarConfiguracaoSerial(&porta, bits, dados, parada, TParidadePeriferico(paridade),
                              TControleFluxo(fluxo), leitor);
    // QTEST compares the value with the column of that name in the current row.
    QTEST(porta.settings().baudRate, "bitsPorta");
    QTEST(porta.settings().dataBits, "dadosPorta");
    QTEST(porta.settings().stopBits, "paradaPorta");
    QTEST(porta.settings().parity, "paridadePorta");
    QTEST(porta.settings().flowControl, "fluxoPorta");
}

void TestPortas::scalePortDeliversFrames()
{
    TComPort porta;
    TComDataPacket pacote;
    // For the scale the test ties the packet to the port and sets its delimiters itself; the
    // configuration routine receives the port alone.
    pacote.setPort(&porta);
    pacote.setStartString(QString(QChar(2)));
    pacote.setStopString(QString(QChar(13)));
    QSignalSpy pacotes(&pacote, &TComDataPacket::packet);
    // The length counts the whole frame: start character, ten characters of text, the byte 0xB0
    // and the carriage return make 13 minus the one blank not sent, so 12 bytes in all.
    m_balanca->setFrame(QByteArray("\x02S  001250\xb0\r", 12));
    m_balanca->start();
    QVERIFY(ConfigurarPortaBalanca(&porta, balanca(QStringLiteral("COM5"))));
    QVERIFY(porta.isOpen());
    QCOMPARE(porta.settings().baudRate, 19200);
    QVERIFY(pacotes.wait(5000));
    // The byte above 0x7F arrives as the one character of the same code.
    QCOMPARE(pacotes.first().first().toString(), QStringLiteral("S  001250") + QChar(0xB0));
    m_balanca->stop();
    LiberarDispositivo(&porta);
    QVERIFY(!porta.isOpen());
    QVERIFY(m_mensagens.messages().isEmpty());
}

void TestPortas::readerPortDeliversPackets()
{
    TComPort porta;
    TComDataPacket pacote;
    QSignalSpy pacotes(&pacote, &TComDataPacket::packet);
    TParametrizacaoPeriferico r;
    r.Parametrizado = true;
    r.PortaComunicacaoLeitor = QStringLiteral("COM6");
    r.BitsSegundosLeitor = 9600;
    r.StringFimLeitor = QStringLiteral("\r");
    // Unlike the scale test, nothing is set on the packet beforehand: the routine must link it to
    // the port and take the end string from the record.
    QVERIFY(ConfigurarPortaLeitor(&porta, &pacote, r));
    const QByteArray texto("0000123451000000001R1002%");
    // The code is written in two parts, 10 characters and then 15 with the terminator, and must
    // still arrive as one packet.
    QVERIFY(m_leitor.write(texto.left(10)));
    QVERIFY(m_leitor.write(texto.mid(10) + "\r"));
    QVERIFY(pacotes.wait(5000));
    QCOMPARE(pacotes.first().first().toString(), QString::fromLatin1(texto));
    LiberarDispositivo(&porta);
}

void TestPortas::readerWithoutPortWarnsWithEmptyQuotes()
{
    // The second start must warn again, not stay silent after the first. Messages are cleared
    // between tests but not between passes, so the count grows from 1 to 2.
    for (int partida = 1; partida <= 2; ++partida) {
        TComPort porta;
        TComDataPacket pacote;
        TParametrizacaoPeriferico r;
        r.Parametrizado = true;
        QVERIFY(!ConfigurarPortaLeitor(&porta, &pacote, r));
        QVERIFY(!porta.isOpen());
        const QList<platform::ui::Message> m = m_mensagens.messages();
        QCOMPARE(m.size(), partida);
        QCOMPARE(m.last().text, QStringLiteral("Porta de Comunicação parametrizada \"\" não existe ou está "
                                               "indisponível."));
        QCOMPARE(m.last().caption, kCaption);
        QCOMPARE(m.last().icon, MessageIcon::Warning);
    }
}

// "Exists" here means that the port can be taken now: a device that is present but held elsewhere
// counts as missing, whether the holder is in this process or another.
void TestPortas::portaSerialExiste_data()
{
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("dono"); // "", "object" or "program"
    QTest::addColumn<bool>("existe");
    QTest::newRow("free") << "COM7"
                          << "" << true;
    QTest::newRow("held by another object") << "COM7"
                                            << "object" << false;
    QTest::newRow("held by another program") << "COM7"
                                             << "program" << false;
    QTest::newRow("missing device") << "COM9"
                                    << "" << false;
    QTest::newRow("no name") << ""
                             << "" << false;
}

void TestPortas::portaSerialExiste()
{
    QFETCH(QString, porta);
    QFETCH(QString, dono);
    QFETCH(bool, existe);
    TComPort outra;
    QProcess programa;
    if (dono == QLatin1String("object")) {
        outra.setPort(porta);
        outra.open();
    } else if (dono == QLatin1String("program")) {
        // --no-fork: the process holding the lock is the one killed below.
        programa.start(QStringLiteral("flock"),
                       {QStringLiteral("--no-fork"), m_livre.slavePath(), QStringLiteral("sh"),
                        QStringLiteral("-c"), QStringLiteral("echo locked; exec sleep 120")});
        // The word "locked" is printed once flock has obtained the lock, so waiting for output
        // makes sure the port is held before it is tested.
        QVERIFY(programa.waitForReadyRead(10000));
    }
    QCOMPARE(PortaSerialExiste(porta), existe);
    // Ending the program drops its lock; waiting for its end keeps the last check from running too
    // early.
    if (programa.state() != QProcess::NotRunning) {
        programa.kill();
        programa.waitForFinished();
    }
    outra.close();
    // Rows without a holder are skipped, because the missing device and the empty name would
    // rightly give false here as well.
    if (!dono.isEmpty())
        QVERIFY(PortaSerialExiste(porta)); // free again
}

// Settings go from a configured reader into the file when its port is released, and from the file
// into a second reader that has no configuration of its own.
void TestPortas::portIniRoundTrip()
{
    // A file left by another test could otherwise supply the values expected below.
    QFile::remove(DiretorioTemporario() + QStringLiteral("PORT.INI"));
    TComPort porta;
    TParametrizacaoPeriferico r;
    r.Parametrizado = true;
    r.PortaComunicacaoLeitor = QStringLiteral("COM7");
    // A pseudo-terminal takes only 8 data bits without parity; the rest is the reader's own.
    r.BitsSegundosLeitor = 4800;
    r.BitsDadosLeitor = 8;
    r.BitsParadaLeitor = 2;
    r.ParidadeLeitor = ppNenhum;
    r.ControleFluxoLeitor = cfSoftware;
    QVERIFY(ConfigurarPortaLeitor(&porta, nullptr, r));
    LiberarDispositivo(&porta); // the settings of the port closed last
    QVERIFY(!porta.isOpen());

    TComPort outra;
    TComDataPacket pacote;
    // The empty record forces the routine to fall back on PORT.INI. A new port would be COM1 at
    // 9600, so COM7 at 4800 can have come from the file alone.
    QVERIFY(ConfigurarPortaLeitor(&outra, &pacote, TParametrizacaoPeriferico()));
    QVERIFY(outra.isOpen());
    QCOMPARE(outra.port(), QStringLiteral("COM7"));
    QCOMPARE(outra.settings().baudRate, 4800);
    QCOMPARE(outra.settings().stopBits, StopBits::Two);
    QCOMPARE(outra.settings().flowControl, FlowControl::Software);
    LiberarDispositivo(&outra);

    // Parity and data bits make the same trip through the file.
    TComPort gravada;
    // This port is filled in and saved without being opened, since a pseudo-terminal would not
    // accept 7 data bits with parity.
    AplicarConfiguracaoSerial(&gravada, 2400, 7, 1.5, ppImpar, cfHardware, true);
    GravarConfiguracaoPorta(&gravada, m_tmp.path(), QStringLiteral("OUTRO.INI"));
    TComPort lida;
    lida.loadSettings(m_tmp.filePath(QStringLiteral("OUTRO.INI")));
    QCOMPARE(lida.settings().baudRate, 2400);
    QCOMPARE(lida.settings().dataBits, 7);
    QCOMPARE(lida.settings().stopBits, StopBits::OneAndHalf);
    QCOMPARE(lida.settings().parity, Parity::Odd);
    QCOMPARE(lida.settings().flowControl, FlowControl::Hardware);
}

void TestPortas::portIniValuesReadWithoutRegardToCase()
{
    const QString arquivo = DiretorioTemporario() + QStringLiteral("PORT.INI");
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The port under test has no name, so its values stand in the section with the empty name;
    // COM1 under [Outra] must not be picked up. A rate of "custom" sends the reader of the file to
    // the separate custom rate, here 250000.
    f.write("[Outra]\nPort=COM1\n[]\nport=com7\nBAUDRATE=custom\ncustombaudrate=250000\nstopbits=1.5\n"
            "databits=6\nparity=MARK\nflowcontrol=HARDWARE\n");
    f.close();
    TComPort porta;
    porta.loadSettings(arquivo);
    // Keys and keywords ignore case, but the port name is kept as it was written.
    QCOMPARE(porta.port(), QStringLiteral("com7"));
    QCOMPARE(porta.settings().baudRate, 250000);
    QCOMPARE(porta.settings().stopBits, StopBits::OneAndHalf);
    QCOMPARE(porta.settings().dataBits, 6);
    QCOMPARE(porta.settings().parity, Parity::Mark);
    QCOMPARE(porta.settings().flowControl, FlowControl::Hardware);
    // Written back, the other port's section stays and the rate is custom.
    porta.storeSettings(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromLatin1(f.readAll());
    QVERIFY2(texto.contains("[Outra]\nPort=COM1\n"), qPrintable(texto));
    // Saving uses the fixed spelling of keys and keywords, whatever the case was when they were
    // read.
    QVERIFY2(texto.contains("BaudRate=Custom\nCustomBaudRate=250000\n"), qPrintable(texto));
}

// An unconfigured scale takes the saved settings but does not open the port, while an unconfigured
// reader in portIniRoundTrip opens it. The rate 2400 shows that the file was read, since a new
// port has 9600, and no warning may appear.
void TestPortas::scaleWithoutConfigurationStaysClosed()
{
    TComPort gravada;
    gravada.setPort(QStringLiteral("COM7"));
    gravada.setBaudRate(2400);
    gravada.storeSettings(DiretorioTemporario() + QStringLiteral("PORT.INI"));
    TComPort porta;
    QVERIFY(!ConfigurarPortaBalanca(&porta, TParametrizacaoPeriferico()));
    QVERIFY(!porta.isOpen());
    QCOMPARE(porta.settings().baudRate, 2400);
    QVERIFY(m_mensagens.messages().isEmpty());
}

// "atual" is the port set on the component beforehand, "configurada" the one in the record;
// "gravada" and "portaFinal" are the expected database value and component port. The database
// changes in the first row alone, where the search leaves the current port and finds one that
// differs from the configured one.
void TestPortas::detection_data()
{
    QTest::addColumn<int>("detectar");
    QTest::addColumn<QString>("atual");
    QTest::addColumn<QString>("configurada");
    QTest::addColumn<bool>("balancaLigada");
    QTest::addColumn<QString>("gravada");
    QTest::addColumn<QString>("portaFinal");
    QTest::newRow("fifth answers, third configured") << 1 << "COM3"
                                                     << "COM3" << true << "COM5"
                                                     << "COM5";
    // The component moves to COM5, but the record already names it, so there is nothing to store.
    QTest::newRow("fifth answers, fifth configured") << 1 << "COM3"
                                                     << "COM5" << true << "ORIGINAL"
                                                     << "COM5";
    // An answer on the current port leaves the database untouched, even though COM3 is configured.
    QTest::newRow("current port answers") << 1 << "COM5"
                                          << "COM3" << true << "ORIGINAL"
                                          << "COM5";
    // Nothing found: the port stays where it was, not on the last name tried.
    QTest::newRow("no port answers") << 1 << "COM3"
                                     << "COM3" << false << "ORIGINAL"
                                     << "COM3";
    // The scale is sending on COM5, yet with detection off neither the port nor the database may
    // change, and no message appears.
    QTest::newRow("detection off") << 0 << "COM3"
                                   << "COM3" << true << "ORIGINAL"
                                   << "COM3";
}

void TestPortas::detection()
{
    QFETCH(int, detectar);
    QFETCH(QString, atual);
    QFETCH(QString, configurada);
    QFETCH(bool, balancaLigada);
    QFETCH(QString, gravada);
    QFETCH(QString, portaFinal);
    // An earlier row may have stored COM5, so the marker value is put back each time.
    ErpTestDatabase::exec(m_host, "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET PORTA = 'ORIGINAL'");
    {
        // What the scale sent in earlier cases must not answer for it now.
        TComPort limpeza;
        // The block limits the life of this port: if it stayed open, COM5 would be held by another
        // object when detection tries it.
        limpeza.setPort(QStringLiteral("COM5"));
        limpeza.open();
        limpeza.clearBuffers();
    }
    m_balanca->setFrame(QByteArray("\x02S  001250\r"));
    if (balancaLigada)
        m_balanca->start();
    TParametrizacaoPeriferico r = balanca(configurada);
    r.detectar_porta_serial = static_cast<std::int16_t>(detectar);
    r.id_parametro_balanca_item = 7001.0;
    TComPort porta;
    porta.setPort(atual);
    DetectarPortaSerialBalanca(r, &porta);
    // Stopped before the comparisons, because a failing one returns at once and would leave the
    // scale sending into the next row.
    m_balanca->stop();
    QCOMPARE(portaNoBanco(), gravada);
    QCOMPARE(porta.port(), portaFinal);
    const QList<platform::ui::Message> m = m_mensagens.messages();
    // A warning is due just for the silent scale. The row with detection off has the scale running
    // and so expects no message either.
    if (balancaLigada) {
        QVERIFY(m.isEmpty());
    } else {
        QCOMPARE(m.size(), 1);
        QCOMPARE(m.first().text,
                 QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está "
                                "ligada e conectada na Estação de Trabalho!!"));
    }
    porta.close();
}

QTEST_GUILESS_MAIN(TestPortas)
#include "test_portas.moc"
