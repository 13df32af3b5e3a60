#include "NumEdit.h"

#include "platform/format.h"
#include "platform/os/os.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Decimal digits of a value, '.' as separator, rounded half away from zero
// to `decimais` places as the operator expects (1234,5 with no decimals
// shows 1235), without any locale in the way.
std::string Fixo(long double valor, int decimais)
{
    std::string texto(64, '\0');
    for (;;) {
        const auto r = std::to_chars(texto.data(), texto.data() + texto.size(), std::fabs(valor),
                                     std::chars_format::fixed);
        if (r.ec == std::errc()) {
            texto.resize(static_cast<std::size_t>(r.ptr - texto.data()));
            break;
        }
        texto.resize(texto.size() * 2); // huge values have thousands of digits
    }
    std::string inteiro = texto.substr(0, texto.find('.'));
    std::string fracao =
        texto.find('.') == std::string::npos ? std::string() : texto.substr(texto.find('.') + 1);
    const auto casas = static_cast<std::size_t>(decimais);
    if (fracao.size() > casas) {
        const bool sobe = fracao[casas] >= '5';
        fracao.resize(casas);
        if (sobe) {
            std::string digitos = inteiro + fracao;
            std::size_t i = digitos.size();
            while (i > 0 && digitos[i - 1] == '9')
                digitos[--i] = '0';
            if (i == 0)
                digitos.insert(digitos.begin(), '1');
            else
                ++digitos[i - 1];
            inteiro = digitos.substr(0, digitos.size() - casas);
            fracao = digitos.substr(digitos.size() - casas);
        }
    }
    fracao.resize(casas, '0');
    // A value that rounds to zero shows no sign.
    const bool negativo = valor < 0 && (inteiro + fracao).find_first_not_of('0') != std::string::npos;
    return (negativo ? "-" : "") + inteiro + (casas > 0 ? "." + fracao : std::string());
}

// A value that text can hold: no NaN nor infinity, and no negative zero.
long double Finito(long double valor)
{
    if (std::isnan(valor) || valor == 0)
        return 0;
    const long double maior = std::numeric_limits<long double>::max();
    return valor > maior ? maior : valor < -maior ? -maior : valor;
}

} // namespace

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent)
{
    QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    SetValue(0);
}

void TNumEdit::SetAlignment(Qt::Alignment alinhamento)
{
    FAlignment = alinhamento & Qt::AlignHorizontal_Mask;
    QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    update();
}

void TNumEdit::SetDecimals(int decimais)
{
    FDecimals = std::clamp(decimais, 0, 255);
    SetValue(Value());
}

void TNumEdit::SetShowSeparator(bool mostrar)
{
    FShowSeparator = mostrar;
    update();
}

long double TNumEdit::Value() const
{
    const QString texto = text();
    if (texto == objectName())
        return 0;
    // Digits and the first decimal separator only: whatever else was pasted
    // or typed around them does not count.
    const QChar separador = platform::formatSettings().decimalSeparator;
    std::string numero = "0";
    bool temSeparador = false;
    for (const QChar c : texto) {
        if (c >= u'0' && c <= u'9') {
            numero += static_cast<char>(c.unicode());
        } else if (c == separador && !temSeparador) {
            numero += '.';
            temSeparador = true;
        }
    }
    long double valor = 0;
    const auto r = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
    if (r.ec == std::errc::result_out_of_range)
        valor = std::numeric_limits<long double>::max();
    else if (r.ec != std::errc())
        valor = 0;
    if (texto.startsWith(u'-') && numero != "0")
        valor = -valor;
    return Finito(valor);
}

QString TNumEdit::TextoFixo(long double valor) const
{
    QString texto = QString::fromStdString(Fixo(Finito(valor), FDecimals));
    texto.replace(u'.', platform::formatSettings().decimalSeparator);
    return texto;
}

void TNumEdit::SetValue(long double valor)
{
    setText(TextoFixo(valor));
    if (hasFocus())
        selectAll();
    update();
}

QString TNumEdit::TextoExibido() const
{
    if (!FShowSeparator)
        return TextoFixo(Value());
    const platform::FormatSettings formato = platform::formatSettings();
    QString texto = QString::fromStdString(Fixo(Value(), FDecimals));
    const bool negativo = texto.startsWith(u'-');
    if (negativo)
        texto.remove(0, 1);
    QString inteiro = texto.section(u'.', 0, 0);
    const QString fracao = texto.section(u'.', 1, 1);
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, formato.thousandSeparator);
    return (negativo ? QStringLiteral("-") : QString()) + inteiro +
           (FDecimals > 0 ? formato.decimalSeparator + fracao : QString());
}

void TNumEdit::Bipar()
{
    platform::os::beep();
    emit Bipe();
}

bool TNumEdit::TodoSelecionado() const
{
    return hasSelectedText() && selectedText().size() == text().size();
}

namespace {

enum class TTecla
{
    Digito,
    Menos,
    Separador,
    Retrocesso,
    AreaTransferencia,
    Outra,
    Comando
};

// What a key press is in terms of typed characters. Keys that type nothing
// (arrows, Home, End, Delete) and the ones the window handles (Enter, Esc,
// Tab) are commands and pass untouched; a Ctrl+letter types a control
// character, which only the clipboard ones may.
TTecla TipoDaTecla(const QKeyEvent *event, QChar separador)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::Cut))
        return TTecla::AreaTransferencia;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return TTecla::Comando;
    case Qt::Key_Backspace:
        return TTecla::Retrocesso;
    default:
        break;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && event->key() >= Qt::Key_A &&
        event->key() <= Qt::Key_Z)
        return TTecla::Outra;
    const QString texto = event->text();
    if (texto.isEmpty() || !texto.at(0).isPrint())
        return TTecla::Comando;
    if (texto.size() != 1)
        return TTecla::Outra;
    const QChar c = texto.at(0);
    if (c == u',' || c == u'.' || c == separador)
        return TTecla::Separador;
    if (c == u'-')
        return TTecla::Menos;
    if (c >= u'0' && c <= u'9')
        return TTecla::Digito;
    return TTecla::Outra;
}

} // namespace

void TNumEdit::keyPressEvent(QKeyEvent *event)
{
    const QChar separador = platform::formatSettings().decimalSeparator;
    const TTecla tecla = TipoDaTecla(event, separador);
    if (tecla == TTecla::Comando || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (tecla == TTecla::Outra) {
        Bipar();
        return;
    }
    // A negative number's sign stays first.
    if (Value() < 0 && cursorPosition() == 0 && !hasSelectedText() && tecla != TTecla::Menos)
        return;
    if (tecla == TTecla::Separador && FDecimals == 0) {
        Bipar();
        return;
    }
    const QString texto = text();
    if (tecla == TTecla::Menos) {
        if (TodoSelecionado()) {
            insert(QStringLiteral("-"));
            return;
        }
        const long double valor = Value();
        const int posicao = cursorPosition();
        if (valor > 0) {
            setText(QLatin1Char('-') + texto);
            setCursorPosition(posicao + 1);
        } else if (valor < 0) {
            setText(texto.mid(1));
            setCursorPosition(std::max(posicao - 1, 0));
        }
        return;
    }
    const qsizetype indiceSeparador = texto.indexOf(separador);
    if (tecla == TTecla::Separador) {
        if (indiceSeparador >= 0 && !TodoSelecionado()) {
            setCursorPosition(static_cast<int>(indiceSeparador + 1));
            return;
        }
        if (indiceSeparador < 0) {
            // No more decimals after the new separator than the box shows.
            const int inicio = hasSelectedText() ? selectionStart() : cursorPosition();
            const int fim = hasSelectedText() ? selectionEnd() : inicio;
            if (texto.size() - fim > FDecimals) {
                setText(texto.left(inicio) + separador + texto.mid(fim, FDecimals));
                setCursorPosition(inicio + 1);
                return;
            }
        }
        insert(QString(separador));
        return;
    }
    if (tecla != TTecla::Retrocesso && indiceSeparador >= 0 && !hasSelectedText() &&
        cursorPosition() > indiceSeparador && texto.size() - indiceSeparador - 1 >= FDecimals) {
        if (cursorPosition() == texto.size()) {
            Bipar();
            return;
        }
        // Room for the new digit: the last decimal goes.
        const int posicao = cursorPosition();
        setText(texto.chopped(1));
        setCursorPosition(posicao);
    }
    if (tecla == TTecla::Digito)
        insert(event->text());
    else
        QLineEdit::keyPressEvent(event);
}

void TNumEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Back from a refused exit the text stays as the operator left it.
    if (!FVoltaDeSaidaRecusada)
        setText(TextoFixo(Value()));
    FVoltaDeSaidaRecusada = false;
    selectAll();
    FFocoPorClique = event->reason() == Qt::MouseFocusReason;
    update();
}

void TNumEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    FFocoPorClique = false;
    update();
    // Switching windows or opening a menu is not leaving the box.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if ((FMinValue == 0 && FMaxValue == 0) || !isVisible() || !isEnabled())
        return;
    const long double valor = Value();
    if (valor <= FMaxValue && valor >= FMinValue)
        return;
    if (OnOutOfRange)
        OnOutOfRange(this);
    else
        Bipar();
    // Qt has already moved the focus on: take it back once that settles.
    FVoltaDeSaidaRecusada = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TNumEdit>(this)] {
            if (!self)
                return;
            if (self->isVisible() && self->isEnabled())
                self->setFocus(Qt::OtherFocusReason);
            else
                self->FVoltaDeSaidaRecusada = false;
            self->selectAll();
        },
        Qt::QueuedConnection);
}

void TNumEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    // The press that gave the focus placed the caret; the box is entered
    // with everything selected all the same.
    if (FFocoPorClique) {
        FFocoPorClique = false;
        selectAll();
    }
}

void TNumEdit::paintEvent(QPaintEvent *event)
{
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opcao;
    initStyleOption(&opcao);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opcao, &p, this);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &opcao, this);
    area = area.marginsRemoved(textMargins());
    area.adjust(2, 1, -2, -1); // the edit's own margins around its text
    // Where the edit itself would put the text, room for the caret included,
    // so that it does not shift when the box gains the focus.
    if (FAlignment & Qt::AlignRight)
        area.adjust(0, 0, -style()->pixelMetric(QStyle::PM_TextCursorWidth, &opcao, this), 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.setClipRect(area);
    p.drawText(area, static_cast<int>(FAlignment | Qt::AlignVCenter), TextoExibido());
}
