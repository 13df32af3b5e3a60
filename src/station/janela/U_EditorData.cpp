/*
 * A line edit whose text is its only state: SetarData writes the date in the platform's short date
 * format and Data parses the trimmed text with that same format at each call.
 */
#include "station/janela/U_EditorData.h"

#include "platform/format.h"

TEditorData::TEditorData(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    setClearButtonEnabled(true);
    setMaxLength(10);
    connect(this, &QLineEdit::textChanged, this, &TEditorData::DataAlterada);
}

QDate TEditorData::Data() const
{
    return QDate::fromString(text().trimmed(), platform::formatSettings().shortDateFormat);
}

void TEditorData::SetarData(const QDate &data)
{
    // An invalid date clears the field.
    setText(data.isValid() ? data.toString(platform::formatSettings().shortDateFormat) : QString());
}

bool TEditorData::Vazio() const
{
    return text().trimmed().isEmpty();
}
