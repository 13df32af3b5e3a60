#pragma once

#include <QLineEdit>
#include <functional>

// The library's numeric edit box: holds a number, shows it formatted
// (thousands, decimals, alignment) while it does not have the focus and
// filters what the operator types so that the text stays a number.
// Separators are the process's (platform::formatSettings()).
class TNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TNumEdit(QWidget *parent = nullptr);

    // Left, right (default) or centre: Qt::AlignLeft, Qt::AlignRight or
    // Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alinhamento);
    // 0 to 255; setting it rewrites the current value.
    int Decimals() const { return FDecimals; }
    void SetDecimals(int decimais);
    bool ShowSeparator() const { return FShowSeparator; }
    void SetShowSeparator(bool mostrar);
    // Both 0: no range check on leaving the box.
    long double MinValue() const { return FMinValue; }
    void SetMinValue(long double valor) { FMinValue = valor; }
    long double MaxValue() const { return FMaxValue; }
    void SetMaxValue(long double valor) { FMaxValue = valor; }

    long double Value() const;
    void SetValue(long double valor);

    // What the box paints while it does not have the focus.
    QString TextoExibido() const;

    // Called instead of the beep when the box is left with a value out of
    // range; the box keeps the focus either way.
    std::function<void(TNumEdit *Sender)> OnOutOfRange;

signals:
    // Every beep of the box (refused key, refused exit), as it sounds.
    void Bipe();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void Bipar();
    bool TodoSelecionado() const;
    // The value in fixed notation with the process's decimal separator.
    QString TextoFixo(long double valor) const;

    Qt::Alignment FAlignment = Qt::AlignRight;
    int FDecimals = 2;
    bool FShowSeparator = true;
    long double FMinValue = 0;
    long double FMaxValue = 0;
    bool FFocoPorClique = false;
    bool FVoltaDeSaidaRecusada = false;
};
