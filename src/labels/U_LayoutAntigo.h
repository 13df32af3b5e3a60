#pragma once

#include "U_Etiqueta.h"

#include "platform/errors.h"

#include <QString>
#include <QStringList>

namespace platform::db {
class Query;
}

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

// Renders the layout `idLayout` whose data query is `sqlLayout` (replaced by
// the job's sqlFixaImpressao when that is not blank) for one label job, on
// the named database. Throws TLayoutSemDados when there is nothing to print
// and platform::Error (or a database error) for any fault of the layout.
TSaidaLayoutAntigo RenderizarLayoutAntigo(double idLayout, const QString &sqlLayout,
                                          const TEtiqueta &etiqueta, const QString &databaseName);
