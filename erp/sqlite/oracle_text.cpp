// TO_CHAR and RPAD as Oracle computes them, for the formats label layouts use: number models of 9, 0,
// D, G, "." and "," with FM, the decimal and group characters of an NLS argument, and date models of
// day, month, year, hour, minute and second. A model outside that is an error, never a wrong text:
// a label must not print something other than what the ERP would print.
//
// Oracle has no empty string ('' is NULL), so an empty text here behaves as NULL does there.

#include "oracle_text.h"

#include "oracle_date.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using oracle::startsWithNoCase;
using oracle::upper;

const std::string kBadNumberModel = "ORA-01481: invalid number format model";
const std::string kBadDateModel = "ORA-01821: date format not recognized";
const std::string kNotADate = "ORA-01861: literal does not match format string";
const std::string kInvalidNumber = "ORA-01722: invalid number";
const std::string kBadNls = "ORA-12702: invalid NLS parameter string used in SQL function";
const std::string kBadType = "ORA-00932: inconsistent datatypes";

// The longest text Oracle's SQL functions return (VARCHAR2 in SQL).
constexpr sqlite3_int64 kMaxText = 4000;

void fail(sqlite3_context *context, const std::string &message)
{
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

void resultText(sqlite3_context *context, const std::string &text)
{
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// ---- numbers ---------------------------------------------------------------------------------------

// A number as decimal digits, the way Oracle holds it: a double is taken as the shortest decimal that
// reads back as the same double, so 1.005 rounds to 1.01 as the value the ERP stored would.
struct Decimal
{
    bool negative = false;
    std::string whole;    // no leading zeros; empty for zero
    std::string fraction; // digits after the point

    bool isZero() const { return whole.empty() && fraction.find_first_not_of('0') == std::string::npos; }
};

Decimal decimalOf(sqlite3_int64 value)
{
    Decimal d;
    d.negative = value < 0;
    // Through unsigned: the magnitude of the smallest int64 does not fit in one.
    const auto magnitude =
        d.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude != 0)
        d.whole = std::to_string(magnitude);
    return d;
}

std::optional<Decimal> decimalOf(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char buffer[512]; // the longest fixed form of a double is about 330 characters
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return std::nullopt;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const size_t significant = whole.find_first_not_of('0');
    if (significant != std::string_view::npos)
        d.whole = std::string(whole.substr(significant));
    if (point != std::string_view::npos)
        d.fraction = std::string(text.substr(point + 1));
    if (d.isZero())
        d.negative = false;
    return d;
}

// Text that reads as a number: blanks, a sign, digits with one point, an exponent. Nothing else (no
// hexadecimal, no infinity), as Oracle converts text to NUMBER.
std::optional<double> numberInText(std::string_view text)
{
    text = trimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Rounds half away from zero to `places` digits after the point.
void roundTo(Decimal &d, size_t places)
{
    if (d.fraction.size() <= places) {
        d.fraction.resize(places, '0');
        return;
    }
    const bool up = d.fraction[places] >= '5';
    d.fraction.resize(places);
    if (up) {
        std::string digits = d.whole + d.fraction;
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
        d.whole = digits.substr(0, digits.size() - places);
        d.fraction = digits.substr(digits.size() - places);
    }
    if (d.isZero())
        d.negative = false;
}

// A number format model: digits 9 and 0, one decimal character (D, or "." written as such), group
// characters (G, or "," written as such), and FM in front.
struct NumberModel
{
    bool fill = false;
    std::string elements; // 9 0 D G . ,
    size_t integerDigits = 0;
    size_t fractionDigits = 0;
    bool hasPoint = false;
};

std::optional<NumberModel> numberModel(std::string_view text)
{
    NumberModel m;
    size_t i = 0;
    if (startsWithNoCase(text, 0, "FM")) {
        m.fill = true;
        i = 2;
    }
    bool named = false;   // D or G
    bool written = false; // "." or ","
    for (; i < text.size(); ++i) {
        const char c = upper(text[i]);
        switch (c) {
        case '9':
        case '0':
            ++(m.hasPoint ? m.fractionDigits : m.integerDigits);
            break;
        case 'D':
        case '.':
            if (m.hasPoint)
                return std::nullopt;
            m.hasPoint = true;
            (c == 'D' ? named : written) = true;
            break;
        case 'G':
        case ',':
            // Grouping belongs to the integer digits: never first, never after the point.
            if (m.hasPoint || m.elements.empty())
                return std::nullopt;
            (c == 'G' ? named : written) = true;
            break;
        default:
            return std::nullopt;
        }
        m.elements += c;
    }
    if (named && written)
        return std::nullopt;
    if (m.integerDigits + m.fractionDigits == 0)
        return std::nullopt;
    return m;
}

std::string formatNumber(Decimal d, const NumberModel &m, char decimalChar, char groupChar)
{
    roundTo(d, m.fractionDigits);
    if (d.whole.size() > m.integerDigits)
        return std::string(m.elements.size() + 1, '#'); // the sign's place counts
    // Below one nothing shows before the point, except for zero itself and for models without a
    // fraction, which show a zero there.
    std::string whole = d.whole;
    if (whole.empty() && (m.fractionDigits == 0 || d.isZero()))
        whole.assign(1, '0');

    const size_t pointAt = m.hasPoint ? m.elements.find_first_of("D.") : m.elements.size();
    // Digits from the first 0 on show even where the number has none.
    const size_t firstZero = m.elements.find('0');
    std::string body(m.elements.size(), ' ');
    size_t fromRight = 0; // digit places of the integer part, counted from the point
    bool printedLeft = false;
    std::vector<bool> printed(pointAt, false);
    for (size_t k = pointAt; k-- > 0;) {
        const char e = m.elements[k];
        if (e != '9' && e != '0')
            continue;
        if (fromRight < whole.size()) {
            body[k] = whole[whole.size() - 1 - fromRight];
            printed[k] = true;
        } else if (firstZero != std::string::npos && firstZero <= k) {
            body[k] = '0';
            printed[k] = true;
        }
        ++fromRight;
    }
    // A group character shows only between shown digits.
    for (size_t k = 0; k < pointAt; ++k) {
        const char e = m.elements[k];
        if (e == '9' || e == '0')
            printedLeft = printedLeft || printed[k];
        else if (printedLeft)
            body[k] = e == 'G' ? groupChar : ',';
    }
    if (m.hasPoint) {
        body[pointAt] = m.elements[pointAt] == 'D' ? decimalChar : '.';
        size_t place = 0;
        for (size_t k = pointAt + 1; k < m.elements.size(); ++k, ++place)
            body[k] = d.fraction[place];
        if (m.fill) {
            // FM drops the zeros a 9 would show at the end of the fraction.
            size_t end = m.elements.size();
            while (end > pointAt + 1 && m.elements[end - 1] == '9' && body[end - 1] == '0')
                --end;
            body.resize(end);
        }
    }
    std::string text = " " + body;
    if (d.negative) {
        const size_t first = text.find_first_not_of(' ');
        text[(first == std::string::npos ? text.size() : first) - 1] = '-';
    }
    if (m.fill) {
        const size_t from = text.find_first_not_of(' ');
        const size_t to = text.find_last_not_of(' ');
        text = from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
    }
    return text;
}

// TO_CHAR(number) without a model: all the digits the number needs, and no zero before the point.
std::string plainNumber(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_INTEGER)
        return std::to_string(sqlite3_value_int64(value));
    const double real = sqlite3_value_double(value);
    char buffer[512];
    std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::fixed);
    // Oracle writes at most 64 characters in positional notation, beyond that in scientific.
    if (written.ec != std::errc() || written.ptr - buffer > 64)
        written = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::scientific);
    std::string text(buffer, static_cast<size_t>(written.ptr - buffer));
    for (char &c : text)
        c = upper(c);
    if (text.rfind("0.", 0) == 0)
        text.erase(0, 1);
    else if (text.rfind("-0.", 0) == 0)
        text.erase(1, 1);
    return text;
}

// 'NLS_NUMERIC_CHARACTERS = ''dg''': the decimal and the group character.
bool numericCharacters(std::string_view nls, char &decimalChar, char &groupChar)
{
    nls = trimBlanks(nls);
    constexpr std::string_view key = "NLS_NUMERIC_CHARACTERS";
    if (!startsWithNoCase(nls, 0, key))
        return false;
    nls = trimBlanks(nls.substr(key.size()));
    if (nls.empty() || nls.front() != '=')
        return false;
    nls = trimBlanks(nls.substr(1));
    if (nls.size() != 4 || nls[0] != '\'' || nls[3] != '\'')
        return false;
    const auto usable = [](char c) {
        return c > ' ' && static_cast<unsigned char>(c) < 0x80 && !(c >= '0' && c <= '9') && c != '+' &&
               c != '-' && c != '<' && c != '>' && c != '\'';
    };
    if (!usable(nls[1]) || !usable(nls[2]) || nls[1] == nls[2])
        return false;
    decimalChar = nls[1];
    groupChar = nls[2];
    return true;
}

// ---- the functions ---------------------------------------------------------------------------------

void toChar(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    sqlite3_value *value = argv[0];
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_BLOB)
        return fail(context, kBadType);
    if (argc == 1) {
        if (type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(value) == 0))
            return sqlite3_result_null(context);
        if (type == SQLITE_TEXT)
            return sqlite3_result_value(context, value);
        return resultText(context, plainNumber(value));
    }

    if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const std::string format = textOf(argv[1]);
    if (format.empty())
        return sqlite3_result_null(context);
    char decimalChar = '.';
    char groupChar = ',';
    if (argc == 3) {
        if (sqlite3_value_type(argv[2]) == SQLITE_NULL)
            return sqlite3_result_null(context);
        if (!numericCharacters(textOf(argv[2]), decimalChar, groupChar))
            return fail(context, kBadNls);
    }
    const std::optional<NumberModel> number = numberModel(format);
    const std::optional<std::vector<oracle::DateElement>> date =
        number ? std::nullopt : oracle::dateModel(format);

    const std::string text = type == SQLITE_TEXT ? textOf(value) : std::string();
    if (type == SQLITE_NULL || (type == SQLITE_TEXT && text.empty())) {
        // Nothing to format, but a model that formats nothing is still wrong.
        if (!number && !date)
            return fail(context, kBadNumberModel);
        return sqlite3_result_null(context);
    }
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        if (!number)
            return fail(context, kBadNumberModel);
        const std::optional<Decimal> d = type == SQLITE_INTEGER
                                             ? std::optional<Decimal>(decimalOf(sqlite3_value_int64(value)))
                                             : decimalOf(sqlite3_value_double(value));
        if (!d)
            return fail(context, kInvalidNumber);
        return resultText(context, formatNumber(*d, *number, decimalChar, groupChar));
    }
    // Text: a stored date, or a number kept as text.
    if (date) {
        const std::optional<oracle::DateTime> d = oracle::dateIn(text);
        if (!d)
            return fail(context, kNotADate);
        return resultText(context, oracle::formatDate(*d, *date));
    }
    if (number) {
        const std::optional<double> real = numberInText(text);
        const std::optional<Decimal> d = real ? decimalOf(*real) : std::nullopt;
        if (!d)
            return fail(context, kInvalidNumber);
        return resultText(context, formatNumber(*d, *number, decimalChar, groupChar));
    }
    return fail(context, oracle::dateIn(text) ? kBadDateModel : kBadNumberModel);
}

// The number of characters of UTF-8 text, and where the first `count` of them end.
size_t characters(std::string_view text)
{
    size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

size_t bytesOfFirst(std::string_view text, size_t count)
{
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return i;
}

void rpad(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(context);
    }
    const std::string text = textOf(argv[0]);
    const std::string pad = argc == 3 ? textOf(argv[2]) : std::string(" ");
    if (text.empty() || pad.empty())
        return sqlite3_result_null(context);

    sqlite3_int64 width = 0;
    switch (sqlite3_value_type(argv[1])) {
    case SQLITE_INTEGER:
        width = sqlite3_value_int64(argv[1]);
        break;
    case SQLITE_FLOAT: {
        const double real = std::trunc(sqlite3_value_double(argv[1]));
        width = real > kMaxText ? kMaxText : real < 0 ? 0 : static_cast<sqlite3_int64>(real);
        break;
    }
    default: {
        const std::optional<double> real = numberInText(textOf(argv[1]));
        if (!real)
            return fail(context, kInvalidNumber);
        const double whole = std::trunc(*real);
        width = whole > kMaxText ? kMaxText : whole < 0 ? 0 : static_cast<sqlite3_int64>(whole);
    }
    }
    if (width < 1)
        return sqlite3_result_null(context);
    if (width > kMaxText)
        width = kMaxText;

    const auto wanted = static_cast<size_t>(width);
    const size_t have = characters(text);
    if (have >= wanted)
        return resultText(context, text.substr(0, bytesOfFirst(text, wanted)));
    std::string out = text;
    const size_t padCharacters = characters(pad);
    size_t missing = wanted - have;
    while (missing >= padCharacters) {
        out += pad;
        missing -= padCharacters;
    }
    out += pad.substr(0, bytesOfFirst(pad, missing));
    resultText(context, out);
}

} // namespace

int registerOracleTextFunctions(sqlite3 *db, char **errorMessage)
{
    struct Registration
    {
        const char *name;
        int arguments;
        void (*call)(sqlite3_context *, int, sqlite3_value **);
    };
    static constexpr Registration registrations[] = {
        {"to_char", 1, toChar}, {"to_char", 2, toChar}, {"to_char", 3, toChar},
        {"rpad", 2, rpad},      {"rpad", 3, rpad},
    };
    for (const Registration &r : registrations) {
        const int rc = sqlite3_create_function_v2(db, r.name, r.arguments,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                  nullptr, r.call, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            if (errorMessage)
                *errorMessage =
                    sqlite3_mprintf("erp extension: cannot register %s(): %s", r.name, sqlite3_errmsg(db));
            return rc;
        }
    }
    return SQLITE_OK;
}
