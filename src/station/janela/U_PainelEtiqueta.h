#pragma once

#include "labels/U_DesenhoZPL.h"

#include <QByteArray>
#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QThread>

#include <optional>

class QDialog;
class QLabel;

// The picture of a label as the printer got it: the first label of the text,
// at the size its ^PW and ^LL give (else 100 x 150 mm), one pixel a dot.
TDesenhoZPL DesenharEtiquetaImpressa(const QByteArray &texto);

// Draws label pictures one after another on the panel's own thread, so that
// the window never waits for a drawing.
class TDesenhistaEtiqueta : public QObject
{
    Q_OBJECT
public:
    void Desenhar(quint64 pedido, const QByteArray &texto);
signals:
    void Desenhada(quint64 pedido, const QImage &imagem, const QStringList &naoDesenhados);
};

// The panel beside the box grid with the last label printed on the window's
// line, and the dialog with a box's label. Hidden until a label of the line
// comes. Labels that come faster than they are drawn are skipped: only the
// newest waiting one is drawn next.
class TPainelEtiqueta : public QFrame
{
    Q_OBJECT
public:
    explicit TPainelEtiqueta(QWidget *parent = nullptr);
    ~TPainelEtiqueta() override;

    // The window's line (0: every line's labels show). Another line hides
    // the panel until a label of it comes.
    void SetarLinha(double idLinha);
    // A label just printed (TEtiquetasImpressas::EtiquetaImpressa).
    void EtiquetaImpressa(double idLinha, const QString &numeroCaixa, const QByteArray &texto);
    // Today's label of a box in a dialog; a message when none was kept.
    void MostrarEtiquetaCaixa(const QString &numeroCaixa);

    // What the panel shows: the whole picture (before fitting it to the
    // panel), the box it is of and the caption.
    QImage Imagem() const { return FImagem; }
    QString CaixaMostrada() const { return FCaixaMostrada; }
    QString Legenda() const;

signals:
    // A picture reached the panel or a dialog (for whoever waits on one).
    void EtiquetaDesenhada(const QString &numeroCaixa);
    void PedirDesenho(quint64 pedido, const QByteArray &texto);
    // The operator asked, in a box's dialog, for its label to be printed again.
    void ReimprimirCaixa(const QString &numeroCaixa);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    struct TPedido
    {
        QString numeroCaixa;
        QString legenda;
        QByteArray texto;
    };
    struct TDialogo
    {
        QPointer<QDialog> dialogo;
        QPointer<QLabel> imagem;
        QString numeroCaixa;
    };

    void Pedir(TPedido pedido);
    void Desenhada(quint64 pedido, const QImage &imagem, const QStringList &naoDesenhados);
    void Ajustar();

    QLabel *FImagemLabel = nullptr;
    QLabel *FLegendaLabel = nullptr;
    QThread FThread;
    TDesenhistaEtiqueta *FDesenhista = nullptr;
    double FLinha = 0;
    quint64 FUltimoPedido = 0;
    // The panel's drawing under way (0: none) and the newest label waiting.
    quint64 FPedidoPainel = 0;
    TPedido FEmCurso;
    bool FMostrarEmCurso = false; // false once the line changed under it
    std::optional<TPedido> FEsperando;
    QHash<quint64, TDialogo> FDialogos;
    QImage FImagem;
    QString FCaixaMostrada;
};
