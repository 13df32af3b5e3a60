#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

// The labels printed lately, kept so that the station window can show the
// operator what went to the printer: the text of each box's last label, one
// file per box number in a folder of the day under the label folder
// (<PastaEtiquetas()>/impressas-yyyyMMdd/<number>.zpl). The folders of the
// last labels/keptDays days (default 2: today and yesterday, whose boxes the
// grid lists until the day rolls over) stay; older ones go on the first label
// of a day. Lives on the user-interface thread;
// Registrar may be called from any thread.
class TEtiquetasImpressas : public QObject
{
    Q_OBJECT
public:
    // Made on first use, on the application's thread; never destroyed, since
    // label workers may still be ending at exit.
    static TEtiquetasImpressas *instancia();

    // Keeps the text a label job sent for a box and tells the windows. A box
    // without a number gets no file; a text over TamanhoMaximo is not kept
    // (the signal then carries an empty text). Never throws: keeping the
    // picture must not fail a printed label.
    // `trabalho` is the job that printed it (EtiquetasPendentes::Serializar),
    // kept beside it so that the box's label can be printed again.
    void Registrar(long double idLinhaProducao, const QString &numeroCaixa, const QByteArray &textoEnviado,
                   const QString &trabalho = {});

    // The newest kept text for a box (today's, else an earlier kept day's); empty when none was kept.
    static QByteArray Ler(const QString &numeroCaixa);
    // The job of the newest kept label of a box; empty when none was kept.
    static QString LerTrabalho(const QString &numeroCaixa);
    // When that text was kept; invalid when none was.
    static QDateTime Quando(const QString &numeroCaixa);
    // How many days' folders are kept, today's included (labels/keptDays, 1 to DiasMaximo).
    static int DiasGuardados();

    // The folder of a day's labels, ending in '/'; throws platform::Error when the
    // private temporary folder was refused.
    static QString PastaDoDia(const QDate &dia);
    // The file name a box number takes: only [A-Za-z0-9_-], anything else
    // as '_', at most 100 characters; empty for an empty number.
    static QString NomeArquivo(const QString &numeroCaixa);

    static constexpr qsizetype TamanhoMaximo = 256 * 1024;
    static constexpr int DiasPadrao = 2;
    static constexpr int DiasMaximo = 366;

signals:
    // Queued to the instance's thread: a receiver never runs inside the
    // label job that printed.
    void EtiquetaImpressa(double idLinha, QString numeroCaixa, QByteArray texto);

private:
    TEtiquetasImpressas() = default;
    void RemoverDiasAnteriores(const QString &pasta, const QDate &hoje);

    QMutex FMutex;
    // The label folder and day whose older folders are already gone.
    QString FPastaLimpa;
    QDate FDiaLimpo;
};
