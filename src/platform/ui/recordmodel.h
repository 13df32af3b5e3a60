#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace platform::db {
class Query;
}

namespace platform::ui {

// The rows of a query, read once, for a read-only grid and for reports. The
// grid shows the chosen columns; every field of the query stays readable.
class RecordTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString caption;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        std::function<QString(const QVariant &)> format; // null: the value as text
    };

    explicit RecordTableModel(QObject *parent = nullptr);

    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    // Reads every row of an open query (from its current row on).
    void load(db::Query &query);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Any field of the query by name (case does not matter).
    QVariant value(int row, const QString &field) const;

private:
    int fieldIndex(const QString &field) const;

    QList<Column> m_columns;
    QStringList m_fields;
    QList<QVariantList> m_rows;
};

} // namespace platform::ui
