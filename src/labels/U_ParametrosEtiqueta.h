#pragma once

#include "U_Etiqueta.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform::db {
class Param;
}

// Data type codes a layout parameter is bound with. The numbers show in the
// binding error text, so they are the ERP's own.
enum TTipoDadosParametro : quint8
{
    tdString = 1,
    tdInteger = 3,
    tdFloat = 6,
    tdDateTime = 11,
};

// One value of a label job offered to a layout's data query.
struct TParametrosEtiqueta
{
    QString nome; // as written in the layout's SQL, without the colon
    QVariant valor;
    quint8 tipoDados = tdString;
};

// The parameters of one label, in order. Owns its records: whoever adds a
// record hands it over, and the list releases them all when it goes.
// Duplicate names are allowed; a lookup returns the first.
class TParametrosEtiquetaList
{
public:
    TParametrosEtiquetaList() = default;
    TParametrosEtiquetaList(const TParametrosEtiquetaList &) = delete;
    TParametrosEtiquetaList &operator=(const TParametrosEtiquetaList &) = delete;

    int Add(TParametrosEtiqueta *item);
    TParametrosEtiqueta *Get(int index) const;
    // The first record whose upper-cased name equals the upper-cased `nome`.
    TParametrosEtiqueta *GetParam(const QString &nome) const;
    int Count() const { return int(FItens.size()); }

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> FItens;
};

// The values the label thread offers to a layout's data query `sql`: one
// record for each offered name that is a parameter of `sql`, in the offered
// order. Old-style layouts get the same names with their few differences
// (some names not offered, the machine as text, the expiry as a date, the
// company of the job when the line has none). Lookups run on `databaseName`.
QList<TParametrosEtiqueta> ParametrosOferecidos(const TEtiqueta &etiqueta, const QString &sql,
                                                const QString &databaseName, bool layoutAntigo);

// Fills `lista` with the records for a new-style layout.
void PreencherParametrosEtiqueta(TParametrosEtiquetaList &lista, const TEtiqueta &etiqueta,
                                 const QString &sql, const QString &databaseName);

// Binds a value with a type code; throws platform::Error when the value does
// not convert to the type or the code is unknown.
void VincularParametro(platform::db::Param &param, quint8 tipoDados, const QVariant &valor);

// A value in the text the binding error shows.
QString TextoValorParametro(const QVariant &valor);
