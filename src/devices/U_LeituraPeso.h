#pragma once

// One reading of the scale, as the reading thread's LeituraGenerica does it.

#include "Rotinas.h"
#include "U_RotinaBalanca.h"

#include <QString>
#include <functional>

// What a reading uses of the reading thread: weighing flag, the weight to be
// recorded, the frame reader and the station's peripheral record.
struct TContextoLeitura
{
    bool pesagemAtiva = false;
    double Peso_Gravar = 0;
    TBalanca *objBalanca = nullptr;
    const TParametrizacaoPeriferico *parametroPeriferico = nullptr;
    // Waits the scale's delay; the thread passes a wait its stop ends early.
    std::function<void(int milissegundos)> Aguardar;
};

// The weight of one frame in kilograms as text, or empty when weighing is
// not active or the reading failed (the operator is told why).
QString LeituraGenerica(TContextoLeitura &contexto, const QString &vString);

namespace MensagensPeriferico {
QString ErroPesagemGenerica(const QString &erro);
} // namespace MensagensPeriferico
