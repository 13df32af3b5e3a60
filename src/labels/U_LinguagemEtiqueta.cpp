/*
 * Prints one label job in one of two ways: a ZPL template filled from the data query, or an
 * old-style layout rendered to text. LinguagemDoLayout picks the way from the layout's NovoLayout
 * flag, and the job's TImpressaoEtiqueta carries the input, the operator's messages and the bytes
 * sent. The language objects hold no state of their own. The old-style path writes its lines to a
 * file of its own, prints from the same bytes in memory and then removes the file.
 */
#include "U_LinguagemEtiqueta.h"

#include "U_EstadoImpressora.h"
#include "U_EtiquetaZPL.h"
#include "U_EtiquetasImpressas.h"
#include "U_EtiquetasPendentes.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_LayoutAntigo.h"
#include "U_SaidaImpressora.h"

#include "platform/codepage.h"
#include "platform/errors.h"
#include "shared/U_RotinasBanco.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEtiqueta)

TDesenhoZPL TLinguagemEtiqueta::Desenhar(const QByteArray &, int, double, double) const
{
    // The empty result of a language without pictures; TemDesenho() tells a caller beforehand.
    return {};
}

TSituacaoImpressora TLinguagemEtiqueta::ConsultarSituacao(const QString &, quint16, int) const
{
    return {};
}

const TLinguagemEtiqueta &LinguagemDoLayout(const TLayoutEtiqueta &layout)
{
    // Each object is built once, on the first call, and lives until the program ends, so the
    // returned reference may be kept.
    static const TLinguagemZPL zpl;
    static const TLinguagemTextoAntigo antigo;
    if (layout.NovoLayout)
        return zpl;
    return antigo;
}

bool TLinguagemZPL::Imprimir(double idLayout, const TLayoutEtiqueta &layout,
                             TImpressaoEtiqueta &impressao) const
{
    TEtiqueta &etiqueta = impressao.Etiqueta;
    TParametrosEtiquetaList lista;
    bool impressa = false;
    try {
        // Must run before the print call, which takes its parameters from this list.
        PreencherParametrosEtiqueta(lista, etiqueta, layout.Sql, impressao.DatabaseName);
        impressa = ImprimirEtiquetaZPL(lista, etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, {},
                                       idLayout, impressao.DatabaseName, &impressao.Enviado);
        // The window shows the box's own label: a secondary layout would
        // take its place under the same number, and a job of no line (an
        // error label, numbered by its record) is no box's.
        if (impressa && !impressao.Secundaria && !impressao.Enviado.isEmpty() &&
            etiqueta.idLinhaProducao != 0)
            TEtiquetasImpressas::instancia()->Registrar(etiqueta.idLinhaProducao, etiqueta.numeroCaixa,
                                                        impressao.Enviado,
                                                        EtiquetasPendentes::Serializar(etiqueta));
    } catch (const std::exception &e) {
        // An exception from the parameter look-ups or from printing ends here as an operator
        // message and a false result.
        impressao.Mensagem(QString::fromUtf8(e.what()), 20, true);
        impressa = false;
    }
    return impressa;
}

TDesenhoZPL TLinguagemZPL::Desenhar(const QByteArray &enviado, int pontosPorMm, double larguraMm,
                                    double alturaMm) const
{
    return DesenharZPL(QString::fromUtf8(enviado), pontosPorMm, larguraMm, alturaMm);
}

TSituacaoImpressora TLinguagemZPL::ConsultarSituacao(const QString &host, quint16 porta, int prazoMs) const
{
    return ConsultarImpressora(host, porta, prazoMs);
}

namespace {

// A box number names a file: nothing in it may leave the folder.
QString NomeSeguro(const QString &texto)
{
    // Each character outside ASCII letters, digits, '-' and '_' becomes '_', so "12/34.5" gives
    // "12_34_5". Different numbers can end up with the same name, which the caller's check for an
    // existing file has to handle.
    QString nome;
    for (const QChar c : texto)
        nome += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : QChar(u'_');
    return nome;
}

} // namespace

bool TLinguagemTextoAntigo::Imprimir(double chave, const TLayoutEtiqueta &layout,
                                     TImpressaoEtiqueta &impressao) const
{
    TEtiqueta &etiqueta = impressao.Etiqueta;
    const QString &base = impressao.DatabaseName;
    const QString id = TextoIdLayout(chave);
    bool impresso = false;
    QString arquivo;
    QByteArray conteudo; // the file's bytes: what is printed
    bool arquivoCriado = false;
    bool arquivoCompleto = false;
    try {
        const QString pasta = PastaEtiquetas();
        if (!QDir().mkpath(pasta))
            throw platform::Error(QStringLiteral("Não foi possível criar a pasta ") + pasta);
        const QString nome = pasta + QStringLiteral("etiqueta_") + NomeSeguro(etiqueta.numeroCaixa);
        arquivo = nome;
        // The plain name is used when it is free. Otherwise a time stamp is added to `nome`, not
        // to the previous try, so the name does not grow with each round.
        for (int i = 0; i < 11 && QFile::exists(arquivo); ++i)
            arquivo = nome + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_hh_mm_ss"));
        if (QFile::exists(arquivo))
            throw platform::Error(QStringLiteral("Arquivo de etiqueta já existe: ") + arquivo);
        if (!layout.Ativo) {
            // The throw skips rendering and lands in the general handler below, which shows its
            // own message after this one.
            impressao.Mensagem(QStringLiteral("O Layout Informado(") + id +
                                   QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                               20, true);
            throw platform::Error(QStringLiteral("Layout inativo"));
        }
        const TSaidaLayoutAntigo saida = RenderizarLayoutAntigo(chave, layout.Sql, etiqueta, base);
        // Unicode text goes straight to the port. No file is made, so both file flags stay false
        // and the printing and removal steps at the end are skipped.
        if (saida.unicode) {
            try {
                EnviarParaPortaImpressora(saida.texto, etiqueta.portaImpressora);
                impresso = true;
            } catch (const std::exception &e) {
                qCWarning(lcEtiqueta).noquote() << "label not printed:" << e.what();
            }
        } else {
            QFile f(arquivo);
            // NewOnly makes the open fail if another job created the file after the exists()
            // check, so no one else's file is overwritten.
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw platform::Error(f.errorString());
            // Two flags are needed: when a write fails, the file exists but is incomplete, so it
            // must be removed and must not be printed.
            arquivoCriado = true;
            const platform::CodePage pagina = platform::CodePage::ansi();
            // Every line ends in CR LF, the last one included.
            for (const QString &linha : saida.linhas)
                conteudo += pagina.encode(linha) + "\r\n";
            // write() may only fill QFile's buffer; the flush brings out an error such as a full
            // disk before the file counts as complete.
            if (f.write(conteudo) != conteudo.size() || !f.flush())
                throw platform::Error(f.errorString());
            arquivoCompleto = true;
        }
    } catch (const TLayoutSemDados &e) {
        // Stands before the general handler because the first matching handler wins. The operator
        // then sees just the no-data message, without the layout error text around it.
        impressao.Mensagem(e.message(), 20, true);
    } catch (const std::exception &e) {
        impressao.Mensagem(QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r") +
                               id + QStringLiteral(" - ") + layout.Descricao + QStringLiteral("!\r\r") +
                               QString::fromUtf8(e.what()),
                           9, true);
    }
    // Runs after the handlers, so the use is recorded even when rendering failed. A failure to
    // record is only logged and does not stop the printing below.
    if (chave != 0) {
        try {
            RegistraUsoLayout(base, chave);
        } catch (const std::exception &e) {
            qCWarning(lcEtiqueta).noquote() << "layout use not recorded:" << e.what();
        }
    }
    // Printed from the bytes written, never read back from the file's name.
    if (arquivoCompleto) {
        // Zero from the spooler call and false from the port call are both read as success, hence
        // the `== 0` on one and the negation on the other.
        impresso =
            etiqueta.usaSpoolImpressora
                ? ImprimirEtiquetaSpool(conteudo, QFileInfo(arquivo).fileName(), {}, impressao.Mensagem) == 0
                : !ImprimirEtiquetaPorta(conteudo, etiqueta.portaImpressora, impressao.Mensagem);
    }
    // Only the file this label wrote goes: a name still taken is someone else's.
    if (arquivoCriado)
        QFile::remove(arquivo);
    return impresso;
}
