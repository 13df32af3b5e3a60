#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A fresh ERP database made by the real erp-db, and a host-like connection
// to it (the ERP's program logged in as a user on a company).
//
// SQLite by default: a folder of its own. With PRODUCAO_TEST_POSTGRESQL set to
// a server's address (postgresql://postgres@HOST:PORT/postgres, the user one
// that may create databases and roles), a database of its own on that server,
// dropped afterwards.
class ErpTestDatabase
{
public:
    enum class Where
    {
        AsConfigured, // PostgreSQL when PRODUCAO_TEST_POSTGRESQL says so, else SQLite
        SQLite,       // SQLite whatever the run says (to compare the two)
    };
    explicit ErpTestDatabase(bool demo = true, Where where = Where::AsConfigured);
    ~ErpTestDatabase();
    ErpTestDatabase(const ErpTestDatabase &) = delete;
    ErpTestDatabase &operator=(const ErpTestDatabase &) = delete;

    // Whether the tests of this run go to PostgreSQL.
    static bool onPostgres();

    bool isValid() const { return m_valid; }
    bool isPostgres() const { return !m_postgresUrl.isEmpty(); }
    // The SQLite folder (empty on PostgreSQL).
    QString folder() const { return isPostgres() ? QString() : m_dir.path(); }
    // What erp-db takes as --db (on PostgreSQL as the database's owner).
    QString address() const;
    // What erp-host and linha-sim take as --db to log in as an ERP user
    // (on SQLite the same folder: the user is given apart).
    QString loginAddress(const QString &user = QStringLiteral("OPERADOR")) const;
    // The session parameters a host leaves for the plug-in: the server (a
    // folder, or the server's address without a login) and the driver.
    QString serverName() const;
    QString driverName() const;

    // Opens a connection registered under `name`, prepared and logged in.
    QSqlDatabase connect(const QString &name, const QString &user = QStringLiteral("OPERADOR"),
                         int company = 1);
    static void disconnect(const QString &name);

    // A connection as the database's owner, for what a test prepares beyond
    // the ERP's rights (a table of its own, a renamed table): on SQLite any
    // connection may; on PostgreSQL only the owner (the server's address's user).
    QSqlDatabase admin(const QString &name = QStringLiteral("erp-admin"));
    // On PostgreSQL, the role that holds the ERP users' rights in this
    // database, quoted for a GRANT or REVOKE.
    QString stationRole();
    // Creates a table for the test that the ERP's users may read and write.
    // Column types are written as the ERP writes them (NUMBER, VARCHAR2(n),
    // DATE, BLOB) and become PostgreSQL's own there.
    void createTable(const QString &qualifiedName, const QString &columns);
    // Moves a sequence so that its next value is value + 1.
    void setSequence(const QString &qualifiedName, qint64 value);
    // The SQL expression that draws a sequence's next value here.
    QString nextValueSql(const QString &qualifiedName) const;
    // A package function's call here: orvex_pkg_x_y(...) on SQLite, orvex.pkg_x_y(...) on PostgreSQL.
    QString functionSql(const QString &qualifiedName, const QString &arguments = {}) const;

    // Makes this database a copy of `source` as it stands now, for runs that
    // must start from the same rows. Neither may have a connection open. On
    // SQLite the folder's files are copied; on PostgreSQL the database is made
    // again with `source` as its template, and given its settings (a template
    // passes on the rows, not the database's own settings). False on failure,
    // with the reason on stderr.
    bool copyFrom(const ErpTestDatabase &source);

    // Runs erp-db with these arguments on this database; returns its exit code.
    int erpDb(const QStringList &arguments) const;
    // Moves the server clock of this database by this many seconds.
    void shiftClock(qint64 seconds) const;

    // Runs one statement on a connection; fails the test on error.
    static QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
    static void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
    // The newest record of the station (0: none yet), and the message and box string of each
    // record after `id`, oldest first.
    static int lastRecordId(const QSqlDatabase &db);
    static QList<QStringList> recordsAfter(const QSqlDatabase &db, int id);

private:
    QTemporaryDir m_dir;
    QString m_postgresUrl; // this test's own database on the server
    bool m_valid = false;
};

// Points the installation settings at nothing and the extension at the build,
// and registers the error dialog's accounting review as the library does.
void prepareTestEnvironment();

class TDataModule_Library;

// What most tests of the system's own code start with: a fresh test database, the host's
// connection to it ("host") and the data module attached to that connection, as the plug-in has
// them once the host has loaded it. False when the database could not be made.
[[nodiscard]] bool openHost(std::unique_ptr<ErpTestDatabase> &erp, QSqlDatabase &host,
                            std::unique_ptr<TDataModule_Library> &dm);
// The data module first, then the connection; the database goes with `erp`.
void closeHost(QSqlDatabase &host, std::unique_ptr<TDataModule_Library> &dm);
