#pragma once

#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;

// A report painted with QPainter: the preview window shows it page by page
// and prints it; a PDF writer or a printer can take it as well.
class TRelatorio
{
public:
    virtual ~TRelatorio() = default;

    // Paper, orientation and margins of every page.
    virtual QPageLayout Pagina() const = 0;

    // Paints every page on the device, whose page layout is already
    // Pagina(); returns the number of pages painted.
    virtual int Imprimir(QPagedPaintDevice *dispositivo) = 0;

    // "Screen" while the report is previewed, "Printer" when it is printed.
    QString DeviceType = QStringLiteral("Screen");
};
