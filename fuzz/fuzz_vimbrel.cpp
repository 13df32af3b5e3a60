// The Vimbrel conveyor's stream fed arbitrary bytes: decoded from its code
// page, framed read by read (fuzz_esteira.h), each message trimmed and taken
// apart as the box string it is, with and without the pieces required, and
// the station's answer for it in the plant's code page. The code pages
// themselves: every byte decodes to one character that encodes back to it,
// and a text of any characters encodes to the page's own or to '?'.
// Byte 0: bit 0 the decimal separator, bits 1-2 the code page.

#include "fuzz_esteira.h"
#include "platform/format.h"
#include "station/ciclo/U_DecisoesCaixa.h"
#include "station/ciclo/U_ErrosProducao.h"

#include <QSet>
#include <QString>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using platform::CodePage;

const std::array<CodePage::Kind, 3> Paginas{CodePage::Kind::Windows1252, CodePage::Kind::Latin1,
                                            CodePage::Kind::Latin9};

bool mesmoNumero(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// What the station answers: the accepted box's text, or "400: " and the
// error. The answers are few: each is looked at once.
void verificarResposta(const QString &resposta)
{
    static QSet<QString> vistas;
    if (vistas.contains(resposta))
        return;
    const CodePage cp1252(CodePage::Kind::Windows1252);
    exigir(cp1252.decode(cp1252.encode(resposta)) == resposta);
    vistas.insert(resposta);
}

void verificarCaixa(const QString &caixa)
{
    using namespace ErrosProducao;
    const DecisoesCaixa::TCaixaLida a = DecisoesCaixa::DesmontarCaixa(caixa, false);
    const DecisoesCaixa::TCaixaLida b = DecisoesCaixa::DesmontarCaixa(caixa, true);
    exigir(a.FErroIdentificacao.isEmpty() || a.FErroIdentificacao == ERROR_0001);
    exigir(a.FErroConteudo.isEmpty() || a.FErroConteudo == ERROR_0002 || a.FErroConteudo == ERROR_0010);
    // Requiring the pieces changes nothing but the content's error.
    exigir(a.FCodigoProduto == b.FCodigoProduto && a.FNumeroCaixa == b.FNumeroCaixa &&
           a.FTemperatura == b.FTemperatura && a.FTipoLinha == b.FTipoLinha && a.FPeso == b.FPeso &&
           mesmoNumero(a.FPesoKg, b.FPesoKg) && a.FPecas == b.FPecas &&
           a.FErroIdentificacao == b.FErroIdentificacao && a.FIdPreEtiqueta == b.FIdPreEtiqueta);
    if (!a.FErroIdentificacao.isEmpty() || !a.FErroConteudo.isEmpty())
        exigir(b.FErroConteudo == a.FErroConteudo);
    else
        exigir(b.FErroConteudo == (a.FPecas == QLatin1String("00") ? ERROR_0010 : QString()));
    // A box that goes on names the pre-label its ten digits spell.
    if (a.FErroIdentificacao.isEmpty())
        exigir(a.FIdPreEtiqueta && digitosExatos(caixa.mid(9, 10), 10) == a.FIdPreEtiqueta &&
               *a.FIdPreEtiqueta != 0);
    // Framed at its 'g', a box string with its '%' in place has one 'g'
    // past it, its last character: the weight keeps none.
    if (a.FErroIdentificacao.isEmpty() && caixa.size() > 24 && caixa.at(24) == u'%')
        exigir(!a.FPeso.contains(u'g'));

    for (const DecisoesCaixa::TCaixaLida &r : {a, b}) {
        const QString erro = !r.FErroIdentificacao.isEmpty() ? r.FErroIdentificacao : r.FErroConteudo;
        verificarResposta(erro.isEmpty() ? QStringLiteral("200: Transação OK")
                                         : QStringLiteral("400: ") + erro);
    }
}

// For each page, the byte of each character it has (-1 for the others).
const std::array<std::array<int, 65536>, 3> &BytesDasPaginas()
{
    static const auto tabelas = [] {
        auto t = std::make_unique<std::array<std::array<int, 65536>, 3>>();
        QByteArray todos(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            todos[i] = char(i);
        for (std::size_t k = 0; k < Paginas.size(); ++k) {
            (*t)[k].fill(-1);
            const QString repertorio = CodePage(Paginas[k]).decode(todos);
            exigir(repertorio.size() == 256);
            for (int i = 0; i < 256; ++i) {
                exigir((*t)[k][repertorio.at(i).unicode()] < 0); // one byte per character
                (*t)[k][repertorio.at(i).unicode()] = i;
            }
        }
        return t;
    }();
    return *tabelas;
}

// Every byte is one character that encodes back to it; any other text
// encodes to the page's bytes of its characters, '?' for those it lacks.
void verificarPaginas(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString qualquer = texto(data, size, true);
    for (std::size_t k = 0; k < Paginas.size(); ++k) {
        const CodePage pagina(Paginas[k]);
        const QString lido = pagina.decode(bytes);
        exigir(lido.size() == bytes.size() && pagina.encode(lido) == bytes);
        exigir(pagina.decode(pagina.encode(lido)) == lido);

        const std::array<int, 65536> &byteDe = BytesDasPaginas()[k];
        const QByteArray escrito = pagina.encode(qualquer);
        exigir(escrito.size() == qualquer.size());
        for (qsizetype i = 0; i < qualquer.size(); ++i) {
            const int b = byteDe[qualquer.at(i).unicode()];
            exigir(escrito.at(i) == (b < 0 ? '?' : char(b)));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every answer the station can give is a text of the plant's code page.
    using namespace ErrosProducao;
    for (const QString &erro :
         {ERROR_0001, ERROR_0002, ERROR_0003, ERROR_0004, ERROR_0005, ERROR_0006, ERROR_0007, ERROR_0008,
          ERROR_0009, ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0013, ERROR_0014, ERROR_0015, ERROR_0016,
          ERROR_0017, ERROR_0018, ERROR_0019, ERROR_0020, ERROR_0021, ERROR_0022, ERROR_0023, ERROR_9992,
          ERROR_9993, ERROR_9994, ERROR_9995, ERROR_9996, ERROR_9997, ERROR_9998, ERROR_9999})
        verificarResposta(QStringLiteral("400: ") + erro);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    platform::FormatSettings formato = platform::formatSettings();
    formato.decimalSeparator = (data[0] & 1) ? u'.' : u',';
    platform::setFormatSettings(formato);
    const CodePage pagina(Paginas[((data[0] >> 1) & 3) % Paginas.size()]);

    const TLeituraEsteira lida = lerEsteira(data, size, true, pagina);
    // No message goes on past the 'g' that ends a box string.
    for (const QString &m : lida.FMensagens) {
        const qsizetype percentual = m.indexOf(u'%');
        const qsizetype g = percentual < 0 ? -1 : m.indexOf(u'g', percentual + 1);
        exigir(g < 0 || g == m.size() - 1);
    }
    for (const QString &caixa : enfileirar(lida.FMensagens))
        verificarCaixa(caixa);
    verificarPaginas(data + 2, size - 2);
    return 0;
}
