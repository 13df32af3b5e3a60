/*
 * Shows a line's box figures as a table of four scopes and three charts, and exports them as CSV.
 * Atualizar does not draw: it starts a single-shot timer whose timeout calls Desenhar, which fills
 * the table and charts from FEstatisticas. Showing the panel draws at once and starts a minute
 * timer for the boxes-per-minute chart; hiding it stops both timers. The constructor creates the
 * cells, series and axes, and the drawing methods then change their values. All scopes but the
 * last boxes come as TFigurasCaixas, which may be missing for an order or a shift.
 */
#include "station/janela/U_PainelEstatisticas.h"

#include "platform/format.h"
#include "platform/ui/messages.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The order must match the header labels in the constructor and the textos array in
// DesenharFiguras, since both are tied to these columns by position alone.
enum ColunaFiguras
{
    ColCaixas,
    ColRejeitadas,
    ColPadrao,
    ColDoacaoG,
    ColDoacaoPct,
    ColDesvioG,
    ColMinimoG,
    ColMaximoG,
    ColCusto,
    ColVariavel,
    ColPesoMedio,
    ColPesoDesvio,
    NumColunas
};

QString Numero(double v, int casas)
{
    return platform::formatNumber(v, casas, true);
}

// The view takes ownership of the chart, so the caller keeps only the view and reaches the chart
// through it.
QChartView *NovoGrafico(const QString &titulo, QWidget *pai)
{
    auto *chart = new QChart;
    chart->setTitle(titulo);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    // Redrawn after each box: no animation to wait for.
    chart->setAnimationOptions(QChart::NoAnimation);
    auto *view = new QChartView(chart, pai);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(260, 200);
    return view;
}

// A bar left without a name: a category axis drops repeated names, so each is a different run of
// zero-width spaces.
QString SemNome(qsizetype i)
{
    // The + 1 keeps the first name from being empty: i = 0 gives one character, i = 59 gives
    // sixty.
    return QString(i + 1, QChar(0x200B));
}

// Counts on the left from zero, whole boxes: a tick per box while they are few.
void EscalaCaixas(QValueAxis *y, double maximo)
{
    // At least 1, so that a chart without boxes still has a range with some height.
    const int topo = std::max(1, int(std::ceil(maximo)));
    y->setRange(0, topo);
    // A maximum of 3 gives the range 0 to 3 with four ticks, at 0, 1, 2 and 3: one more tick than
    // boxes, for the zero.
    if (topo <= 5) {
        y->setTickCount(topo + 1);
    } else {
        // Five ticks are only the starting point: applyNiceNumbers rounds the range and the step,
        // and may change the number of ticks.
        y->setTickCount(5);
        y->applyNiceNumbers();
    }
}

// A chart of one set of bars over the axis `x` (the bars stand at 0, 1, 2…), counts on the left.
// Its series and axes stay for its life: only their values change when it is drawn again (a chart
// whose series and axes are made anew each time keeps some of the old ones' items in its scene).
QBarSet *NovasBarras(QChart *chart, QAbstractAxis *x, QValueAxis *y)
{
    auto *barras = new QBarSet(QStringLiteral("Caixas"));
    auto *serie = new QBarSeries;
    serie->setBarWidth(0.9);
    serie->append(barras);
    // The chart takes ownership of the series and the axes. attachAxis works only between a series
    // and an axis that are both in the chart, so each is added before it is attached.
    chart->addSeries(serie);
    chart->addAxis(x, Qt::AlignBottom);
    serie->attachAxis(x);
    y->setLabelFormat(QStringLiteral("%.0f"));
    EscalaCaixas(y, 0);
    chart->addAxis(y, Qt::AlignLeft);
    serie->attachAxis(y);
    return barras;
}

// The bars take these values, as many bars as values.
void Valores(QBarSet *barras, const QList<qreal> &valores)
{
    // A different number of bars replaces the whole set. With the same number, only the bars whose
    // value changed are written, so drawing equal figures again leaves the chart untouched.
    if (barras->count() != valores.size()) {
        barras->remove(0, barras->count());
        barras->append(valores);
        return;
    }
    for (qsizetype i = 0; i < valores.size(); ++i)
        if (barras->at(int(i)) != valores.at(i))
            barras->replace(int(i), valores.at(i));
}

} // namespace

// Builds the widgets without reading any figure: the cells and charts stay empty until the first
// showEvent draws them.
TPainelEstatisticas::TPainelEstatisticas(const TEstatisticasLinha &estatisticas, QWidget *parent)
    : QWidget(parent), FEstatisticas(estatisticas)
{
    setObjectName(QStringLiteral("pnEstatisticas"));
    tbFiguras = new QTableWidget(4, NumColunas, this);
    tbFiguras->setObjectName(QStringLiteral("tbFiguras"));
    tbFiguras->setHorizontalHeaderLabels(
        {QStringLiteral("Caixas"), QStringLiteral("Rejeitadas %"), QStringLiteral("Cx. padrão"),
         QStringLiteral("Doação g"), QStringLiteral("Doação %"), QStringLiteral("Desvio g"),
         QStringLiteral("Mín. g"), QStringLiteral("Máx. g"), QStringLiteral("Custo R$"),
         QStringLiteral("Cx. variável"), QStringLiteral("Peso médio kg"), QStringLiteral("Desvio kg")});
    tbFiguras->setVerticalHeaderLabels({QStringLiteral("OP atual"), QStringLiteral("Turno atual"),
                                        QStringLiteral("Dia"), QStringLiteral("Últimas caixas")});
    tbFiguras->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbFiguras->setSelectionMode(QAbstractItemView::NoSelection);
    tbFiguras->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every cell gets its item here because QTableWidget::item returns null for a cell without
    // one, and DesenharFiguras calls setText on the result without a test.
    for (int r = 0; r < tbFiguras->rowCount(); ++r)
        for (int c = 0; c < NumColunas; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tbFiguras->setItem(r, c, item);
        }
    // Room for the header and the four rows: a header of 25 pixels and rows of 30 give 25 + 120 +
    // 4 = 149.
    tbFiguras->setMinimumHeight(tbFiguras->horizontalHeader()->sizeHint().height() +
                                4 * tbFiguras->verticalHeader()->defaultSectionSize() + 4);

    cbEscopoRejeicoes = new QComboBox(this);
    cbEscopoRejeicoes->setObjectName(QStringLiteral("cbEscopoRejeicoes"));
    cbEscopoRejeicoes->addItems(
        {QStringLiteral("OP atual"), QStringLiteral("Turno atual"), QStringLiteral("Dia")});
    // Index 2 is the day. EscopoRejeicoes chooses by index, so the order of the items above must
    // follow its switch. Set before the signal is connected further down, so it causes no drawing.
    cbEscopoRejeicoes->setCurrentIndex(2);
    btnExportar = new QPushButton(QStringLiteral("Exportar CSV"), this);
    btnExportar->setObjectName(QStringLiteral("btnExportar"));

    chRejeicoes = NovoGrafico(QStringLiteral("Rejeições por motivo"), this);
    chCaixasMinuto = NovoGrafico(QStringLiteral("Caixas por minuto - última hora"), this);
    chPesos = NovoGrafico(QStringLiteral("Peso das caixas de peso variável - dia"), this);

    FCodigos = new QBarCategoryAxis;
    FEscalaRejeicoes = new QValueAxis;
    FBarrasRejeicoes = NovasBarras(chRejeicoes->chart(), FCodigos, FEscalaRejeicoes);
    // The cumulative line shares the bars' category axis, where category i stands at x = i, but
    // has its own percent axis on the right, as the counts on the left have another scale.
    FAcumulado = new QLineSeries;
    chRejeicoes->chart()->addSeries(FAcumulado);
    FAcumulado->attachAxis(FCodigos);
    auto *pct = new QValueAxis;
    pct->setRange(0, 100);
    pct->setLabelFormat(QStringLiteral("%d%%"));
    chRejeicoes->chart()->addAxis(pct, Qt::AlignRight);
    FAcumulado->attachAxis(pct);

    // Sixty minutes do not fit their names under the bars: the last hour up to now, as the title says.
    auto *minutos = new QBarCategoryAxis;
    // As many names as the minutes DesenharCaixasMinuto asks for; the two numbers must change
    // together, as the names are not set again later.
    for (int i = 0; i < 60; ++i)
        minutos->append(SemNome(i));
    minutos->setLabelsVisible(false);
    FEscalaMinutos = new QValueAxis;
    FBarrasMinutos = NovasBarras(chCaixasMinuto->chart(), minutos, FEscalaMinutos);

    // The classes named under their bars, a few of them: a category axis would cut each name to its
    // bar's width.
    FClasses = new QCategoryAxis;
    // Puts each name at its value, the centre of its bar, instead of between two values.
    FClasses->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FClasses->setGridLineVisible(false);
    FEscalaPesos = new QValueAxis;
    FBarrasPesos = NovasBarras(chPesos->chart(), FClasses, FEscalaPesos);

    auto *topo = new QHBoxLayout;
    topo->addWidget(tbFiguras, 1);
    auto *lado = new QVBoxLayout;
    lado->addWidget(new QLabel(QStringLiteral("Rejeições de:"), this));
    lado->addWidget(cbEscopoRejeicoes);
    lado->addStretch(1);
    lado->addWidget(btnExportar);
    topo->addLayout(lado);
    auto *graficos = new QHBoxLayout;
    graficos->addWidget(chRejeicoes, 1);
    graficos->addWidget(chCaixasMinuto, 1);
    graficos->addWidget(chPesos, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(topo);
    layout->addLayout(graficos, 1);

    // Moves the last hour along while no box arrives; without it the chart would stand still until
    // the next box.
    FMinuto = new QTimer(this);
    FMinuto->setInterval(60000);
    connect(FMinuto, &QTimer::timeout, this, [this] { DesenharCaixasMinuto(); });
    FRedesenho = new QTimer(this);
    FRedesenho->setSingleShot(true);
    FRedesenho->setInterval(IntervaloDesenho);
    connect(FRedesenho, &QTimer::timeout, this, [this] { Desenhar(); });
    // A change of scope concerns the reject chart alone, so the rest is not drawn again.
    connect(cbEscopoRejeicoes, &QComboBox::currentIndexChanged, this, [this] { DesenharRejeicoes(); });
    connect(btnExportar, &QPushButton::clicked, this, [this] { btnExportarClick(); });
}

// Only remembers the day and line for the CSV and its suggested file name. It neither draws nor
// selects figures, so the caller must keep these two in step with the boxes counted.
void TPainelEstatisticas::DefinirDia(const QDate &dia, const QString &linha)
{
    FDia = dia;
    FLinha = linha;
}

// A hidden panel ignores the call, since showEvent draws everything anyway. A running timer is
// left alone: starting it again with each box would put the drawing off for as long as boxes came
// faster than the interval.
void TPainelEstatisticas::Atualizar()
{
    // A busy line records several boxes a second: the panel is drawn again once for all of those
    // that came within the interval, not for each.
    if (isVisible() && !FRedesenho->isActive())
        FRedesenho->start();
}

// Draws without waiting for the timer, because updates that came while the panel was hidden were
// dropped.
void TPainelEstatisticas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Desenhar();
    FMinuto->start();
}

void TPainelEstatisticas::hideEvent(QHideEvent *event)
{
    FMinuto->stop();
    FRedesenho->stop();
    QWidget::hideEvent(event);
}

// A pending timer is stopped first, as this drawing already covers the boxes it was waiting to
// show.
void TPainelEstatisticas::Desenhar()
{
    FRedesenho->stop();
    DesenharFiguras();
    DesenharRejeicoes();
    DesenharCaixasMinuto();
    DesenharPesos();
}

// An order or shift without figures is shown from an empty TFigurasCaixas: its counts read 0 and
// its other cells stay blank.
void TPainelEstatisticas::DesenharFiguras()
{
    const TFigurasCaixas vazio;
    const TFigurasCaixas *ordem = FEstatisticas.Ordem(FEstatisticas.OrdemAtual());
    const QDateTime inicioTurno = FEstatisticas.InicioTurno(QDateTime::currentDateTime());
    const TFigurasCaixas *turno = FEstatisticas.Turno(inicioTurno);
    TFigurasCaixas ultimas;
    // The last boxes carry only giveaway figures. Counting them all as accepted makes Rejeitadas
    // 0, and the loop below leaves the reject and catch-weight count cells of this row (r = 3)
    // blank.
    ultimas.Caixas = ultimas.Aceitas = FEstatisticas.QtdUltimas();
    ultimas.Doacao = FEstatisticas.DoacaoUltimas();
    // In the order of the vertical headers. The entries may point to the locals vazio and ultimas,
    // which must therefore live until the loop ends.
    const TFigurasCaixas *linhas[] = {ordem ? ordem : &vazio, turno ? turno : &vazio, &FEstatisticas.Total(),
                                      &ultimas};
    // The table owns the header items and deletes the one replaced, so a new item at each drawing
    // does not pile up.
    tbFiguras->setVerticalHeaderItem(
        3,
        new QTableWidgetItem(QStringLiteral("Últimas %1").arg(FEstatisticas.Configuracao().UltimasCaixas)));
    tbFiguras->setVerticalHeaderItem(
        0, new QTableWidgetItem(ordem ? QStringLiteral("OP %1").arg(qint64(FEstatisticas.OrdemAtual()))
                                      : QStringLiteral("OP atual")));
    // The shift by its start: the night shift's figures stop at the end of the list's day.
    tbFiguras->setVerticalHeaderItem(
        1, new QTableWidgetItem(QStringLiteral("Turno %1").arg(inicioTurno.time().toString(u"HH:mm"))));
    for (int r = 0; r < 4; ++r) {
        const TFigurasCaixas &f = *linhas[r];
        const TDoacao &d = f.Doacao;
        const bool doacao = d.Diferenca.Qtd() > 0;
        const bool pesos = f.Pesos.Qtd() > 0;
        // Weights are kept in kg and the giveaway is shown in grams, hence the × 1000: a mean of
        // 0.0125 kg reads 12.5. Three rejected of 120 boxes give 2.5 %. A figure with no boxes
        // behind it is left blank, so that it is not taken for a measured zero.
        const QString textos[NumColunas] = {
            QString::number(f.Caixas),
            r != 3 && f.Caixas > 0 ? Numero(100.0 * double(f.Rejeitadas()) / double(f.Caixas), 1) : QString(),
            QString::number(d.Diferenca.Qtd()),
            doacao ? Numero(d.Diferenca.Media() * 1000, 1) : QString(),
            doacao ? Numero(d.Percentual(), 2) : QString(),
            doacao ? Numero(d.Diferenca.Desvio() * 1000, 1) : QString(),
            doacao ? Numero(d.Diferenca.Minimo() * 1000, 0) : QString(),
            doacao ? Numero(d.Diferenca.Maximo() * 1000, 0) : QString(),
            d.ComPreco > 0 ? Numero(d.Custo, 2) : QString(),
            r != 3 ? QString::number(f.Pesos.Qtd()) : QString(),
            pesos ? Numero(f.Pesos.Media(), 3) : QString(),
            pesos ? Numero(f.Pesos.Desvio(), 3) : QString()};
        for (int c = 0; c < NumColunas; ++c)
            tbFiguras->item(r, c)->setText(textos[c]);
    }
}

// The result may be null for the order or the shift, so a caller must test it. The shift is worked
// out from the clock at each call, and so changes by itself when the next one starts.
const TFigurasCaixas *TPainelEstatisticas::EscopoRejeicoes() const
{
    switch (cbEscopoRejeicoes->currentIndex()) {
    case 0:
        return FEstatisticas.Ordem(FEstatisticas.OrdemAtual());
    case 1:
        return FEstatisticas.Turno(FEstatisticas.InicioTurno(QDateTime::currentDateTime()));
    default:
        return &FEstatisticas.Total();
    }
}

// Without figures for the scope the lists stay empty, which clears the bars and the line and puts
// 0 of 0 boxes in the title.
void TPainelEstatisticas::DesenharRejeicoes()
{
    const TFigurasCaixas *f = EscopoRejeicoes();
    const QList<TRejeicao> pareto = f ? TEstatisticasLinha::Pareto(*f) : QList<TRejeicao>();
    QList<qreal> caixas;
    QList<QPointF> acumulado;
    QStringList codigos;
    qint64 maximo = 0;
    // Bar i and line point i share the position i. Reasons with 6, 3 and 1 boxes give bars of
    // those heights and a line through 60, 90 and 100 %. A code without an underscore is kept
    // whole, since indexOf gives -1 and mid then starts at 0.
    for (qsizetype i = 0; i < pareto.size(); ++i) {
        const TRejeicao &r = pareto.at(i);
        // "ERROR_0009" → "0009": the codes side by side under the bars.
        codigos << r.Codigo.mid(r.Codigo.indexOf(u'_') + 1);
        caixas << double(r.Caixas);
        acumulado << QPointF(double(i), r.Acumulado);
        maximo = std::max(maximo, r.Caixas);
    }
    chRejeicoes->chart()->setTitle(QStringLiteral("Rejeições por motivo - %1 de %2 caixas")
                                       .arg(f ? f->Rejeitadas() : 0)
                                       .arg(f ? f->Caixas : 0));
    if (FCodigos->categories() != codigos)
        FCodigos->setCategories(codigos);
    Valores(FBarrasRejeicoes, caixas);
    FAcumulado->replace(acumulado);
    EscalaCaixas(FEscalaRejeicoes, double(maximo));
}

void TPainelEstatisticas::DesenharCaixasMinuto()
{
    // The hour ends at the clock's current minute, not at the newest box: the last bar is the
    // minute still running, and the bars fall to zero when the line stops.
    const QList<qint64> porMinuto = FEstatisticas.CaixasPorMinuto(QDateTime::currentDateTime(), 60);
    QList<qreal> caixas;
    qint64 maximo = 0, soma = 0;
    for (qint64 n : porMinuto) {
        caixas << double(n);
        maximo = std::max(maximo, n);
        soma += n;
    }
    chCaixasMinuto->chart()->setTitle(QStringLiteral("Caixas por minuto - última hora: %1 caixas").arg(soma));
    Valores(FBarrasMinutos, caixas);
    EscalaCaixas(FEscalaMinutos, double(maximo));
}

void TPainelEstatisticas::DesenharPesos()
{
    const TFigurasCaixas &dia = FEstatisticas.Total();
    QList<qreal> caixas;
    QList<QPair<QString, double>> nomes;
    qint64 maximo = 0;
    // Classes from the lightest to the heaviest box, the empty ones between them included.
    if (!dia.Classes.empty()) {
        // Cut to whole grams and kept at 1 or more, because it divides below.
        const qint64 passo = std::max<qint64>(1, qint64(dia.ClasseGramas));
        // The map is sorted by class, so its first and last keys are the lightest and the
        // heaviest.
        const qint64 de = dia.Classes.begin()->first, ate = dia.Classes.rbegin()->first;
        // A stray weight far from the rest would make thousands of bars: at most 60 are drawn.
        const qint64 passos = std::min<qint64>((ate - de) / passo + 1, 60);
        // About eight classes named, so that the names do not run into each other.
        const qint64 cada = std::max<qint64>(1, (passos + 7) / 8);
        for (qint64 i = 0; i < passos; ++i) {
            const qint64 classe = de + i * passo;
            const auto onde = dia.Classes.find(classe);
            const qint64 n = onde == dia.Classes.end() ? 0 : onde->second;
            caixas << double(n);
            maximo = std::max(maximo, n);
            // The decimals follow the step so that neighbouring names differ, as the axis refuses
            // a repeated one: steps of whole kilograms need none, steps of 100 g need one, others
            // get three.
            if (i % cada == 0)
                nomes << qMakePair(
                    Numero(double(classe) / 1000.0, passo % 1000 == 0 ? 0 : (passo % 100 == 0 ? 1 : 3)),
                    double(i));
        }
    }
    // Compares both names and positions, as the same name may now belong to another bar; the axis
    // is touched only when something differs.
    QStringList antes = FClasses->categoriesLabels();
    bool iguais = antes.size() == nomes.size();
    for (qsizetype i = 0; iguais && i < nomes.size(); ++i)
        iguais = antes.at(i) == nomes.at(i).first && FClasses->endValue(antes.at(i)) == nomes.at(i).second;
    if (!iguais) {
        // All old names go before the first new one: append takes only a new name at a value above
        // the last one, which the rising i provides.
        for (const QString &nome : std::as_const(antes))
            FClasses->remove(nome);
        for (const auto &[nome, onde] : std::as_const(nomes))
            FClasses->append(nome, onde);
    }
    // Half a bar of space at each end: ten bars span -0.5 to 9.5. With no bars the upper end stays
    // at 0.5, so the range is not empty.
    FClasses->setRange(-0.5, std::max<double>(double(caixas.size()) - 0.5, 0.5));
    Valores(FBarrasPesos, caixas);
    EscalaCaixas(FEscalaPesos, double(maximo));
    const TSerieValores &p = dia.Pesos;
    chPesos->chart()->setTitle(
        p.Qtd() > 0 ? QStringLiteral("Peso variável - dia: %1 caixas, média %2 kg, desvio %3 kg")
                          .arg(p.Qtd())
                          .arg(Numero(p.Media(), 3), Numero(p.Desvio(), 3))
                    : QStringLiteral("Peso variável - dia: nenhuma caixa"));
}

// QSaveFile writes to a temporary file and replaces the target only at commit, so a failed export
// leaves an earlier file as it was. A short write counts as a failure too. erro may be null and is
// set only on failure.
bool TPainelEstatisticas::ExportarCsv(const QString &arquivo, QString *erro) const
{
    QSaveFile f(arquivo);
    const QByteArray csv = EstatisticasCsv(FEstatisticas, FLinha, FDia).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size() || !f.commit()) {
        if (erro)
            *erro = f.errorString();
        return false;
    }
    return true;
}

void TPainelEstatisticas::btnExportarClick()
{
    // An empty line name is written as "todas", so the suggested name has no gap.
    const QString sugestao = QStringLiteral("estatisticas-linha-%1-%2.csv")
                                 .arg(FLinha.isEmpty() ? QStringLiteral("todas") : FLinha,
                                      FDia.toString(QStringLiteral("yyyy-MM-dd")));
    const QString arquivo = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar estatísticas"),
                                                         sugestao, QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled, which is no error and needs no message.
    if (arquivo.isEmpty())
        return;
    QString erro;
    if (!ExportarCsv(arquivo, &erro))
        platform::ui::MessageService::warning(
            QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, erro));
}
