// What the ERP tests share: running the real erp-db tool and raw connections opened the way the
// station opens them (erp.sqlite, the extension, the six schema files attached).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

// What erp_nextval() reports for a name that is not a sequence, as Oracle words it.
inline const QString kMissingSequence = QStringLiteral("ORA-02289: sequence does not exist");

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
    QString describe() const;
};

ToolRun runErpDb(const QStringList &arguments);

struct SqlResult
{
    QString error; // empty on success
    QList<QVariantList> rows;
    bool ok() const { return error.isEmpty(); }
    // First column of the first row; an invalid QVariant stands for NULL or no row.
    QVariant value() const;
};

// The schemas as attached, in the order the folder layout lists them.
const QStringList &erpSchemas();

class ErpConnection
{
public:
    enum Schemas
    {
        AttachSchemas,
        MainOnly
    };

    // path may be ":memory:" (with MainOnly) for a database without any ERP table.
    explicit ErpConnection(const QString &path, Schemas schemas = AttachSchemas,
                           const QString &extension = QStringLiteral(ERP_SQLITE_EXTENSION));
    ~ErpConnection();
    ErpConnection(const ErpConnection &) = delete;
    ErpConnection &operator=(const ErpConnection &) = delete;

    const QString &openError() const { return openError_; }
    // One statement; parameters bind to ?1, ?2, ... by their QVariant type (invalid = NULL).
    SqlResult query(const QString &sql, const QVariantList &parameters = {}) const;
    // Several statements; returns the error text, empty on success.
    QString exec(const QString &script) const;
    // Prepared statements still alive on the connection (ours are always finalized).
    int liveStatements() const;

private:
    void open(const QString &path, Schemas schemas, const QString &extension);

    sqlite3 *db_ = nullptr;
    QString openError_;
};
