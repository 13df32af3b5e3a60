/*
 * Holds the language names and the active number, which counts from 1: language n is at list index
 * n - 1.
 */
#include "language.h"

namespace platform::ui {

LanguageDispatcher::LanguageDispatcher()
    : m_languages{QStringLiteral("Portuguese"), QStringLiteral("Spanish"), QStringLiteral("English")}
{}

bool LanguageDispatcher::setActiveLanguage(int language)
{
    if (language < 1 || language > m_languages.size())
        return false;
    m_active = language;
    return true;
}

} // namespace platform::ui
