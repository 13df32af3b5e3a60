#pragma once

#include "platform/db/sqldialect.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>

// Small, self-contained questions to the ERP's database and to the
// environment. Each routine runs one statement on a query of its own and
// keeps nothing between calls.

QString NomeEmpresa(double codigo_empresa);
QImage LogotipoEmpresa(); // null image when there is none
QString UsuarioAtual();
QVariant BuscaValor(const QString &tabela, const QString &campo, const QString &campoChave,
                    const QVariant &valorChave, const QString &condicao = {});
QVariant BuscaConfiguracao(const QString &campo);
QVariant EmpresaAtual();
double ProximoSequencial(const QString &sequencia);
QDateTime DataHoraServidor();
void ExcluiClausulaIn(int chave);
void InsereClausulaIn(int chave, const QVariant &valor);
QString NomeEstacao();
// The user's private temporary folder (see platform::os::privateTemporaryFolder),
// ending in a separator; empty when refused, `motivo` then tells why.
QString PastaTemporariaSistema(QString *motivo = nullptr);
void RegistraUsoLayout(const QString &databaseName, double id_layout);
QString LeParametrosSessao();
QString HexParaTexto(const QByteArray &hexa);

// The statements of the routines above, for the database's dialect.
namespace SqlRotinas {
using platform::db::SqlDialect;
QString NomeEmpresa();
QString LogotipoEmpresa(const SqlDialect &d);
QString UsuarioAtual(const SqlDialect &d);
QString BuscaValor(const QString &tabela, const QString &campo, const QString &campoChave,
                   const QString &condicao);
QString BuscaConfiguracao(const QString &campo);
QString EmpresaAtual(const SqlDialect &d);
QString ProximoSequencial(const SqlDialect &d, const QString &sequencia);
QString DataHoraServidor(const SqlDialect &d);
QString ExcluiClausulaIn(const SqlDialect &d);
// Empty when the value's type has no column.
QString InsereClausulaIn(const QVariant &valor);
QStringList RegistraUsoLayout(const SqlDialect &d);
QString LeParametrosSessao();
QString ApagaParametrosSessao(const SqlDialect &d);
QStringList SetEmpresa(const SqlDialect &d);
QStringList SetNlsParameters(const SqlDialect &d);
} // namespace SqlRotinas
