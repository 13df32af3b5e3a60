/*
 * Sets up the library's database connection and loads the optional translation of the interface
 * kit. The constructor gives Database1 its parameters and two hooks: one prepares the session
 * after connecting and remembers its company, the other repeats role, national settings and
 * company on connections of other threads. The remembered company is shared between threads, so it
 * is read and written under FMutexSessao.
 */
#include "U_Datamodule_Library.h"

#include "U_RotinasBanco.h"
#include "platform/db/query.h"
#include "platform/format.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

using platform::Settings;
using platform::db::Query;

// Null until assigned; the constructor does not set it.
TDataModule_Library *DataModule_Library = nullptr;

TDataModule_Library::TDataModule_Library(QObject *owner) : QObject(owner)
{
    Database1.setParams(ParametrosProjeto());
    Database1.afterConnect = [this] { Database1AfterConnect(); };
    Database1.sessionSetup = [this] { PrepararSessaoThread(); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() = default;

QStringList TDataModule_Library::ParametrosProjeto()
{
    // Server and user are read from the settings at each call; the other entries are fixed.
    // DEFAULT COMPANY is read back after connecting to choose the first company.
    return {
        QStringLiteral("SERVER NAME=") + Settings::value(QStringLiteral("database/server")).toString(),
        QStringLiteral("USER NAME=") + Settings::value(QStringLiteral("database/user")).toString(),
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

QString TDataModule_Library::ArquivoTraducao()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("traducaodevexpress.ini"));
}

void TDataModule_Library::DataModuleCreate()
{
    const QString arquivo = ArquivoTraducao();
    // Without the file cxLocalizer stays inactive and empty, and texto() returns the caller's
    // default text.
    if (!QFileInfo::exists(arquivo))
        return;
    QSettings ini(arquivo, QSettings::IniFormat);
    // When the file has a single section, the choice below falls back to index 0 and takes that
    // one.
    const QStringList grupos = ini.childGroups();
    // The kit's file has one section per language; index 1 is the one we use.
    const QString grupo = grupos.size() > 1 ? grupos.at(1) : grupos.value(0);
    ini.beginGroup(grupo);
    for (const QString &chave : ini.allKeys())
        cxLocalizer.textos.insert(chave, ini.value(chave).toString());
    ini.endGroup();
    cxLocalizer.idioma = 1;
    cxLocalizer.ativo = true;
}

void TDataModule_Library::Database1AfterConnect()
{
    Query q;
    const auto d = q.dialect();
    // The role comes first, so that the statements after it run with the rights it gives.
    q.setSql(d.setRole(QStringLiteral("ORVEX_USER"),
                       Settings::value(QStringLiteral("database/rolePassword")).toString()));
    q.execSql();
    q.setSql(SqlRotinas::SetNlsParameters(d));
    q.execSql();
    bool ok = false;
    // A value that does not convert to a number leads to company 1.
    double empresa = platform::strToFloat(Database1.param(QStringLiteral("DEFAULT COMPANY")), &ok);
    if (!ok)
        empresa = 1;
    q.setSql(SqlRotinas::SetEmpresa(d));
    q.paramByName(QStringLiteral("empresa")).setFloat(empresa);
    q.execSql();
    LembrarEmpresaSessao(empresa);
}

void TDataModule_Library::SetEmpresa(double codigo_empresa)
{
    Query q;
    q.setSql(SqlRotinas::SetEmpresa(q.dialect()));
    q.paramByName(QStringLiteral("empresa")).setFloat(codigo_empresa);
    q.execSql();
    // Remembered after the statement has run: if execSql throws, the old company stays remembered,
    // and later sessions are not prepared with one that was refused.
    LembrarEmpresaSessao(codigo_empresa);
}

QVariant TDataModule_Library::EmpresaSessao() const
{
    QMutexLocker lock(&FMutexSessao);
    // The copy is made while the lock is held, so the caller gets a whole value even if another
    // thread is replacing it.
    return FEmpresaSessao;
}

void TDataModule_Library::LembrarEmpresaSessao(const QVariant &empresa)
{
    QMutexLocker lock(&FMutexSessao);
    FEmpresaSessao = empresa;
}

void TDataModule_Library::PrepararSessaoThread()
{
    // A connection of another thread is a session of its own: it gets the
    // same national settings and company as the user-interface connection.
    Query q;
    const auto d = q.dialect();
    // The role statement is sent for Oracle only; the statements after it are built for whichever
    // dialect is in use.
    if (d.isOracle()) {
        q.setSql(d.setRole(QStringLiteral("ORVEX_USER"),
                           Settings::value(QStringLiteral("database/rolePassword")).toString()));
        q.execSql();
    }
    q.setSql(SqlRotinas::SetNlsParameters(d));
    q.execSql();
    // One local copy serves both the null test and the parameter, and the mutex is free again
    // while the statements run. With no company remembered yet, the session is left without one
    // being set.
    const QVariant empresa = EmpresaSessao();
    if (!empresa.isNull()) {
        q.setSql(SqlRotinas::SetEmpresa(d));
        q.paramByName(QStringLiteral("empresa")).setValue(empresa);
        q.execSql();
    }
}
