#pragma once

#include <QString>
#include <QStringList>

// The host's login to the ERP database.
struct HostSession
{
    QString address; // sqlite:FOLDER or postgresql://USER@HOST:PORT/DB
    bool createIfMissing = false;
    QString user; // empty: the settings' database/user, else OPERADOR
    int company = 1;
    QString language; // empty: not passed on

    // Opens (and, for the demo, first creates) the database under this Qt
    // connection name, logged in as the user on the company. Throws
    // std::runtime_error with a message for the operator.
    void open(const QString &connectionName);
    // The connection parameters for the plug-in, secrets excepted.
    QStringList parameters() const;
    void writeSessionRows();
    void close();

private:
    void openSqlite();
    void openPostgres();

    QString m_connectionName;
    QString m_folder; // the SERVER NAME the plug-in gets: the folder, or the server's address
    QString m_driver;
};

// sqlite:<the user's data folder>/erp-host/demo
QString defaultDemoAddress();
