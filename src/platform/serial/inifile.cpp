/*
 * Reads and replaces single sections of an INI file held as a list of lines. Reading and writing
 * both load the whole file and let each section line switch a flag that tells whether the lines
 * after it belong to the wanted section. Writing drops those lines and appends the new section at
 * the end, so a replaced section moves there.
 */
#include "inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform::serial {

namespace {

// "[name]" gives name; anything else is not a section line.
bool sectionName(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    // "[]" passes and gives the empty name.
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

QStringList readLines(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    // Settings files are 8-bit text on the plant's machines.
    return QString::fromLatin1(file.readAll()).split(u'\n');
}

} // namespace

IniEntries readIniSection(const QString &path, const QString &section, bool *found)
{
    bool ok = false;
    const QStringList lines = readLines(path, &ok);
    if (found)
        *found = ok;
    IniEntries entries;
    bool inside = false;
    for (const QString &raw : lines) {
        // Also strips the "\r" that splitting at "\n" leaves.
        const QString line = raw.trimmed();
        QString name;
        if (sectionName(line, &name)) {
            inside = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // The first "=" divides: "a=b=c" gives key "a", value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (!inside || eq <= 0 || line.startsWith(u';'))
            continue;
        entries.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return entries;
}

bool writeIniSection(const QString &path, const QString &section, const IniEntries &entries)
{
    bool ok = false;
    // An unreadable file counts as empty, so a missing one is created.
    QStringList lines = readLines(path, &ok);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();

    QStringList out;
    bool inside = false;
    for (const QString &line : lines) {
        QString name;
        if (sectionName(line, &name))
            inside = name.compare(section, Qt::CaseInsensitive) == 0;
        // Comments and repeated sections of that name go too.
        if (!inside)
            out << line;
    }
    out << QLatin1Char('[') + section + QLatin1Char(']');
    for (const auto &[key, value] : entries)
        out << key + QLatin1Char('=') + value;

    // The old file stays until commit(), which also reports a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((out.join(u'\n') + u'\n').toLatin1());
    return file.commit();
}

QString iniValue(const IniEntries &entries, const QString &key, const QString &fallback)
{
    // The first of duplicate keys wins.
    for (const auto &[k, v] : entries)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return fallback;
}

} // namespace platform::serial
