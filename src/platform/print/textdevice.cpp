#include "textdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

namespace platform::print {

namespace {

// Qt loads its printer support the first time it is asked, without a lock of
// its own: label threads may ask at the same moment.
QMutex &printerSupportLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

// The document being drawn. Qt draws it into a PDF of the queue's page
// layout; the PDF then goes to the queue as a job of our own, so a job the
// spooler refuses is reported instead of lost (Qt's own hand-over to CUPS
// does not say whether the job was taken).
struct TextDevice::Page
{
    QString printer;
    QTemporaryFile pdf{QDir(QDir::tempPath()).filePath(QStringLiteral("producao-texto-XXXXXX.pdf"))};
    std::unique_ptr<QPrinter> device;
    QPainter painter;
    QString line;
    bool afterCarriageReturn = false;
    int y = 0;
    int lineHeight = 0;
    int ascent = 0;

    void endLine()
    {
        if (y > 0 && y + lineHeight > device->height()) {
            device->newPage();
            y = 0;
        }
        if (!line.isEmpty())
            painter.drawText(0, y + ascent, line);
        line.clear();
        y += lineHeight;
    }
};

TextDevice::TextDevice() = default;

TextDevice::~TextDevice()
{
    if (m_page && m_page->painter.isActive())
        m_page->painter.end();
}

bool TextDevice::isOpen() const
{
    return m_page != nullptr;
}

bool TextDevice::open(const QString &printer, QString *error)
{
    auto page = std::make_unique<Page>();
    page->printer = printer;
    if (!page->pdf.open()) {
        if (error)
            *error = QStringLiteral("no room for the document: %1").arg(page->pdf.errorString());
        return false;
    }
    page->pdf.close(); // Qt's PDF writer opens it by name
    {
        QMutexLocker lock(&printerSupportLock());
        const QPrinterInfo info = printer.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(printer);
        if (info.isNull()) {
            if (error)
                *error = printer.isEmpty() ? QStringLiteral("no printer")
                                           : QStringLiteral("no printer named %1").arg(printer);
            return false;
        }
        // The queue is named explicitly: Qt would take the first queue when
        // none is the default. Its page layout is kept for the PDF.
        page->device = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        const QPageLayout layout = page->device->pageLayout();
        page->device->setOutputFormat(QPrinter::PdfFormat);
        page->device->setOutputFileName(page->pdf.fileName());
        page->device->setPageLayout(layout);
        page->device->setDocName(QCoreApplication::applicationName());
    }
    if (!page->painter.begin(page->device.get())) {
        if (error)
            *error = QStringLiteral("the document for %1 could not be started").arg(printer);
        return false;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    page->painter.setFont(font);
    const QFontMetrics metrics(font, page->device.get());
    page->lineHeight = metrics.lineSpacing();
    page->ascent = metrics.ascent();
    m_page = std::move(page);
    return true;
}

bool TextDevice::write(const QString &text)
{
    if (!m_page)
        return false;
    Page &p = *m_page;
    for (const QChar c : text) {
        if (c == u'\n' && p.afterCarriageReturn) {
            p.afterCarriageReturn = false;
            continue;
        }
        p.afterCarriageReturn = c == u'\r';
        if (c == u'\r' || c == u'\n')
            p.endLine();
        else
            p.line += c;
    }
    return true;
}

JobResult TextDevice::close()
{
    JobResult result;
    if (!m_page) {
        result.failedStep = JobStep::FindPrinter;
        result.status = IPP_STATUS_ERROR_NOT_FOUND;
        result.statusText = QStringLiteral("the text device was not open");
        return result;
    }
    const std::unique_ptr<Page> page = std::move(m_page);
    if (!page->line.isEmpty())
        page->endLine();
    if (!page->painter.end()) {
        result.failedStep = JobStep::SendData;
        result.status = IPP_STATUS_ERROR_DOCUMENT_ACCESS;
        result.statusText = QStringLiteral("the document could not be finished");
        return result;
    }
    return printFile(page->printer, page->pdf.fileName(), QCoreApplication::applicationName(), kFormatPdf);
}

} // namespace platform::print
