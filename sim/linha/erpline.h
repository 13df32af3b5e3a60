#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace sim {

// How often the line looks for the station's commits on a database server.
constexpr int kServerPollMs = 20;

// The database could not be reached or read.
class ErpUnreachable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The database was reached but does not hold what the run was asked for.
class ErpLineMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct PreLabel
{
    qint64 id = 0;
    qint64 product = 0;
    QString alfa;           // ID_ALFA, the code a conveyor reads off the pre-label
    double netKg = 0;       // what boxing put in: the pre-label's net weight, else the product's
    double tareKg = 0;      // the product's packaging
    double pieceTareKg = 0; // and its wrapping of each piece
    bool inErp = true;      // false: a pre-label the ERP does not hold
};

struct ProductionRecord
{
    qint64 id = 0;
    QString message;
};

// An accepted record and the stock entry it names.
struct AcceptedRecord
{
    qint64 id = 0;
    qint64 preLabel = 0;
    qint64 stockId = 0; // 0: none named
    QString boxString;
    bool stockFound = false;
    // The stock entry's parts of the box's weight, in kg: the net weight (a
    // standard-weight product's nominal one), the real net weight behind a
    // standard weight (null otherwise) and the tare.
    QVariant net;
    QVariant realNet;
    QVariant tare;
};

// What the simulator reads from the ERP: the line's pre-labels and weighing
// window, and the station's automated-production records. Every statement
// is finished as soon as it is read: an open statement would pin the SQLite
// snapshot and hide the station's later commits.
class ErpLine
{
public:
    ErpLine();
    ~ErpLine();
    ErpLine(const ErpLine &) = delete;
    ErpLine &operator=(const ErpLine &) = delete;

    void open(const QString &database, const QString &user);
    QString folder() const { return m_folder; }
    // On a database server there is no folder whose writes tell of a commit.
    bool isServer() const { return m_postgres; }

    // The line's company and conveyor supplier (empty: a scale-and-reader line).
    struct Line
    {
        int company = 0;
        QString supplier;
    };
    Line line(int line);

    // Before the run: the line's weighing window, in ms (null counts as 0).
    void setWeighingWindow(int line, int ms);
    // Before the run: where the station finds the line's conveyor (host left as it is when empty).
    void setConveyorEndpoint(int line, const QString &host, int port);
    // Before the run: the PLC tag server and tag names of a station's peripheral row.
    struct PlcTags
    {
        QString server, dataReady, stationReady, data;
    };
    void setPlcTags(int company, const QString &station, const PlcTags &tags);
    // From here on the connection only reads.
    void makeReadOnly();
    int weighingWindowMs(int line);
    // The line's pre-labels, those without a record yet first.
    QList<PreLabel> preLabels(int line);
    // A pre-label number the ERP does not hold, another for each line.
    qint64 unknownPreLabel(int line);
    // A pre-label code (ID_ALFA) the ERP does not hold, another for each line.
    QString unknownAlfa(int line);

    qint64 lastRecordId();
    // The first record after `afterId` whose box string starts with the text.
    std::optional<ProductionRecord> findRecord(const QByteArray &readerText, qint64 afterId);
    // Records after `afterId`, counted by the first 25 characters of their box string.
    QList<QPair<QString, int>> recordsByReaderText(qint64 afterId);
    // Records after `afterId`, counted by message.
    QList<QPair<QString, int>> recordsByMessage(qint64 afterId);

    qint64 lastStockId();
    // Accepted records after `afterId`, each with the stock entry it names.
    QList<AcceptedRecord> acceptedRecords(qint64 afterId);
    // The stock entries after `afterId`.
    QList<qint64> stockEntries(qint64 afterId);
    // Pre-labels of accepted records after `afterId` that have more than one
    // accepted record, earlier ones included, with their counts.
    QList<QPair<qint64, int>> preLabelsAcceptedTwice(qint64 afterId);

private:
    QSqlDatabase database() const;
    void openPostgres(const QString &database, const QString &user);

    QString m_connection;
    QString m_folder; // or the server's address
    bool m_postgres = false;
};

} // namespace sim
