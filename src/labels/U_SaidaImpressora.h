#pragma once

#include <QString>

#include <functional>

// The four ways a label reaches a printer: a port or device name, the current
// printer's text device ("TSPRN"), a raw job to a queue whose name contains
// "GENERIC", or a finished file handed to the spooler (CUPS).
//
// Port names: "GENERIC" in any letter case is a raw job; "TSPRN" exactly (and
// "PRN" for label files) the text device; any other name goes through the
// installation's printer alias table ([printer] LPT1=/dev/usb/lp0) to a
// device or file; a name the table lacks may only name a device (character
// device or named pipe): anything else fails as a port that did not open.
// Every routine may run on a label thread.

// How a printing step shows a problem to the operator: the text, its font
// size and whether the error sound plays. The label thread passes its own
// (the message waits on the window's thread until the operator closes it).
using TMostrarMensagemImpressao = std::function<void(const QString &texto, int tamanhoFonte, bool somErro)>;

// Shows through the standard message dialog.
TMostrarMensagemImpressao MensagemPadraoImpressao();

// Prints a label file to a port; true when it failed. The file's lines, read
// in the ANSI code page, go as one line ended by CR LF: in that code page to a
// device or file, in UTF-8 as a GENERIC raw job. Reports its problems itself
// (font size 20, error sound), a GENERIC raw job that failed too. A file that
// does not exist fails silently; an empty one prints nothing and succeeds.
bool ImprimirArquivoPorta(const QString &arquivo, const QString &porta,
                          const TMostrarMensagemImpressao &mostrar = MensagemPadraoImpressao());

// The same for a label's bytes as the file would hold them, sent from memory
// (nothing is read back from a path another process could change); empty
// bytes print nothing and succeed.
bool ImprimirEtiquetaPorta(const QByteArray &conteudo, const QString &porta,
                           const TMostrarMensagemImpressao &mostrar = MensagemPadraoImpressao());

// Hands a label file to the spooler for the named queue, or the current one
// when the name is empty: 0 when the job was scheduled, else the spooler's
// error code (CUPS's ipp_status_t). The file's bytes go unchanged. Reports its
// problems itself (font size 9, error sound).
int ImprimirArquivoSpool(const QString &arquivo, const QString &impressora,
                         const TMostrarMensagemImpressao &mostrar = MensagemPadraoImpressao());

// The same for a label's bytes, sent from memory as one job named `titulo`.
int ImprimirEtiquetaSpool(const QByteArray &conteudo, const QString &titulo, const QString &impressora,
                          const TMostrarMensagemImpressao &mostrar = MensagemPadraoImpressao());

// Sends a text and CR LF to a port in UTF-8 ("GENERIC": a raw job to a queue
// whose name contains "Generic"); throws platform::Error with the port's
// message when it could not. A text of blanks only sends nothing.
void EnviarParaPortaImpressora(const QString &texto, const QString &porta);

// Sends a text as one raw job to the first queue whose name contains the
// filter (which becomes the current printer), or to the current printer.
// False when the job did not reach the spooler whole; `erro` then says why.
bool ImprimirRawSpooler(const QString &filtro, const QString &texto, QString *erro = nullptr);
