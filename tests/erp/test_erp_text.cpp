/*
 * Runs Oracle-style TO_CHAR and RPAD calls as SQL on an in-memory ErpConnection and compares the
 * value, or the error text, with what Oracle gives. Each _data function declares the columns
 * expression, expected and error, then fills the rows through addCase. Qt Test calls the slot of
 * the same name once per row, and both slots pass on to checkCase, which fetches the columns by
 * name. Column names and types must therefore stay the same in both _data functions, in addCase
 * and in checkCase.
 */
#include "erp_test_support.h"
#include "test_erp_extension.h"

#include <QtTest>

namespace {

// These texts are compared whole with result.error, so a prefix or suffix added to the error on
// its way out of the query fails the row.
const QString kBadNumberModel = QStringLiteral("ORA-01481: invalid number format model");
const QString kBadDateModel = QStringLiteral("ORA-01821: date format not recognized");
const QString kNotADate = QStringLiteral("ORA-01861: literal does not match format string");
const QString kInvalidNumber = QStringLiteral("ORA-01722: invalid number");
const QString kBadNls = QStringLiteral("ORA-12702: invalid NLS parameter string used in SQL function");
const QString kBadType = QStringLiteral("ORA-00932: inconsistent datatypes");

// The argument label layouts pass for a decimal comma and a dot between thousands.
const QString kNls = QStringLiteral("'NLS_NUMERIC_CHARACTERS='',.'''");

// One SQL expression (%N stands for the NLS argument): what Oracle gives for it, or the error it raises. An
// invalid QVariant is NULL.
void addCase(const char *name, const QString &expression, const QVariant &expected, const QString &error = {})
{
    // kNls is itself a quoted SQL literal with its inner quotes doubled, so it goes in place of %N
    // as it stands. The copy is needed because replace() changes the string it is called on.
    QTest::newRow(name) << QString(expression).replace(QLatin1String("%N"), kNls) << expected << error;
}

// A failed check returns from this function only, not from the slot that called it, so a slot
// should do nothing after it that relies on the check having passed.
void checkCase()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QFETCH(QString, error);
    // Each row gets its own empty database, so no row can depend on what an earlier one left
    // behind.
    ErpConnection db(QStringLiteral(":memory:"), ErpConnection::MainOnly);
    VERIFY_OPEN(db);
    const SqlResult result = db.query(QStringLiteral("SELECT ") + expression);
    // An error row ends here: its expected value is never looked at, and the rows pass kNull to
    // fill the column.
    if (!error.isEmpty()) {
        QCOMPARE(result.error, error);
        return;
    }
    VERIFY_SQL(result);
    QCOMPARE(result.value(), expected);
    // QVariant treats equal numbers of different types as equal, for instance an int 4000 and a
    // qlonglong 4000, so the type is compared as well. NULL has no type to compare.
    if (expected.isValid())
        QCOMPARE(result.value().typeId(), expected.typeId());
}

const QVariant kNull;

} // namespace

void ErpExtensionTest::toChar_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");
    // Numbers: a place for the sign in front, digits right-aligned, separators between shown digits.
    addCase("decimal comma", "TO_CHAR(1234.5, '999G990D000', %N)", "   1.234,500");
    // The width is the model's length plus one sign place: '999G990D000' has 11 characters, so the
    // result has 12, here 3 blanks and the 9 characters of 1,234.500.
    addCase("default separators", "TO_CHAR(1234.5, '999G990D000')", "   1,234.500");
    addCase("negative", "TO_CHAR(-1234.5, '999G990D000', %N)", "  -1.234,500");
    addCase("millions", "TO_CHAR(1234567, '9G999G999', %N)", " 1.234.567");
    // NLS governs the output only: the text '12.5' is read with a dot although the result is
    // written with a comma.
    addCase("integer as text", "TO_CHAR('12.5', '990D0', %N)", "  12,5");
    addCase("written separators ignore NLS", "TO_CHAR(123, '9,999.99', %N)", "   123.00");
    addCase("group before no digit is blank", "TO_CHAR(12, '9G999')", "    12");
    addCase("leading zeros", "TO_CHAR(7, '000')", " 007");
    addCase("no zero before the point", "TO_CHAR(0.5, '999D99')", "    .50");
    addCase("zero before the point", "TO_CHAR(0.5, '990D99')", "   0.50");
    addCase("zero in a whole model", "TO_CHAR(0, '999')", "   0");
    addCase("lower case elements", "TO_CHAR(1234.5, '9g990d0', %N)", " 1.234,5");
    // Rounding half away from zero, on the decimal value (1.005 is 1.00499... as a double).
    addCase("half up", "TO_CHAR(2.5, '9')", " 3");
    addCase("half away from zero", "TO_CHAR(-2.5, '9')", "-3");
    // 0.125 is exact in binary, so rounding half to even would give 0.12; 0.13 tells the two rules
    // apart.
    addCase("half of an exact binary", "TO_CHAR(0.125, '0D00')", " 0.13");
    addCase("decimal half", "TO_CHAR(1.005, '9D99')", " 1.01");
    addCase("carry into a new digit", "TO_CHAR(99.96, '990D0')", " 100.0");
    // This is 2^53 + 1, which a double would turn into 9007199254740992, so the integer must not
    // pass through one.
    addCase("integer beyond a double", "TO_CHAR(9007199254740993, '9999999999999999')", " 9007199254740993");
    // Too many digits: the model's width of '#', its sign place included.
    addCase("overflow", "TO_CHAR(12345, '999')", "####");
    // 9.99 fits the model until it is rounded to 10.0, so the overflow check has to come after the
    // rounding.
    addCase("overflow by rounding", "TO_CHAR(9.99, '9D9')", "####");
    addCase("overflow with separators", "TO_CHAR(1234567.5, '999G990D000', %N)", "############");
    // FM: no blanks, and no zeros a 9 would show at the end of the fraction.
    addCase("fill mode", "TO_CHAR(1234.5, 'FM999G990D000', %N)", "1.234,500");
    addCase("fill mode trailing 9s", "TO_CHAR(1.5, 'FM999D999')", "1.5");
    // The 9s after the point show nothing, yet the point itself stays.
    addCase("fill mode whole number", "TO_CHAR(1, 'FM999D99')", "1.");
    addCase("fill mode negative", "TO_CHAR(-5, 'FM990D00', %N)", "-5,00");
    // Dates as the database stores them.
    addCase("date and time", "TO_CHAR('2024-05-06 07:08:09', 'DD/MM/YYYY HH24:MI:SS')",
            "06/05/2024 07:08:09");
    addCase("date only", "TO_CHAR('2024-05-06', 'DD/MM/YY')", "06/05/24");
    addCase("ISO with T and fraction", "TO_CHAR('2024-05-06T17:08:09.000', 'YYYY-MM-DD HH:MI')",
            "2024-05-06 05:08");
    addCase("long fraction of a second", "TO_CHAR('2024-05-06 07:08:09.12345678901234567890', 'SS')", "09");
    // HH and HH12 count from 1 to 12, so half past midnight is 12.30 and not 00.30.
    addCase("twelve o'clock", "TO_CHAR('2024-05-06 00:30:00', 'HH12.MI')", "12.30");
    addCase("quoted text", "TO_CHAR('2024-05-06 07:08:09', '\"Lote\" DD;MM')", "Lote 06;05");
    addCase("fill mode date", "TO_CHAR('2024-05-06', 'fmDD/MM/YYYY')", "6/5/2024");
    addCase("date with a number's NLS", "TO_CHAR('2024-05-06', 'DD/MM', %N)", "06/05");
    // Without a model: all the digits, no zero before the point.
    addCase("plain fraction", "TO_CHAR(0.5)", ".5");
    addCase("plain negative fraction", "TO_CHAR(-0.25)", "-.25");
    addCase("plain integer", "TO_CHAR(42)", "42");
    addCase("plain whole real", "TO_CHAR(2.50)", "2.5");
    // All 21 digits are written out, with no exponent.
    addCase("plain large", "TO_CHAR(1e20)", "100000000000000000000");
    addCase("plain text", "TO_CHAR('abc')", "abc");
    // NULL in, NULL out (an empty text is NULL to Oracle).
    addCase("null value", "TO_CHAR(NULL, '999')", kNull);
    addCase("empty value", "TO_CHAR('', '999')", kNull);
    addCase("null model", "TO_CHAR(1, NULL)", kNull);
    addCase("empty model", "TO_CHAR(1, '')", kNull);
    addCase("null NLS", "TO_CHAR(1, '9', NULL)", kNull);
    addCase("null date", "TO_CHAR(NULL, 'DD/MM/YYYY')", kNull);
    addCase("plain null", "TO_CHAR(NULL)", kNull);
    // What it does not know is an error, never a wrong text.
    addCase("unknown number element", "TO_CHAR(1, '9S')", kNull, kBadNumberModel);
    addCase("unknown model", "TO_CHAR(1, 'XYZ')", kNull, kBadNumberModel);
    // The model is checked before the value, so a NULL value does not hide a wrong model.
    addCase("unknown model on null", "TO_CHAR(NULL, 'XYZ')", kNull, kBadNumberModel);
    addCase("two decimal characters", "TO_CHAR(1, '9D9D9')", kNull, kBadNumberModel);
    addCase("group after the point", "TO_CHAR(1, '9D9G9')", kNull, kBadNumberModel);
    addCase("group first", "TO_CHAR(1, 'G99')", kNull, kBadNumberModel);
    addCase("D mixed with a comma", "TO_CHAR(1, '9,99D9')", kNull, kBadNumberModel);
    addCase("FM not in front", "TO_CHAR(1, '9FM9')", kNull, kBadNumberModel);
    addCase("date model on a number", "TO_CHAR(5, 'DD/MM/YYYY')", kNull, kBadNumberModel);
    addCase("unknown date element", "TO_CHAR('2024-05-06', 'DD/MON')", kNull, kBadDateModel);
    addCase("unterminated quote", "TO_CHAR('2024-05-06', 'DD \"de')", kNull, kBadDateModel);
    addCase("not a stored date", "TO_CHAR('06/05/2024', 'DD/MM/YYYY')", kNull, kNotADate);
    // 2023 is no leap year; the day must be refused, not carried over to 1 March.
    addCase("no such day", "TO_CHAR('2023-02-29', 'DD')", kNull, kNotADate);
    addCase("text for a number", "TO_CHAR('abc', '999')", kNull, kInvalidNumber);
    addCase("hexadecimal text", "TO_CHAR('0x10', '999')", kNull, kInvalidNumber);
    // The model 99 uses neither D nor G, yet a wrong NLS argument is still an error.
    addCase("same NLS characters", "TO_CHAR(1, '99', 'NLS_NUMERIC_CHARACTERS=''..''')", kNull, kBadNls);
    addCase("digit as NLS character", "TO_CHAR(1, '99', 'NLS_NUMERIC_CHARACTERS=''1.''')", kNull, kBadNls);
    addCase("other NLS", "TO_CHAR(1, '99', 'NLS_DATE_LANGUAGE=PORTUGUESE')", kNull, kBadNls);
    addCase("blob", "TO_CHAR(x'01', '99')", kNull, kBadType);
}

void ErpExtensionTest::toChar()
{
    checkCase();
}

void ErpExtensionTest::rpad_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");
    // The bar joined on at the end makes the trailing blanks visible in the expected text.
    addCase("pads with blanks", "RPAD('ab', 5) || '|'", "ab   |");
    addCase("cuts a longer text", "RPAD('abcdef', 3)", "abc");
    addCase("exact width", "RPAD('abc', 3)", "abc");
    // ação has 4 characters but 6 bytes in UTF-8; counting bytes would add no padding at width 6.
    addCase("counts characters", "RPAD('ação', 6, 'xy')", "açãoxy");
    addCase("cuts by characters", "RPAD('ação', 3)", "açã");
    addCase("repeats the pad", "RPAD('ab', 7, 'xyz')", "abxyzxy");
    addCase("multibyte pad", "RPAD('a', 4, 'çã')", "açãç");
    // 3.9 is cut to 3, not rounded to 4, so one blank is added.
    addCase("width truncated", "RPAD('ab', 3.9) || '|'", "ab |");
    addCase("width as text", "RPAD('ab', '4') || '|'", "ab  |");
    addCase("number as text", "RPAD(12.5, 6) || '|'", "12.5  |");
    // Lengths: the text is never longer than Oracle's SQL returns, whatever the width asks.
    addCase("capped at Oracle's longest text", "LENGTH(RPAD('x', 5000))", qlonglong(4000));
    // A text of 1e18 characters could not be built, so the limit has to apply to the width before
    // any padding. The expected value is a qlonglong because checkCase compares the type too.
    addCase("huge width", "LENGTH(RPAD('x', 1e18))", qlonglong(4000));
    addCase("zero width", "RPAD('ab', 0)", kNull);
    addCase("negative width", "RPAD('ab', -1)", kNull);
    // 0.5 is cut to 0 and ends as the zero width does, in NULL.
    addCase("fraction below one", "RPAD('ab', 0.5)", kNull);
    addCase("null width", "RPAD('ab', NULL)", kNull);
    addCase("null text", "RPAD(NULL, 3)", kNull);
    addCase("empty text", "RPAD('', 3)", kNull);
    addCase("null pad", "RPAD('a', 3, NULL)", kNull);
    // An empty pad counts as NULL, and that makes the whole result NULL, even though the text
    // itself is given.
    addCase("empty pad", "RPAD('a', 3, '')", kNull);
    addCase("width not a number", "RPAD('ab', 'x')", kNull, kInvalidNumber);
}

void ErpExtensionTest::rpad()
{
    checkCase();
}
