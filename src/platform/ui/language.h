#pragma once

#include <QStringList>

namespace platform::ui {

// The user's language, shared by the library's windows: 1 Portuguese,
// 2 Spanish, 3 English.
class LanguageDispatcher
{
public:
    LanguageDispatcher();
    const QStringList &languages() const { return m_languages; }
    int activeLanguage() const { return m_active; }
    // Out-of-range values are refused and leave the language as it is.
    bool setActiveLanguage(int language);

private:
    QStringList m_languages;
    int m_active = 1;
};

} // namespace platform::ui
