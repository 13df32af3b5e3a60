// The serial settings' INI files read from arbitrary bytes: reading a section
// never crashes and gives trimmed "key=value" entries with a key; writing the
// entries back and reading again gives the same entries and leaves the other
// sections as they were.

#include "fuzz_comum.h"
#include "platform/serial/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

const char *const Secoes[] = {"COM1", "Balanca", "", "leitor"};

bool Valida(const platform::serial::IniEntries &entradas)
{
    for (const auto &[chave, valor] : entradas) {
        if (chave.isEmpty() || chave != chave.trimmed() || valor != valor.trimmed())
            return false;
        if (chave.contains(u'=') || chave.contains(u'\n') || valor.contains(u'\n') || chave.startsWith(u';'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // In memory where there is a tmpfs: the run is bound by the file's writes.
    static QTemporaryDir pasta(QDir(QStringLiteral("/dev/shm")).exists()
                                   ? QStringLiteral("/dev/shm/fuzz_ini-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/fuzz_ini-XXXXXX"));
    const QString arquivo = pasta.filePath(QStringLiteral("portas.ini"));
    {
        QFile f(arquivo);
        exigir(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const QString secao = QString::fromLatin1(Secoes[data[0] % 4]);
    const QString outra = QString::fromLatin1(Secoes[(data[0] / 4) % 4]);
    bool achou = false;
    const platform::serial::IniEntries entradas = platform::serial::readIniSection(arquivo, secao, &achou);
    exigir(achou);
    exigir(Valida(entradas));
    const platform::serial::IniEntries antes = platform::serial::readIniSection(arquivo, outra);

    exigir(platform::serial::writeIniSection(arquivo, secao, entradas));
    exigir(platform::serial::readIniSection(arquivo, secao) == entradas);
    if (outra.compare(secao, Qt::CaseInsensitive) != 0)
        exigir(platform::serial::readIniSection(arquivo, outra) == antes);
    return 0;
}
