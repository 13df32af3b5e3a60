/*
 * Turns one scale frame into the text of its weight. LeituraGenerica waits the scale's delay, has
 * the reader parse the frame, narrows the result to double, leaves it in Peso_Gravar and returns
 * it formatted. What is thrown on the way ends in one operator message and an empty text.
 */
#include "U_LeituraPeso.h"

#include "platform/errors.h"
#include "platform/ui/messages.h"

#include <QThread>
#include <cfloat>
#include <cmath>

namespace MensagensPeriferico {
QString ErroPesagemGenerica(const QString &erro)
{
    return QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") + erro;
}
} // namespace MensagensPeriferico

namespace {

// The reader keeps more range than the recorded weight has room for.
double ParaDouble(long double peso)
{
    // NaN and infinity are refused too; casting a value outside double's range would be undefined.
    if (!std::isfinite(peso) || std::fabs(peso) > static_cast<long double>(DBL_MAX))
        throw platform::Error(QStringLiteral("Floating point overflow"));
    return static_cast<double>(peso);
}

} // namespace

QString LeituraGenerica(TContextoLeitura &contexto, const QString &vString)
{
    // Peso_Gravar keeps its earlier value on this path; once weighing is active, a failure leaves
    // it 0.
    if (!contexto.pesagemAtiva)
        return {};
    try {
        contexto.Peso_Gravar = 0;
        const int espera = contexto.parametroPeriferico ? contexto.parametroPeriferico->TempoEspera : 0;
        if (espera > 0) {
            if (contexto.Aguardar)
                contexto.Aguardar(espera);
            else
                QThread::msleep(static_cast<unsigned long>(espera));
        }
        if (!contexto.objBalanca)
            throw platform::Error(QStringLiteral("Leitor de balança não criado"));
        // processarString never throws: a damaged frame leaves the previous weight in FPeso, so it
        // comes back as a normal reading with no message.
        contexto.objBalanca->processarString(vString);
        contexto.Peso_Gravar = ParaDouble(contexto.objBalanca->FPeso);
        return FormatarNumeroGeral(contexto.Peso_Gravar);
    } catch (const std::exception &e) {
        const auto *erro = dynamic_cast<const platform::Error *>(&e);
        const QString texto = erro ? erro->message() : QString::fromLocal8Bit(e.what());
        platform::ui::MessageService::show({MensagensPeriferico::ErroPesagemGenerica(texto),
                                            QStringLiteral("Erro"), platform::ui::MessageIcon::Error});
        return {};
    }
}
