/*
 * Turns a stored date text into its numeric parts and writes those parts out again under a parsed
 * date model. toChar calls dateModel only after numberModel has refused the format, then dateIn
 * for a text value, and passes both results to formatDate. Both parsers must consume their whole
 * input and answer nullopt for anything left over, which leaves the choice of error message to the
 * caller. formatDate checks nothing itself and relies on the ranges dateIn enforces.
 */
#include "oracle_date.h"

#include <cstdio>

namespace oracle {

namespace {

bool leapYear(int year)
{
    // 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs a month from 1 to 12, since it indexes the table with month - 1.
int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits. The length is checked first, so callers may pass a position past
// the end; on false, `value` may hold a partial number.
bool digitsAt(std::string_view text, size_t at, size_t count, int &value)
{
    if (text.size() < at + count)
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<DateTime> dateIn(std::string_view text)
{
    DateTime d;
    // The size test must precede text[4] and text[7], as the year read only guarantees four
    // characters.
    if (!digitsAt(text, 0, 4, d.year) || text.size() < 10 || text[4] != '-' ||
        !digitsAt(text, 5, 2, d.month) || text[7] != '-' || !digitsAt(text, 8, 2, d.day))
        return std::nullopt;
    size_t i = 10;
    if (i < text.size()) {
        // `i` is at the separator: hours at i + 1, colon at i + 3, minutes at i + 4. Hours without
        // minutes are refused.
        if ((text[i] != ' ' && text[i] != 'T') || !digitsAt(text, i + 1, 2, d.hour) || text.size() < i + 6 ||
            text[i + 3] != ':' || !digitsAt(text, i + 4, 2, d.minute))
            return std::nullopt;
        i += 6;
        if (i < text.size()) {
            if (text[i] != ':' || !digitsAt(text, i + 1, 2, d.second))
                return std::nullopt;
            i += 3;
            if (i < text.size()) {
                // Fractions of a second: any number of digits, not shown.
                const std::string_view fraction = text.substr(i + 1);
                if (text[i] != '.' || fraction.empty() ||
                    fraction.find_first_not_of("0123456789") != std::string_view::npos)
                    return std::nullopt;
            }
        }
    }
    // The month is tested before daysIn uses it as an index. 2023-02-29 fails here, 2024-02-29
    // passes.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.year, d.month) || d.hour > 23 ||
        d.minute > 59 || d.second > 59)
        return std::nullopt;
    return d;
}

// Date models: YYYY YY MM DD HH24 HH12 HH MI SS, the punctuation / - : . , ; and blanks, "quoted
// text", and FM, which switches the leading zeros off and on again.
std::optional<std::vector<DateElement>> dateModel(std::string_view text)
{
    // The first match wins, so a longer name must stand before its own prefix: with YY ahead of
    // YYYY, a four-digit year would become two short ones.
    static const std::pair<std::string_view, DateElement::Kind> names[] = {
        {"YYYY", DateElement::Year4},  {"YY", DateElement::Year2},  {"HH24", DateElement::Hour24},
        {"HH12", DateElement::Hour12}, {"HH", DateElement::Hour12}, {"MI", DateElement::Minute},
        {"MM", DateElement::Month},    {"DD", DateElement::Day},    {"SS", DateElement::Second},
    };
    std::vector<DateElement> elements;
    bool fill = false;
    for (size_t i = 0; i < text.size();) {
        if (startsWithNoCase(text, i, "FM")) {
            fill = !fill;
            i += 2;
            continue;
        }
        const char c = text[i];
        // Quoted text is taken whole, so FM or DD inside it stays literal.
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            elements.push_back({DateElement::Text, std::string(text.substr(i + 1, end - i - 1))});
            i = end + 1;
            continue;
        }
        if (std::string_view("/-:.,; ").find(c) != std::string_view::npos) {
            elements.push_back({DateElement::Text, std::string(1, c)});
            ++i;
            continue;
        }
        bool known = false;
        for (const auto &[name, kind] : names) {
            if (startsWithNoCase(text, i, name)) {
                // Each element keeps the FM state at its place: in FMDD.FMMM the day loses its
                // leading zero and the month keeps it.
                elements.push_back({kind, {}, fill});
                i += name.size();
                known = true;
                break;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return elements;
}

std::string formatDate(const DateTime &d, const std::vector<DateElement> &model)
{
    std::string out;
    char buffer[16];
    for (const DateElement &e : model) {
        int value = 0;
        int width = 2;
        switch (e.kind) {
        case DateElement::Text:
            out += e.text;
            continue;
        case DateElement::Year4:
            value = d.year;
            width = 4;
            break;
        case DateElement::Year2:
            value = d.year % 100;
            break;
        case DateElement::Month:
            value = d.month;
            break;
        case DateElement::Day:
            value = d.day;
            break;
        case DateElement::Hour24:
            value = d.hour;
            break;
        case DateElement::Hour12:
            // Hours 0 and 12 both show as 12, and 13 as 1.
            value = d.hour % 12 == 0 ? 12 : d.hour % 12;
            break;
        case DateElement::Minute:
            value = d.minute;
            break;
        case DateElement::Second:
            value = d.second;
            break;
        }
        // The width is a minimum: day 7 gives 07, or 7 under FM.
        std::snprintf(buffer, sizeof buffer, "%0*d", e.fill ? 1 : width, value);
        out += buffer;
    }
    return out;
}

} // namespace oracle
