/*
 * Answers small questions about the ERP's data and the workstation, such as a company's name, the
 * next value of a sequence or the station's name. The functions in SqlRotinas only build statement
 * text and leave to the dialect the parts that differ between databases. The free functions after
 * them put that text on a local Query, bind the parameters and read the result. Failures are
 * handled routine by routine: some let the database error pass, others turn it into an empty
 * result or a message of their own.
 */
#include "U_RotinasBanco.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/os/os.h"

using platform::db::Query;

namespace SqlRotinas {

QString NomeEmpresa()
{
    return QStringLiteral("select RAZAO_SOCIAL NOME from ORVEX_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
}

QString LogotipoEmpresa(const SqlDialect &d)
{
    return QStringLiteral("SELECT LOGOTIPO FROM ORVEX_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = ") +
           d.function(QStringLiteral("ORVEX.PKG_ORVEX.GET_EMPRESA"));
}

QString UsuarioAtual(const SqlDialect &d)
{
    return QStringLiteral("select ") + d.databaseUser(QStringLiteral("user")) + QStringLiteral(" \"USER\"") +
           d.fromDual(QStringLiteral("from dual"));
}

QString BuscaValor(const QString &tabela, const QString &campo, const QString &campoChave,
                   const QString &condicao)
{
    // Names cannot be bound as parameters, so table, columns and condition become part of the text
    // and must already be valid SQL; only the key's value travels as :1.
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :1").arg(campo, tabela, campoChave);
    // The parentheses keep an OR inside the condition from widening the search beyond the key.
    // With table T, column C, key K and condition "X > 0" the result is SELECT C FROM T WHERE K =
    // :1 AND (X > 0).
    if (!condicao.isEmpty())
        sql += QStringLiteral("\nAND (") + condicao + QLatin1Char(')');
    return sql;
}

QString BuscaConfiguracao(const QString &campo)
{
    return QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ORVEX.CONFIG_ORVEX");
}

QString EmpresaAtual(const SqlDialect &d)
{
    return QStringLiteral("select ") + d.function(QStringLiteral("ORVEX.PKG_ORVEX.Get_Empresa")) +
           QStringLiteral(" EMPRESA") + d.fromDual(QStringLiteral("from dual"));
}

QString ProximoSequencial(const SqlDialect &d, const QString &sequencia)
{
    return QStringLiteral("SELECT ") + d.nextValue(sequencia) + QStringLiteral(" SEQUENCIAL") + d.fromDual();
}

QString DataHoraServidor(const SqlDialect &d)
{
    // The quoted alias keeps its mixed case, and DataHoraServidor looks the column up by this same
    // spelling.
    return QStringLiteral("SELECT ") + d.serverDateTime(QStringLiteral("SYSDATE")) +
           QStringLiteral(" \"Data\"") + d.fromDual();
}

QString ExcluiClausulaIn(const SqlDialect &d)
{
    return d.deleteKeyword(QStringLiteral("DELETE")) +
           QStringLiteral(" ORVEX.CLAUSULA_IN WHERE CHAVE = :Chave");
}

QString InsereClausulaIn(const QVariant &valor)
{
    QString coluna;
    // A null value may still carry a type, so it is sent to the default branch by hand. Types not
    // listed, bool for one, end there too, and the empty text makes the caller refuse the value.
    switch (valor.isNull() ? QMetaType::UnknownType : valor.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::UChar:
        coluna = QStringLiteral("NUMERO ) ");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        coluna = QStringLiteral("DATA )");
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        coluna = QStringLiteral("CARACTER ) ");
        break;
    default:
        return {};
    }
    return QStringLiteral("INSERT INTO ORVEX.CLAUSULA_IN ( CHAVE , \n") + coluna +
           QStringLiteral("\nVALUES ( :CHAVE , :DADOS )");
}

QStringList RegistraUsoLayout(const SqlDialect &d)
{
    return d.block(QStringLiteral(
        " begin \n   orvex_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "));
}

QString LeParametrosSessao()
{
    return QStringLiteral("select * from orvex.orvex_session where name like '*BDE*%' order by n_value");
}

QString ApagaParametrosSessao(const SqlDialect &d)
{
    // The filter must stay equal to the one in LeParametrosSessao, or the routine would delete
    // rows it did not read or leave behind rows it did.
    return d.deleteKeyword(QStringLiteral("delete")) +
           QStringLiteral(" orvex.orvex_session where name like '*BDE*%'");
}

QStringList SetEmpresa(const SqlDialect &d)
{
    return d.block(QStringLiteral("BEGIN ORVEX.PKG_ORVEX.SET_EMPRESA(:empresa); END;"));
}

QStringList SetNlsParameters(const SqlDialect &d)
{
    return d.block(QStringLiteral("BEGIN ORVEX.SET_NLS_PARAMETERS; END;"));
}

} // namespace SqlRotinas

QString NomeEmpresa(double codigo_empresa)
{
    // Zero or a negative code stands for all companies and is answered without a query.
    if (codigo_empresa <= 0)
        return QStringLiteral("<Todas>");
    Query q;
    q.setSql(SqlRotinas::NomeEmpresa());
    q.paramByName(QStringLiteral("empresa")).setFloat(codigo_empresa);
    q.open();
    return q.fieldByName(QStringLiteral("NOME")).asString().toUpper();
}

QImage LogotipoEmpresa()
{
    // A database failure ends in the same null image as a missing row, a null column or bytes that
    // are not a readable picture, so a caller needs only one test.
    try {
        Query q;
        q.setSql(SqlRotinas::LogotipoEmpresa(q.dialect()));
        q.open();
        if (q.eof() || q.fieldByName(QStringLiteral("LOGOTIPO")).isNull())
            return {};
        return QImage::fromData(q.fieldByName(QStringLiteral("LOGOTIPO")).value().toByteArray());
    } catch (...) {
        return {};
    }
}

QString UsuarioAtual()
{
    Query q;
    q.setSql(SqlRotinas::UsuarioAtual(q.dialect()));
    q.open();
    return q.fieldByName(QStringLiteral("USER")).asString();
}

QVariant BuscaValor(const QString &tabela, const QString &campo, const QString &campoChave,
                    const QVariant &valorChave, const QString &condicao)
{
    Query q;
    q.setSql(SqlRotinas::BuscaValor(tabela, campo, campoChave, condicao));
    // The key is bound as text whatever its type, so a comparison with a numeric column relies on
    // the database's own conversion.
    q.paramByName(QStringLiteral("1")).setText(valorChave.toString());
    q.open();
    // Only the first row is read. When the key matches several, the statement sets no order among
    // them; when it matches none, the result is an invalid QVariant.
    return q.eof() ? QVariant() : q.field(0).value();
}

QVariant BuscaConfiguracao(const QString &campo)
{
    Query q;
    q.setSql(SqlRotinas::BuscaConfiguracao(campo));
    q.open();
    return q.eof() ? QVariant() : q.fieldByName(campo).value();
}

QVariant EmpresaAtual()
{
    Query q;
    q.setSql(SqlRotinas::EmpresaAtual(q.dialect()));
    q.open();
    const auto f = q.fieldByName(QStringLiteral("EMPRESA"));
    // Null becomes an invalid QVariant, because as a plain integer it could be confused with
    // company 0.
    return f.isNull() ? QVariant() : QVariant(int(f.asInteger()));
}

double ProximoSequencial(const QString &sequencia)
{
    const QString nome = sequencia.trimmed();
    try {
        Query q;
        q.setSql(SqlRotinas::ProximoSequencial(q.dialect(), nome));
        q.open();
        // This error does not leave the routine: the catch below takes it like any other failure
        // and answers with one message that carries the trimmed sequence name.
        if (q.eof())
            throw platform::DatabaseError(QStringLiteral("no row"));
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (...) {
        throw platform::Error(QStringLiteral("Sequence ") + nome + QStringLiteral(" não existe!"));
    }
}

QDateTime DataHoraServidor()
{
    Query q;
    q.setSql(SqlRotinas::DataHoraServidor(q.dialect()));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

void ExcluiClausulaIn(int chave)
{
    Query q;
    q.setSql(SqlRotinas::ExcluiClausulaIn(q.dialect()));
    q.paramByName(QStringLiteral("Chave")).setInteger(chave);
    q.execSql();
}

void InsereClausulaIn(int chave, const QVariant &valor)
{
    const QString sql = SqlRotinas::InsereClausulaIn(valor);
    if (sql.isEmpty())
        throw platform::Error(QStringLiteral("Tipo de dado inválido!"));
    Query q;
    q.setSql(sql);
    q.paramByName(QStringLiteral("CHAVE")).setInteger(chave);
    // Numbers and dates go in with their own type rather than as text, so
    // that no decimal separator or date format stands between us and the
    // column.
    q.paramByName(QStringLiteral("DADOS"))
        .setValue(valor.typeId() == QMetaType::QByteArray ? QVariant(QString::fromLatin1(valor.toByteArray()))
                                                          : valor);
    q.execSql();
}

QString NomeEstacao()
{
    const QString cliente = platform::os::environment(QStringLiteral("ClientName"));
    // The client's name is used only when it looks like a real one; otherwise the computer's name
    // takes its place. "PC1" is refused for having three characters, "PC01" is accepted.
    const bool usarComputador = cliente.trimmed().isEmpty() || cliente == QLatin1String("Console") ||
                                cliente == QLatin1String("MS Sans Serif") || cliente.size() <= 3 ||
                                cliente.contains(QLatin1Char('?')) || cliente.contains(QChar(0xFF));
    return (usarComputador ? platform::os::computerName(16) : cliente).toUpper();
}

QString PastaTemporariaSistema(QString *motivo)
{
    QString erro;
    const QString pasta = platform::os::privateTemporaryFolder(&erro);
    // The text is written on success too, so an old reason in the caller's variable does not
    // survive the call.
    if (motivo)
        *motivo = erro;
    // A path cut short would be another folder: none rather than that.
    if (pasta.size() > 260) {
        if (motivo)
            *motivo = QStringLiteral("A pasta temporária \"%1\" tem mais de 260 caracteres.").arg(pasta);
        return {};
    }
    return pasta;
}

void RegistraUsoLayout(const QString &databaseName, double id_layout)
{
    Query q(databaseName);
    q.setSql(SqlRotinas::RegistraUsoLayout(q.dialect()));
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setFloat(id_layout);
    q.execSql();
}

QString LeParametrosSessao()
{
    QStringList linhas;
    Query q;
    q.setSql(SqlRotinas::LeParametrosSessao());
    q.open();
    // Each row becomes one name=value line without the marker: the name "*BDE*COR" with the value
    // "AZUL" gives "COR=AZUL".
    for (; !q.eof(); q.next())
        linhas << q.fieldByName(QStringLiteral("name")).asString().remove(QStringLiteral("*BDE*")) +
                      QLatin1Char('=') + q.fieldByName(QStringLiteral("c_value")).asString();
    // The same Query is used again for the delete, so the reading is closed first. The rows are
    // already in the list by then, and a second call returns only what was written after this one.
    q.close();
    q.setSql(SqlRotinas::ApagaParametrosSessao(q.dialect()));
    q.execSql();
    return linhas.join(QLatin1Char('\n'));
}

QString HexParaTexto(const QByteArray &hexa)
{
    // Pairs of digits become bytes up to the first pair that is not hex;
    // the bytes are UTF-16 little-endian text.
    QByteArray bytes;
    bytes.reserve(hexa.size() / 2);
    // The condition i + 1 < size drops a lone last digit. "41004200" gives the bytes 41 00 42 00,
    // which become "AB" in the second loop.
    for (qsizetype i = 0; i + 1 < hexa.size(); i += 2) {
        bool ok = false;
        const int b = hexa.mid(i, 2).toInt(&ok, 16);
        // toInt would also accept a sign or a leading space, as in "+5", so those pairs are
        // refused by hand.
        if (!ok || hexa.at(i) == '+' || hexa.at(i) == '-' || hexa.at(i) == ' ')
            break;
        bytes.append(char(b));
    }
    QString texto;
    // The low byte comes first: E9 00 gives U+00E9. Without the uchar casts, a byte of 0x80 or
    // more could be extended with its sign and spoil the other half of the character. An odd last
    // byte is dropped.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        texto.append(QChar(char16_t(uchar(bytes.at(i)) | (uchar(bytes.at(i + 1)) << 8))));
    return texto;
}
