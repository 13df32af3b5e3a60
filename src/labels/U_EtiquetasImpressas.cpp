#include "U_EtiquetasImpressas.h"

#include "U_GeraEtiquetaProducao.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcImpressas, "producao.labels.printed", QtInfoMsg)

namespace {

const QString Prefixo = QStringLiteral("impressas-");
const QString Extensao = QStringLiteral(".zpl");
const QString ExtensaoTrabalho = QStringLiteral(".job");
constexpr qsizetype MaxNome = 100;

// The newest kept file of a box: today's, else that of the day before, and so on over the kept days
// (the grid still lists yesterday's boxes until the day rolls over).
QString ArquivoGuardado(const QString &numeroCaixa, const QString &extensao = Extensao)
{
    const QString nome = TEtiquetasImpressas::NomeArquivo(numeroCaixa);
    if (nome.isEmpty())
        return {};
    try {
        const QDate hoje = QDate::currentDate();
        for (int d = 0; d < TEtiquetasImpressas::DiasGuardados(); ++d) {
            const QString arquivo = TEtiquetasImpressas::PastaDoDia(hoje.addDays(-d)) + nome + extensao;
            if (QFileInfo::exists(arquivo))
                return arquivo;
        }
    } catch (const std::exception &e) {
        // No private folder: no label was kept there either.
        qCWarning(lcImpressas).noquote() << "printed labels not read:" << e.what();
    }
    return {};
}

// Written aside and renamed: a window reading it meanwhile sees the old text
// or the new one, never half of one.
void Guardar(const QString &arquivo, const QByteArray &conteudo)
{
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size() || !f.commit())
        qCWarning(lcImpressas).noquote() << "printed label not kept:" << arquivo << f.errorString();
}

} // namespace

TEtiquetasImpressas *TEtiquetasImpressas::instancia()
{
    static TEtiquetasImpressas *unica = [] {
        auto *e = new TEtiquetasImpressas;
        // A label worker may ask first: the signals still start from the
        // window's thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            e->moveToThread(app->thread());
        return e;
    }();
    return unica;
}

int TEtiquetasImpressas::DiasGuardados()
{
    bool ok = false;
    const int dias = platform::Settings::value(QStringLiteral("labels/keptDays"), DiasPadrao).toInt(&ok);
    return ok ? qBound(1, dias, DiasMaximo) : DiasPadrao;
}

QString TEtiquetasImpressas::PastaDoDia(const QDate &dia)
{
    return PastaEtiquetas() + Prefixo + dia.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/');
}

QString TEtiquetasImpressas::NomeArquivo(const QString &numeroCaixa)
{
    // A box number comes from the ERP's numbering or a layout: nothing in it
    // may name a file outside the day's folder.
    QString nome;
    for (const QChar c : numeroCaixa.left(MaxNome)) {
        const bool seguro = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'a' && c <= u'z') || c == u'-' || c == u'_';
        nome += seguro ? c : QChar(u'_');
    }
    return nome;
}

void TEtiquetasImpressas::RemoverDiasAnteriores(const QString &pasta, const QDate &hoje)
{
    static const QRegularExpression nossa(QStringLiteral("^impressas-\\d{8}$"));
    const QDate primeiro = hoje.addDays(1 - DiasGuardados());
    const QFileInfoList entradas =
        QDir(pasta).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &f : entradas) {
        if (!nossa.match(f.fileName()).hasMatch())
            continue;
        // The kept days stay; an unreadable date or one past today (a clock set back) goes.
        const QDate dia = QDate::fromString(f.fileName().mid(Prefixo.size()), QStringLiteral("yyyyMMdd"));
        if (dia.isValid() && dia >= primeiro && dia <= hoje)
            continue;
        // A link in our folder's name goes, never what it points to.
        const bool removida =
            f.isSymLink() ? QFile::remove(f.filePath()) : QDir(f.filePath()).removeRecursively();
        if (!removida)
            qCWarning(lcImpressas).noquote() << "old printed labels not removed:" << f.filePath();
    }
}

void TEtiquetasImpressas::Registrar(long double idLinhaProducao, const QString &numeroCaixa,
                                    const QByteArray &textoEnviado, const QString &trabalho)
{
    const bool guardar = textoEnviado.size() <= TamanhoMaximo;
    try {
        const QString nome = NomeArquivo(numeroCaixa);
        const QDate hoje = QDate::currentDate();
        const QString pasta = PastaEtiquetas();
        QMutexLocker trava(&FMutex);
        if (pasta != FPastaLimpa || hoje != FDiaLimpo) {
            RemoverDiasAnteriores(pasta, hoje);
            FPastaLimpa = pasta;
            FDiaLimpo = hoje;
        }
        if (!nome.isEmpty()) {
            const QString arquivo = PastaDoDia(hoje) + nome + Extensao;
            const QString arquivoTrabalho = PastaDoDia(hoje) + nome + ExtensaoTrabalho;
            if (!guardar) {
                // An older label of the box must not pass for this one.
                QFile::remove(arquivo);
                QFile::remove(arquivoTrabalho);
                qCWarning(lcImpressas).noquote()
                    << "label of box" << nome << "not kept:" << textoEnviado.size() << "bytes";
            } else if (!QDir().mkpath(PastaDoDia(hoje))) {
                qCWarning(lcImpressas).noquote() << "printed labels' folder not made:" << PastaDoDia(hoje);
            } else {
                // The job first: a job beside a label is never older than it.
                if (trabalho.isEmpty())
                    QFile::remove(arquivoTrabalho);
                else
                    Guardar(arquivoTrabalho, trabalho.toLatin1());
                Guardar(arquivo, textoEnviado);
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcImpressas).noquote() << "printed label not kept:" << e.what();
    }
    const double linha = double(idLinhaProducao);
    const QByteArray texto = guardar ? textoEnviado : QByteArray();
    QMetaObject::invokeMethod(
        this, [this, linha, numeroCaixa, texto] { emit EtiquetaImpressa(linha, numeroCaixa, texto); },
        Qt::QueuedConnection);
}

QByteArray TEtiquetasImpressas::Ler(const QString &numeroCaixa)
{
    const QString arquivo = ArquivoGuardado(numeroCaixa);
    if (arquivo.isEmpty())
        return {};
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly) || f.size() > TamanhoMaximo)
        return {};
    return f.read(TamanhoMaximo);
}

QString TEtiquetasImpressas::LerTrabalho(const QString &numeroCaixa)
{
    const QString arquivo = ArquivoGuardado(numeroCaixa, ExtensaoTrabalho);
    if (arquivo.isEmpty())
        return {};
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly) || f.size() > TamanhoMaximo)
        return {};
    return QString::fromLatin1(f.read(TamanhoMaximo));
}

QDateTime TEtiquetasImpressas::Quando(const QString &numeroCaixa)
{
    const QString arquivo = ArquivoGuardado(numeroCaixa);
    return arquivo.isEmpty() ? QDateTime() : QFileInfo(arquivo).lastModified();
}
