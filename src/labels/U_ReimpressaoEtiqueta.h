#pragma once

#include <QString>

#include <memory>

class TConclusaoEtiqueta;

// Printing a box's label again when the one on the box is damaged: today's
// job of the box, kept with its printed text, goes once more through its
// printer's one ordered queue.
namespace ReimpressaoEtiqueta {

// Queues the label of box `numeroCaixa` again, marked as a reprint: in one
// transaction on `base` the box's stock entry counts it in REIMPRESSAO (a
// layout that reads that column marks the label) and a row of
// ORVEX_PCP.REIMPRESSAO_ETIQUETA records the station, the database user and
// the time. Throws platform::Error with a text for the operator when the box
// has no label kept today, and what the database throws.
std::shared_ptr<TConclusaoEtiqueta> Reimprimir(const QString &numeroCaixa, const QString &base);

} // namespace ReimpressaoEtiqueta
