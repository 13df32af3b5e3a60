#pragma once

#include "ptypair.h"
#include "simulatedscale.h"

#include <QSqlDatabase>
#include <memory>

class ErpTestDatabase;
class TDataModule_Library;
class TF_ProducaoAutomatizada;
class TThreadLeitura;
struct TInstantaneoEstacao;

// The station on the demo's line 04 as the tests and benchmarks drive it: the
// host's connection to the ERP database with the library's data module on it,
// a reader and a scale (sending 20 kg) on pseudo-terminals, the station window
// with the line chosen, and its reading thread set up but not started, whose
// steps are called one by one.
class EstacaoLinha4
{
public:
    explicit EstacaoLinha4(ErpTestDatabase &erp);
    // Closes the devices and the host's connection: copies of host() must be gone by then.
    ~EstacaoLinha4();
    EstacaoLinha4(const EstacaoLinha4 &) = delete;
    EstacaoLinha4 &operator=(const EstacaoLinha4 &) = delete;

    QSqlDatabase host() const { return m_host; }
    TDataModule_Library &dataModule() const { return *m_dm; }
    TThreadLeitura *thread() const { return m_thread.get(); }
    // The window's rows a station's cycle starts from.
    TInstantaneoEstacao instantaneo() const;

private:
    QSqlDatabase m_host;
    std::unique_ptr<TDataModule_Library> m_dm;
    sim::PtyPair m_leitor;
    sim::SimulatedScale m_balanca{10};
    std::unique_ptr<TF_ProducaoAutomatizada> m_janela;
    std::unique_ptr<TThreadLeitura> m_thread;
};
