#pragma once

#include "platform/db/database.h"
#include "platform/ui/language.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

// The grid and editor kit's own texts, from the translation file beside the
// host executable when there is one.
struct TLocalizador
{
    bool ativo = false;
    int idioma = 0;
    QHash<QString, QString> textos;
    QString texto(const QString &chave, const QString &padrao) const { return textos.value(chave, padrao); }
};

// The library's one data module: the database "Data_Base" every statement
// runs on, and the user's language.
class TDataModule_Library : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject *owner = nullptr);
    ~TDataModule_Library() override;

    platform::ui::LanguageDispatcher siLangDispatcher_Main;
    platform::db::Database Database1{QStringLiteral("Data_Base")};
    TLocalizador cxLocalizer;

    void DataModuleCreate();
    void Database1AfterConnect();
    void SetEmpresa(double codigo_empresa);

    // The parameter list as designed; secrets are never in it (the password
    // and the role password are installation settings).
    static QStringList ParametrosProjeto();
    // The file of the kit's translation beside the host executable.
    static QString ArquivoTraducao();

    // The company the session is on, repeated on every connection of another
    // thread. Null until known.
    QVariant EmpresaSessao() const;
    void LembrarEmpresaSessao(const QVariant &empresa);

private:
    void PrepararSessaoThread();

    mutable QMutex FMutexSessao;
    QVariant FEmpresaSessao;
};

extern TDataModule_Library *DataModule_Library;
