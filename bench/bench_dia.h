/*
 * Fills the ERP tables through ErpTestDatabase with set-based inserts, where one number i ties
 * together a box's label, stock entry and production row. fillDay writes the labels first, then
 * the stock entries, then the production rows that refer to both, and last adjusts the weights of
 * one product. addBox then appends single boxes that draw on the spare labels fillDay left.
 */
#pragma once

// A day of boxes on line 4 for the benchmarks that read a day: the box list, the plant's page.

#include "bench_sql.h"
#include "erpfixture.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// A day of boxes: most accepted with their stock entry, some rejected, a few
// without a pre-label, spread over the day up to now.
inline void fillDay(const QSqlDatabase &db, const FillSql &sql, int boxes)
{
    // The clock is read once, so the date and the seconds elapsed belong to the same day even if
    // midnight passes during the fill.
    const QDateTime now = QDateTime::currentDateTime();
    const QString day = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    const int secondsSoFar = now.time().msecsSinceStartOfDay() / 1000;
    // Labels outnumber boxes by 10000, which leaves labels for boxes added later. The product
    // follows i % 3, the same remainder that sets the stock entry's product sequence.
    ErpTestDatabase::exec(db,
                          sql.numbers(boxes + 10000) +
                              QStringLiteral("INSERT INTO ORVEX_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, ID_ALFA,"
                                             " ID_LINHA_PRODUCAO, CODIGO_PRODUTO, PESO_LIQUIDO, AMOSTRA)"
                                             " SELECT 2000000000 + i, 'C' || ") +
                              sql.padded(QStringLiteral("i"), 6) +
                              QStringLiteral(", 4, CASE i % 3 WHEN 0 THEN 12345 WHEN 1 THEN 12346 ELSE 20010"
                                             " END, 20, 'N' FROM n"));
    // Only boxes with i % 10 below 8 get a stock entry; the production insert must repeat this
    // condition, or rows would point at entries that don't exist.
    ErpTestDatabase::exec(
        db,
        sql.numbers(boxes) +
            QStringLiteral("INSERT INTO ORVEX_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA,"
                           " DATA_PRODUCAO, SEQUENCIAL_PRODUTO, PESO, QUANTIDADE, TARA_TOTAL)"
                           " SELECT i, ") +
            sql.padded(QStringLiteral("i"), 10) + QStringLiteral(", ") + sql.day(QStringLiteral("?")) +
            QStringLiteral(", 1 + i % 3, 20.125, 1, 0.5 FROM n WHERE i % 10 < 8"),
        {day});
    // Of every 20 boxes, 16 are accepted, one has no label and three are overweight: 19 gets a
    // null label and ERROR_0004, while 8, 9 and 18 keep theirs with ERROR_0009. Creation times
    // grow evenly with i: at noon (43200 seconds) with 1000 boxes, box 500 falls at 21600 seconds,
    // 06:00.
    ErpTestDatabase::exec(
        db,
        sql.numbers(boxes) +
            QStringLiteral(
                "INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO,"
                " ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_PRODUCAO, DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC,"
                " MENSAGEM_ERRO)"
                " SELECT i, 4, CASE WHEN i % 20 = 19 THEN NULL ELSE 2000000000 + i END,"
                " CASE WHEN i % 10 < 8 THEN i END, ") +
            sql.day(QStringLiteral("?")) + QStringLiteral(", ") +
            sql.secondsAfter(QStringLiteral("?"),
                             QStringLiteral("i * %1 / %2").arg(secondsSoFar).arg(boxes)) +
            QStringLiteral(", 'OPERADOR', '000012345' || ") +
            sql.padded(QStringLiteral("2000000000 + i"), 10) +
            QStringLiteral(" || 'R1001%20125g',"
                           " CASE WHEN i % 10 < 8 THEN 'Gerado Lote Entrada' WHEN i % 20 = 19"
                           " THEN 'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)'"
                           " ELSE 'ERROR_0009: Peso acima do permitido' END FROM n"),
        {day, day + QStringLiteral(" 00:00:00")});
    // The boxes of product 12346 were recorded with its standard weight of 10 kg: what each weighed
    // goes beside it, for the line's give-away figures.
    ErpTestDatabase::exec(db, QStringLiteral("UPDATE ORVEX_PCP.LOTE_ENTRADA SET PESO = 10,"
                                             " PESO_PADRAO_REAL = 10 + (ID_LOTE_ENTRADA % 50) / 1000.0"
                                             " WHERE ID_LOTE_ENTRADA % 3 = 1"));
}

// Adds one rejected box, without a stock entry, stamped with the database's current time. The id
// should lie above fillDay's box count to avoid repeating its ids, and within the 10000 spare
// labels to find one. The label number is int arithmetic, so ids above 147483647 would overflow.
inline void addBox(const QSqlDatabase &db, const FillSql &sql, int id)
{
    ErpTestDatabase::exec(db,
                          QStringLiteral("INSERT INTO ORVEX_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA,"
                                         " ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, DATA_CRIACAO, STRING_PLC,"
                                         " MENSAGEM_ERRO) VALUES (?, 4, ?, ") +
                              sql.now() + QStringLiteral(", 'x', 'ERROR_0008: Peso abaixo do permitido')"),
                          {id, 2000000000 + id});
}
