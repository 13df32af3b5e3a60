#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <exception>

class TF_ProducaoAutomatizada;

// The library's own application object: it owns the shared error dialog and
// data module. The process's QApplication belongs to the host.
class TAplicacaoBiblioteca : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Set by DBSync: from then on unhandled errors go to the error dialog.
    bool tratadorInstalado = false;
};

extern TAplicacaoBiblioteca *AplicacaoBiblioteca;

// Load-time set-up: application object, error dialog, data module, and the
// process's short date format. Needs the host's QApplication; runs again
// harmlessly.
void InicializarBiblioteca();

// The three entries, as the exported functions call them.
namespace Biblioteca {
void DBSync(const QString &conexaoHost);
void Ex_F_ProducaoAutomatizada(bool modal);
void LibExit();
} // namespace Biblioteca

// Shows the station window; modal only after the clock check. Returns
// whether the window was shown.
bool MostrarProducaoAutomatizada(TF_ProducaoAutomatizada *janela, bool modal);

// More than three hours (0.125 day, strictly) between the two clocks.
bool RelogiosDivergentes(const QDateTime &servidor, const QDateTime &local);

// The LANGUAGE parameter as the active language: 1 when missing or not a number.
int IdiomaDosParametros(const QString &valor);

// Every error that reaches the library's boundary ends here.
void TratarExcecao(std::exception_ptr erro);
// The same for the exception being handled (call from a catch block).
void TratarExcecaoAtual();
