// Files of an ERP stand-in database and a thin connection to them for the erp-db tool.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace erpdb {

// Anything that stops a command; reported to the user as one line.
struct Failure
{
    QString message;
};

// A database folder holds erp.sqlite and one file per Oracle schema (lower-case name), which
// connections attach under the schema's name so that ORVEX_PCP.LINHA_PRODUCAO reads as on Oracle.
const QStringList &schemaNames();
QString mainFile(const QString &dir);
QString schemaFile(const QString &dir, const QString &schema);
// Schema files first and erp.sqlite last: erp.sqlite appearing is what makes a database exist.
QStringList databaseFiles(const QString &dir);

class Connection
{
public:
    Connection(const QString &path, int openFlags);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void attachSchemas(const QString &dir);
    void exec(const QByteArray &sql, const QString &what);
    QString queryText(const QByteArray &sql);
    sqlite3 *handle() const { return db_; }
    // Closing is where WAL content reaches the file, so its failure matters.
    void close();

private:
    [[noreturn]] void fail(const QString &what) const;

    sqlite3 *db_ = nullptr;
};

} // namespace erpdb
