#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// An 8-bit code page, as the plants' line systems speak it: Windows-1252 (the
// default), ISO-8859-1 or ISO-8859-15. Every byte decodes to one character;
// a character the page lacks encodes as '?'.
class CodePage
{
public:
    enum class Kind
    {
        Windows1252,
        Latin1,
        Latin9
    };

    explicit CodePage(Kind kind = Kind::Windows1252) : m_kind(kind) {}
    // By name ("Windows-1252", "cp1252", "ISO-8859-1", "Latin-1", "ISO-8859-15",
    // case and punctuation ignored); nothing for a name it does not know.
    static bool fromName(const QString &name, CodePage *page);
    // The one the settings name (automation/codePage), Windows-1252 when unset or unknown.
    static CodePage configured();
    // The system's ANSI code page, in which label files are read and printer
    // ports written (system/ansiCodePage), Windows-1252 when unset or unknown.
    static CodePage ansi();

    Kind kind() const { return m_kind; }
    QString name() const;
    QString decode(const QByteArray &bytes) const;
    QByteArray encode(const QString &text) const;

private:
    Kind m_kind;
};

} // namespace platform
