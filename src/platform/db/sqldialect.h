#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QDateTime;

namespace platform::db {

// The few places where the ERP's Oracle SQL and the databases we also run on
// differ. Statements are written once; only these fragments change. The Oracle
// dialect always gives back the text as the ERP writes it, so the spelling a
// caller passes for Oracle (case, blanks) is kept exactly.
class SqlDialect
{
public:
    enum class Kind
    {
        Oracle,
        SQLite,
        PostgreSQL
    };

    explicit SqlDialect(Kind kind = Kind::Oracle) : m_kind(kind) {}
    // QOCI, QSQLITE, QPSQL (anything else is treated as Oracle).
    static SqlDialect forDriver(const QString &driverName);

    Kind kind() const { return m_kind; }
    bool isOracle() const { return m_kind == Kind::Oracle; }

    // " FROM DUAL" on Oracle (in the caller's spelling); nothing elsewhere.
    QString fromDual(const QString &spelling = QStringLiteral("FROM DUAL")) const;
    // The server's current date and time.
    QString serverDateTime(const QString &spelling = QStringLiteral("SYSDATE")) const;
    // The session's database user.
    QString databaseUser(const QString &spelling = QStringLiteral("user")) const;
    // Next value of a sequence named with its schema ("ORVEX_PCP.SQ_LOTE_ENTRADA").
    QString nextValue(const QString &sequence, const QString &spelling = QStringLiteral("NEXTVAL")) const;
    // A call of an ERP package function inside a statement. Oracle calls a
    // function without arguments without parentheses.
    QString function(const QString &qualifiedName, const QString &arguments = {}) const;
    // An anonymous PL/SQL block of package calls and plain statements, as the
    // statements this database runs one after the other.
    QStringList block(const QString &plsql) const;
    // "DELETE" on Oracle, "DELETE FROM" elsewhere (Oracle's FROM is optional).
    QString deleteKeyword(const QString &spelling = QStringLiteral("DELETE")) const;
    // Enables the ERP role of a session that logged in by itself.
    QString setRole(const QString &role, const QString &password) const;

    QString addDays(const QString &dateExpr, const QString &daysExpr) const;
    QString truncDay(const QString &dateExpr) const;
    // Oracle format models (DD MM YYYY YY HH24 HH MI SS) are translated.
    QString toChar(const QString &expr, const QString &oracleFormat) const;

    // A number through an Oracle format model with its NLS argument, both
    // given as SQL literals: "TO_CHAR(expr, format, nls)" on every database
    // (the ERP's stored code has it on SQLite and on PostgreSQL, whose own
    // to_char takes no NLS argument).
    QString numberToChar(const QString &expr, const QString &formatLiteral, const QString &nlsLiteral) const;
    // A date through an Oracle format model given as an SQL literal:
    // "TO_CHAR(expr , format)". PostgreSQL's own to_char prints a model it
    // does not know as text where Oracle refuses it: there the ERP's
    // erp.to_char_data, which refuses it too.
    QString dateToChar(const QString &expr, const QString &formatLiteral) const;

    // What follows a subquery in FROM: PostgreSQL wants it named (" alias"),
    // Oracle and SQLite take it as it is.
    QString subqueryAlias(const QString &alias) const;

    // A result column's name as Oracle gives it: PostgreSQL folds a name
    // written without quotes to lower case where Oracle folds it to upper, so
    // there a name without upper-case letters is taken as one written so.
    QString resultColumnName(const QString &name) const;

    // Value to bind for a date-time parameter: its clock time, whatever the
    // database server's time zone.
    QVariant bindDateTime(const QDateTime &value) const;

    // Name of an ERP package member on this database ("ORVEX.PKG_ORVEX.GET_EMPRESA").
    QString routineName(const QString &qualifiedName) const;

private:
    Kind m_kind;
};

} // namespace platform::db
