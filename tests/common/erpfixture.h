#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A fresh ERP database made by the real erp-db, and a host-like connection
// to it (the ERP's program logged in as a user on a company).
class ErpTestDatabase
{
public:
    explicit ErpTestDatabase(bool demo = true);
    ~ErpTestDatabase();

    bool isValid() const { return m_valid; }
    QString folder() const { return m_dir.path(); }
    QString spec() const { return QStringLiteral("sqlite:") + m_dir.path(); }

    // Opens a connection registered under `name`, prepared and logged in.
    QSqlDatabase connect(const QString &name, const QString &user = QStringLiteral("OPERADOR"),
                         int company = 1);
    static void disconnect(const QString &name);

    // Runs erp-db with these arguments on this database; returns its exit code.
    int erpDb(const QStringList &arguments) const;
    // Moves the server clock of this database by this many seconds.
    void shiftClock(qint64 seconds) const;

    // Runs one statement on a connection; fails the test on error.
    static QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
    static void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Points the installation settings at nothing and the extension at the build,
// and registers the error dialog's accounting review as the library does.
void prepareTestEnvironment();
