// The plug-in's exported entries. Everything else in the library is hidden.

#include "U_Biblioteca.h"

#define EXPORTADA extern "C" __attribute__((visibility("default")))

namespace {

// The library's objects are made when it is loaded into a host that already
// runs its QApplication.
struct CargaBiblioteca
{
    CargaBiblioteca()
    {
        try {
            InicializarBiblioteca();
        } catch (...) {
            TratarExcecaoAtual();
        }
    }
} carga;

} // namespace

EXPORTADA void DBSync(void *, const char *conexaoHost, void *)
{
    try {
        Biblioteca::DBSync(QString::fromUtf8(conexaoHost ? conexaoHost : ""));
    } catch (...) {
        TratarExcecaoAtual();
    }
}

EXPORTADA void Ex_F_ProducaoAutomatizada(void *, unsigned char modal)
{
    try {
        Biblioteca::Ex_F_ProducaoAutomatizada(modal != 0);
    } catch (...) {
        TratarExcecaoAtual();
    }
}

EXPORTADA void LibExit()
{
    try {
        Biblioteca::LibExit();
    } catch (...) {
        TratarExcecaoAtual();
    }
}
