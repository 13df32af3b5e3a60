// The ERP database on PostgreSQL. Its tables, indexes and data come from the same schema scripts as the
// SQLite folder: the scripts build a SQLite database in a work folder, and its catalogue is turned into
// PostgreSQL tables, which receive its rows. What SQLite keeps in the extension (packages, sequences,
// the session's state) is PostgreSQL's own code in erp/postgresql/erp.sql. Everything happens in one
// transaction, so a failure leaves no half-built database behind.

#include "postgres.h"

#include "commands.h"
#include "database.h"

#include "platform/db/postgresurl.h"
#include "platform/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>

namespace erpdb {
namespace {

using platform::db::PostgresUrl;

void printLine(FILE *stream, const QString &line)
{
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

PostgresUrl parseUrl(const QString &url)
{
    try {
        PostgresUrl parsed = PostgresUrl::parse(url);
        if (parsed.database.isEmpty())
            throw Failure{QStringLiteral("the address names no database (postgresql://USER@HOST:PORT/DB)")};
        return parsed;
    } catch (const platform::DatabaseError &error) {
        throw Failure{error.message()};
    }
}

// Names that go into the SQL text: only the schema scripts' own, and they are plain words.
QString identifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw Failure{QStringLiteral("'%1' is not a plain SQL name").arg(name)};
    return name.toLower();
}

// The database's own name is chosen by whoever runs the tool, so it is quoted.
QString quotedName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

class PgConnection
{
public:
    explicit PgConnection(const PostgresUrl &url)
    {
        static int serial = 0;
        m_name = QStringLiteral("erp-db-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        url.applyTo(db);
        if (!db.open()) {
            const QString reason = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw Failure{QStringLiteral("cannot connect to %1: %2").arg(url.toString(), reason)};
        }
    }
    ~PgConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString &sql, const QString &what) const
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            throw Failure{QStringLiteral("%1: %2").arg(what, query.lastError().text())};
    }

    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            throw Failure{QStringLiteral("%1: %2").arg(sql, query.lastError().text())};
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw Failure{QStringLiteral("%1: %2").arg(sql, query.lastError().text())};
        return query.next() ? query.value(0) : QVariant();
    }

private:
    QString m_name;
};

// ---- reading the SQLite catalogue ----------------------------------------------------------------------

QList<QVariantList> sqliteRows(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw Failure{QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(db)))};
    QList<QVariantList> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0, n = sqlite3_column_count(statement); i < n; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                row << QVariant(qlonglong(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(statement, i));
                break;
            case SQLITE_TEXT:
                row << QVariant(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                      sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, i)),
                                           sqlite3_column_bytes(statement, i)));
                break;
            default:
                row << QVariant();
            }
        }
        rows << row;
    }
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (!error.isEmpty())
        throw Failure{QStringLiteral("%1: %2").arg(sql, error)};
    return rows;
}

// The schema scripts' column types and what they are on PostgreSQL. Oracle's DATE carries the time of
// day to the second.
QString postgresType(const QString &declared)
{
    static const QRegularExpression varchar2(QStringLiteral("^VARCHAR2?\\s*\\((\\d+)\\)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString type = declared.trimmed().toUpper();
    if (const auto m = varchar2.match(type); m.hasMatch())
        return QStringLiteral("varchar(%1)").arg(m.captured(1));
    if (type == QLatin1String("NUMBER") || type == QLatin1String("NUMERIC"))
        return QStringLiteral("numeric");
    if (type == QLatin1String("INTEGER") || type == QLatin1String("INT"))
        return QStringLiteral("bigint");
    if (type == QLatin1String("TEXT") || type == QLatin1String("CLOB"))
        return QStringLiteral("text");
    if (type == QLatin1String("DATE"))
        return QStringLiteral("timestamp(0)");
    if (type == QLatin1String("BLOB"))
        return QStringLiteral("bytea");
    if (type == QLatin1String("REAL"))
        return QStringLiteral("double precision");
    throw Failure{QStringLiteral("no PostgreSQL type for the column type '%1'").arg(declared)};
}

struct Table
{
    QString sqliteSchema; // as attached: main, ORVEX, ...
    QString name;
    QString pgName; // schema.table
    QStringList columns;
};

QString pgSchema(const QString &sqliteSchema)
{
    return sqliteSchema == QLatin1String("main") ? QStringLiteral("erp") : identifier(sqliteSchema);
}

// The stand-in's sequences are rows of this table on SQLite; PostgreSQL has real ones.
bool isSequenceTable(const QString &schema, const QString &table)
{
    return schema == QLatin1String("main") &&
           table.compare(QLatin1String("ERP_SEQUENCE"), Qt::CaseInsensitive) == 0;
}

QList<Table> tablesOf(sqlite3 *db)
{
    QList<Table> tables;
    for (const QString &schema : QStringList{QStringLiteral("main")} + schemaNames()) {
        const auto rows =
            sqliteRows(db, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND "
                                          "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                               .arg(schema));
        for (const QVariantList &row : rows) {
            const QString name = row.at(0).toString();
            if (!isSequenceTable(schema, name))
                tables << Table{schema, name, pgSchema(schema) + QLatin1Char('.') + identifier(name), {}};
        }
    }
    return tables;
}

QString createTable(sqlite3 *db, Table &table)
{
    QStringList lines;
    QStringList primaryKey(16);
    int keyColumns = 0;
    for (const QVariantList &c :
         sqliteRows(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(table.sqliteSchema, table.name))) {
        // cid, name, type, notnull, dflt_value, pk
        const QString column = identifier(c.at(1).toString());
        table.columns << column;
        QString line = QStringLiteral("    %1 %2").arg(column, postgresType(c.at(2).toString()));
        if (c.at(3).toInt() != 0)
            line += QStringLiteral(" NOT NULL");
        if (!c.at(4).isNull())
            line += QStringLiteral(" DEFAULT ") + c.at(4).toString();
        lines << line;
        if (const int position = c.at(5).toInt(); position > 0 && position <= primaryKey.size()) {
            primaryKey[position - 1] = column;
            keyColumns = std::max(keyColumns, position);
        }
    }
    if (keyColumns > 0)
        lines << QStringLiteral("    PRIMARY KEY (%1)")
                     .arg(primaryKey.mid(0, keyColumns).join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(table.pgName, lines.join(QStringLiteral(",\n")));
}

QStringList indexColumns(sqlite3 *db, const QString &schema, const QString &index)
{
    QStringList columns;
    for (const QVariantList &c :
         sqliteRows(db, QStringLiteral("PRAGMA %1.index_info(%2)").arg(schema, index)))
        columns << identifier(c.at(2).toString());
    return columns;
}

// The WHERE of a partial index as the schema script wrote it: plain names and literals, which read the
// same on PostgreSQL (unquoted names fold to the lower case the tables are made with). Without it, a
// unique index over some rows would become one over all of them.
QString partialCondition(sqlite3 *db, const QString &schema, const QString &index)
{
    identifier(index); // a plain name, safe in the text below
    const QList<QVariantList> rows =
        sqliteRows(db, QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'index' AND name = '%2'")
                           .arg(schema, index));
    const QString sql = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    static const QRegularExpression where(QStringLiteral("\\)\\s+WHERE\\s+(.+)$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = where.match(sql);
    if (!m.hasMatch())
        throw Failure{QStringLiteral("cannot read the condition of index %1").arg(index)};
    return QStringLiteral(" WHERE ") + m.captured(1).simplified();
}

// Indexes and unique constraints, then foreign keys: added after the rows, which then need no order.
QStringList constraintsOf(sqlite3 *db, const Table &table)
{
    QStringList statements;
    // seq, name, unique, origin (c: CREATE INDEX, u: UNIQUE, pk), partial
    for (const QVariantList &i :
         sqliteRows(db, QStringLiteral("PRAGMA %1.index_list(%2)").arg(table.sqliteSchema, table.name))) {
        const QString name = i.at(1).toString();
        const QString origin = i.at(3).toString();
        const QString columns = indexColumns(db, table.sqliteSchema, name).join(QStringLiteral(", "));
        if (origin == QLatin1String("u"))
            statements << QStringLiteral("ALTER TABLE %1 ADD UNIQUE (%2)").arg(table.pgName, columns);
        else if (origin == QLatin1String("c"))
            statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)%5")
                              .arg(i.at(2).toInt() ? QStringLiteral("UNIQUE ") : QString(), identifier(name),
                                   table.pgName, columns,
                                   i.at(4).toInt() ? partialCondition(db, table.sqliteSchema, name)
                                                   : QString());
    }
    // id, seq, table, from, to, ...
    QMap<int, QStringList> from, to;
    QMap<int, QString> target;
    for (const QVariantList &f : sqliteRows(
             db, QStringLiteral("PRAGMA %1.foreign_key_list(%2)").arg(table.sqliteSchema, table.name))) {
        const int id = f.at(0).toInt();
        target[id] = pgSchema(table.sqliteSchema) + QLatin1Char('.') + identifier(f.at(2).toString());
        from[id] << identifier(f.at(3).toString());
        to[id] << identifier(f.at(4).toString());
    }
    for (auto it = target.cbegin(); it != target.cend(); ++it)
        statements << QStringLiteral("ALTER TABLE %1 ADD FOREIGN KEY (%2) REFERENCES %3 (%4)")
                          .arg(table.pgName, from[it.key()].join(QStringLiteral(", ")), it.value(),
                               to[it.key()].join(QStringLiteral(", ")));
    return statements;
}

void copyRows(sqlite3 *db, const PgConnection &pg, const Table &table)
{
    const QList<QVariantList> rows =
        sqliteRows(db, QStringLiteral("SELECT * FROM %1.%2").arg(table.sqliteSchema, table.name));
    if (rows.isEmpty())
        return;
    QStringList marks;
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery insert(pg.db());
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table.pgName, table.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!insert.prepare(sql))
        throw Failure{QStringLiteral("%1: %2").arg(sql, insert.lastError().text())};
    for (const QVariantList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            insert.bindValue(int(i), row.at(i));
        if (!insert.exec())
            throw Failure{QStringLiteral("copying %1: %2").arg(table.pgName, insert.lastError().text())};
    }
}

QString script(const QString &name)
{
    QFile file(QStringLiteral(":/erp/postgresql/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("script %1 is missing from this build").arg(name)};
    return QString::fromUtf8(file.readAll());
}

// The role that holds the station's rights in a database: one per database, since roles belong to the
// whole server and a login of one plant's database must get nothing in another's.
QString stationRole(const QString &database)
{
    const QString role = QStringLiteral("orvex_user_") + database;
    // The server cuts longer names short, and two databases would then share a role.
    if (role.toUtf8().size() > 63)
        throw Failure{
            QStringLiteral("the database's name is too long for its role name %1 (at most 63 bytes)")
                .arg(role)};
    return role;
}

// The role's name reaches the server's DO blocks as a session setting, bound as a value: spliced into
// their text, a database name holding $$ would end the block.
void passRole(const PgConnection &pg, const QString &role)
{
    pg.scalar(QStringLiteral("SELECT set_config('erp_db.station_role', ?, false)"), {role});
}

// What the station writes, and nothing more: its records, its lots, its boxes' label jobs and
// reprints, the pre-label's weighing and lot columns, the order item it closes, its own session rows (through
// the session views) and the review list the error window clears. Column rights on updates give no right to
// lock the whole table.
struct Right
{
    const char *privilege;
    const char *object;
};
const Right kStationWrites[] = {
    {"INSERT, DELETE", "orvex.clausula_in"},
    {"INSERT, DELETE", "orvex.orvex_session"},
    {"INSERT", "orvex_pcp.lote_entrada"},
    {"INSERT", "orvex_pcp.producao_automatica"},
    {"INSERT", "orvex_pcp.lote_separacao"},
    {"UPDATE (situacao, peso_produzido)", "orvex_pcp.lote_separacao"},
    {"UPDATE (peso_liquido, tara, pecas, id_lote_separacao, data_criacao, sequencia_etiqueta, amostra, "
     "amostra_automatica, user_separacao_amostra, data_separacao_amostra, ultima_etiqueta_lote, "
     "id_tabela_pcp)",
     "orvex_pcp.pre_etiqueta"},
    {"UPDATE (situacao)", "orvex_pcp.item_tabela_pcp"},
    {"INSERT", "orvex_pcp.etiqueta_pendente"},
    {"UPDATE (situacao, tentativas, ultimo_erro, data_impressao, dados)", "orvex_pcp.etiqueta_pendente"},
    {"INSERT", "orvex_pcp.reimpressao_etiqueta"},
    {"UPDATE (reimpressao)", "orvex_pcp.lote_entrada"},
    {"DELETE", "orvex_fis.inconsistencia_contabilizacao"},
};

// Tables only the functions that own them touch: the test clock (orvex.sysdate) and the rows behind the
// session views.
const char *const kFunctionsOnly[] = {"erp.erp_clock", "orvex.clausula_in_sessao",
                                      "orvex.orvex_session_sessao"};

// The ERP's users log in as themselves, as on Oracle; this database's station role (stationRole) carries
// the rights, which are what the station's statements need: reading the ERP's tables and views, the
// writes above, the sequences' next values, and the ERP's functions. Who runs erp-db keeps everything
// else (changing the ERP's tables, the clock, the sequences' values) and owns the functions that write
// with their owner's rights. Login roles belong to the whole server, so another database (or another
// erp-db at the same moment) may have made them already.
void createRoles(const PostgresUrl &url, const PgConnection &pg)
{
    const QString role = stationRole(url.database);
    passRole(pg, role);
    const QString users =
        QStringLiteral("SELECT DISTINCT lower(usuario) FROM orvex.usuario_empresa "
                       "UNION SELECT DISTINCT lower(usuario) FROM orvex_pcp.usuario_linha_producao");
    pg.exec(QStringLiteral("DO $$\n"
                           "DECLARE u text; r text := current_setting('erp_db.station_role');\n"
                           "BEGIN\n"
                           "  BEGIN EXECUTE format('CREATE ROLE %I NOLOGIN', r);\n"
                           "  EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END;\n"
                           "  FOR u IN %1 LOOP\n"
                           "    BEGIN EXECUTE format('CREATE ROLE %I LOGIN', u);\n"
                           "    EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END;\n"
                           "    EXECUTE format('GRANT %I TO %I', r, u);\n"
                           "  END LOOP;\n"
                           "  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());\n"
                           "  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), r);\n"
                           "END $$")
                .arg(users),
            QStringLiteral("cannot create the ERP's roles"));
    pg.exec(QStringLiteral("DO $$ BEGIN EXECUTE format('CREATE OR REPLACE FUNCTION erp.erp_station_role() "
                           "RETURNS name LANGUAGE sql IMMUTABLE AS %L', format('SELECT %L::name', "
                           "current_setting('erp_db.station_role'))); END $$"),
            QStringLiteral("cannot name the station's role"));
    const QString grantee = quotedName(role);
    for (const QString &schema : QStringList{QStringLiteral("erp")} + schemaNames()) {
        const QString s = schema.toLower();
        pg.exec(QStringLiteral("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %1 FROM PUBLIC;"
                               "GRANT USAGE ON SCHEMA %1 TO %2;"
                               "GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2;"
                               "GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %2;"
                               "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %1 TO %2")
                    .arg(s, grantee),
                QStringLiteral("cannot grant the rights on %1").arg(s));
    }
    for (const char *table : kFunctionsOnly)
        pg.exec(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(QLatin1String(table), grantee),
                QStringLiteral("cannot take the rights on %1").arg(QLatin1String(table)));
    for (const Right &right : kStationWrites)
        pg.exec(QStringLiteral("GRANT %1 ON %2 TO %3")
                    .arg(QLatin1String(right.privilege), QLatin1String(right.object), grantee),
                QStringLiteral("cannot grant the rights on %1").arg(QLatin1String(right.object)));
}

void createSequences(sqlite3 *db, const PgConnection &pg)
{
    for (const QVariantList &s :
         sqliteRows(db, QStringLiteral("SELECT NAME, VALUE FROM main.ERP_SEQUENCE"))) {
        const QStringList parts = s.at(0).toString().split(QLatin1Char('.'));
        if (parts.size() != 2)
            throw Failure{QStringLiteral("sequence %1 has no schema").arg(s.at(0).toString())};
        const QString name = identifier(parts[0]) + QLatin1Char('.') + identifier(parts[1]);
        pg.exec(QStringLiteral("CREATE SEQUENCE %1").arg(name), QStringLiteral("cannot create %1").arg(name));
        if (s.at(1).toLongLong() > 0)
            pg.scalar(QStringLiteral("SELECT setval('%1', %2)").arg(name).arg(s.at(1).toLongLong()));
    }
}

bool hasErpSchemas(const PgConnection &pg)
{
    return pg.scalar(
                 QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('erp', 'orvex_pcp')"))
               .toInt() > 0;
}

void dropErpSchemas(const PgConnection &pg)
{
    QStringList schemas{QStringLiteral("erp")};
    for (const QString &schema : schemaNames())
        schemas << schema.toLower();
    pg.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schemas.join(QStringLiteral(", "))),
            QStringLiteral("cannot remove the old database"));
}

void buildPostgres(const PostgresUrl &url, const PgConnection &pg, bool demo)
{
    QTemporaryDir staging;
    if (!staging.isValid())
        throw Failure{QStringLiteral("cannot create a work folder: %1").arg(staging.errorString())};
    buildSqliteDatabase(staging.path(), demo);
    Connection source(mainFile(staging.path()), SQLITE_OPEN_READONLY);
    source.attachSchemas(staging.path());
    sqlite3 *db = source.handle();

    for (const QString &schema : QStringList{QStringLiteral("erp")} + schemaNames())
        pg.exec(QStringLiteral("CREATE SCHEMA %1").arg(identifier(schema)),
                QStringLiteral("cannot create schema %1").arg(schema));
    QList<Table> tables = tablesOf(db);
    for (Table &table : tables)
        pg.exec(createTable(db, table), QStringLiteral("cannot create %1").arg(table.pgName));
    pg.exec(script(QStringLiteral("erp.sql")), QStringLiteral("the ERP's packages"));
    for (const Table &table : tables)
        copyRows(db, pg, table);
    for (const Table &table : tables) {
        for (const QString &statement : constraintsOf(db, table))
            pg.exec(statement, QStringLiteral("cannot index %1").arg(table.pgName));
    }
    createSequences(db, pg);
    createRoles(url, pg);
    // Oracle's DUAL and built-ins, and the stand-in's clock, answer without a schema in front.
    pg.exec(QStringLiteral("ALTER DATABASE %1 SET search_path = \"$user\", public, erp")
                .arg(quotedName(url.database)),
            QStringLiteral("cannot set the database's search path"));
}

void createDatabaseIfMissing(const PostgresUrl &url)
{
    PgConnection server(url.withDatabase(QStringLiteral("postgres")));
    if (server.scalar(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"), {url.database})
            .toInt() > 0)
        return;
    // UTF-8 whatever the server's default: the ERP's texts carry accents.
    server.exec(
        QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(quotedName(url.database)),
        QStringLiteral("cannot create database %1").arg(url.database));
}

} // namespace

int initPostgres(const QString &address, bool demo, bool force)
{
    try {
        const PostgresUrl url = parseUrl(address);
        createDatabaseIfMissing(url);
        PgConnection pg(url);
        if (hasErpSchemas(pg) && !force) {
            printLine(stdout,
                      QStringLiteral("erp-db: database already exists at %1 (use --force to recreate)")
                          .arg(url.toString()));
            return 0;
        }
        pg.exec(QStringLiteral("SET client_min_messages = warning"),
                QStringLiteral("cannot quiet the notices"));
        pg.exec(QStringLiteral("BEGIN"), QStringLiteral("cannot start the transaction"));
        if (force)
            dropErpSchemas(pg);
        buildPostgres(url, pg, demo);
        pg.exec(QStringLiteral("COMMIT"), QStringLiteral("cannot commit the new database"));
        printLine(
            stdout,
            QStringLiteral("erp-db: created %1database at %2").arg(demo ? "demo " : "", url.toString()));
        return 0;
    } catch (const Failure &failure) {
        printLine(stderr, QStringLiteral("erp-db: ") +
                              failure.message.simplified()); // the server's messages span lines
        return 1;
    }
}

int shiftPostgresClock(const QString &address, qint64 seconds)
{
    try {
        const PostgresUrl url = parseUrl(address);
        PgConnection pg(url);
        if (!hasErpSchemas(pg))
            throw Failure{
                QStringLiteral("no ERP database at %1 (create it with erp-db init)").arg(url.toString())};
        pg.scalar(QStringLiteral("UPDATE erp.erp_clock SET shift_seconds = ?::bigint"), {seconds});
        printLine(stdout, QStringLiteral("erp-db: server clock at %1 shifted by %2 s")
                              .arg(url.toString(), QString::number(seconds)));
        return 0;
    } catch (const Failure &failure) {
        printLine(stderr, QStringLiteral("erp-db: ") +
                              failure.message.simplified()); // the server's messages span lines
        return 1;
    }
}

int dropPostgres(const QString &address)
{
    try {
        const PostgresUrl url = parseUrl(address);
        PgConnection server(url.withDatabase(QStringLiteral("postgres")));
        server.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quotedName(url.database)),
                    QStringLiteral("cannot drop database %1").arg(url.database));
        // Its station role goes too, unless a copy of the database still grants it rights (a copy made
        // from it as a template keeps the source database's role). A name too long for a role never had one.
        const QString role = QStringLiteral("orvex_user_") + url.database;
        if (role.toUtf8().size() <= 63) {
            server.exec(QStringLiteral("SET client_min_messages = warning"),
                        QStringLiteral("cannot quiet the notices"));
            passRole(server, role);
            server.exec(QStringLiteral("DO $$\n"
                                       "BEGIN\n"
                                       "  EXECUTE format('DROP ROLE IF EXISTS %I', "
                                       "current_setting('erp_db.station_role'));\n"
                                       "EXCEPTION WHEN dependent_objects_still_exist THEN NULL;\n"
                                       "END $$"),
                        QStringLiteral("cannot drop the role of database %1").arg(url.database));
        }
        printLine(stdout, QStringLiteral("erp-db: dropped %1").arg(url.toString()));
        return 0;
    } catch (const Failure &failure) {
        printLine(stderr, QStringLiteral("erp-db: ") +
                              failure.message.simplified()); // the server's messages span lines
        return 1;
    }
}

} // namespace erpdb
