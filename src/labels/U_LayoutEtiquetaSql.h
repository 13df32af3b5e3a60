#pragma once

#include "platform/db/query.h"

#include <QList>
#include <QString>

#include <optional>

// One field of an old-style layout record, as the layout's field list gives it.
struct TCampoLayout
{
    QString idCampo;       // ID_LAYOUT_EXP_CAMPO, for messages
    QString ordemRegistro; // the record's order as text; names the record's columns
    QString tipo;          // "V" a column, "U" a column of hexadecimal UTF-16LE text, else constant text
    QString formato;       // Oracle format model of a number or date column
    QString tamanho;       // width of the field in a fixed-width record
    QString conteudo;      // the column's name, or the constant text
    bool eliminaEspacoVazio = false;
    bool fixo = false; // the record is fixed-width
};

// The layout a label prints with: its kind (a ready printer template, or an
// old-style layout of records and fields) and its data query.
struct TLayoutEtiqueta
{
    QString Descricao;
    QString Sql;
    bool Ativo = false;
    bool NovoLayout = false; // NOVO_LAYOUT = 1: a printer template (ZPL)
};

// A printer-template layout's data query and its template per printer resolution.
struct TModelosZPL
{
    QString Sql;
    QString Zpl203; // LAYOUT_ETIQUETA
    QString Zpl300; // LAYOUT_ETIQUETA_300dpi
    QString Zpl600; // LAYOUT_ETIQUETA_600dpi
};

// The statements on the ERP's label layouts (ORVEX_VEN.LAYOUT_EXP and its
// records and fields). Each result column is found by name once, the first
// time its statement runs: a column the statement lacks fails there, by name.
// One connection's thread uses an instance.
class TLayoutEtiquetaSql
{
public:
    explicit TLayoutEtiquetaSql(const QString &databaseName);

    // The layout's row; nothing when there is no such layout.
    std::optional<TLayoutEtiqueta> Layout(double idLayout);
    // The fields of an old-style layout, in record and field order.
    QList<TCampoLayout> Campos(double idLayout);
    // The templates of a printer-template layout; nothing when there is no
    // such layout or it is not one (NOVO_LAYOUT other than 1).
    std::optional<TModelosZPL> ModelosZPL(double idLayout);

    static QString SqlLayout();
    static QString SqlCamposLayout();
    static QString SqlModelosZPL();

private:
    // Each statement's text is set when it is first used.
    platform::db::Query Q_Layout, Q_Campos, Q_Modelos;
    QList<int> FColunasLayout, FColunasCampos, FColunasModelos;
};
