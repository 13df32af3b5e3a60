#pragma once

#include "U_Etiqueta.h"
#include "U_LayoutEtiquetaSql.h"

#include "platform/errors.h"

#include <QString>
#include <QStringList>

namespace platform::db {
enum class ColumnKind;
class SqlDialect;
} // namespace platform::db

// An old-style label layout: records of fields kept in the ERP, turned into
// one select list over the layout's data query and assembled into lines.

// What a layout rendered to: lines (file mode), or one continuous text
// (Unicode mode, as soon as one field holds hexadecimal UTF-16 text).
struct TSaidaLayoutAntigo
{
    bool unicode = false;
    QStringList linhas; // file mode
    QString texto;      // Unicode mode
};

// The data query returned no rows: nothing to print. what() is the
// operator's message.
class TLayoutSemDados : public platform::Error
{
public:
    using platform::Error::Error;
};

// The select-list expression of one field, its column alias included; empty
// when the field is a column of a kind a label does not show. `tipoColuna` is
// the kind of the data query's column `conteudo` (not used for constant
// text). Column names and texts of the layout go in quoted; a width or a
// record order that is not a whole number throws platform::Error, so no
// layout row can change the statement's shape.
QString MontarCampoLayout(const TCampoLayout &campo, platform::db::ColumnKind tipoColuna,
                          const platform::db::SqlDialect &dialeto);

// Renders the layout `idLayout` whose data query is `sqlLayout` (replaced by
// the job's sqlFixaImpressao when that is not blank) for one label job, on
// the named database: the data query takes the label's parameters, the
// layout's fields become one select list over it, and its rows become the
// lines of the label (or one text, in Unicode mode). Throws TLayoutSemDados
// when there is nothing to print and platform::Error (or a database error)
// for any fault of the layout: a column the data query lacks, a bad width,
// format model or hexadecimal text.
//
// The statement a layout comes to is built once per layout, data query and
// database, and kept for labels/oldLayoutKeptSeconds (default 60): a layout
// whose fields are edited in the ERP prints the new way within that time.
TSaidaLayoutAntigo RenderizarLayoutAntigo(double idLayout, const QString &sqlLayout,
                                          const TEtiqueta &etiqueta, const QString &databaseName);

// Forgets every statement built for old-style layouts.
void EsquecerLayoutsAntigos();
