// SQLite stand-ins for what the ERP gets from Oracle: SYSDATE, USER, sequences, roles and the few stored
// package calls the station makes. The names follow the Oracle ones with dots turned into underscores,
// so callers translate "ORVEX_PKG.ORVEX.SET_EMPRESA" into orvex_pkg_orvex_set_empresa(...).
//
// Everything a session sets (user, company, role) lives per connection, like an Oracle session, in one
// heap object shared by all functions registered on that connection.

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "oracle_text.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

// The sessions of this process that are open, by number. A session's number carries its process id in
// the high half, so that another process can tell whether the session that wrote a row is still there.
std::mutex liveSessionsMutex;
std::set<sqlite3_int64> liveSessions;

sqlite3_int64 newSessionNumber()
{
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(liveSessionsMutex);
    sqlite3_int64 number;
    do {
        number = (sqlite3_int64(getpid()) << 32) | sqlite3_int64(generator() & 0x7fffffff);
    } while (liveSessions.count(number) != 0);
    liveSessions.insert(number);
    return number;
}

struct Session
{
    Session() : number(newSessionNumber()) {}
    ~Session()
    {
        std::lock_guard lock(liveSessionsMutex);
        liveSessions.erase(number);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int references = 1; // one per registered function, plus the loader's own while registering
    const sqlite3_int64 number;
    std::optional<std::string> user;
    std::optional<sqlite3_int64> empresa;
    bool roleEnabled = false;
    bool nlsPrepared = false;
};

// Destroy callback of every registration: the session goes with the last function that uses it.
void releaseSession(void *data)
{
    auto *session = static_cast<Session *>(data);
    if (--session->references == 0)
        delete session;
}

Session &sessionOf(sqlite3_context *context)
{
    return *static_cast<Session *>(sqlite3_user_data(context));
}

// A statement run on the caller's own connection from inside a function; always finalized.
class NestedStatement
{
public:
    NestedStatement(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            error_ = sqlite3_errmsg(db);
    }
    ~NestedStatement() { sqlite3_finalize(statement_); }
    NestedStatement(const NestedStatement &) = delete;
    NestedStatement &operator=(const NestedStatement &) = delete;

    bool prepared() const { return statement_ != nullptr; }
    sqlite3_stmt *get() const { return statement_; }
    const std::string &error() const { return error_; }

    // SQLITE_ROW or SQLITE_DONE; anything else keeps the connection's message for the caller.
    int step()
    {
        const int rc = sqlite3_step(statement_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            error_ = sqlite3_errmsg(db_);
        return rc;
    }

    // Runs the statement to its end: an UPDATE ... RETURNING is only complete once it reports DONE.
    bool finish()
    {
        int rc;
        while ((rc = step()) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *statement_ = nullptr;
    std::string error_;
};

void failWith(sqlite3_context *context, const std::string &message)
{
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

std::optional<std::string> textOf(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

// Oracle folds unquoted identifiers to upper case; like SQLite's upper(), only ASCII letters change.
std::string upperAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// ---- server clock ----------------------------------------------------------------------------------

// A database without the clock table (or without its row) simply runs on local time.
bool clockShift(sqlite3 *db, sqlite3_int64 &shift, std::string &error)
{
    shift = 0;
    NestedStatement query(db, "SELECT SHIFT_SECONDS FROM main.ERP_CLOCK LIMIT 1");
    if (!query.prepared()) {
        NestedStatement exists(
            db, "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = 'ERP_CLOCK'");
        if (exists.prepared() && exists.step() == SQLITE_DONE)
            return true;
        error = query.error();
        return false;
    }
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        shift = sqlite3_column_int64(query.get(), 0);
    else if (rc != SQLITE_DONE)
        error = query.error();
    return error.empty();
}

bool serverNow(sqlite3 *db, std::string &now, std::string &error)
{
    sqlite3_int64 shift = 0;
    if (!clockShift(db, shift, error))
        return false;
    const time_t moment = std::time(nullptr) + static_cast<time_t>(shift);
    struct tm local
    {
    };
    char buffer[32];
    if (localtime_r(&moment, &local) == nullptr ||
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        error = "sysdate: server clock out of range";
        return false;
    }
    now = buffer;
    return true;
}

void sysdate(sqlite3_context *context, int, sqlite3_value **)
{
    std::string now, error;
    if (!serverNow(sqlite3_context_db_handle(context), now, error))
        return failWith(context, error);
    sqlite3_result_text(context, now.c_str(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

// ---- sequences -------------------------------------------------------------------------------------

void nextval(sqlite3_context *context, int, sqlite3_value **argv)
{
    static const std::string missing = "ORA-02289: sequence does not exist";
    const std::optional<std::string> name = textOf(argv[0]);
    if (!name)
        return failWith(context, missing);
    const std::string key = upperAscii(*name);

    // One statement increments and reads, so two connections can never draw the same value.
    NestedStatement update(sqlite3_context_db_handle(context),
                           "UPDATE main.ERP_SEQUENCE SET VALUE = VALUE + 1 WHERE NAME = ?1 RETURNING VALUE");
    if (!update.prepared())
        return failWith(context, update.error());
    sqlite3_bind_text(update.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = update.step();
    if (rc == SQLITE_DONE)
        return failWith(context, missing);
    if (rc != SQLITE_ROW)
        return failWith(context, update.error());
    const sqlite3_int64 value = sqlite3_column_int64(update.get(), 0);
    if (!update.finish())
        return failWith(context, update.error());
    sqlite3_result_int64(context, value);
}

// ---- session: user, role, national settings, company ------------------------------------------------

void setSessionUser(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::optional<std::string> name = textOf(argv[0]);
    sessionOf(context).user = name ? std::optional<std::string>(upperAscii(*name)) : std::nullopt;
    sqlite3_result_null(context);
}

void sessionUser(sqlite3_context *context, int, sqlite3_value **)
{
    const std::optional<std::string> &user = sessionOf(context).user;
    if (!user)
        return sqlite3_result_null(context);
    sqlite3_result_text(context, user->c_str(), static_cast<int>(user->size()), SQLITE_TRANSIENT);
}

// The password only has to be present, as the database would check it; it is never kept.
void setRole(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::optional<std::string> role = textOf(argv[0]);
    const bool passwordGiven = sqlite3_value_type(argv[1]) == SQLITE_TEXT && sqlite3_value_bytes(argv[1]) > 0;
    if (!role || upperAscii(*role) != "ORVEX_USER" || !passwordGiven)
        return failWith(context, "ORA-01979: missing or invalid password for role 'ORVEX_USER'");
    sessionOf(context).roleEnabled = true;
    sqlite3_result_null(context);
}

void roleEnabled(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int(context, sessionOf(context).roleEnabled ? 1 : 0);
}

void setNlsParameters(sqlite3_context *context, int, sqlite3_value **)
{
    sessionOf(context).nlsPrepared = true;
    sqlite3_result_null(context);
}

void nlsPrepared(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int(context, sessionOf(context).nlsPrepared ? 1 : 0);
}

// What a NUMBER parameter accepts: integers, whole reals and text that reads as one of them.
std::optional<sqlite3_int64> wholeNumber(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_BLOB)
        return std::nullopt;
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_INTEGER)
        return sqlite3_value_int64(value);
    if (type != SQLITE_FLOAT)
        return std::nullopt;
    const double real = sqlite3_value_double(value);
    constexpr double limit = 9.0e18; // well inside the 64-bit range, far beyond any company code
    if (!std::isfinite(real) || std::floor(real) != real || std::fabs(real) > limit)
        return std::nullopt;
    return static_cast<sqlite3_int64>(real);
}

void setEmpresa(sqlite3_context *context, int, sqlite3_value **argv)
{
    Session &session = sessionOf(context);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        session.empresa.reset();
        return sqlite3_result_null(context);
    }
    const std::optional<sqlite3_int64> code = wholeNumber(argv[0]);
    if (!code)
        return failWith(context, "ORA-06502: PL/SQL: numeric or value error");
    session.empresa = code;
    sqlite3_result_null(context);
}

void getEmpresa(sqlite3_context *context, int, sqlite3_value **)
{
    const std::optional<sqlite3_int64> &empresa = sessionOf(context).empresa;
    if (!empresa)
        return sqlite3_result_null(context);
    sqlite3_result_int64(context, *empresa);
}

// The session's number, which keeps the rows of session-private tables apart.
void sessionNumber(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int64(context, sessionOf(context).number);
}

// 1 while the session of that number may still read its rows: open in this process, or its process
// still running. A pid reused by another process keeps a dead session's rows a while longer, unseen.
void sessionAlive(sqlite3_context *context, int, sqlite3_value **argv)
{
    const sqlite3_int64 number = sqlite3_value_int64(argv[0]);
    const pid_t pid = static_cast<pid_t>(number >> 32);
    bool alive;
    if (pid == getpid()) {
        std::lock_guard lock(liveSessionsMutex);
        alive = liveSessions.count(number) != 0;
    } else {
        alive = pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
    }
    sqlite3_result_int(context, alive ? 1 : 0);
}

// ---- package calls ---------------------------------------------------------------------------------

// An empty excerpt would occur in every message (Oracle reads '' as NULL and never matches it).
void mensagemErro(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::optional<std::string> message = textOf(argv[0]);
    if (!message)
        return sqlite3_result_null(context);
    NestedStatement lookup(sqlite3_context_db_handle(context),
                           "SELECT MENSAGEM FROM ORVEX.ERRO_TRADUCAO "
                           "WHERE TRECHO <> '' AND instr(?1, TRECHO) > 0 ORDER BY ID LIMIT 1");
    if (!lookup.prepared())
        return failWith(context, lookup.error());
    sqlite3_bind_text(lookup.get(), 1, message->data(), static_cast<int>(message->size()), SQLITE_TRANSIENT);
    const int rc = lookup.step();
    if (rc == SQLITE_ROW)
        return sqlite3_result_value(context, sqlite3_column_value(lookup.get(), 0));
    if (rc != SQLITE_DONE)
        return failWith(context, lookup.error());
    sqlite3_result_value(context, argv[0]);
}

void setarDataUtilizacao(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    std::string now, error;
    if (!serverNow(db, now, error))
        return failWith(context, error);
    NestedStatement update(db,
                           "UPDATE ORVEX_VEN.LAYOUT_EXP SET DATA_UTILIZACAO = ?1 WHERE ID_LAYOUT_EXP = ?2");
    if (!update.prepared())
        return failWith(context, update.error());
    sqlite3_bind_text(update.get(), 1, now.c_str(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
    sqlite3_bind_value(update.get(), 2, argv[0]);
    if (!update.finish())
        return failWith(context, update.error());
    sqlite3_result_null(context);
}

// ---- accounting inconsistencies ------------------------------------------------------------------

// The accounting run leaves what it could not post in INCONSISTENCIA_CONTABIL_PENDENTE; recording copies
// that into the table the review window reads, and clearing empties what the run left.
void runStatement(sqlite3_context *context, const char *sql)
{
    NestedStatement statement(sqlite3_context_db_handle(context), sql);
    if (!statement.prepared())
        return failWith(context, statement.error());
    if (!statement.finish())
        return failWith(context, statement.error());
    sqlite3_result_null(context);
}

void gravaInconsistencia(sqlite3_context *context, int, sqlite3_value **)
{
    runStatement(context, "INSERT INTO ORVEX_FIS.INCONSISTENCIA_CONTABILIZACAO "
                          "(CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO) "
                          "SELECT CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO "
                          "FROM ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE");
}

void zeraInconsistencia(sqlite3_context *context, int, sqlite3_value **)
{
    runStatement(context, "DELETE FROM ORVEX_FIS.INCONSISTENCIA_CONTABIL_PENDENTE");
}

// The scale row keeps the serial port where the station last found its scale.
void setarPortaSerialBalanca(sqlite3_context *context, int, sqlite3_value **argv)
{
    NestedStatement update(sqlite3_context_db_handle(context),
                           "UPDATE ORVEX_PCP.PARAMETRO_BALANCA_ITEM SET PORTA = ?2 "
                           "WHERE ID_PARAMETRO_BALANCA_ITEM = ?1");
    if (!update.prepared())
        return failWith(context, update.error());
    sqlite3_bind_value(update.get(), 1, argv[0]);
    sqlite3_bind_value(update.get(), 2, argv[1]);
    if (!update.finish())
        return failWith(context, update.error());
    sqlite3_result_null(context);
}

// ---- production orders ---------------------------------------------------------------------------

// Runs a one-value query with the function's arguments bound in order; the value (or NULL) is the result.
void queryValue(sqlite3_context *context, const char *sql, int argc, sqlite3_value **argv)
{
    NestedStatement statement(sqlite3_context_db_handle(context), sql);
    if (!statement.prepared())
        return failWith(context, statement.error());
    for (int i = 0; i < argc; ++i)
        sqlite3_bind_value(statement.get(), i + 1, argv[i]);
    const int rc = statement.step();
    if (rc == SQLITE_ROW)
        sqlite3_result_value(context, sqlite3_column_value(statement.get(), 0));
    else if (rc == SQLITE_DONE)
        sqlite3_result_null(context);
    else
        failWith(context, statement.error());
}

// 1 when the order may be shown to the line's current shift, 0 when it is hidden from it.
void visualizaOpTurno(sqlite3_context *context, int, sqlite3_value **argv)
{
    queryValue(context,
               "SELECT CASE WHEN EXISTS (SELECT 1 FROM ORVEX_PCP.OP_OCULTA_TURNO WHERE ID_TABELA_PCP = ?1 "
               "AND ID_LINHA_PRODUCAO = ?2) THEN 0 ELSE 1 END",
               2, argv);
}

// "Iniciada" once the order has a start in its history.
void situacaoTabelaPcp(sqlite3_context *context, int, sqlite3_value **argv)
{
    queryValue(context,
               "SELECT CASE WHEN EXISTS (SELECT 1 FROM ORVEX_PCP.HISTORICO_HORAS_TABELA_PCP WHERE "
               "ID_TABELA_PCP = ?1 "
               "AND DATA_INICIO IS NOT NULL) THEN 'Iniciada' ELSE 'Não Iniciada' END",
               1, argv);
}

// The state of the order's latest history entry: A running, S stopped.
void situacaoHistorico(sqlite3_context *context, int, sqlite3_value **argv)
{
    queryValue(context,
               "SELECT SITUACAO FROM ORVEX_PCP.HISTORICO_HORAS_TABELA_PCP WHERE ID_TABELA_PCP = ?1 "
               "ORDER BY ID_HISTORICO DESC LIMIT 1",
               1, argv);
}

// Gross packaging weight of a box of the product, kg: the box, one bag per piece, and the order's tare.
void pesoBrutoProduto(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_value *args[] = {argv[0], argv[2], argv[4]};
    queryValue(context,
               "SELECT COALESCE(e.PESO, 0) + COALESCE(?2, 0) * COALESCE(p.EMBALAGEM_INDIVIDUAL, 0) + "
               "COALESCE(?3, 0) "
               "FROM ORVEX_VEN.PRODUTO p LEFT JOIN ORVEX_VEN.EMBALAGEM e ON e.ID_EMBALAGEM = p.ID_EMBALAGEM "
               "WHERE p.SEQUENCIAL_PRODUTO = ?1",
               3, args);
}

// ---- separation lots ---------------------------------------------------------------------------------

// The lot's label text: the lot format with {DATA} (ddmmyy; SQLite's strftime has no %y), {PRODUTO} and
// {LOTE} filled in; without a format, product, day and lot number joined by dashes.
void etiquetaLote(sqlite3_context *context, int, sqlite3_value **argv)
{
    queryValue(
        context,
        "SELECT CASE WHEN ?4 IS NULL OR ?4 = '' THEN ?2 || '-' || "
        "strftime('%d%m', ?1) || substr(strftime('%Y', ?1), 3) || '-' || ?3 "
        "ELSE replace(replace(replace(?4, '{DATA}', strftime('%d%m', ?1) || substr(strftime('%Y', ?1), 3)), "
        "'{PRODUTO}', ?2), '{LOTE}', ?3) END",
        4, argv);
}

// ---- character sets ------------------------------------------------------------------------------

// Oracle's UTL_I18N.STRING_TO_RAW(text, charset): the text's bytes in another character set, as a RAW
// (a blob here). Label layouts hand printers UTF-16LE text as hexadecimal, written in the ERP as
// RAWTOHEX(UTL_I18N.STRING_TO_RAW(column, 'AL16UTF16LE')). Bytes that are not UTF-8 become U+FFFD, as a
// conversion with no better choice does.
// How a UTF-8 lead byte starts a sequence: the bytes that follow it, its own bits, and the least code
// point the sequence may carry (anything below is an overlong form). No bytes follow an invalid lead.
struct Utf8Lead
{
    int follow = 0;
    char32_t bits = 0;
    char32_t least = 0;
    bool valid = false;
};

Utf8Lead utf8Lead(unsigned char lead)
{
    if (lead < 0x80)
        return {0, lead, 0, true};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, char32_t(lead & 0x1F), 0x80, true};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {2, char32_t(lead & 0x0F), 0x800, true};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {3, char32_t(lead & 0x07), 0x10000, true};
    return {};
}

std::u32string codePoints(const unsigned char *text, size_t size)
{
    std::u32string out;
    size_t i = 0;
    while (i < size) {
        const Utf8Lead lead = utf8Lead(text[i]);
        char32_t point = lead.bits;
        size_t j = 1;
        for (; j <= size_t(lead.follow) && i + j < size && (text[i + j] & 0xC0) == 0x80; ++j)
            point = (point << 6) | (text[i + j] & 0x3F);
        const bool whole = lead.valid && j == size_t(lead.follow) + 1;
        // A broken sequence stands for one character; the continuation bytes read go with it.
        if (!whole || point < lead.least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            out += U'\uFFFD';
        else
            out += point;
        i += j;
    }
    return out;
}

void appendUtf16(std::string &out, char32_t point, bool littleEndian)
{
    const auto unit = [&](char32_t u) {
        const char low = static_cast<char>(u & 0xFF);
        const char high = static_cast<char>((u >> 8) & 0xFF);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    };
    if (point < 0x10000) {
        unit(point);
        return;
    }
    point -= 0x10000;
    unit(0xD800 + (point >> 10));
    unit(0xDC00 + (point & 0x3FF));
}

void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

void stringToRaw(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    // Without a character set Oracle takes the database's own, AL32UTF8 on the ERP's servers.
    const std::string charset = upperAscii(textOf(argv[1]).value_or("AL32UTF8"));
    enum
    {
        Utf16Le,
        Utf16Be,
        Utf8
    } target;
    if (charset == "AL16UTF16LE")
        target = Utf16Le;
    else if (charset == "AL16UTF16")
        target = Utf16Be;
    else if (charset == "AL32UTF8" || charset == "UTF8")
        target = Utf8;
    else
        return failWith(context, "ORA-01482: unsupported character set");
    const auto *text = sqlite3_value_text(argv[0]);
    const auto size = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    std::string raw;
    for (const char32_t point : codePoints(text, size)) {
        if (target == Utf8)
            appendUtf8(raw, point);
        else
            appendUtf16(raw, point, target == Utf16Le);
    }
    sqlite3_result_blob(context, raw.data(), static_cast<int>(raw.size()), SQLITE_TRANSIENT);
}

// Oracle's RAWTOHEX: two upper-case hexadecimal digits per byte.
void rawToHex(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const auto size = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
    }
    sqlite3_result_text(context, hex.data(), static_cast<int>(hex.size()), SQLITE_TRANSIENT);
}

// ---- where this module lives -----------------------------------------------------------------------

// Any object of this module will do for dladdr; a data object avoids casting a function pointer.
const char moduleAnchor = 0;

void extensionPath(sqlite3_context *context, int, sqlite3_value **)
{
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) == 0 || info.dli_fname == nullptr)
        return failWith(context, "erp_extension_path: cannot locate the loaded module");
    // An absolute path still works for a connection opened later from another working directory.
    char *resolved = realpath(info.dli_fname, nullptr);
    const std::string path = resolved ? resolved : info.dli_fname;
    std::free(resolved);
    sqlite3_result_text(context, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
}

// ---- registration ----------------------------------------------------------------------------------

struct FunctionEntry
{
    const char *name;
    int arguments;
    int flags;
    void (*call)(sqlite3_context *, int, sqlite3_value **);
};

// Functions without side effects are innocuous so that views keep working with trusted_schema off.
constexpr FunctionEntry functions[] = {
    {"sysdate", 0, SQLITE_INNOCUOUS, sysdate},
    {"erp_nextval", 1, 0, nextval},
    {"erp_set_session_user", 1, 0, setSessionUser},
    {"erp_user", 0, SQLITE_INNOCUOUS, sessionUser},
    {"erp_session", 0, SQLITE_INNOCUOUS, sessionNumber},
    {"erp_session_alive", 1, SQLITE_INNOCUOUS, sessionAlive},
    {"erp_set_role", 2, 0, setRole},
    {"erp_role_enabled", 0, SQLITE_INNOCUOUS, roleEnabled},
    {"orvex_set_nls_parameters", 0, 0, setNlsParameters},
    {"erp_nls_prepared", 0, SQLITE_INNOCUOUS, nlsPrepared},
    {"orvex_pkg_orvex_set_empresa", 1, 0, setEmpresa},
    {"orvex_pkg_orvex_get_empresa", 0, SQLITE_INNOCUOUS, getEmpresa},
    {"orvex_pkg_erro_mensagem_erro", 1, SQLITE_INNOCUOUS, mensagemErro},
    {"orvex_ven_pkg_layout_exp_setar_data_utilizacao", 1, 0, setarDataUtilizacao},
    {"orvex_pcp_pkg_parametro_balanca_item_setar_porta_serial_balanca", 2, 0, setarPortaSerialBalanca},
    {"erp_extension_path", 0, 0, extensionPath},
    {"orvex_fis_pkg_inconsistencia_contabil_grava_inconsistencia", 0, 0, gravaInconsistencia},
    {"orvex_pcp_pkg_linha_producao_visualizaopturno", 3, SQLITE_INNOCUOUS, visualizaOpTurno},
    {"orvex_pcp_pkg_historico_horas_tabela_pcp_situacao_tabela_pcp", 1, SQLITE_INNOCUOUS, situacaoTabelaPcp},
    {"orvex_pcp_pkg_historico_horas_tabela_pcp_situacao_historico", 1, SQLITE_INNOCUOUS, situacaoHistorico},
    {"orvex_ven_peso_bruto_produto", 5, SQLITE_INNOCUOUS, pesoBrutoProduto},
    {"orvex_pcp_pkg_lote_separacao_etiqueta_lote", 4, SQLITE_INNOCUOUS, etiquetaLote},
    {"orvex_fis_pkg_inconsistencia_contabil_zera_inconsistencia", 0, 0, zeraInconsistencia},
    {"utl_i18n_string_to_raw", 2, SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, stringToRaw},
    {"rawtohex", 1, SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, rawToHex},
};

} // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_erp_init(sqlite3 *db, char **errorMessage,
                                                                       const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    auto *session = new Session;
    int rc = SQLITE_OK;
    for (const FunctionEntry &function : functions) {
        // SQLite calls the destroy callback itself when a registration fails, so count before calling.
        ++session->references;
        rc = sqlite3_create_function_v2(db, function.name, function.arguments, SQLITE_UTF8 | function.flags,
                                        session, function.call, nullptr, nullptr, releaseSession);
        if (rc != SQLITE_OK) {
            if (errorMessage)
                *errorMessage = sqlite3_mprintf("erp extension: cannot register %s(): %s", function.name,
                                                sqlite3_errmsg(db));
            break;
        }
    }
    releaseSession(session);
    if (rc == SQLITE_OK)
        rc = registerOracleTextFunctions(db, errorMessage);
    return rc;
}
