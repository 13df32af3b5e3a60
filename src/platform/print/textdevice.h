#pragma once

#include "spooler.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace platform::print {

// A printer's text device: text written to it is printed line by line
// ("\r\n", "\n" or "\r" end a line) on pages of the queue's default size, one
// job when it is closed. Usable on any thread; one device per print.
//
// States: closed -> open (pages being drawn) -> closed (the job handed over).
class TextDevice
{
public:
    TextDevice();
    ~TextDevice(); // an open device is dropped without printing
    TextDevice(const TextDevice &) = delete;
    TextDevice &operator=(const TextDevice &) = delete;

    // Starts a document for the queue; false (with the reason) when there is
    // no such queue or the document cannot be started.
    bool open(const QString &printer, QString *error = nullptr);
    // False when the device is not open.
    bool write(const QString &text);
    // Ends the document and hands it to the queue as one job: that job's
    // outcome. A device that was not open fails at FindPrinter.
    JobResult close();

    bool isOpen() const;

private:
    struct Page;
    std::unique_ptr<Page> m_page;
};

} // namespace platform::print
