/*
 * Puts a box's label of today back into the print flow. The stored job text is read and rebuilt
 * into a label, the box's newest stock entry is looked up, one transaction counts and records the
 * reprint, and the label is then handed to TGeraEtiquetaTesteira. The order matters: both checks
 * throw before anything is written, and the queueing comes after the commit, so a failed write
 * queues no label.
 */
#include "U_ReimpressaoEtiqueta.h"

#include "U_EtiquetasImpressas.h"
#include "U_EtiquetasPendentes.h"
#include "U_GeraEtiquetaProducao.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReimpressao, "producao.labels.reprint", QtInfoMsg)

using platform::db::Query;
using platform::db::Transaction;

namespace ReimpressaoEtiqueta {

std::shared_ptr<TConclusaoEtiqueta> Reimprimir(const QString &numeroCaixa, const QString &base)
{
    const QString numero = numeroCaixa.trimmed();
    const QString dados = TEtiquetasImpressas::LerTrabalho(numero);
    if (dados.isEmpty())
        throw platform::Error(QStringLiteral("Etiqueta da caixa ") + numero +
                              QStringLiteral(" não encontrada nas etiquetas impressas hoje!"));
    TEtiqueta etiqueta = EtiquetasPendentes::Desserializar(dados);
    // The box's stock entry: the newest of its number and product.
    double idLoteEntrada = 0;
    {
        Query q(base);
        q.setSql(QStringLiteral(
            "select max(id_lote_entrada) id_lote_entrada\n"
            "  from ORVEX_PCP.LOTE_ENTRADA\n"
            " where numero_caixa = :numero_caixa and sequencial_produto = :sequencial_produto"));
        // The search uses the number held in the stored job; the messages, the log and the reprint
        // row use the trimmed number the caller gave.
        q.paramByName(QStringLiteral("numero_caixa")).setText(etiqueta.numeroCaixa);
        q.paramByName(QStringLiteral("sequencial_produto")).setFloat(etiqueta.sequencialProduto);
        q.open();
        // max() without a group by yields one row even when no entry matches, its value then being
        // null, so eof() alone does not show that the box has no entry.
        if (!q.eof())
            idLoteEntrada = q.fieldByName(QStringLiteral("ID_LOTE_ENTRADA")).asFloat();
    }
    if (idLoteEntrada == 0)
        throw platform::Error(
            QStringLiteral("A caixa ") + numero +
            QStringLiteral(" não tem lote de entrada: a etiqueta não pode ser reimpressa!"));

    // The count and the reprint row belong together: an exception from either statement leaves the
    // function before commit().
    Transaction transacao(base);
    {
        Query q(base);
        // A null count is taken as 0, so the first reprint stores 1 and the next one 2.
        q.setSql(QStringLiteral("update ORVEX_PCP.LOTE_ENTRADA\n"
                                "   set reimpressao = coalesce(reimpressao, 0) + 1\n"
                                " where id_lote_entrada = :id_lote_entrada"));
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        q.execSql();
    }
    {
        Query q(base);
        // User and time are spliced in as SQL text from the dialect, not bound as parameters,
        // while the other three values are bound.
        q.setSql(
            QStringLiteral("insert into ORVEX_PCP.REIMPRESSAO_ETIQUETA\n"
                           "  (id_lote_entrada, numero_caixa, nome_terminal, usuario, data_reimpressao)\n"
                           "values\n"
                           "  (:id_lote_entrada, :numero_caixa, :nome_terminal, ") +
            q.dialect().databaseUser() + QStringLiteral(", ") +
            q.dialect().serverDateTime(QStringLiteral("sysdate")) + QStringLiteral(")"));
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        q.paramByName(QStringLiteral("numero_caixa")).setText(numero);
        q.paramByName(QStringLiteral("nome_terminal")).setText(NomeEstacao());
        q.execSql();
    }
    transacao.commit();

    // Set only on the copy in memory, after the commit; the job text read above is not rewritten
    // here.
    etiqueta.reimpressao = 1;
    // A layout finds the box's stock entry, and in it that this is a reprint.
    etiqueta.idLoteEntrada = idLoteEntrada;
    qCInfo(lcReimpressao).noquote() << "label of box" << numero << "queued again on"
                                    << etiqueta.portaImpressora.trimmed();
    return TGeraEtiquetaTesteira::CriarEtq(etiqueta);
}

} // namespace ReimpressaoEtiqueta
