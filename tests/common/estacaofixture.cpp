/*
 * Sets up a whole station for a test, from the database connection and data module through the
 * simulated scale and reader to the window and its reading thread. The destructor takes these down
 * with the thread first and the connection last.
 */
#include "estacaofixture.h"

#include "erpfixture.h"
#include "shared/U_Datamodule_Library.h"
#include "station/ciclo/U_ThreadLeitura.h"
#include "station/janela/U_ProducaoAutomatizada.h"

#include <QComboBox>

namespace {
const QString Conexao = QStringLiteral("host");
}

EstacaoLinha4::EstacaoLinha4(ErpTestDatabase &erp)
{
    m_host = erp.connect(Conexao);
    m_dm = std::make_unique<TDataModule_Library>();
    m_dm->Database1.attach(Conexao);
    m_balanca.setFrame("\x02S  020000\r");
    m_balanca.start();
    qputenv("PRODUCAO_SERIAL_COM1", m_balanca.portPath().toUtf8());
    qputenv("PRODUCAO_SERIAL_COM2", m_leitor.slavePath().toUtf8());
    m_janela = std::make_unique<TF_ProducaoAutomatizada>();
    m_janela->show();
    m_janela->DBLookupComboBox1->setCurrentIndex(3); // LINHA 04 - BALANÇA E LEITOR
    m_thread = std::make_unique<TThreadLeitura>(m_janela->Instantaneo(), m_janela->Estado(),
                                                m_janela->Dispositivos());
}

TInstantaneoEstacao EstacaoLinha4::instantaneo() const
{
    return m_janela->Instantaneo();
}

EstacaoLinha4::~EstacaoLinha4()
{
    // The thread was built from the window's state and devices, so it has to go before the window.
    m_thread->DesconectarThread();
    m_thread.reset();
    m_janela.reset();
    m_dm.reset();
    m_host = QSqlDatabase();
    ErpTestDatabase::disconnect(Conexao);
}
