#pragma once

#include "U_DesenhoZPL.h"
#include "U_Etiqueta.h"
#include "U_LayoutEtiquetaSql.h"
#include "U_RespostaHS.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What printing one label of a job needs, and what it leaves: the job's
// record (its box number, port, data query), the job's database, and the
// job's way of telling the operator (text, font size, error sound).
struct TImpressaoEtiqueta
{
    TEtiqueta &Etiqueta;
    QString DatabaseName;
    bool Secundaria = false; // the job's second layout
    std::function<void(const QString &texto, int fonte, bool som)> Mensagem;
    QByteArray Enviado; // what reached the printer, for a language that keeps it
};

// A printer language: how a label of a layout of its kind becomes bytes at
// the printer. Each layout kind has one (LinguagemDoLayout); the next printer
// language is one more class. Rendering is required; a picture of a sent
// label and a printer status query are there only where the language has
// them.
class TLinguagemEtiqueta
{
public:
    virtual ~TLinguagemEtiqueta() = default;

    // The language's name, for the log.
    virtual QString Nome() const = 0;

    // Renders the label of layout `idLayout` (its row `layout`) and sends it to
    // the job's printer; true once printed. A fault is told through the
    // job's Mensagem and returns false; what the database throws goes up (the
    // job makes the label again on a database that came back).
    virtual bool Imprimir(double idLayout, const TLayoutEtiqueta &layout,
                          TImpressaoEtiqueta &impressao) const = 0;

    // A picture of a label this language sent (its bytes, as Imprimir left
    // them in Enviado), at `pontosPorMm` dots per millimetre.
    virtual bool TemDesenho() const { return false; }
    virtual TDesenhoZPL Desenhar(const QByteArray &enviado, int pontosPorMm, double larguraMm,
                                 double alturaMm) const;

    // Asks a socket printer of this language how it is (blocks up to `prazoMs`).
    virtual bool TemConsultaSituacao() const { return false; }
    virtual TSituacaoImpressora ConsultarSituacao(const QString &host, quint16 porta, int prazoMs) const;
};

// A ready printer template (ZPL) with placeholders for the data query's columns.
class TLinguagemZPL : public TLinguagemEtiqueta
{
public:
    QString Nome() const override { return QStringLiteral("ZPL"); }
    bool Imprimir(double idLayout, const TLayoutEtiqueta &layout,
                  TImpressaoEtiqueta &impressao) const override;
    bool TemDesenho() const override { return true; }
    TDesenhoZPL Desenhar(const QByteArray &enviado, int pontosPorMm, double larguraMm,
                         double alturaMm) const override;
    bool TemConsultaSituacao() const override { return true; }
    TSituacaoImpressora ConsultarSituacao(const QString &host, quint16 porta, int prazoMs) const override;
};

// An old-style layout: records of fields rendered to lines of text (or one
// Unicode text), printed through a file to the spooler or to the port.
class TLinguagemTextoAntigo : public TLinguagemEtiqueta
{
public:
    QString Nome() const override { return QStringLiteral("old-style text"); }
    bool Imprimir(double idLayout, const TLayoutEtiqueta &layout,
                  TImpressaoEtiqueta &impressao) const override;
};

// The language of the layout's kind.
const TLinguagemEtiqueta &LinguagemDoLayout(const TLayoutEtiqueta &layout);
