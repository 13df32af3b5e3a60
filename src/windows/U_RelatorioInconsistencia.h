#pragma once

#include <QList>
#include <QString>

class QPagedPaintDevice;
class QPainter;

// The printed list of accounting inconsistencies: A4, a header with the
// company and the period, one band per inconsistency whose description grows
// as needed, and a footer with the emission date and the page number.
class TRelatorioInconsistencia
{
public:
    struct Linha
    {
        QString empresa, data, chave, especie, documento, descricao;
    };

    QString pplbEmpresa;
    QString pplbPeriodo;
    QList<Linha> linhas;

    // Paints every page on the device; returns the number of pages.
    int Imprimir(QPagedPaintDevice *dispositivo) const;

private:
    struct Pagina;
    void Cabecalho(QPainter &p, const Pagina &pg) const;
    void Rodape(QPainter &p, const Pagina &pg, int numero) const;
};
