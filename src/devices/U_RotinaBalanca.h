#pragma once

// Unit U_RotinaBalanca: the generic reader of scale frames.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// Turns one scale frame (a fixed-position line of text) into a weight in
// kilograms, decides whether it is stable and keeps the last good weight to
// fall back on when a frame is damaged; for scales on TCP it also cuts frames
// out of the received text. No operation raises, whatever bytes arrive.
class TBalanca
{
public:
    TBalanca() = default;

    // Settings, assigned once by the reading thread.
    std::int16_t FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    std::int16_t FPosicaoInicioPeso = 0;
    std::int16_t FTamanhoPeso = 0;
    std::int16_t FCasasDecimaisPeso = 0;
    std::int16_t FUtilizaEstabilizacaoBalanca = 0; // 1 by marker, 0 by repeated readings, else never
    std::int16_t FQuantidadeVerificacoesPeso = 0;
    // State and results.
    long double FPesoAnterior = 0;
    long double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    QString FStringSerial;
    std::int32_t FCaracterInicioString = 0;
    QDateTime FUltimaLeituraBalanca; // kept for the production cycle
    std::int16_t FTamanhoBuffer = 0; // exact frame length; 0: any (TCP frames of 25)
    std::int32_t QuantidadeVezesPesoVerificado = 0;
    // The last frame gave a weight of its own, not the fallback.
    bool FPesoLido = false;

    // Starts the weighing of a new box: the previous box's weight is no
    // fallback for this one, its repetitions do not count, and a partial
    // TCP frame from before is dropped.
    void NovaPesagem() noexcept;

    // Parses one frame into FPeso, FPesoEstavel and FStringProcessada.
    void processarString(const QString &stringBalanca) noexcept;
    // Appends received TCP text and gives back the next complete frame in
    // `str`: replaced, cleared, or untouched while less than a frame arrived
    // (then `str` is no frame). The station's scale devices hand whole frames
    // cut by the packet splitter instead: this cutter needs every chunk, in
    // order, which the latest-text hand-over to the reading thread does not give.
    void geraStringLeitura(QString &str) noexcept;

private:
    // Nothing when the weight cannot be computed at all (an error).
    // `proprio` tells whether the weight is the frame's or the fallback.
    std::optional<long double> extrairPeso(const QString &frame, bool &proprio) const;
    QString obterCaracterEstabilizacao(const QString &frame) const;
    long double fatorCasasDecimais() const;
};
