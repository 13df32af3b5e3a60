#pragma once

#include "station/dados/U_ConsultaCaixas.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QVariant>
#include <deque>

// The boxes of the chosen day and line, newest first (by record id), for the
// station's grid. A refresh of the same day and line reads only the boxes
// recorded since the last one and inserts them at the top, so that a full day
// stays cheap to refresh after every box; a box that another station
// committed late, with a smaller id, goes in at its place. A box is listed
// once: one read again replaces its row. The list keeps the newest
// station/listMaxRows rows (default 20,000): a day of a busy line would
// otherwise grow without bound, and no operator scrolls that far. A full list
// drops its oldest hundredth at once, so that the view takes a removal once in
// many boxes. What a refresh read is still told in full (Lidas), so the
// figures count every box.
class TModeloCaixas : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Coluna
    {
        Registro,
        Serial,
        Produto,
        Descricao,
        PesoBruto,
        Tara,
        PesoLiquido,
        Qtd,
        OP,
        Numero,
        Mensagem
    };

    static constexpr int MaximoPadrao = 20000;

    explicit TModeloCaixas(QObject *parent = nullptr);

    // Reads the boxes of the day and line; incremental when they did not change.
    void Atualizar(const QDate &data, double idLinha);
    void Limpar();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QString MensagemDaLinha(int linha) const;
    // The most rows kept (station/listMaxRows).
    int Maximo() const { return FMaximo; }

    static const QColor CorErroGeral;  // pnERROR_9999
    static const QColor CorCaixaUsada; // pnERROR_0005
    // The row colour for a box's message: invalid for the default colours.
    static QColor CorDaMensagem(const QVariant &mensagem);
    // ",0.000;-,0.000": three decimals, thousands grouped.
    static QString FormatarPeso(const QVariant &peso);
    // The widest text a column shows, for sizing the column once; empty for
    // the description and the message, whose length has no bound.
    static QString AmostraDaColuna(int coluna);

signals:
    // The boxes a refresh read: the whole day (the figures start over from them), or those new since
    // the last one. A refresh that found nothing new says nothing.
    void Lidas(const QList<TCaixaLista> &caixas, bool diaInteiro);

private:
    struct Linha
    {
        TCaixaLista Caixa;
        QColor Cor;
    };
    const Linha *LinhaNa(int linha) const;
    // Inserts a row at its place by id, or replaces the row of the same id.
    void Colocar(Linha &&nova);
    // Drops the oldest rows past the most kept.
    void Aparar();

    TConsultaCaixas FConsulta;
    // Oldest first by id, so that new boxes are appended: row r is FLinhas[size - 1 - r]. A deque
    // never moves the day's rows to make room; a late box moves only the rows above it.
    std::deque<Linha> FLinhas;
    QDate FData;
    double FLinha = -1;
    int FMaximo = MaximoPadrao;
};
