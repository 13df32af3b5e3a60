/*
 * Reads one day's boxes of a line through a database session, computes figures from them and
 * writes these to standard output as CSV. With a shift start, the boxes are first narrowed to that
 * shift, which may reach into the next day. The result is 0, or 1 with a message on stderr when an
 * exception was thrown.
 */
#include "stats.h"

#include "erpsession.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "station/dados/U_ConsultaCaixas.h"
#include "station/estatisticas/U_EstatisticasLinha.h"

#include <cstdio>
#include <exception>

namespace erpdb {

int printStats(const QString &address, const QDate &day, double line, std::optional<QTime> shiftStart)
{
    const QString connection = QStringLiteral("erp-db-stats");
    HostSession session;
    session.address = address;
    try {
        session.open(connection);
        TEstatisticasLinha stats;
        QList<TCaixaLista> boxes;
        {
            // The station's own statements read the records, through the name they use.
            platform::db::Database db(QStringLiteral("Data_Base"));
            // db lives only in this block, so it is gone before session.close() runs, on success
            // and after an exception alike.
            db.attach(connection);
            TConsultaCaixas query;
            boxes = query.Caixas(day, line);
            if (shiftStart) {
                const QDateTime start(day, *shiftStart);
                // A shift that runs past midnight goes on in the next day's records.
                if (stats.FimTurno(start).date() > day)
                    boxes += query.Caixas(day.addDays(1), line);
                // A box belongs to the shift when InicioTurno gives exactly `start` for its time.
                // A start that InicioTurno never returns therefore leaves an empty list. Boxes
                // without a valid time drop out here, while a whole-day run keeps them.
                QList<TCaixaLista> ofShift;
                for (const TCaixaLista &b : std::as_const(boxes))
                    if (b.Registro.isValid() && stats.InicioTurno(b.Registro) == start)
                        ofShift << b;
                boxes = ofShift;
            }
        }
        stats.Reconstruir(boxes);
        const QByteArray csv =
            EstatisticasCsv(stats, line != 0 ? QString::number(qint64(line)) : QString(), day).toUtf8();
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    } catch (...) {
        session.close();
        std::fprintf(stderr, "erp-db: %s\n",
                     platform::messageOf(std::current_exception()).toLocal8Bit().constData());
        return 1;
    }
    session.close();
    return 0;
}

} // namespace erpdb
