/*
 * Writes the pieces of SQL that differ between Oracle, SQLite and PostgreSQL, starting from
 * Oracle's spelling. The dialect is picked from the Qt driver's name, and later choices rest on
 * that kind. Results are text for the caller to splice into a statement or, for a date-time, a
 * value to bind. An anonymous block takes the longest path: it is split, and its routine calls and
 * deletes are rewritten through the same helpers that serve single expressions.
 */
#include "sqldialect.h"

#include "../errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstdio>

namespace platform::db {

namespace {

// Splits a PL/SQL body on semicolons that are not inside quotes.
QStringList splitStatements(const QString &body)
{
    QStringList parts;
    QString current;
    // A null character means outside quotes; otherwise it holds the quote that must close. A
    // doubled quote, as in 'it''s', closes and reopens at once, so it needs no case of its own.
    QChar quote;
    for (const QChar c : body) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            parts << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current.trimmed();
    // Drops the empty piece after the last semicolon, which would otherwise become an empty
    // statement.
    parts.removeAll(QString());
    return parts;
}

} // namespace

SqlDialect SqlDialect::forDriver(const QString &driverName)
{
    const QString d = driverName.toUpper();
    if (d.startsWith(QLatin1String("QSQLITE")))
        return SqlDialect(Kind::SQLite);
    if (d.startsWith(QLatin1String("QPSQL")))
        return SqlDialect(Kind::PostgreSQL);
    // Any other driver name, an empty one included, counts as Oracle.
    return SqlDialect(Kind::Oracle);
}

QString SqlDialect::fromDual(const QString &spelling) const
{
    // The space comes with the text, so callers can append the result directly; elsewhere a SELECT
    // needs no FROM.
    return isOracle() ? QLatin1Char(' ') + spelling : QString();
}

QString SqlDialect::serverDateTime(const QString &spelling) const
{
    switch (m_kind) {
    case Kind::Oracle:
        return spelling;
    case Kind::SQLite:
        // SQLite has no built-in function of this name, so the connection must have it registered;
        // the same holds for the erp_ functions below.
        return QStringLiteral("sysdate()");
    case Kind::PostgreSQL:
        return QStringLiteral("orvex.sysdate()");
    }
    return spelling;
}

QString SqlDialect::databaseUser(const QString &spelling) const
{
    switch (m_kind) {
    case Kind::Oracle:
        return spelling;
    case Kind::SQLite:
        return QStringLiteral("erp_user()");
    case Kind::PostgreSQL:
        // session_user stays the login even after a SET ROLE, unlike current_user. Upper case
        // matches the way Oracle reports user names.
        return QStringLiteral("upper(session_user)");
    }
    return spelling;
}

QString SqlDialect::nextValue(const QString &sequence, const QString &spelling) const
{
    switch (m_kind) {
    case Kind::Oracle:
        return sequence + QLatin1Char('.') + spelling;
    case Kind::SQLite: {
        QString literal = sequence;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral("erp_nextval('%1')").arg(literal);
    }
    case Kind::PostgreSQL: {
        // Lower case, because unquoted PostgreSQL names are stored that way: S.SEQ_A becomes
        // nextval('s.seq_a').
        QString literal = sequence.toLower();
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral("nextval('%1')").arg(literal);
    }
    }
    return sequence;
}

// Maps a dotted routine name to one the database can hold. A.B.C stays as it is on Oracle, becomes
// a_b_c on SQLite, which has no packages or schemas for routines, and a.b_c on PostgreSQL, where
// the first part remains the schema.
QString SqlDialect::routineName(const QString &qualifiedName) const
{
    QStringList parts = qualifiedName.trimmed().split(QLatin1Char('.'));
    switch (m_kind) {
    case Kind::Oracle:
        return qualifiedName;
    case Kind::SQLite:
        return parts.join(QLatin1Char('_')).toLower();
    case Kind::PostgreSQL: {
        if (parts.size() < 2)
            return parts.join(QString()).toLower();
        const QString schema = parts.takeFirst();
        return (schema + QLatin1Char('.') + parts.join(QLatin1Char('_'))).toLower();
    }
    }
    return qualifiedName;
}

QString SqlDialect::function(const QString &qualifiedName, const QString &arguments) const
{
    if (isOracle())
        return arguments.isEmpty() ? qualifiedName
                                   : qualifiedName + QLatin1Char('(') + arguments + QLatin1Char(')');
    // The parentheses stay even without arguments, since a bare name would be read as a column
    // here.
    return routineName(qualifiedName) + QLatin1Char('(') + arguments + QLatin1Char(')');
}

// Turns an anonymous block into statements to run in order. On SQLite, "begin delete t where x =
// :1; p.q(:1); end;" gives "delete from t where x = :1" and "SELECT p_q(:1)". Placeholders pass
// through unchanged, so one name may appear in several statements.
QStringList SqlDialect::block(const QString &plsql) const
{
    if (isOracle())
        return {plsql};

    // The greedy capture runs to the last END, so an earlier one inside the body stays part of it.
    static const QRegularExpression wrapper(QStringLiteral("^\\s*begin\\b(.*)\\bend\\s*;?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    // Matches a part that is wholly a name with optional arguments. "update t set ..." fails,
    // because after the first word only a parenthesis or the end may follow.
    static const QRegularExpression call(
        QStringLiteral("^([A-Za-z_][\\w$#]*(?:\\.[A-Za-z_][\\w$#]*)*)\\s*(?:\\((.*)\\))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression bareDelete(QStringLiteral("^(delete)\\s+(?!from\\b)"),
                                               QRegularExpression::CaseInsensitiveOption);

    const auto m = wrapper.match(plsql);
    if (!m.hasMatch())
        throw DatabaseError(QStringLiteral("Not an anonymous block: %1").arg(plsql.left(60)));

    QStringList statements;
    for (const QString &part : splitStatements(m.captured(1))) {
        const auto c = call.match(part);
        if (c.hasMatch()) {
            // A SELECT runs the routine for its effect, through the naming rules of function().
            statements << QStringLiteral("SELECT ") + function(c.captured(1), c.captured(2).trimmed());
            continue;
        }
        QString statement = part;
        const auto d = bareDelete.match(statement);
        if (d.hasMatch())
            statement.replace(0, d.capturedLength(1), deleteKeyword(d.captured(1)));
        statements << statement;
    }
    return statements;
}

QString SqlDialect::deleteKeyword(const QString &spelling) const
{
    if (isOracle())
        return spelling;
    // The added word follows the case of the keyword; mixed case such as "Delete" gets the
    // upper-case FROM.
    const bool lower = spelling == spelling.toLower();
    return spelling + (lower ? QStringLiteral(" from") : QStringLiteral(" FROM"));
}

QString SqlDialect::setRole(const QString &role, const QString &password) const
{
    // Oracle takes no bind variable in SET ROLE, so the password is spliced:
    // only letters and digits are let through, which is what the ERP issues.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    // Checked for all dialects, so PostgreSQL also refuses a missing password although its
    // statement does not carry one.
    if (!plain.match(role).hasMatch() || !plain.match(password).hasMatch())
        throw DatabaseError(QStringLiteral("The role password setting is missing or holds characters other "
                                           "than letters and digits"));
    switch (m_kind) {
    case Kind::Oracle:
        return QStringLiteral("SET ROLE %1 IDENTIFIED BY %2").arg(role, password);
    case Kind::SQLite:
        return QStringLiteral("SELECT erp_set_role('%1', '%2')").arg(role, password);
    case Kind::PostgreSQL:
        // The server asks no password for a role: being its member is what counts. The ERP's role is
        // one per database there, which the database's own function names.
        return QStringLiteral("SELECT erp.erp_set_role('%1')").arg(role);
    }
    return {};
}

QString SqlDialect::addDays(const QString &dateExpr, const QString &daysExpr) const
{
    switch (m_kind) {
    case Kind::Oracle:
        return QStringLiteral("(%1 + %2)").arg(dateExpr, daysExpr);
    case Kind::SQLite:
        // The parentheses matter: || binds tighter than +, so without them "a + b" would join '
        // days' to b alone.
        return QStringLiteral("datetime(%1, (%2) || ' days')").arg(dateExpr, daysExpr);
    case Kind::PostgreSQL:
        return QStringLiteral("(%1 + (%2) * interval '1 day')").arg(dateExpr, daysExpr);
    }
    return {};
}

QString SqlDialect::truncDay(const QString &dateExpr) const
{
    switch (m_kind) {
    case Kind::Oracle:
        return QStringLiteral("TRUNC(%1)").arg(dateExpr);
    case Kind::SQLite:
        // date() drops the time and datetime() puts back 00:00:00, so the text keeps the same
        // shape as bound date-times and compares correctly with them.
        return QStringLiteral("datetime(date(%1))").arg(dateExpr);
    case Kind::PostgreSQL:
        return QStringLiteral("date_trunc('day', %1)").arg(dateExpr);
    }
    return {};
}

QString SqlDialect::toChar(const QString &expr, const QString &oracleFormat) const
{
    if (m_kind != Kind::SQLite)
        return QStringLiteral("TO_CHAR(%1, '%2')").arg(expr, oracleFormat);

    // Longer models must come before their own prefixes: with HH first, HH24 would turn into
    // "%H24".
    static const std::pair<const char *, const char *> models[] = {
        {"YYYY", "%Y"}, {"HH24", "%H"}, {"HH", "%H"}, {"YY", "%y"},
        {"MM", "%m"},   {"DD", "%d"},   {"MI", "%M"}, {"SS", "%S"},
    };
    QString format;
    // Walks the format, replacing models and copying other characters: DD/MM/YYYY HH24:MI becomes
    // %d/%m/%Y %H:%M.
    for (int i = 0; i < oracleFormat.size();) {
        bool matched = false;
        for (const auto &[model, strf] : models) {
            const QLatin1String m(model);
            if (oracleFormat.mid(i, m.size()).compare(m, Qt::CaseInsensitive) == 0) {
                format += QLatin1String(strf);
                i += m.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            const QChar c = oracleFormat.at(i++);
            // A percent sign is doubled for strftime, and a quote for the SQL literal around the
            // format.
            format += c == u'%' ? QStringLiteral("%%") : c == u'\'' ? QStringLiteral("''") : QString(c);
        }
    }
    // Both values go into one arg() call, which fills the markers in a single pass; chained calls
    // could take a "%2" inside the format for a marker.
    return QStringLiteral("strftime('%1', %2)").arg(format, expr);
}

QString SqlDialect::numberToChar(const QString &expr, const QString &formatLiteral,
                                 const QString &nlsLiteral) const
{
    // The format and NLS arguments must arrive already quoted, unlike the format of toChar().
    return QStringLiteral("TO_CHAR(%1, %2, %3)").arg(expr, formatLiteral, nlsLiteral);
}

QString SqlDialect::dateToChar(const QString &expr, const QString &formatLiteral) const
{
    if (m_kind == Kind::PostgreSQL)
        return QStringLiteral("erp.to_char_data(%1, %2)").arg(expr, formatLiteral);
    return QStringLiteral("TO_CHAR(%1 , %2)").arg(expr, formatLiteral);
}

QString SqlDialect::subqueryAlias(const QString &alias) const
{
    // Carries its own leading space, so it can directly follow the closing parenthesis of a
    // subquery.
    return m_kind == Kind::PostgreSQL ? QLatin1Char(' ') + alias : QString();
}

QString SqlDialect::resultColumnName(const QString &name) const
{
    // PostgreSQL folds unquoted names to lower case, so these go back to Oracle's upper case. A
    // name holding a capital must have been quoted and is kept.
    if (m_kind == Kind::PostgreSQL && name == name.toLower())
        return name.toUpper();
    return name;
}

QVariant SqlDialect::bindDateTime(const QDateTime &value) const
{
    // SQLite keeps the text as it is. PostgreSQL reads it as a timestamp of
    // that clock time, as an Oracle DATE holds it; Qt's driver would send a
    // QDateTime as an instant, moved into the server's time zone.
    if (m_kind != Kind::Oracle) {
        // The text toString("yyyy-MM-dd HH:mm:ss") gives, without its format
        // parser: a box binds several date-times.
        const QDate d = value.date();
        const QTime t = value.time();
        // Within these years the text is exactly 19 characters, which fits the buffer with its
        // terminator. Other values, invalid ones included, take the slower toString() below.
        if (value.isValid() && d.year() >= 1000 && d.year() <= 9999) {
            char text[24];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second());
            return QString::fromLatin1(text);
        }
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return value;
}

} // namespace platform::db
