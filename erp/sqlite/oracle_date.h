// Oracle's date format models over the dates the SQLite stand-in stores as text, for TO_CHAR.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `word` (upper case) starts at `at`, in any letter case: Oracle's format elements.
inline bool startsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (upper(text[at + i]) != word[i])
            return false;
    }
    return true;
}

struct DateTime
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// How dates are stored here: 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM[:SS[.fff]]', or the same with a 'T'.
std::optional<DateTime> dateIn(std::string_view text);

struct DateElement
{
    enum Kind
    {
        Text,
        Year4,
        Year2,
        Month,
        Day,
        Hour24,
        Hour12,
        Minute,
        Second
    } kind;
    std::string text; // Text only
    bool fill = false;
};

// A date model, or nothing when it holds an element this does not know.
std::optional<std::vector<DateElement>> dateModel(std::string_view text);
std::string formatDate(const DateTime &d, const std::vector<DateElement> &model);

} // namespace oracle
