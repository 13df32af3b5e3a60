/*
 * Reads and updates the ERP tables that a simulated packing line depends on, over one named Qt SQL
 * connection to a SQLite folder or a PostgreSQL server. open() has to come first, since the other
 * calls look the connection up by name. Reads go through select(), which reopens a server
 * connection that was dropped; the updates run their own query and insist on exactly one changed
 * row. ErpLineMissing means the ERP lacks what was asked for, ErpUnreachable that the database
 * itself failed. Queries taking an afterId look for rows above that id, which is how a run tells
 * its own rows from older ones.
 */
#include "erpline.h"

#include "platform/db/postgresurl.h"
#include "platform/db/sqlitesupport.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

// Warnings and above show by default, so the login messages below appear only when the category is
// turned up.
Q_LOGGING_CATEGORY(lcErp, "linhasim.erp", QtWarningMsg)

namespace sim {

namespace {

// Runs one statement and hands every row to `row`; the statement is
// finished before returning.
// A server that went away (restarted, or the connection cut) leaves the
// connection broken for good: it is closed, and the caller's next look
// makes it anew (with the options it was made with).
[[noreturn]] void unreachable(const QSqlDatabase &db, const QSqlError &error)
{
    // SQLSTATE class 08 covers connection failures and the 57P codes a server shutting down or not
    // yet accepting sessions. Other errors, such as a faulty statement, leave the connection open.
    if (db.driverName() == QLatin1String("QPSQL") &&
        (error.type() == QSqlError::ConnectionError ||
         error.nativeErrorCode().startsWith(QLatin1String("08")) ||
         error.nativeErrorCode().startsWith(QLatin1String("57P")))) {
        // A QSqlDatabase copy is a handle to the same connection, so closing it closes the named
        // one; the copy is there because db is const.
        QSqlDatabase again = db;
        again.close();
    }
    throw ErpUnreachable(error.text().toStdString());
}

// Values are bound in the order of the placeholders. A result without rows is no error: `row` is
// just not called, and the caller has to tell that case apart if it matters.
template <typename Row>
void select(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Row row)
{
    // This is where a connection closed by unreachable() comes back. The read that failed is not
    // repeated here: its exception goes to the caller, and the next read reopens the connection.
    if (!db.isOpen() && db.driverName() == QLatin1String("QPSQL")) {
        QSqlDatabase again = db;
        if (!again.open())
            throw ErpUnreachable(again.lastError().text().toStdString());
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        unreachable(db, q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        unreachable(db, q.lastError());
    while (q.next())
        row(q);
    // A SELECT left active can keep a read lock on a SQLite database, in the way of the station's
    // writes.
    q.finish();
}

// Gives the first column of the first row, or an invalid QVariant when there is none, which the
// numeric conversions turn into 0.
QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QVariant value;
    bool first = true;
    select(db, sql, values, [&](const QSqlQuery &q) {
        if (first)
            value = q.value(0);
        first = false;
    });
    return value;
}

} // namespace

// addDatabase replaces a connection that has the same name, so a random id keeps several ErpLine
// objects in one process apart.
ErpLine::ErpLine() : m_connection(QStringLiteral("linha-sim-") + QUuid::createUuid().toString(QUuid::Id128))
{}

ErpLine::~ErpLine()
{
    {
        // The inner block ends this handle's life before removeDatabase, which needs that no
        // handle to the connection is left. The false keeps the lookup from opening the connection
        // just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    // An object that was never opened has no connection to remove.
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// Passing false leaves a closed connection closed, so that select() decides about reopening and
// can report the failure.
QSqlDatabase ErpLine::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void ErpLine::open(const QString &database, const QString &user)
{
    if (platform::db::PostgresUrl::looksLikeOne(database)) {
        openPostgres(database, user);
        return;
    }
    // Cuts the seven characters of the prefix: "sqlite:/data/erp" becomes "/data/erp". The path is
    // made absolute, so a later change of the working directory does not move it.
    m_folder = QDir(database.mid(int(qstrlen("sqlite:")))).absolutePath();
    const QString main = platform::db::sqliteMainFile(m_folder);
    // QSQLITE would create an empty file where none is: check first.
    if (!QFileInfo(main).isFile())
        throw ErpUnreachable(QStringLiteral("no ERP database at %1").arg(m_folder).toStdString());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(main);
    db.setUserName(user);
    if (!db.open())
        throw ErpUnreachable(db.lastError().text().toStdString());
    // Whatever the preparation throws is turned into ErpUnreachable, as for a failed open.
    try {
        platform::db::prepareSqliteConnection(
            db, {platform::db::defaultSqliteExtension(), platform::db::sqliteSchemaFiles(main)});
    } catch (const std::exception &e) {
        throw ErpUnreachable(e.what());
    }
    // erp_set_session_user is no SQLite built-in, so the connection must be prepared before this
    // call. Going through scalar() makes a failure throw.
    scalar(db, QStringLiteral("SELECT erp_set_session_user(?)"), {user});
    qCInfo(lcErp) << "logged in to" << m_folder << "as" << user;
}

// The line's own ERP user logs in to the server, as a station's would.
void ErpLine::openPostgres(const QString &database, const QString &user)
{
    platform::db::PostgresUrl url;
    try {
        url = platform::db::PostgresUrl::parse(database);
    } catch (const std::exception &e) {
        throw ErpUnreachable(e.what());
    }
    // A user named in the URL wins over the one passed in. Both are lowered because PostgreSQL
    // folds unquoted role names to lower case.
    if (!url.user.isEmpty())
        url.user = url.user.toLower();
    else
        url.user = user.toLower();
    // makeReadOnly() chooses its statement by this flag.
    m_postgres = true;
    // For a server this holds the URL's text and not a path, so callers must ask isServer() before
    // treating folder() as a directory.
    m_folder = url.toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    url.applyTo(db);
    if (!db.open())
        throw ErpUnreachable(db.lastError().text().toStdString());
    qCInfo(lcErp) << "logged in to" << m_folder;
}

ErpLine::Line ErpLine::line(int line)
{
    // The optional separates a line that does not exist from one without a supplier, whose null
    // column arrives as an empty text.
    std::optional<Line> found;
    select(database(),
           QStringLiteral("SELECT CODIGO_EMPRESA, COALESCE(FORNECEDOR_ESTEIRA_AUTOMAT, '')"
                          " FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = ?"),
           {line}, [&](const QSqlQuery &q) {
               found = Line{q.value(0).toInt(), q.value(1).toString()};
           });
    if (!found)
        throw ErpLineMissing(QStringLiteral("line %1 is not in the ERP").arg(line).toStdString());
    return *found;
}

void ErpLine::setConveyorEndpoint(int line, const QString &host, int port)
{
    QSqlQuery q(database());
    // An empty host picks the statement that leaves HOST_AUTOMATIZACAO as it stands. The values
    // bound below must follow the chosen text: port, then the host if it is there, then the line.
    q.prepare(host.isEmpty() ? QStringLiteral("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ?"
                                              " WHERE ID_LINHA_PRODUCAO = ?")
                             : QStringLiteral("UPDATE ORVEX_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = ?,"
                                              " HOST_AUTOMATIZACAO = ? WHERE ID_LINHA_PRODUCAO = ?"));
    q.addBindValue(port);
    if (!host.isEmpty())
        q.addBindValue(host);
    q.addBindValue(line);
    if (!q.exec())
        throw ErpUnreachable(q.lastError().text().toStdString());
    // An UPDATE that matches no row succeeds as SQL, so the count is what reveals a missing line.
    // Matched rows count even when the value stays the same, so writing the same port twice is
    // fine.
    if (q.numRowsAffected() != 1)
        throw ErpLineMissing(QStringLiteral("line %1 is not in the ERP").arg(line).toStdString());
}

void ErpLine::setPlcTags(int company, const QString &station, const PlcTags &tags)
{
    QSqlQuery q(database());
    // SQLite already reports an unknown column when preparing, so the result is checked here and
    // not just after exec(). The text looked for is SQLite's wording; other failures become
    // ErpUnreachable.
    if (!q.prepare(
            QStringLiteral("UPDATE ORVEX_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = ?,"
                           " PLC_TAG_IDENTIFICADOR = ?, PLC_TAG_WRITE_ITEM1 = ?, PLC_TAG_READ_ITEM1 = ?"
                           " WHERE CODIGO_EMPRESA = ? AND ESTACAO = ?"))) {
        // A database made before the PLC's columns came.
        if (q.lastError().text().contains(QLatin1String("no such column"), Qt::CaseInsensitive))
            throw ErpLineMissing(
                "ORVEX_PCP.PARAMETRO_BALANCA has no PLC tag columns: the ERP database was made "
                "by an older erp-db (make it afresh with erp-db init --force)");
        throw ErpUnreachable(q.lastError().text().toStdString());
    }
    // The order is that of the placeholders: the data-ready tag goes to the identifier column, the
    // station-ready tag to the write item and the data tag to the read item. Company and station
    // then pick the row.
    for (const QVariant &v :
         QVariantList{tags.server, tags.dataReady, tags.stationReady, tags.data, company, station})
        q.addBindValue(v);
    if (!q.exec())
        throw ErpUnreachable(q.lastError().text().toStdString());
    // The tags belong to a station within a company, not to a line, so the missing row is reported
    // in those terms.
    if (q.numRowsAffected() != 1)
        throw ErpLineMissing(QStringLiteral("station %1 has no peripheral row for company %2 in the ERP")
                                 .arg(station)
                                 .arg(company)
                                 .toStdString());
}

void ErpLine::setWeighingWindow(int line, int ms)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "UPDATE ORVEX_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = ? WHERE ID_LINHA_PRODUCAO = ?"));
    q.addBindValue(ms);
    q.addBindValue(line);
    if (!q.exec())
        throw ErpUnreachable(q.lastError().text().toStdString());
    // As with the endpoint, no matching row means the line does not exist.
    if (q.numRowsAffected() != 1)
        throw ErpLineMissing(QStringLiteral("line %1 is not in the ERP").arg(line).toStdString());
}

// Needs an open connection, and has to come after whatever setup still writes: later updates
// through this object are refused by the database.
void ErpLine::makeReadOnly()
{
    if (m_postgres) {
        QSqlDatabase db = database();
        QSqlQuery q(db);
        // This reaches the present session alone, and connect options are read when a connection
        // opens. Both are needed for reads before and after a reconnect.
        if (!q.exec(QStringLiteral("SET default_transaction_read_only = on")))
            throw ErpUnreachable(q.lastError().text().toStdString());
        // And so again on a connection made anew after the server went away.
        db.setConnectOptions(db.connectOptions() +
                             QStringLiteral(";options='-c default_transaction_read_only=on'"));
        return;
    }
    scalar(database(), QStringLiteral("PRAGMA query_only = 1"));
}

int ErpLine::weighingWindowMs(int line)
{
    // A window of 0 is also what a null column gives, so a separate flag records whether the line
    // was there.
    bool found = false;
    int ms = 0;
    select(
        database(),
        QStringLiteral(
            "SELECT COALESCE(TIMEOUT_PESAGEM, 0) FROM ORVEX_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = ?"),
        {line}, [&](const QSqlQuery &q) {
            found = true;
            ms = q.value(0).toInt();
        });
    if (!found)
        throw ErpLineMissing(QStringLiteral("line %1 is not in the ERP").arg(line).toStdString());
    return ms;
}

QList<PreLabel> ErpLine::preLabels(int line)
{
    QList<PreLabel> labels;
    // The net weight is the pre-label's own, else the product's, else 0, and the left joins keep
    // labels whose product or packaging row is absent. Labels that already have a production
    // record sort last: with 5 recorded and 7 and 9 fresh, the order is 7, 9, 5.
    select(database(),
           QStringLiteral("SELECT pe.ID_PRE_ETIQUETA, pe.CODIGO_PRODUTO, COALESCE(pe.ID_ALFA, ''),"
                          "       COALESCE(pe.PESO_LIQUIDO, p.PESO_LIQUIDO, 0), COALESCE(e.PESO, 0),"
                          "       COALESCE(p.EMBALAGEM_INDIVIDUAL, 0)"
                          "  FROM ORVEX_PCP.PRE_ETIQUETA pe"
                          "  LEFT JOIN ORVEX_VEN.PRODUTO p ON p.CODIGO_PRODUTO = pe.CODIGO_PRODUTO"
                          "  LEFT JOIN ORVEX_VEN.EMBALAGEM e ON e.ID_EMBALAGEM = p.ID_EMBALAGEM"
                          " WHERE pe.ID_LINHA_PRODUCAO = ? AND pe.CODIGO_PRODUTO IS NOT NULL"
                          " ORDER BY CASE WHEN EXISTS (SELECT 1 FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
                          "   WHERE pa.ID_PRE_ETIQUETA = pe.ID_PRE_ETIQUETA) THEN 1 ELSE 0 END,"
                          " pe.ID_PRE_ETIQUETA"),
           {line}, [&](const QSqlQuery &q) {
               labels.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                              q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble()});
           });
    if (labels.isEmpty())
        throw ErpLineMissing(QStringLiteral("line %1 has no pre-labels").arg(line).toStdString());
    return labels;
}

qint64 ErpLine::unknownPreLabel(int line)
{
    return scalar(database(), QStringLiteral("SELECT COALESCE(MAX(ID_PRE_ETIQUETA), 0) + 1000 FROM "
                                             "ORVEX_PCP.PRE_ETIQUETA"))
               .toLongLong() +
           1000 * qint64(line % 1000);
}

QString ErpLine::unknownAlfa(int line)
{
    // Codes of this form are not printed by the demo's boxing; any other is looked up.
    for (int n = 999999 - 1000 * (line % 900); n > 0; --n) {
        // Zero padding keeps the code at seven characters, the width aplipackText gives it.
        const QString alfa = QStringLiteral("Z%1").arg(n, 6, 10, QLatin1Char('0'));
        if (scalar(database(),
                   QStringLiteral("SELECT COUNT(*) FROM ORVEX_PCP.PRE_ETIQUETA WHERE ID_ALFA = ?"), {alfa})
                .toInt() == 0)
            return alfa;
    }
    throw ErpLineMissing("every pre-label code Znnnnnn is taken");
}

// An empty table gives 0, which lies below the first id when used as an afterId. The feeder asks
// before it makes a box, so that an older record with the same text is not taken for the new
// box's.
qint64 ErpLine::lastRecordId()
{
    return scalar(database(),
                  QStringLiteral(
                      "SELECT COALESCE(MAX(ID_PRODUCAO_AUTOMATICA), 0) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"))
        .toLongLong();
}

std::optional<ProductionRecord> ErpLine::findRecord(const QByteArray &readerText, qint64 afterId)
{
    std::optional<ProductionRecord> record;
    // Compares just as many leading characters as readerText has, so what follows in the recorded
    // string, such as the weight, may differ. fromLatin1 makes one character of each byte, so
    // size() fits substr's count. Of several matches the lowest id wins.
    select(database(),
           QStringLiteral("SELECT ID_PRODUCAO_AUTOMATICA, MENSAGEM_ERRO FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                          " WHERE ID_PRODUCAO_AUTOMATICA > ? AND substr(STRING_PLC, 1, ?) = ?"
                          " ORDER BY ID_PRODUCAO_AUTOMATICA LIMIT 1"),
           {afterId, readerText.size(), QString::fromLatin1(readerText)}, [&](const QSqlQuery &q) {
               record = ProductionRecord{q.value(0).toLongLong(), q.value(1).toString()};
           });
    return record;
}

QList<QPair<QString, int>> ErpLine::recordsByReaderText(qint64 afterId)
{
    QList<QPair<QString, int>> counts;
    // The first 25 characters are the box string up to and including "%": 9 + 10 + 3 + 2 + 1.
    // Records of one box that differ in weight alone therefore fall into one group, and null
    // strings are counted under an empty text.
    select(database(),
           QStringLiteral(
               "SELECT substr(COALESCE(STRING_PLC, ''), 1, 25), COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
               " WHERE ID_PRODUCAO_AUTOMATICA > ? GROUP BY 1 ORDER BY 1"),
           {afterId}, [&](const QSqlQuery &q) {
               counts.append({q.value(0).toString(), q.value(1).toInt()});
           });
    return counts;
}

QList<QPair<QString, int>> ErpLine::recordsByMessage(qint64 afterId)
{
    QList<QPair<QString, int>> counts;
    // The most frequent message comes first, and equal counts are ordered by the message, so the
    // list is the same from one call to the next.
    select(database(),
           QStringLiteral("SELECT COALESCE(MENSAGEM_ERRO, ''), COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                          " WHERE ID_PRODUCAO_AUTOMATICA > ? GROUP BY 1 ORDER BY 2 DESC, 1"),
           {afterId}, [&](const QSqlQuery &q) {
               counts.append({q.value(0).toString(), q.value(1).toInt()});
           });
    return counts;
}

qint64 ErpLine::lastStockId()
{
    return scalar(database(),
                  QStringLiteral("SELECT COALESCE(MAX(ID_LOTE_ENTRADA), 0) FROM ORVEX_PCP.LOTE_ENTRADA"))
        .toLongLong();
}

QList<AcceptedRecord> ErpLine::acceptedRecords(qint64 afterId)
{
    QList<AcceptedRecord> records;
    // The left join keeps an accepted record whose stock entry cannot be found; an inner join
    // would hide just that case from the caller.
    select(database(),
           QStringLiteral(
               "SELECT pa.ID_PRODUCAO_AUTOMATICA, pa.ID_PRE_ETIQUETA, pa.ID_LOTE_ENTRADA, pa.STRING_PLC,"
               "       le.ID_LOTE_ENTRADA, le.PESO, le.PESO_PADRAO_REAL, le.TARA_TOTAL"
               "  FROM ORVEX_PCP.PRODUCAO_AUTOMATICA pa"
               "  LEFT JOIN ORVEX_PCP.LOTE_ENTRADA le ON le.ID_LOTE_ENTRADA = pa.ID_LOTE_ENTRADA"
               " WHERE pa.ID_PRODUCAO_AUTOMATICA > ? AND pa.MENSAGEM_ERRO = ?"
               " ORDER BY pa.ID_PRODUCAO_AUTOMATICA"),
           {afterId, ErrosProducao::GeradoLoteEntrada}, [&](const QSqlQuery &q) {
               AcceptedRecord r;
               r.id = q.value(0).toLongLong();
               r.preLabel = q.value(1).toLongLong();
               r.stockId = q.value(2).toLongLong();
               r.boxString = q.value(3).toString();
               // The joined id is the key of the match, so it is null exactly when no stock row
               // was found.
               r.stockFound = !q.value(4).isNull();
               // The weights are passed on unconverted, so a null in the ERP stays distinct from a
               // weight of 0.
               r.net = q.value(5);
               r.realNet = q.value(6);
               r.tare = q.value(7);
               records.append(r);
           });
    return records;
}

QList<qint64> ErpLine::stockEntries(qint64 afterId)
{
    QList<qint64> ids;
    select(database(),
           QStringLiteral("SELECT ID_LOTE_ENTRADA FROM ORVEX_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > ?"
                          " ORDER BY ID_LOTE_ENTRADA"),
           {afterId}, [&](const QSqlQuery &q) { ids.append(q.value(0).toLongLong()); });
    return ids;
}

QList<QPair<qint64, int>> ErpLine::preLabelsAcceptedTwice(qint64 afterId)
{
    QList<QPair<qint64, int>> counts;
    const QString accepted = ErrosProducao::GeradoLoteEntrada;
    // The inner query picks pre-labels accepted after afterId, while the outer one counts their
    // acceptances over the whole table. A label accepted once before the run and once during it is
    // thus listed with 2; with afterId in the outer query it would count 1 and drop out.
    select(database(),
           QStringLiteral("SELECT ID_PRE_ETIQUETA, COUNT(*) FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                          " WHERE MENSAGEM_ERRO = ? AND ID_PRE_ETIQUETA IN"
                          "   (SELECT ID_PRE_ETIQUETA FROM ORVEX_PCP.PRODUCAO_AUTOMATICA"
                          "     WHERE ID_PRODUCAO_AUTOMATICA > ? AND MENSAGEM_ERRO = ?)"
                          " GROUP BY ID_PRE_ETIQUETA HAVING COUNT(*) > 1 ORDER BY ID_PRE_ETIQUETA"),
           {accepted, afterId, accepted}, [&](const QSqlQuery &q) {
               counts.append({q.value(0).toLongLong(), q.value(1).toInt()});
           });
    return counts;
}

} // namespace sim
