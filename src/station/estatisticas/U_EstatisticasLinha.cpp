/*
 * Keeps running statistics of the boxes of a line and writes them out as CSV. Incluir is the
 * single way in: it drops a box id already counted, then adds the box to the total, to its order,
 * to its shift, to its minute and, for an accepted standard-weight box, to the last boxes. Receber
 * either adds a batch or, for a whole day, clears everything and counts again. Shifts and minutes
 * are held as local minute numbers, and the readers turn these back into dates. The figures are
 * never reduced box by box, so a correction needs a rebuild.
 */
#include "station/estatisticas/U_EstatisticasLinha.h"

#include "platform/settings.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

// Updates mean and spread one value at a time, without keeping the values (Welford's method). For
// 10, 12, 14 the mean goes 10, 11, 12 and FM2 goes 0, 2, 8, which Desvio turns into sqrt(8 / 2) =
// 2.
void TSerieValores::Incluir(double v)
{
    ++FQtd;
    const double delta = v - FMedia;
    FMedia += delta / double(FQtd);
    // Multiplies the distance from the old mean by the distance from the new one, so it has to
    // come after FMedia is updated while delta keeps its earlier value.
    FM2 += delta * (v - FMedia);
    FSoma += v;
    // The first value sets both limits; compared with the initial fields instead, a series could
    // keep a limit that it never contained.
    if (FQtd == 1) {
        FMinimo = FMaximo = v;
    } else {
        FMinimo = std::min(FMinimo, v);
        FMaximo = std::max(FMaximo, v);
    }
}

double TSerieValores::Desvio() const
{
    // Sample deviation, dividing by n - 1, which is why fewer than two values give 0. The max
    // keeps a negative value out of the square root.
    return FQtd < 2 ? 0.0 : std::sqrt(std::max(0.0, FM2 / double(FQtd - 1)));
}

// The difference is positive when the box holds more than its standard: 10.05 kg against 10 kg at
// 30 per kg adds 0.05 kg and a cost of 1.50. A box under its standard lowers both sums. Boxes
// without a price count in the weight figures but not in Custo, so ComPreco tells how many boxes
// the cost covers.
void TDoacao::Incluir(double pesado, double padrao, std::optional<double> precoKg)
{
    const double diferenca = pesado - padrao;
    Diferenca.Incluir(diferenca);
    SomaPadrao += padrao;
    if (precoKg) {
        Custo += diferenca * *precoKg;
        ++ComPreco;
    }
}

double TDoacao::Percentual() const
{
    // Total difference over total standard weight, so heavy boxes weigh more than light ones; it
    // is not the mean of the boxes' own percentages.
    return SomaPadrao > 0 ? 100.0 * Diferenca.Soma() / SomaPadrao : 0.0;
}

// Puts a box in one group: rejected under its code, standard weight (Doacao) or variable weight
// (Pesos and Classes). A rejected box leaves before any weight is read. An accepted box without a
// net weight counts in Aceitas but in neither weight group, so those two groups can add up to less
// than Aceitas.
void TFigurasCaixas::Incluir(const TCaixaLista &c)
{
    ++Caixas;
    const QString codigo = TEstatisticasLinha::CodigoRejeicao(c.Mensagem);
    if (!codigo.isEmpty()) {
        ++Rejeicoes[codigo];
        return;
    }
    ++Aceitas;
    if (!c.PesoLiquido)
        return;
    // A box recorded with its product's standard weight keeps what it weighed beside it.
    if (c.PesoPadraoReal) {
        // PesoPadraoReal is what the scale showed and PesoLiquido the standard that was recorded,
        // so they go in this order; swapped, the sign of every donation would turn.
        Doacao.Incluir(*c.PesoPadraoReal, *c.PesoLiquido, c.PrecoKg);
        return;
    }
    Pesos.Incluir(*c.PesoLiquido);
    // Rounds to whole grams before choosing the class, so that a product landing just under a
    // limit in binary does not fall one class too low. The key is the lower limit of the class:
    // 12.345 kg with classes of 100 g goes to 12300.
    const double gramas = std::round(*c.PesoLiquido * 1000.0);
    ++Classes[qint64(std::floor(gramas / ClasseGramas) * ClasseGramas)];
}

// The code is what stands before the first colon: "ERROR_X: details" gives "ERROR_X", and without
// a colon the whole trimmed message is the code. An empty result means the box was accepted, even
// if it carries some other message.
QString TEstatisticasLinha::CodigoRejeicao(const QString &mensagem)
{
    // Most boxes are accepted: told apart without making a string.
    if (!QStringView(mensagem).trimmed().startsWith(QLatin1String("ERROR_")))
        return {};
    const QString texto = mensagem.trimmed();
    if (!texto.startsWith(QLatin1String("ERROR_")))
        return {};
    const qsizetype fim = texto.indexOf(u':');
    return (fim < 0 ? texto : texto.left(fim)).trimmed();
}

TEstatisticasLinha::TConfiguracao TEstatisticasLinha::ConfiguracaoPadrao()
{
    TConfiguracao c;
    const QString turnos = platform::Settings::value(QStringLiteral("stats/shifts")).toString();
    // An empty setting leaves the shifts that TConfiguracao starts with; midnight is used only
    // when something was set and none of it could be read.
    if (!turnos.isEmpty()) {
        QList<QTime> inicios;
        for (const QString &t : turnos.split(u',', Qt::SkipEmptyParts)) {
            const QTime hora = QTime::fromString(t.trimmed(), QStringLiteral("HH:mm"));
            // Unreadable times are skipped, and a repeated one is dropped because it would make a
            // shift of no length.
            if (hora.isValid() && !inicios.contains(hora))
                inicios << hora;
        }
        std::sort(inicios.begin(), inicios.end());
        // A setting that names no valid time leaves one shift a day, from midnight.
        c.InicioTurnos = inicios.isEmpty() ? QList<QTime>{QTime(0, 0)} : inicios;
    }
    bool ok = false;
    const int ultimas = platform::Settings::value(QStringLiteral("stats/lastBoxes"), 100).toInt(&ok);
    // Text that is not a number gives 100, while a number out of range is brought to the nearest
    // limit: 0 becomes 1.
    c.UltimasCaixas = ok ? qBound(1, ultimas, 100000) : 100;
    const double classe = platform::Settings::value(QStringLiteral("stats/classGrams"), 100).toDouble(&ok);
    // The class width is later a divisor, so anything below one gram, zero and negatives included,
    // is replaced by 100.
    c.ClasseGramas = ok && classe >= 1 ? classe : 100;
    return c;
}

// Repeats the checks on shifts and box limit because a configuration can also be built by hand.
// The shift search needs at least one start and needs them in ascending order. Limpar runs last,
// since it copies the class width from the finished configuration.
TEstatisticasLinha::TEstatisticasLinha(TConfiguracao configuracao) : FConfiguracao(std::move(configuracao))
{
    if (FConfiguracao.InicioTurnos.isEmpty())
        FConfiguracao.InicioTurnos << QTime(0, 0);
    std::sort(FConfiguracao.InicioTurnos.begin(), FConfiguracao.InicioTurnos.end());
    FConfiguracao.UltimasCaixas = std::max(1, FConfiguracao.UltimasCaixas);
    for (const QTime &t : std::as_const(FConfiguracao.InicioTurnos))
        FInicios.push_back(t.hour() * 60 + t.minute());
    Limpar();
}

void TEstatisticasLinha::Limpar()
{
    FTotal = TFigurasCaixas{};
    // A new TFigurasCaixas does not know the configured class width, so it has to be set before
    // the first box; Incluir does the same for new orders and shifts.
    FTotal.ClasseGramas = FConfiguracao.ClasseGramas;
    FOrdens.clear();
    FTurnos.clear();
    FMinutos.clear();
    FUltimas.clear();
    FContadas.clear();
    FOrdemAtual = 0;
    FIdOrdemAtual = 0;
}

void TEstatisticasLinha::Reconstruir(const QList<TCaixaLista> &caixas)
{
    Limpar();
    FContadas.reserve(size_t(caixas.size()));
    for (const TCaixaLista &c : caixas)
        Incluir(c);
}

// A whole-day batch replaces what was counted, which also picks up changes to boxes seen before. A
// partial batch is added, and may overlap the earlier ones because Incluir skips known ids.
void TEstatisticasLinha::Receber(const QList<TCaixaLista> &caixas, bool diaInteiro)
{
    if (diaInteiro) {
        Reconstruir(caixas);
        return;
    }
    for (const TCaixaLista &c : caixas)
        Incluir(c);
}

void TEstatisticasLinha::Incluir(const TCaixaLista &c)
{
    // The id is recorded before anything is counted, and a second arrival changes nothing, even if
    // its message or weight is different by then.
    const qint64 id = qint64(c.Id);
    if (!FContadas.insert(id).second)
        return;
    const auto nova = [this] {
        TFigurasCaixas f;
        f.ClasseGramas = FConfiguracao.ClasseGramas;
        return f;
    };
    FTotal.Incluir(c);
    // A missing order and order 0 are treated alike: the box counts in the total but opens no
    // order of its own.
    if (c.OP && *c.OP != 0) {
        auto onde = FOrdens.find(*c.OP);
        if (onde == FOrdens.end())
            onde = FOrdens.emplace(*c.OP, nova()).first;
        onde->second.Incluir(c);
        // The current order belongs to the highest record id, not to the last arrival. If box 12
        // of order 5 comes before box 11 of order 4, the current order stays 5. This makes the
        // result the same for lists sorted newest or oldest first.
        if (c.Id > FIdOrdemAtual) {
            FIdOrdemAtual = c.Id;
            FOrdemAtual = *c.OP;
        }
    }
    // A box without a valid time stays in the total and its order but in no shift or minute, so
    // the shifts can add up to less than the total.
    if (c.Registro.isValid()) {
        const qint64 minuto = MinutoLocal(c.Registro);
        const qint64 turno = InicioTurnoMinuto(minuto);
        auto onde = FTurnos.find(turno);
        if (onde == FTurnos.end())
            onde = FTurnos.emplace(turno, nova()).first;
        onde->second.Incluir(c);
        ++FMinutos[minuto];
    }
    // The last boxes by record id: a box committed late by another station takes its place among them.
    if (c.PesoPadraoReal && c.PesoLiquido && CodigoRejeicao(c.Mensagem).isEmpty()) {
        const bool cheia = qsizetype(FUltimas.size()) >= FConfiguracao.UltimasCaixas;
        // When the list is full, a box enters only if its id is above the smallest one kept, which
        // then leaves. With a limit of 3 and ids 5, 7, 9, box 8 enters and 5 goes, while box 4 is
        // ignored.
        if (!cheia || id > FUltimas.begin()->first) {
            FUltimas.emplace(id, TUltima{*c.PesoPadraoReal, *c.PesoLiquido, c.PrecoKg});
            if (qsizetype(FUltimas.size()) > FConfiguracao.UltimasCaixas)
                FUltimas.erase(FUltimas.begin());
        }
    }
}

const TFigurasCaixas *TEstatisticasLinha::Ordem(double op) const
{
    const auto onde = FOrdens.find(op);
    return onde == FOrdens.end() ? nullptr : &onde->second;
}

qint64 TEstatisticasLinha::MinutoLocal(const QDateTime &quando)
{
    // Built from the calendar date and clock time, so a day is always 1440 numbers long, even
    // where the clocks change. An hour that repeats is counted into the same minutes twice.
    return quando.date().toJulianDay() * 1440 + quando.time().msecsSinceStartOfDay() / 60000;
}

QDateTime TEstatisticasLinha::DeMinuto(qint64 minuto)
{
    // Integer division cuts towards zero, so negative minutes need this form to round down: -1
    // gives day -1 and minute 1439, not day 0 and a negative time.
    const qint64 dia = minuto >= 0 ? minuto / 1440 : (minuto - 1439) / 1440;
    const int resto = int(minuto - dia * 1440);
    return QDateTime(QDate::fromJulianDay(dia), QTime(resto / 60, resto % 60));
}

qint64 TEstatisticasLinha::InicioTurnoMinuto(qint64 minuto) const
{
    const qint64 dia = minuto >= 0 ? minuto / 1440 : (minuto - 1439) / 1440;
    const int hora = int(minuto - dia * 1440);
    // Finds the first start later than the time; the shift is the one before it. With starts
    // 06:00, 14:00 and 22:00, a box at 14:00 exactly belongs to the 14:00 shift, and one at 05:00
    // to the shift begun at 22:00 the day before.
    const auto depois = std::upper_bound(FInicios.begin(), FInicios.end(), hora);
    // Before the day's first shift: the last shift of the day before, still going.
    return depois == FInicios.begin() ? (dia - 1) * 1440 + FInicios.back() : dia * 1440 + *(depois - 1);
}

QDateTime TEstatisticasLinha::InicioTurno(const QDateTime &quando) const
{
    return DeMinuto(InicioTurnoMinuto(MinutoLocal(quando)));
}

// A shift ends where the next one starts, so 22:00 in the example of three shifts ends at 06:00
// the next day. With a single shift the end is the same time a day later. The argument must be a
// shift's start, not a moment within it.
QDateTime TEstatisticasLinha::FimTurno(const QDateTime &inicio) const
{
    const auto &inicios = FConfiguracao.InicioTurnos;
    for (const QTime &t : inicios)
        if (t > inicio.time())
            return QDateTime(inicio.date(), t);
    return QDateTime(inicio.date().addDays(1), inicios.first());
}

const TFigurasCaixas *TEstatisticasLinha::Turno(const QDateTime &inicio) const
{
    // Looks for the exact start, so pass a value from InicioTurno or Turnos; another time within
    // the shift finds nothing. The pointer leads into this object's own figures, which Limpar and
    // Reconstruir discard.
    const auto onde = FTurnos.find(MinutoLocal(inicio));
    return onde == FTurnos.end() ? nullptr : &onde->second;
}

QList<QDateTime> TEstatisticasLinha::Turnos() const
{
    QList<QDateTime> turnos;
    for (const auto &[inicio, figuras] : FTurnos)
        turnos << DeMinuto(inicio);
    return turnos;
}

// Computed again from the kept boxes at each call, because a running mean, minimum and maximum
// cannot give back the box that left the list.
TDoacao TEstatisticasLinha::DoacaoUltimas() const
{
    TDoacao d;
    for (const auto &[id, u] : FUltimas)
        d.Incluir(u.Pesado, u.Padrao, u.PrecoKg);
    return d;
}

// The window ends with the minute of `ate`, included, oldest first: 3 minutes up to 10:05 gives
// 10:03, 10:04 and 10:05. Minutes without boxes stay 0, and a window of zero or fewer minutes
// gives an empty list.
QList<qint64> TEstatisticasLinha::CaixasPorMinuto(const QDateTime &ate, int minutos) const
{
    QList<qint64> porMinuto(std::max(0, minutos), 0);
    const qint64 ultimo = MinutoLocal(ate);
    const qint64 primeiro = ultimo - minutos + 1;
    for (auto i = FMinutos.lower_bound(primeiro); i != FMinutos.end() && i->first <= ultimo; ++i)
        porMinuto[qsizetype(i->first - primeiro)] = i->second;
    return porMinuto;
}

// The two percentages have different bases: Percentual is over all boxes, Acumulado over the
// rejected ones. With 200 boxes, 6 rejected by A and 4 by B, the shares are 3 and 2, and the
// running figures 60 and 100.
QList<TRejeicao> TEstatisticasLinha::Pareto(const TFigurasCaixas &f)
{
    QList<TRejeicao> r;
    for (const auto &[codigo, caixas] : f.Rejeicoes)
        r << TRejeicao{codigo, caixas, f.Caixas > 0 ? 100.0 * double(caixas) / double(f.Caixas) : 0.0, 0.0};
    // Most boxes first; a tie by code, so that the order does not depend on arrival.
    std::sort(r.begin(), r.end(), [](const TRejeicao &a, const TRejeicao &b) {
        return a.Caixas != b.Caixas ? a.Caixas > b.Caixas : a.Codigo < b.Codigo;
    });
    // The running sum needs the sorted order, so it is a second pass after the sort.
    const qint64 rejeitadas = f.Rejeitadas();
    qint64 soma = 0;
    for (TRejeicao &x : r) {
        soma += x.Caixas;
        x.Acumulado = rejeitadas > 0 ? 100.0 * double(soma) / double(rejeitadas) : 0.0;
    }
    return r;
}

namespace {

QString Campo(const QString &texto)
{
    // Quotes a field only when a comma, quote or line break would split it. Inner quotes are
    // doubled, so a"b becomes "a""b".
    if (!texto.contains(u',') && !texto.contains(u'"') && !texto.contains(u'\n') && !texto.contains(u'\r'))
        return texto;
    QString t = texto;
    t.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + t + u'"';
}

QString Numero(double v, int casas)
{
    return QString::number(v, 'f', casas);
}

QString LinhaCsv(const QStringList &campos)
{
    QStringList c;
    c.reserve(campos.size());
    for (const QString &x : campos)
        c << Campo(x);
    return c.join(u',') + QStringLiteral("\r\n");
}

// Returns 19 fields in the order of the heading written by EstatisticasCsv; the two must change
// together. A figure without boxes behind it is left empty, not 0, so that "no data" is not read
// as a measured zero. Differences are shown in grams, their total in kilograms.
QStringList FigurasCsv(const QString &escopo, const QString &referencia, const TFigurasCaixas &f)
{
    const TDoacao &d = f.Doacao;
    const bool doacao = d.Diferenca.Qtd() > 0;
    const bool pesos = f.Pesos.Qtd() > 0;
    const auto g = [](double kg) { return Numero(kg * 1000.0, 1); };
    return {escopo,
            referencia,
            QString::number(f.Caixas),
            QString::number(f.Aceitas),
            QString::number(f.Rejeitadas()),
            f.Caixas > 0 ? Numero(100.0 * double(f.Rejeitadas()) / double(f.Caixas), 2) : QString(),
            QString::number(d.Diferenca.Qtd()),
            doacao ? g(d.Diferenca.Media()) : QString(),
            doacao ? Numero(d.Percentual(), 3) : QString(),
            doacao ? g(d.Diferenca.Desvio()) : QString(),
            doacao ? g(d.Diferenca.Minimo()) : QString(),
            doacao ? g(d.Diferenca.Maximo()) : QString(),
            doacao ? Numero(d.Diferenca.Soma(), 3) : QString(),
            d.ComPreco > 0 ? Numero(d.Custo, 2) : QString(),
            QString::number(f.Pesos.Qtd()),
            pesos ? Numero(f.Pesos.Media(), 3) : QString(),
            pesos ? Numero(f.Pesos.Desvio(), 3) : QString(),
            pesos ? Numero(f.Pesos.Minimo(), 3) : QString(),
            pesos ? Numero(f.Pesos.Maximo(), 3) : QString()};
}

} // namespace

QString EstatisticasCsv(const TEstatisticasLinha &e, const QString &linha, const QDate &dia)
{
    QString csv;
    csv += LinhaCsv({QStringLiteral("Linha"), linha, QStringLiteral("Dia"), dia.toString(Qt::ISODate)});
    csv += LinhaCsv({QStringLiteral("Escopo"), QStringLiteral("Referência"), QStringLiteral("Caixas"),
                     QStringLiteral("Aceitas"), QStringLiteral("Rejeitadas"), QStringLiteral("Rejeitadas %"),
                     QStringLiteral("Caixas peso padrão"), QStringLiteral("Doação média g"),
                     QStringLiteral("Doação %"), QStringLiteral("Desvio g"), QStringLiteral("Mínimo g"),
                     QStringLiteral("Máximo g"), QStringLiteral("Doação total kg"), QStringLiteral("Custo"),
                     QStringLiteral("Caixas peso variável"), QStringLiteral("Peso médio kg"),
                     QStringLiteral("Desvio kg"), QStringLiteral("Mínimo kg"), QStringLiteral("Máximo kg")});
    const auto turno = [&e](const QDateTime &inicio) {
        return inicio.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" - ") +
               e.FimTurno(inicio).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    // Holds pointers into `e`, so the rows are read from its figures without copying them. The
    // shift pointers are used without a null test, which works because their starts come from
    // Turnos and are therefore found. Both tables below go through this list and so keep the same
    // order.
    QList<std::pair<QStringList, const TFigurasCaixas *>> escopos;
    escopos.append({{QStringLiteral("Total"), dia.toString(Qt::ISODate)}, &e.Total()});
    for (const QDateTime &inicio : e.Turnos())
        escopos.append({{QStringLiteral("Turno"), turno(inicio)}, e.Turno(inicio)});
    for (const auto &[op, f] : e.Ordens())
        escopos.append({{QStringLiteral("Ordem"), QString::number(qint64(op))}, &f});
    for (const auto &[chave, f] : std::as_const(escopos))
        csv += LinhaCsv(FigurasCsv(chave.at(0), chave.at(1), *f));
    // Only accepted standard-weight boxes are kept among the last ones, so both counts are equal
    // and the first 14 columns are enough; the rest describe variable weights. The reference
    // column shows the configured limit, which can be above the number of boxes held.
    TFigurasCaixas ultimas;
    ultimas.Caixas = ultimas.Aceitas = e.QtdUltimas();
    ultimas.Doacao = e.DoacaoUltimas();
    csv += LinhaCsv(
        FigurasCsv(QStringLiteral("Últimas caixas"), QString::number(e.Configuracao().UltimasCaixas), ultimas)
            .mid(0, 14));
    csv += QStringLiteral("\r\n");
    csv +=
        LinhaCsv({QStringLiteral("Escopo"), QStringLiteral("Referência"), QStringLiteral("Código"),
                  QStringLiteral("Caixas"), QStringLiteral("% das caixas"), QStringLiteral("% acumulado")});
    // A scope without rejections adds no rows to this second table, and the last boxes do not
    // appear in it.
    for (const auto &[chave, f] : std::as_const(escopos))
        for (const TRejeicao &r : TEstatisticasLinha::Pareto(*f))
            csv += LinhaCsv({chave.at(0), chave.at(1), r.Codigo, QString::number(r.Caixas),
                             Numero(r.Percentual, 2), Numero(r.Acumulado, 2)});
    return csv;
}
