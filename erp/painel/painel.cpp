/*
 * Keeps the current day of a company's active lines in memory and turns it into JSON. overview()
 * and lineDay() both ask for the time, refresh the set of lines when needed, and then pass a line
 * through follow() and tile(). follow() has to come first, because it creates the figures that
 * tile() dereferences. The state in m_byId lasts between calls: a line's day is loaded once, and
 * later calls add only what Novas() returns.
 */
#include "painel.h"

#include "platform/db/sqldialect.h"

#include <QJsonArray>

#include <algorithm>

namespace painel {

namespace {

// The lines are read again now and then: a line made active or inactive shows up without a restart.
constexpr int LinesEverySeconds = 60;

// A missing value becomes JSON null, so that the reader can tell it from a real 0.
QJsonValue optionalNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString isoTime(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

} // namespace

// Missing numbers go out as null and an invalid time as an empty string. The reject code is
// derived from the box's message.
QJsonObject boxJson(const TCaixaLista &box)
{
    return QJsonObject{
        {QStringLiteral("id"), box.Id},
        {QStringLiteral("time"), isoTime(box.Registro)},
        {QStringLiteral("serial"), box.Serial},
        {QStringLiteral("product"), optionalNumber(box.Produto)},
        {QStringLiteral("description"), box.Descricao},
        {QStringLiteral("gross"), optionalNumber(box.PesoBruto)},
        {QStringLiteral("tare"), optionalNumber(box.Tara)},
        {QStringLiteral("net"), optionalNumber(box.PesoLiquido)},
        {QStringLiteral("pieces"), optionalNumber(box.Qtd)},
        {QStringLiteral("order"), optionalNumber(box.OP)},
        {QStringLiteral("box"), box.Numero},
        {QStringLiteral("message"), box.Mensagem},
        {QStringLiteral("reject"), TEstatisticasLinha::CodigoRejeicao(box.Mensagem)},
    };
}

// The queries are built from m_database and not from the parameter, which has been moved from by
// then. This needs m_database to be declared before them in the class. Both statements are set
// once here and reopened for each read.
PlantFigures::PlantFigures(int company, QString database)
    : m_company(company), m_database(std::move(database)), m_lines(m_database), m_clock(m_database)
{
    const platform::db::SqlDialect d = m_lines.dialect();
    m_lines.setSql(QStringLiteral("select ID_LINHA_PRODUCAO, DESCRICAO, FORNECEDOR_ESTEIRA_AUTOMAT,\n"
                                  "       UTILIZA_ESTEIRA_AUTOMATIZADA\n"
                                  "  from ORVEX_PCP.LINHA_PRODUCAO\n"
                                  " where CODIGO_EMPRESA = :codigo_empresa\n"
                                  "   and ATIVA = 1\n"
                                  " order by ID_LINHA_PRODUCAO"));
    m_clock.setSql(QStringLiteral("select %1 as AGORA %2").arg(d.serverDateTime(), d.fromDual()));
}

// The query is closed after each read so that the next open() fetches a new time. If the value is
// not a valid date and time, this machine's clock stands in.
QDateTime PlantFigures::serverNow()
{
    // The day is the database server's, as the stations' box lists follow it.
    m_clock.open();
    const QDateTime now = m_clock.fieldByName(QStringLiteral("AGORA")).asDateTime();
    m_clock.close();
    return now.isValid() ? now : QDateTime::currentDateTime();
}

// Builds a new map and then puts it in place of the old one. A line that is still active moves
// over with its query, figures and boxes, so its day is not loaded again. A line no longer
// returned disappears together with the old map.
void PlantFigures::readLines()
{
    m_lines.paramByName(QStringLiteral("codigo_empresa")).setInteger(m_company);
    m_lines.open();
    std::map<qint64, Line> lines;
    for (; !m_lines.eof(); m_lines.next()) {
        const qint64 id = m_lines.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger();
        auto known = m_byId.find(id);
        Line line = known != m_byId.end() ? std::move(known->second) : Line{};
        line.Id = id;
        line.Descricao = m_lines.fieldByName(QStringLiteral("DESCRICAO")).asString();
        // The supplier is kept only when the flag is 1; otherwise the text is empty, even if the
        // record names one.
        line.Esteira = m_lines.fieldByName(QStringLiteral("UTILIZA_ESTEIRA_AUTOMATIZADA")).asInteger() == 1
                           ? m_lines.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString()
                           : QString();
        lines.emplace(id, std::move(line));
    }
    m_lines.close();
    m_byId = std::move(lines);
}

void PlantFigures::follow(Line &line, const QDateTime &now)
{
    // A new line or a change of date starts afresh. On the first call after midnight Dia still
    // holds yesterday, so the query and the figures are replaced and yesterday's boxes do not
    // count towards today.
    if (!line.Consulta || line.Dia != now.date()) {
        line.Consulta = std::make_unique<TConsultaCaixas>(m_database);
        line.Figuras = std::make_unique<TEstatisticasLinha>();
        line.Dia = now.date();
        line.Ultimas = line.Consulta->Caixas(line.Dia, double(line.Id));
        // The figures take the whole list before it is cut to ListedBoxes; the other way round,
        // the totals would cover only the listed boxes. The cut keeps the front, so the newest
        // boxes must come first.
        line.Figuras->Receber(line.Ultimas, true);
        if (line.Ultimas.size() > ListedBoxes)
            line.Ultimas.resize(ListedBoxes);
    } else {
        // With nothing new, the list and UltimaCaixa are still right and the function can return
        // early.
        const QList<TCaixaLista> novas = line.Consulta->Novas();
        if (novas.isEmpty())
            return;
        line.Figuras->Receber(novas, false);
        // Late commits come back too: the list stays in record order, newest first.
        line.Ultimas = novas + line.Ultimas;
        // If the list holds 12, 11, 9 and box 10 arrives late, joining gives 10, 12, 11, 9 and
        // sorting gives 12, 11, 10, 9. Sorting before the cut makes sure that the lowest numbers
        // are the ones dropped.
        std::stable_sort(line.Ultimas.begin(), line.Ultimas.end(),
                         [](const TCaixaLista &a, const TCaixaLista &b) { return a.Id > b.Id; });
        if (line.Ultimas.size() > ListedBoxes)
            line.Ultimas.resize(ListedBoxes);
    }
    // The list is ordered by Id, not by time, so the latest time has to be searched for. If no
    // listed box has a valid time, this stays invalid and tile() reports "sem caixas".
    line.UltimaCaixa = QDateTime();
    for (const TCaixaLista &c : std::as_const(line.Ultimas))
        if (c.Registro.isValid() && (!line.UltimaCaixa.isValid() || c.Registro > line.UltimaCaixa))
            line.UltimaCaixa = c.Registro;
}

QJsonObject PlantFigures::tile(const Line &line, const QDateTime &now) const
{
    // The counts cover the whole day, while the state and the last box time come from the
    // shortened list.
    const TFigurasCaixas &dia = line.Figuras->Total();
    QString state = QStringLiteral("sem caixas");
    // A last box exactly ProducingSeconds old still counts as producing. So does one stamped later
    // than `now`, since secsTo() is then negative.
    if (line.UltimaCaixa.isValid())
        state = line.UltimaCaixa.secsTo(now) <= ProducingSeconds ? QStringLiteral("produzindo")
                                                                 : QStringLiteral("parada");
    QJsonArray perMinute;
    for (qint64 n : line.Figuras->CaixasPorMinuto(now, 60))
        perMinute.append(n);
    QJsonArray rejects;
    for (const TRejeicao &r : TEstatisticasLinha::Pareto(dia))
        rejects.append(QJsonObject{{QStringLiteral("code"), r.Codigo},
                                   {QStringLiteral("boxes"), r.Caixas},
                                   {QStringLiteral("percent"), r.Percentual}});
    const TDoacao &doacao = dia.Doacao;
    return QJsonObject{
        {QStringLiteral("id"), line.Id},
        {QStringLiteral("description"), line.Descricao},
        {QStringLiteral("conveyor"), line.Esteira},
        {QStringLiteral("state"), state},
        {QStringLiteral("lastBox"), isoTime(line.UltimaCaixa)},
        {QStringLiteral("boxes"), dia.Caixas},
        {QStringLiteral("accepted"), dia.Aceitas},
        {QStringLiteral("rejected"), dia.Rejeitadas()},
        {QStringLiteral("perMinute"), perMinute},
        {QStringLiteral("rejects"), rejects},
        {QStringLiteral("giveAway"), QJsonObject{{QStringLiteral("boxes"), doacao.Diferenca.Qtd()},
                                                 {QStringLiteral("kg"), doacao.Diferenca.Soma()},
                                                 {QStringLiteral("percent"), doacao.Percentual()},
                                                 {QStringLiteral("cost"), doacao.Custo}}},
    };
}

QJsonObject PlantFigures::overview()
{
    const QDateTime now = serverNow();
    // After a read at 10:00:00, a call at 10:00:59 keeps the lines and one at 10:01:00 reads them
    // again. The last test covers a clock that was set back: the difference would stay negative
    // and hold up the next read until the clock caught up.
    if (!m_linesRead.isValid() || m_linesRead.secsTo(now) >= LinesEverySeconds || m_linesRead > now) {
        readLines();
        m_linesRead = now;
    }
    QJsonArray tiles;
    // The map is sorted by id, so the tiles come in that order. The reference matters, because
    // follow() changes the stored line.
    for (auto &[id, line] : m_byId) {
        follow(line, now);
        tiles.append(tile(line, now));
    }
    return QJsonObject{{QStringLiteral("company"), m_company},
                       {QStringLiteral("time"), isoTime(now)},
                       {QStringLiteral("day"), now.date().toString(Qt::ISODate)},
                       {QStringLiteral("lines"), tiles}};
}

std::optional<QJsonObject> PlantFigures::lineDay(qint64 id)
{
    const QDateTime now = serverNow();
    // An unknown id causes a read at once, so a line just made active can be opened without
    // waiting for overview(). If it is still not there, the caller gets nullopt.
    if (!m_byId.count(id)) {
        readLines();
        m_linesRead = now;
    }
    auto found = m_byId.find(id);
    if (found == m_byId.end())
        return std::nullopt;
    Line &line = found->second;
    follow(line, now);
    // The answer starts as the same tile that overview() sends, then gains the listed boxes, the
    // weight classes and the time.
    QJsonObject day = tile(line, now);
    QJsonArray boxes;
    for (const TCaixaLista &c : std::as_const(line.Ultimas))
        boxes.append(boxJson(c));
    day.insert(QStringLiteral("list"), boxes);
    QJsonArray classes;
    const TFigurasCaixas &dia = line.Figuras->Total();
    // Only classes present in the map are sent, each with its key as fromGrams.
    for (const auto &[grams, n] : dia.Classes)
        classes.append(QJsonObject{{QStringLiteral("fromGrams"), grams}, {QStringLiteral("boxes"), n}});
    day.insert(QStringLiteral("weightClasses"), classes);
    day.insert(QStringLiteral("classGrams"), dia.ClasseGramas);
    day.insert(QStringLiteral("time"), isoTime(now));
    return day;
}

} // namespace painel
