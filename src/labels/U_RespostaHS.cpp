/*
 * Turns the bytes a printer answers into a situation and a text for the operator.
 * InterpretarRespostaHS first cuts the answer into three framed strings, then checks the form of
 * each field, and only then reads values. SituacaoDaResposta reduces the result to one situation,
 * an empty optional meaning no usable answer, and TextoSituacaoImpressora words it. No state is
 * kept between calls.
 */
#include "U_RespostaHS.h"

#include <QByteArrayList>

#include <initializer_list>

namespace {

// True for an empty field too; the width test in CamposValidos is what rejects one.
bool Digitos(const QByteArray &campo)
{
    for (const char c : campo)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The fields of one string, each of its width and digits only; `letra` (an
// index or -1) may also be an upper-case letter (print modes of newer
// printers).
bool CamposValidos(const QByteArrayList &campos, std::initializer_list<int> larguras, int letra = -1)
{
    // Comparing the counts first keeps campos[i] in range below, and lets Bandeiras index the same
    // list.
    if (campos.size() != qsizetype(larguras.size()))
        return false;
    int i = 0;
    for (const int largura : larguras) {
        const QByteArray &campo = campos[i];
        const bool letraAceita = i == letra && campo.size() == 1 && campo[0] >= 'A' && campo[0] <= 'Z';
        if (campo.size() != largura || !(Digitos(campo) || letraAceita))
            return false;
        ++i;
    }
    return true;
}

// Has no bounds check of its own, so it must run after CamposValidos has accepted the list; the ||
// in the callers ensures that order.
bool Bandeiras(const QByteArrayList &campos, std::initializer_list<int> indices)
{
    for (const int i : indices)
        if (campos[i] != "0" && campos[i] != "1")
            return false;
    return true;
}

} // namespace

std::optional<TRespostaHS> InterpretarRespostaHS(const QByteArray &resposta)
{
    QList<QByteArrayList> textos;
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (pos >= resposta.size() || resposta[pos] != '\x02')
            return std::nullopt;
        const qsizetype fim = resposta.indexOf('\x03', pos + 1);
        // Near the end mid() returns fewer than two bytes, so an answer cut inside CR LF fails
        // this comparison as well.
        if (fim < 0 || resposta.mid(fim + 1, 2) != "\r\n")
            return std::nullopt;
        textos << resposta.mid(pos + 1, fim - pos - 1).split(',');
        // Skips ETX, CR and LF. With "1234,0" framed from position 0, ETX is at 7, the text is the
        // 6 bytes from 1, and the next string must start at 10.
        pos = fim + 3;
    }
    if (pos != resposta.size())
        return std::nullopt;
    const QByteArrayList &um = textos[0];
    const QByteArrayList &dois = textos[1];
    const QByteArrayList &tres = textos[2];
    // aaa,b,c,dddd,eee,f,g,h,iii,j,k,l / mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www / xxxx,y
    if (!CamposValidos(um, {3, 1, 1, 4, 3, 1, 1, 1, 3, 1, 1, 1}) ||
        !Bandeiras(um, {1, 2, 5, 6, 7, 9, 10, 11}))
        return std::nullopt;
    // Index 5 is the field that may hold a letter, so it is not among the flags checked here.
    if (!CamposValidos(dois, {3, 1, 1, 1, 1, 1, 1, 1, 8, 1, 3}, 5) || !Bandeiras(dois, {2, 3, 4, 7, 9}))
        return std::nullopt;
    if (!CamposValidos(tres, {4, 1}) || !Bandeiras(tres, {1}))
        return std::nullopt;
    // The conversions cannot fail or overflow: the fields are digits only, at most 8 wide, so
    // 99999999 is the largest value. Leading zeros are decimal: "007" gives 7.
    TRespostaHS r;
    r.semPapel = um[1] == "1";
    r.pausada = um[2] == "1";
    r.formatosNoBuffer = um[4].toInt();
    r.cabecaAberta = dois[2] == "1";
    r.semFita = dois[3] == "1";
    r.etiquetasRestantes = dois[8].toInt();
    return r;
}

TSituacaoImpressora SituacaoDaResposta(const std::optional<TRespostaHS> &resposta)
{
    // Tested first because every later test dereferences the optional. The two counters play no
    // part in the choice.
    if (!resposta)
        return TSituacaoImpressora::NaoResponde;
    if (resposta->cabecaAberta)
        return TSituacaoImpressora::CabecaAberta;
    if (resposta->semPapel)
        return TSituacaoImpressora::SemPapel;
    if (resposta->semFita)
        return TSituacaoImpressora::SemFita;
    if (resposta->pausada)
        return TSituacaoImpressora::EmPausa;
    return TSituacaoImpressora::Pronta;
}

QString TextoSituacaoImpressora(const QString &porta, TSituacaoImpressora situacao)
{
    QString causa;
    // Each enumerator has its case and there is no default; a new one without a case would leave
    // the cause empty after the colon.
    switch (situacao) {
    case TSituacaoImpressora::Pronta:
        causa = QStringLiteral("pronta");
        break;
    case TSituacaoImpressora::SemPapel:
        causa = QStringLiteral("sem papel");
        break;
    case TSituacaoImpressora::SemFita:
        causa = QStringLiteral("sem fita");
        break;
    case TSituacaoImpressora::CabecaAberta:
        causa = QStringLiteral("cabeça aberta");
        break;
    case TSituacaoImpressora::EmPausa:
        causa = QStringLiteral("em pausa");
        break;
    case TSituacaoImpressora::NaoResponde:
        causa = QStringLiteral("não responde");
        break;
    }
    return QStringLiteral("Impressora ") + porta + QStringLiteral(": ") + causa;
}
