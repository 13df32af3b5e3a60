// The numeric edit box, a real widget in a real window: what the operator's
// keys do to its text and value, what it shows without the focus, and
// leaving it with a value out of range.

#include "platform/format.h"
#include "windows/NumEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

// Sends real key and mouse events to a TNumEdit in a shown window and checks its text, value,
// beeps, painting and focus. For each row, init() builds a new window with a plain line edit
// followed by the box and leaves the focus on the plain edit, so a test enters the box through
// focar() when it needs it focused. The separators are process-wide format settings: choosing a
// decimal comma makes the point the thousands separator and the other way round, and cleanup()
// returns to the comma.
void usarSeparadores(QChar decimal)
{
    platform::FormatSettings s = platform::formatSettings();
    s.decimalSeparator = decimal;
    s.thousandSeparator = decimal == u',' ? u'.' : u',';
    platform::setFormatSettings(s);
}

// "{Home}" and the like are single keys; anything else is typed as text.
void teclar(QWidget *w, const QStringList &teclas)
{
    // A name in braces has to match an entry exactly. One that is missing here, such as "{Del}",
    // would be typed as five ordinary characters.
    static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> especiais = {
        {"{Home}", {Qt::Key_Home, Qt::NoModifier}},          {"{End}", {Qt::Key_End, Qt::NoModifier}},
        {"{Left}", {Qt::Key_Left, Qt::NoModifier}},          {"{Right}", {Qt::Key_Right, Qt::NoModifier}},
        {"{Shift+Home}", {Qt::Key_Home, Qt::ShiftModifier}}, {"{BS}", {Qt::Key_Backspace, Qt::NoModifier}},
        {"{Ctrl+A}", {Qt::Key_A, Qt::ControlModifier}},      {"{Ctrl+C}", {Qt::Key_C, Qt::ControlModifier}},
        {"{Ctrl+V}", {Qt::Key_V, Qt::ControlModifier}},      {"{Ctrl+X}", {Qt::Key_X, Qt::ControlModifier}},
    };
    // Text goes through keyClicks, one key event per character, so the box's key filter sees every
    // character separately.
    for (const QString &t : teclas) {
        if (especiais.contains(t))
            QTest::keyClick(w, especiais[t].first, especiais[t].second);
        else
            QTest::keyClicks(w, t);
    }
}

} // namespace

class TestNumEdit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void readsDigitsAndFirstSeparator_data();
    void readsDigitsAndFirstSeparator();
    void showsFormattedWithoutFocus_data();
    void showsFormattedWithoutFocus();
    void paintsAlignedAndGreyWhenDisabled_data();
    void paintsAlignedAndGreyWhenDisabled();
    void settingDecimalsRewritesTheValue();
    void gainingFocusWritesFixedAndSelectsAll();
    void leavingOutOfRange_data();
    void leavingOutOfRange();

private:
    void focar();
    std::unique_ptr<QWidget> m_janela;
    // Both widgets belong to the window and die with m_janela, so these pointers are valid only
    // between init() and cleanup().
    QLineEdit *m_outro = nullptr;
    TNumEdit *m_box = nullptr;
};

void TestNumEdit::init()
{
    usarSeparadores(u',');
    m_janela = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_janela.get());
    // Created before the box, which puts it first in the tab order: Tab leads from here into the
    // box.
    m_outro = new QLineEdit(m_janela.get());
    m_box = new TNumEdit(m_janela.get());
    // The reading test depends on this name, since a text equal to it has the value 0.
    m_box->setObjectName("NumEdit1");
    layout->addWidget(m_outro);
    layout->addWidget(m_box);
    m_janela->resize(300, 80);
    m_janela->show();
    // Focus can only be given in an active window, so nothing goes on before the window system has
    // activated it.
    QVERIFY(QTest::qWaitForWindowActive(m_janela.get()));
    m_outro->setFocus();
    // The focus may arrive a little later through the event loop, so the check is repeated until
    // it holds or times out.
    QTRY_VERIFY(m_outro->hasFocus());
}

void TestNumEdit::cleanup()
{
    // Deletes the line edit and the box along with the window.
    m_janela.reset();
    usarSeparadores(u',');
}

// Enters with the Tab key, as an operator would, so the box goes through its normal handling of
// gained focus.
void TestNumEdit::focar()
{
    QTest::keyClick(m_outro, Qt::Key_Tab);
    QTRY_VERIFY(m_box->hasFocus());
}

void TestNumEdit::typing_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<int>("decimais");
    QTest::addColumn<double>("inicial");
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("valor");
    QTest::addColumn<int>("bipes");
    // Expected texts are written with a decimal comma; every row runs under
    // a decimal comma and a decimal point.
    auto linha = [](const char *nome, int decimais, double inicial, const QStringList &teclas,
                    const QString &texto, double valor, int bipes) {
        // Adds two rows per call. Only the expected text is translated, not the keys: "3,2" is
        // typed both times, and must show as 3,2 in one row and 3.2 in the other.
        for (const QChar sep : {QChar(u','), QChar(u'.')})
            QTest::addRow("%s (%c)", nome, sep.toLatin1())
                << sep << decimais << inicial << teclas << QString(texto).replace(u',', sep) << valor
                << bipes;
    };
    // The box shows 7,00, all selected on entry, so the first digit replaces everything.
    linha("digits replace the value selected on entry", 2, 7, {"125"}, "125", 125, 0);
    linha("comma types the separator", 2, 0, {"3,2"}, "3,2", 3.2, 0);
    linha("point types the separator", 2, 0, {"3.2"}, "3,2", 3.2, 0);
    // The four beeps are for a, +, the blank and b. The digits 1 and 2 still go in.
    linha("letters, blanks and symbols beep", 2, 0, {"1a+2 b"}, "12", 12, 4);
    // Ctrl+A beeps and selects nothing. The caret then stands before the last digit of 12,00,
    // where the 5 pushes out the final 0.
    linha("Ctrl+A is no clipboard key", 2, 12, {"{End}", "{Ctrl+A}", "{Left}", "5"}, "12,05", 12.05, 1);
    // Nothing may stand before the minus sign. The keys are dropped without a beep, unlike a
    // letter.
    linha("negative value: caret at the start refuses digits", 2, -12, {"{Home}", "5,"}, "-12,00", -12, 0);
    linha("negative value: caret at the start takes the minus", 2, -12, {"{Home}", "-"}, "12,00", 12, 0);
    linha("no decimals: separators beep", 0, 0, {"12,.3"}, "123", 123, 2);
    linha("minus makes a positive value negative", 0, 12, {"{End}", "-"}, "-12", -12, 0);
    linha("minus twice gives the value back", 0, 12, {"{End}", "--"}, "12", 12, 0);
    // There is no negative zero to type, so the minus does nothing and does not beep.
    linha("minus leaves zero alone", 0, 0, {"{End}", "-"}, "0", 0, 0);
    // With everything selected the minus starts a new text instead of changing the sign of 12.
    linha("minus replaces the whole selected text", 2, 12, {"-5"}, "-5", -5, 0);
    // The caret stands after the 1. The added sign moves it one place along with that digit, so
    // the 9 gives -1923 and not -9123.
    linha("sign added: caret stays after the same digit", 0, 123, {"{Home}", "{Right}", "-", "9"}, "-1923",
          -1923, 0);
    linha("sign removed: caret stays after the same digit", 0, -123,
          {"{Home}", "{Right}", "{Right}", "-", "9"}, "1923", 1923, 0);
    // The text keeps a single separator. Typing another one only moves the caret behind the first,
    // where the 7 pushes out the last decimal: 12,50 becomes 12,75.
    linha("second separator moves the caret after the first", 2, 12.5, {"{Home}", ",", "7"}, "12,75", 12.75,
          0);
    // Splitting 12345 after the 1 would leave four decimals, so the text is cut to the two
    // allowed.
    linha("separator cuts what would not fit after it", 2, 0, {"12345", "{Home}", "{Right}", ","}, "1,23",
          1.23, 0);
    linha("separator keeps what fits after it", 2, 0, {"12345", "{Left}", "{Left}", ","}, "123,45", 123.45,
          0);
    // The 9 goes in before the 5, and the 5 falls off the end: 1,25 becomes 1,29.
    linha("digit in full decimals drops the last one", 2, 0, {"1,25", "{Left}", "9"}, "1,29", 1.29, 0);
    linha("digit after full decimals at the end beeps", 2, 0, {"1,257"}, "1,25", 1.25, 1);
    linha("backspace after full decimals", 2, 0, {"1,25", "{BS}"}, "1,2", 1.2, 0);
    linha("digits before the separator are free", 2, 0, {"1,25", "{Home}", "9"}, "91,25", 91.25, 0);
    linha("copy and paste", 2, 0, {"12", "{Shift+Home}", "{Ctrl+C}", "{End}", "{Ctrl+V}"}, "1212", 1212, 0);
    linha("cut and paste", 2, 0, {"12", "{Shift+Home}", "{Ctrl+X}", "3", "{Ctrl+V}"}, "312", 312, 0);
    // What is pasted is the "4" that typing() puts on the clipboard. At the end of full decimals
    // it is refused like a typed digit.
    linha("paste after full decimals at the end beeps", 2, 0, {"1,25", "{Ctrl+V}"}, "1,25", 1.25, 1);
}

void TestNumEdit::typing()
{
    QFETCH(QChar, separador);
    QFETCH(int, decimais);
    QFETCH(double, inicial);
    QFETCH(QStringList, teclas);
    QFETCH(QString, texto);
    QFETCH(double, valor);
    QFETCH(int, bipes);
    usarSeparadores(separador);
    // Gives the clipboard a known content, so a paste does not depend on what the desktop or an
    // earlier row left there.
    QApplication::clipboard()->setText(QStringLiteral("4"));
    // The decimals are set before the value, so the starting text is written with the right number
    // of them.
    m_box->SetDecimals(decimais);
    m_box->SetValue(inicial);
    focar();
    QCOMPARE(m_box->selectedText(), m_box->text());
    // The spy starts after the box has the focus, so only beeps caused by the keys are counted.
    QSignalSpy bipou(m_box, &TNumEdit::Bipe);
    teclar(m_box, teclas);
    QCOMPARE(m_box->text(), texto);
    // QCOMPARE wants the same type on both sides, hence the cast.
    QCOMPARE(static_cast<double>(m_box->Value()), valor);
    QCOMPARE(bipou.count(), bipes);
}

// Shows how any text becomes a number: digits are collected, the first decimal separator counts, a
// minus counts only in front, and the rest is skipped.
void TestNumEdit::readsDigitsAndFirstSeparator_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("valor");
    QTest::newRow("thousands point and letter ignored") << QChar(u',') << "1.234,5x" << 1234.5;
    QTest::newRow("thousands comma ignored") << QChar(u'.') << "1,234.5" << 1234.5;
    // The second comma is skipped but its digit is kept, so 12,3,4 reads as 12.34.
    QTest::newRow("later separators ignored") << QChar(u',') << "12,3,4" << 12.34;
    QTest::newRow("leading minus") << QChar(u',') << "-12,5" << -12.5;
    QTest::newRow("minus alone") << QChar(u',') << "-" << 0.0;
    QTest::newRow("minus elsewhere ignored") << QChar(u',') << "5-" << 5.0;
    QTest::newRow("no digits") << QChar(u',') << "abc" << 0.0;
    QTest::newRow("separator alone") << QChar(u',') << "," << 0.0;
    // A text equal to the box's object name counts as no value, although it contains a 1.
    // "NumEdit2" is not that name, so its 2 is read.
    QTest::newRow("the box's own name") << QChar(u',') << "NumEdit1" << 0.0;
    QTest::newRow("another name") << QChar(u',') << "NumEdit2" << 2.0;
}

void TestNumEdit::readsDigitsAndFirstSeparator()
{
    QFETCH(QChar, separador);
    QFETCH(QString, texto);
    QFETCH(double, valor);
    usarSeparadores(separador);
    // setText bypasses the key filter, which is how texts that cannot be typed reach the reader.
    m_box->setText(texto);
    QCOMPARE(static_cast<double>(m_box->Value()), valor);
}

// "fixo" is the real text of the box and "exibido" what it paints without the focus. Only the
// second has thousands separators.
void TestNumEdit::showsFormattedWithoutFocus_data()
{
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<double>("valor");
    QTest::addColumn<int>("decimais");
    QTest::addColumn<bool>("milhares");
    QTest::addColumn<QString>("fixo");
    QTest::addColumn<QString>("exibido");
    QTest::newRow("thousands") << QChar(u',') << 1234567.891 << 2 << true << "1234567,89"
                               << "1.234.567,89";
    QTest::newRow("no thousands") << QChar(u',') << 1234567.891 << 2 << false << "1234567,89"
                                  << "1234567,89";
    QTest::newRow("decimal point") << QChar(u'.') << 1234567.891 << 2 << true << "1234567.89"
                                   << "1,234,567.89";
    QTest::newRow("negative") << QChar(u',') << -1234.5 << 2 << true << "-1234,50"
                              << "-1.234,50";
    QTest::newRow("half rounds up") << QChar(u',') << 1234.5 << 0 << true << "1235"
                                    << "1.235";
    // Rounding comes before grouping: 999.5 becomes 1000, which then needs a separator.
    QTest::newRow("carry into a new group") << QChar(u',') << 999.5 << 0 << true << "1000"
                                            << "1.000";
    QTest::newRow("three digits") << QChar(u',') << 100.0 << 0 << true << "100"
                                  << "100";
    // -0.004 rounds to 0,00, and the minus must not remain.
    QTest::newRow("negative rounding to zero") << QChar(u',') << -0.004 << 2 << true << "0,00"
                                               << "0,00";
}

void TestNumEdit::showsFormattedWithoutFocus()
{
    QFETCH(QChar, separador);
    QFETCH(double, valor);
    QFETCH(int, decimais);
    QFETCH(bool, milhares);
    QFETCH(QString, fixo);
    QFETCH(QString, exibido);
    usarSeparadores(separador);
    m_box->SetShowSeparator(milhares);
    m_box->SetDecimals(decimais);
    m_box->SetValue(valor);
    QCOMPARE(m_box->text(), fixo);
    // The separators exist only in what is displayed. The text that the operator will edit stays
    // without them.
    QCOMPARE(m_box->TextoExibido(), exibido);
}

// An alignment of 0 means that SetAlignment is not called, so that row checks the default.
void TestNumEdit::paintsAlignedAndGreyWhenDisabled_data()
{
    QTest::addColumn<int>("alinhamento");
    QTest::addColumn<bool>("habilitado");
    QTest::newRow("right, default") << 0 << true;
    QTest::newRow("left") << int(Qt::AlignLeft) << true;
    QTest::newRow("centre") << int(Qt::AlignHCenter) << true;
    QTest::newRow("right, disabled") << int(Qt::AlignRight) << false;
}

namespace {

// The bounding box of the red (enabled) or blue (disabled) text in a
// picture of an edit box, and how many pixels of each colour it has.
struct Tinta
{
    // Starts as a null rectangle. Uniting that with the first coloured pixel gives just the pixel,
    // so no special first case is needed.
    QRect caixa;
    int vermelhos = 0;
    int azuis = 0;
};

// Renders the widget into an image and looks for strongly red or blue pixels. The pale pixels that
// smooth the edges of letters fall outside the thresholds and are skipped.
Tinta tintaDe(QWidget *w)
{
    const QImage imagem = w->grab().toImage();
    Tinta t;
    for (int y = 0; y < imagem.height(); ++y)
        for (int x = 0; x < imagem.width(); ++x) {
            const QColor c = imagem.pixelColor(x, y);
            const bool vermelho = c.red() > 200 && c.green() < 100 && c.blue() < 100;
            const bool azul = c.blue() > 200 && c.green() < 100 && c.red() < 100;
            if (!vermelho && !azul)
                continue;
            t.vermelhos += vermelho;
            t.azuis += azul;
            t.caixa |= QRect(x, y, 1, 1);
        }
    return t;
}

} // namespace

void TestNumEdit::paintsAlignedAndGreyWhenDisabled()
{
    QFETCH(int, alinhamento);
    QFETCH(bool, habilitado);
    QPalette paleta = m_box->palette();
    // Each colour group gets its own text colour, so the picture shows which group the box painted
    // with: red when enabled, blue when disabled.
    for (const auto grupo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        paleta.setColor(grupo, QPalette::Base, Qt::white);
        paleta.setColor(grupo, QPalette::Text, grupo == QPalette::Disabled ? Qt::blue : Qt::red);
    }
    m_box->setPalette(paleta);
    if (alinhamento != 0)
        m_box->SetAlignment(Qt::Alignment(alinhamento));
    m_box->SetDecimals(0);
    m_box->SetValue(1234);
    m_box->setEnabled(habilitado);
    // The formatted display exists only without the focus, so the picture would mean nothing if
    // the box had it.
    QVERIFY(!m_box->hasFocus());
    QCOMPARE(m_box->text(), QString("1234"));

    // It must look like a plain edit box holding the formatted text.
    QLineEdit modelo(m_janela.get());
    // Size, palette and alignment have to be the same as the box's, otherwise the positions could
    // not be compared.
    modelo.setGeometry(QRect(QPoint(0, 0), m_box->size()));
    modelo.setPalette(paleta);
    modelo.setAlignment((alinhamento == 0 ? Qt::AlignRight : Qt::Alignment(alinhamento)) | Qt::AlignVCenter);
    modelo.setText("1.234");
    modelo.setEnabled(habilitado);
    modelo.show();
    const Tinta esperada = tintaDe(&modelo);
    const Tinta tinta = tintaDe(m_box);
    // Without this check, two pictures with no text at all would count as equal.
    QVERIFY(!esperada.caixa.isEmpty());
    QCOMPARE(tinta.vermelhos > 0, habilitado);
    QCOMPARE(tinta.azuis > 0, !habilitado);
    // Allows each edge to be one pixel off.
    const auto perto = [](int a, int b) { return std::abs(a - b) <= 1; };
    QVERIFY2(perto(tinta.caixa.left(), esperada.caixa.left()) &&
                 perto(tinta.caixa.right(), esperada.caixa.right()) &&
                 perto(tinta.caixa.top(), esperada.caixa.top()) &&
                 perto(tinta.caixa.bottom(), esperada.caixa.bottom()),
             qPrintable(QString("text at %1,%2 to %3,%4; a plain edit box puts it at %5,%6 to %7,%8")
                            .arg(tinta.caixa.left())
                            .arg(tinta.caixa.top())
                            .arg(tinta.caixa.right())
                            .arg(tinta.caixa.bottom())
                            .arg(esperada.caixa.left())
                            .arg(esperada.caixa.top())
                            .arg(esperada.caixa.right())
                            .arg(esperada.caixa.bottom())));
    // Not merely the same as the plain box by accident: the alignment moves it.
    const int largura = m_box->width();
    // Left-aligned text has to end in the left half and right-aligned text to start in the right
    // half. Centred text has only the comparison above.
    if (alinhamento == Qt::AlignLeft)
        QVERIFY(tinta.caixa.right() < largura / 2);
    else if (alinhamento != Qt::AlignHCenter)
        QVERIFY(tinta.caixa.left() > largura / 2);
}

void TestNumEdit::settingDecimalsRewritesTheValue()
{
    m_box->SetValue(1.25);
    QCOMPARE(m_box->text(), QString("1,25"));
    m_box->SetDecimals(1);
    // 1.25 is rounded to 1,3, and the value itself changes with the text. That is why three
    // decimals then give 1,300 and not 1,250.
    QCOMPARE(m_box->text(), QString("1,3"));
    m_box->SetDecimals(3);
    QCOMPARE(m_box->text(), QString("1,300"));
}

void TestNumEdit::gainingFocusWritesFixedAndSelectsAll()
{
    // Without the focus this text stays as it is. On entry it is read as 1234.5 and written again
    // without the thousands point and with two decimals.
    m_box->setText("1.234,5");
    focar();
    QCOMPARE(m_box->text(), QString("1234,50"));
    QCOMPARE(m_box->selectedText(), m_box->text());

    // A click that gives the box the focus selects everything as well...
    m_outro->setFocus();
    QTRY_VERIFY(m_outro->hasFocus());
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(8, m_box->height() / 2));
    QVERIFY(m_box->hasFocus());
    QCOMPARE(m_box->selectedText(), m_box->text());
    // ...a click in the box that has it places the caret.
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(8, m_box->height() / 2));
    QVERIFY(!m_box->hasSelectedText());
}

// "comTratador" installs an OnOutOfRange handler, and "fica" means that the focus stays in the
// box.
void TestNumEdit::leavingOutOfRange_data()
{
    QTest::addColumn<double>("minimo");
    QTest::addColumn<double>("maximo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("comTratador");
    QTest::addColumn<bool>("fica");
    QTest::newRow("above the maximum beeps") << 1.0 << 10.0 << "11" << false << true;
    QTest::newRow("below the minimum, handler") << 1.0 << 10.0 << "0,5" << true << true;
    // The maximum belongs to the range, so 10 may be left.
    QTest::newRow("maximum itself") << 1.0 << 10.0 << "10" << false << false;
    // Both limits at 0 mean no check at all. As soon as one of them is set, the other 0 is a real
    // limit, as the next row shows with -5.
    QTest::newRow("no range") << 0.0 << 0.0 << "-99999" << false << false;
    QTest::newRow("only a maximum: zero is the minimum") << 0.0 << 10.0 << "-5" << false << true;
}

void TestNumEdit::leavingOutOfRange()
{
    QFETCH(double, minimo);
    QFETCH(double, maximo);
    QFETCH(QString, texto);
    QFETCH(bool, comTratador);
    QFETCH(bool, fica);
    m_box->SetMinValue(minimo);
    m_box->SetMaxValue(maximo);
    QList<TNumEdit *> chamadas;
    if (comTratador)
        m_box->OnOutOfRange = [&chamadas](TNumEdit *sender) { chamadas << sender; };
    // The focus comes first, because entering rewrites the text. Setting it afterwards leaves it
    // just as the row gives it.
    focar();
    m_box->setText(texto);
    QSignalSpy bipou(m_box, &TNumEdit::Bipe);
    QTest::keyClick(m_box, Qt::Key_Tab);
    // The focus may be given back through queued events, so these are processed before anyone
    // looks at who has it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(m_box->hasFocus(), fica);
    QCOMPARE(m_outro->hasFocus(), !fica);
    // The handler takes the place of the beep: 11 over a maximum of 10 gives one beep without a
    // handler, and one call but no beep with it.
    QCOMPARE(bipou.count(), fica && !comTratador ? 1 : 0);
    QCOMPARE(chamadas, fica && comTratador ? QList<TNumEdit *>{m_box} : QList<TNumEdit *>{});
    if (fica) {
        QCOMPARE(m_box->text(), texto); // as typed, not rewritten
        // The rejected text is selected whole, so the operator can type over it.
        QCOMPARE(m_box->selectedText(), texto);
    }
}

QTEST_MAIN(TestNumEdit)
#include "test_numedit.moc"
