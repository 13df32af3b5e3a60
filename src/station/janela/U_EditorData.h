#pragma once

#include <QDate>
#include <QLineEdit>

// A date field that may be left empty (the station cannot start then).
class TEditorData : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEditorData(QWidget *parent = nullptr);
    // Invalid when empty or not a date.
    QDate Data() const;
    void SetarData(const QDate &data);
    bool Vazio() const;

signals:
    void DataAlterada();
};
