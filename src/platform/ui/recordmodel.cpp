/*
 * Copies a query's remaining rows into memory and serves them to Qt views. Each row keeps its
 * values in the order of m_fields, so one index found by name fits every row. Columns choose
 * fields by name and can be set before or after load(); a column whose field is absent shows empty
 * cells. Changes are wrapped in model resets, so views drop the indexes they held.
 */
#include "recordmodel.h"

#include "../db/query.h"

namespace platform::ui {

RecordTableModel::RecordTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordTableModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void RecordTableModel::load(db::Query &query)
{
    beginResetModel();
    m_fields.clear();
    m_rows.clear();
    // The names are read before the rows, so a query without rows still leaves its fields known.
    for (int i = 0; i < query.fieldCount(); ++i)
        m_fields << query.field(i).name();
    for (; !query.eof(); query.next()) {
        QVariantList row;
        row.reserve(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row << query.field(i).value();
        m_rows << row;
    }
    endResetModel();
}

void RecordTableModel::clear()
{
    // Columns and field names stay; only the rows go.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int RecordTableModel::fieldIndex(const QString &field) const
{
    // The first match wins: with fields ID, NAME and id, asking for "Id" gives 0.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RecordTableModel::value(int row, const QString &field) const
{
    const int i = fieldIndex(field);
    if (row < 0 || row >= m_rows.size() || i < 0)
        return {};
    return m_rows.at(row).at(i);
}

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const Column &c = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = value(index.row(), c.field);
        // Nulls stop here, so a column's format function is not called with one.
        if (v.isNull())
            return QString();
        return c.format ? c.format(v) : v.toString();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.alignment);
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers fall to Qt's base class, which numbers them from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

} // namespace platform::ui
